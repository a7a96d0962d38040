// The receiving side of a file transfer: the state machine that answers a sender's
// Send-Init, file headers, attributes, data and end-of-file packets until its break.
// Each engine holds its receive state; used by RECEIVE, the server and the client commands.
#pragma once

#include <cstdint>
#include <string_view>

#include "settings/command_result.h"

namespace brivet {

struct Engine;

// How a receive has gone so far; a later file never makes it better: an interruption
// outweighs a failure, a failure a completed file.
enum class ReceiveOutcome : std::uint8_t { kCompleted, kFailed, kInterrupted };

struct ReceiveState {
  // 0, or the type letter of a packet the caller already received (an S packet), which
  // state R then processes instead of reading one.
  std::uint8_t init_pending = 0;
  // The attribute letter that made this side refuse the current file; 0 when none.
  std::uint8_t refusal = 0;
  // The block-check type agreed in the Send-Init exchange.
  std::uint8_t agreed_block_check = 1;
  // RECEIVE was given a local name (a flag that lives for one command).
  bool local_name_given = false;
  ReceiveOutcome outcome = ReceiveOutcome::kCompleted;
  // Files of this receive kept whole, with and without a whole-file check; the result
  // says "checked" when every one was.
  int files_checked = 0;
  int files_unchecked = 0;
  // The sender canceled a file of this batch (its end-of-file asked for the discard): the
  // batch is then not shown as completed, though nothing failed here.
  bool file_canceled_by_peer = false;
};

// The bit a failed or interrupted receive ORs into errorlevel.
inline constexpr std::uint8_t kReceiveFailedBit = 2;

// What a command that received leaves in command_status.
constexpr CommandResult receive_result(ReceiveOutcome outcome) {
  switch (outcome) {
    case ReceiveOutcome::kCompleted:
      return CommandResult::kSuccess;
    case ReceiveOutcome::kFailed:
      return CommandResult::kReceiveFailed;
    case ReceiveOutcome::kInterrupted:
      return CommandResult::kReceiveInterrupted;
  }
  return CommandResult::kReceiveFailed;
}

// Entry for the server and the client commands: the caller has set link.transfer.state (and
// init_pending for a Send-Init it already read).
[[nodiscard]] ReceiveOutcome receive_files(Engine& engine);
// State F's answer to a file header (F or X) the caller has already received into the
// packet buffer, as a client does when a server answers with a text header at once. Its
// outcome counts in what the receive_loop after it gives.
void receive_header_in_buffer(Engine& engine, std::uint8_t type);
// The loop and its ending, without the start-up of receive_files (text replies); the
// caller has put the receive state's outcome back to completed.
[[nodiscard]] ReceiveOutcome receive_loop(Engine& engine);

// One step of each state.
void receive_state_r(Engine& engine);
void receive_state_f(Engine& engine);
void receive_state_d(Engine& engine);

// The message of a file that is not what its sender sent or announced (shown, and sent
// as the error packet's text).
inline constexpr std::string_view kFileCheckFailed = "?File check failed";

// Reads an attribute packet's data (as received) into the output file: size, date and time,
// the offer of a whole-file check; gives the letter of the attribute that refuses the
// file, or 0.
std::uint8_t read_attributes(Engine& engine, const std::uint8_t* data, int length);
// The date attribute's text as packed date and time (time 1 when none is given); false
// for text that is not a date.
bool parse_attribute_date(std::string_view text, std::uint16_t& date, std::uint16_t& time);

void reset_receive_state(Engine& engine);

}  // namespace brivet
