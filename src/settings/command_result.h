// The one result every command ends with: the status the command loop stores in command_status
// and the errorlevel bits it ORs in. Used by every command handler, the transfer callers, the loop.
#pragma once

#include <cstdint>

namespace brivet {

// What a command leaves for IF SUCCESS and IF FAILURE. The values up to kReceiveInterrupted
// are stored as they are; the last two are not values of the status word.
enum class CommandStatus : std::uint16_t {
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

// A status and the exit-code bits the command earned (a failed transfer's): the command loop
// alone ORs them into errorlevel, so a layer below never writes the program's exit code. It
// converts to its status, so results switch and compare on the status alone.
struct CommandResult {
  CommandStatus status = CommandStatus::kSuccess;
  std::uint8_t errorlevel_bits = 0;

  constexpr operator CommandStatus() const { return status; }

  static const CommandResult kSuccess;
  static const CommandResult kSendFailed;
  static const CommandResult kReceiveFailed;
  static const CommandResult kScriptFailed;
  static const CommandResult kRemoteFailed;
  static const CommandResult kError;
  static const CommandResult kSendInterrupted;
  static const CommandResult kReceiveInterrupted;
  static const CommandResult kUnchanged;
  static const CommandResult kFailed;
};

inline constexpr CommandResult CommandResult::kSuccess{CommandStatus::kSuccess};
inline constexpr CommandResult CommandResult::kSendFailed{CommandStatus::kSendFailed};
inline constexpr CommandResult CommandResult::kReceiveFailed{CommandStatus::kReceiveFailed};
inline constexpr CommandResult CommandResult::kScriptFailed{CommandStatus::kScriptFailed};
inline constexpr CommandResult CommandResult::kRemoteFailed{CommandStatus::kRemoteFailed};
inline constexpr CommandResult CommandResult::kError{CommandStatus::kError};
inline constexpr CommandResult CommandResult::kSendInterrupted{CommandStatus::kSendInterrupted};
inline constexpr CommandResult CommandResult::kReceiveInterrupted{
    CommandStatus::kReceiveInterrupted};
inline constexpr CommandResult CommandResult::kUnchanged{CommandStatus::kUnchanged};
inline constexpr CommandResult CommandResult::kFailed{CommandStatus::kFailed};

// A result with more exit-code bits.
constexpr CommandResult with_errorlevel_bits(CommandResult result, std::uint8_t bits) {
  result.errorlevel_bits = static_cast<std::uint8_t>(result.errorlevel_bits | bits);
  return result;
}

inline constexpr std::uint16_t kFailedCommandStatus = 8;

// The status word a result leaves, given the word the command found.
constexpr std::uint16_t status_after(CommandResult result, std::uint16_t before) {
  switch (result.status) {
    case CommandStatus::kUnchanged:
      return before;
    case CommandStatus::kFailed:
      return kFailedCommandStatus;
    case CommandStatus::kSuccess:
    case CommandStatus::kSendFailed:
    case CommandStatus::kReceiveFailed:
    case CommandStatus::kRemoteFailed:
    case CommandStatus::kError:
    case CommandStatus::kSendInterrupted:
    case CommandStatus::kReceiveInterrupted:
      break;
  }
  return static_cast<std::uint16_t>(result.status);
}

// The errorlevel a result leaves, given the one the command found.
constexpr std::uint8_t errorlevel_after(CommandResult result, std::uint8_t before) {
  return static_cast<std::uint8_t>(before | result.errorlevel_bits);
}

// The result of a handler whose only failure is the parser's.
constexpr CommandResult parsed(bool fields_read, CommandResult then) {
  return fields_read ? then : CommandResult::kFailed;
}

}  // namespace brivet
