#include "server/client.h"

#include <string>

#include "parser/parser.h"
#include "platform/print.h"
#include "platform/signals.h"
#include "protocol/encoding.h"
#include "protocol/packet.h"
#include "protocol/port.h"
#include "protocol/protocol_params.h"
#include "protocol/receive_packet.h"
#include "settings/settings.h"
#include "transfer/display.h"
#include "transfer/output_file.h"
#include "transfer/packet_io.h"
#include "transfer/receive.h"
#include "transfer/statistics.h"

namespace brivet {
namespace {

constexpr std::uint8_t kControlZ = 26;
constexpr std::uint8_t kGetFailedBit = 2;
constexpr std::string_view kNameTooLong = "?Filename too long for packet";
// total_retries starts one below 0, so that the first try counts it to 0.
constexpr std::uint16_t kBeforeFirstTry = 0xFFFF;

void count_try() {
  if (transfer.state == 'A') return;
  ++transfer.total_retries;
  show_retries();
}

std::string decoded_text() {
  return std::string(reinterpret_cast<const char*>(packet.data()), transfer.data_length);
}

// Sends the I packet once; false when it could not be sent or nothing came back.
bool send_init_once(ReceiveResult& reply) {
  ++transfer.retries;
  working_params.eight_bit_prefix = send_defaults.eight_bit_prefix;
  working_params.send_eol = send_defaults.send_eol;
  transfer.data_length = static_cast<std::uint16_t>(build_send_init());
  transfer.packet_seq = 0;
  const std::uint8_t kept = working_params.block_check;
  working_params.block_check = 1;
  show_packet_length();
  const bool sent = transfer_send('I').ok;
  if (sent) reply = transfer_receive();
  working_params.block_check = kept;
  return sent && reply.ok;
}

void agree_from(const std::uint8_t* field, int length) {
  apply_peer_init(field, length);
  transfer.saved_block_check = working_params.block_check;
  data_room();
  transfer.retries = 0;
}

// The request for the file: the name encoded into the data field; false when it does not
// fit in one packet.
bool encode_remote_name(const std::string& name) {
  const bool all = encode_string(reinterpret_cast<const std::uint8_t*>(name.data()),
                                 static_cast<int>(name.size()));
  return all && transfer.data_length <= data_room();
}

// The GET dialogue when nothing followed the command: the remote name, then the local one.
bool ask_get_names(std::string& remote) {
  do {
    const auto got = at_prompt_point(" Remote Source File: ", [&] {
      return parse_text(remote, " Name of file on remote system ");
    });
    if (!got) return false;
    if (remote.empty() && input_has_ended()) return false;
  } while (remote.empty());
  std::string local;
  do {
    const auto got = at_prompt_point(" Local Destination File: ", [&] {
      return parse_word(local, " File name to use locally") && parse_confirm();
    });
    if (!got) return false;
    if (local.empty() && input_has_ended()) return false;
  } while (local.empty());
  if (local[0] == '#') local[0] = '?';
  output_file.local_name = local;
  receive_state.local_name_given = true;
  return true;
}

CommandResult get_not_answered() {
  if (!display_is_quiet()) show_error(kNoResponse);
  settings.errorlevel |= kGetFailedBit;
  stats_add_outcome(kOutcomeReceiveFailed);
  return CommandResult::kReceiveFailed;
}

void end_get() {
  if (!display_is_quiet() && !display_is_serial()) display_end();
  stats_end(StatsDirection::kReceive);
}

CommandResult name_too_long() {
  if (!display_is_quiet()) show_error(kNameTooLong);
  transfer_send_error(kNameTooLong);
  if (!display_is_serial()) display_end();
  settings.errorlevel |= kGetFailedBit;
  stats_add_outcome(kOutcomeReceiveFailed);
  stats_end(StatsDirection::kReceive);
  return CommandResult::kReceiveFailed;
}

// Sends the R packet until something comes back (its type in `reply_type`); false when
// nobody answered or the user stopped it (`stopped` tells which).
bool request_file(const std::string& remote, std::uint8_t& reply_type, bool& stopped) {
  for (;;) {
    count_try();
    if (transfer.state == 'A') {
      stopped = true;
      return false;
    }
    if (transfer.retries > settings.retry_limit) return false;
    ++transfer.retries;
    transfer.packet_seq = 0;
    // The buffer held the last reply; the request is put back before every try.
    encode_remote_name(remote);
    show_packet_length();
    if (!transfer_send('R')) return false;
    const ReceiveResult r = transfer_receive();
    if (r.ok) {
      reply_type = r.type;
      return true;
    }
  }
}

CommandResult run_get(const std::string& remote) {
  const TerminationDeferral deferral;
  stats_start();
  if (settings.destination != kDestinationScreen) {
    settings.to_screen = 0;
    display_start();
  }
  if (!init_exchange()) {
    const CommandResult result = get_not_answered();
    end_get();
    return result;
  }
  stats_set_other_name(remote);
  output_file.other_name = remote;
  if (!display_is_quiet() && !display_is_serial() && settings.destination != kDestinationScreen)
    show_file_name(remote);
  transfer.packet_count = 0;
  transfer.retries = 0;
  transfer.next_seq = 0;
  transfer.total_retries = kBeforeFirstTry;
  transfer.state = 'R';
  if (!encode_remote_name(remote)) return name_too_long();
  const std::uint8_t kept = working_params.block_check;
  working_params.block_check = 1;
  bool stopped = false;
  std::uint8_t reply_type = 0;
  const bool answered = request_file(remote, reply_type, stopped);
  working_params.block_check = kept;
  if (!answered) {
    const CommandResult result = stopped ? CommandResult::kSuccess : get_not_answered();
    end_get();
    return result;
  }
  // The reply (an S starts the transfer, an E is the server's refusal) is the packet the
  // receive machine takes in its first state.
  receive_state.init_pending = reply_type;
  transfer.state = 'R';
  return receive_result(receive_files());
}

bool exchange_letter(std::uint8_t letter, bool& answered) {
  if (transfer.state == 'A') return false;
  if (transfer.retries >= settings.retry_limit) {
    print_on_new_line(kNoResponse);
    return false;
  }
  ++transfer.retries;
  transfer.packet_seq = 0;
  encode_string(&letter, 1);
  if (!transfer_send('G')) {
    print_on_new_line(kNoResponse);
    return false;
  }
  const ReceiveResult r = transfer_receive();
  if (!r.ok) return true;
  decode_in_place();
  if (r.type == 'Y' || r.type == 'E') {
    show_reply_text(decoded_text(), r.type == 'E');
    answered = true;
    return false;
  }
  return true;
}

CommandResult finish_command(std::uint8_t letter) {
  if (!parse_confirm()) return CommandResult::kFailed;
  // No answer is reported by the exchange itself and changes no status.
  generic_exchange(letter);
  return CommandResult::kUnchanged;
}

}  // namespace

void show_reply_text(std::string_view text, bool is_error) {
  if (text.empty() && !is_error) return;
  print("\r\n");
  std::string shown(text);
  if (settings.eof_ctrl_z == 0)
    for (char& c : shown)
      if (c == static_cast<char>(kControlZ)) c = ' ';
  print(shown);
}

bool init_exchange() {
  port_prepare();
  port_reset_input();
  transfer.next_seq = 0;
  transfer.retries = 0;
  transfer.total_retries = kBeforeFirstTry;
  for (;;) {
    count_try();
    if (transfer.state == 'A' || transfer.retries >= settings.init_retry_limit) return false;
    ReceiveResult reply;
    if (!send_init_once(reply)) {
      if (command.interrupt_key != kInterruptNone) return false;
      continue;
    }
    if (reply.type == 'Y' && transfer.packet_seq == transfer.next_seq) {
      agree_from(packet.data(), transfer.data_length);
      return true;
    }
    if (reply.type == 'E') {
      // A server that does not know the I packet: the request follows with the defaults.
      agree_from(nullptr, 0);
      return true;
    }
  }
}

bool generic_exchange(std::uint8_t letter) {
  transfer.retries = 0;
  transfer.total_retries = 0;
  const std::uint8_t kept = working_params.block_check;
  working_params.block_check = 1;
  port_prepare();
  port_reset_input();
  stats_set_local_name("");
  stats_start();
  bool answered = false;
  while (exchange_letter(letter, answered)) {
  }
  stats_end(StatsDirection::kSend);
  working_params.block_check = kept;
  return answered;
}

CommandResult handle_get() {
  output_file.local_name.clear();
  receive_state.local_name_given = false;
  command.interrupt_key = kInterruptNone;
  std::string remote;
  if (!parse_text(remote, " Remote filename or confirm with carriage return "))
    return CommandResult::kFailed;
  if (remote.empty() && !ask_get_names(remote)) return CommandResult::kFailed;
  if (remote[0] == '#') remote[0] = '?';
  if (command.interrupt_key != kInterruptNone) {
    command.interrupt_key = kInterruptNone;
    settings.errorlevel |= kGetFailedBit;
    return CommandResult::kReceiveFailed;
  }
  return run_get(remote);
}

CommandResult handle_finish() {
  return finish_command('F');
}
CommandResult handle_logout() {
  return finish_command('L');
}

CommandResult handle_bye() {
  if (!parse_confirm()) return CommandResult::kFailed;
  if (generic_exchange('L')) command.exit_requested = true;
  return CommandResult::kUnchanged;
}

}  // namespace brivet
