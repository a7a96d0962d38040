// The sending side of the protocol: the send state machine that takes the files of the
// send request out as file headers, attributes, data and end-of-file packets and closes
// the batch with a break. Used by SEND and MAIL and by the server.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/file_info_send.h"
#include "settings/command_result.h"
#include "transfer/file_select.h"

namespace brivet {

struct Engine;

// The room build_attribute_field needs at most: 20-digit sizes, the date, the system and
// an address of 93 characters (the most a length character can count).
inline constexpr int kMaxAttributeField = 3 * 2 + 20 + 20 + 17 + 2 + 2 + 94;
inline constexpr int kMaxMailAddress = 93;

// Writes the attribute packet's data field for a file (size, size in K, date, system, and
// for MAIL the address) as plain printable characters; gives its length. Without a stamp
// (the file could not be looked at) no size or date is announced rather than wrong ones.
int build_attribute_field(const std::optional<FileStamp>& stamp, bool mail_mode,
                          std::string_view address, std::uint8_t* out);

// Runs the whole send of the engine's request and returns when it is over, giving its outcome;
// it is also left in the bits of errorlevel, the statistics and transaction log, and on the
// screen. `link.transfer.state` "R" on entry marks the server answering a request.
[[nodiscard]] SendOutcome send_files(Engine& engine);

// What a command that sent leaves in command_status.
constexpr CommandResult send_result(SendOutcome outcome) {
  switch (outcome) {
    case SendOutcome::kCompleted:
      return CommandResult::kSuccess;
    case SendOutcome::kFailed:
      return CommandResult::kSendFailed;
    case SendOutcome::kInterrupted:
      return CommandResult::kSendInterrupted;
  }
  return CommandResult::kSendFailed;
}

}  // namespace brivet
