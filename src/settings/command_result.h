// The one result every command ends with, which the command loop stores in command_status.
// Used by every command handler, by the callers of the transfer machines and by the loop.
#pragma once

#include <cstdint>

namespace brivet {

// What a command leaves for IF SUCCESS and IF FAILURE. The values up to kReceiveInterrupted
// are stored as they are; the last two are not values of the status word.
enum class CommandResult : std::uint16_t {
  kSuccess = 0,
  kSendFailed = 1,
  // A failed receive; GET, a failed script command and REMOTE without its argument leave
  // the same value.
  kReceiveFailed = 2,
  kScriptFailed = kReceiveFailed,
  kRemoteFailed = 4,
  // The command ran to its end and reported an error of its own (CD, DELETE, TAKE, ...).
  kError = 8,
  kSendInterrupted = 0x81,
  kReceiveInterrupted = 0x82,
  // The command stores nothing: the status of the command before it stays (COMMENT, DO,
  // STAY, CONNECT, ...).
  kUnchanged = 0x100,
  // A field could not be read or Control-C cancelled the command: the status becomes 8,
  // and the loop says "?Command canceled" when Control-C was typed.
  kFailed = 0x108,
};

inline constexpr std::uint16_t kFailedCommandStatus = 8;

// The status word a result leaves, given the word the command found.
constexpr std::uint16_t status_after(CommandResult result, std::uint16_t before) {
  switch (result) {
    case CommandResult::kUnchanged:
      return before;
    case CommandResult::kFailed:
      return kFailedCommandStatus;
    case CommandResult::kSuccess:
    case CommandResult::kSendFailed:
    case CommandResult::kReceiveFailed:
    case CommandResult::kRemoteFailed:
    case CommandResult::kError:
    case CommandResult::kSendInterrupted:
    case CommandResult::kReceiveInterrupted:
      break;
  }
  return static_cast<std::uint16_t>(result);
}

// The result of a handler whose only failure is the parser's.
constexpr CommandResult parsed(bool fields_read, CommandResult then) {
  return fields_read ? then : CommandResult::kFailed;
}

}  // namespace brivet
