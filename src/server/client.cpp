#include "server/client.h"

#include <string>

#include "parser/parser.h"
#include "platform/print.h"
#include "platform/signals.h"
#include "protocol/encoding.h"
#include "protocol/link.h"
#include "protocol/packet.h"
#include "protocol/port.h"
#include "protocol/protocol_params.h"
#include "protocol/receive_packet.h"
#include "settings/settings.h"
#include "transfer/display.h"
#include "transfer/engine.h"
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

void count_try(Engine& engine) {
  Link& link = engine.link;
  if (link.transfer.state == 'A') return;
  ++link.transfer.total_retries;
  show_retries(engine);
}

std::string decoded_text(Engine& engine) {
  Link& link = engine.link;
  return std::string(reinterpret_cast<const char*>(link.packet.data()), link.transfer.data_length);
}

// More than a window's worth of packets in flight.
constexpr int kStaleAnswersPassedOver = 64;

// A packet that answers nothing of the exchange: not an acknowledgement, a NAK or an error
// (damaged or not), nor a time-out.
bool is_left_over(const ReceiveResult& reply) {
  return reply.type != 'Y' && reply.type != 'N' && reply.type != 'E' &&
         reply.type != kTimeoutType && !reply.port_failed;
}

// Sends the I packet once; false when it could not be sent or nothing came back.
bool send_init_once(Engine& engine, ReceiveResult& reply) {
  Link& link = engine.link;
  ++link.transfer.retries;
  link.params.eight_bit_prefix = link.send_defaults.eight_bit_prefix;
  link.params.send_eol = link.send_defaults.send_eol;
  link.transfer.data_length = static_cast<std::uint16_t>(build_send_init(link));
  link.transfer.packet_seq = 0;
  // The I packet and its answer go with the 1-character check.
  show_packet_length(engine, 1);
  const bool sent = transfer_send(engine, 'I', 1).ok;
  if (!sent) return false;
  reply = transfer_receive(engine, 1);
  // Packets still on their way from a transfer that was just ended (a window's data) are
  // not the answer: they are passed over. Another I packet for each of them would be
  // answered too, and the answer to the later one taken for the answer to the request.
  for (int stale = 0; stale < kStaleAnswersPassedOver && is_left_over(reply) &&
                      link.transfer.state != 'A' && engine.link.interrupt_key == kInterruptNone;
       ++stale) {
    reply = transfer_receive(engine, 1);
  }
  return reply.ok;
}

void agree_from(Engine& engine, const std::uint8_t* field, int length) {
  Link& link = engine.link;
  apply_peer_init(link, field, length);
  link.transfer.saved_block_check = link.params.block_check;
  data_room(link);
  link.transfer.retries = 0;
}

// The request for the file: the name encoded into the data field; false when it does not
// fit in one packet.
bool encode_remote_name(Engine& engine, const std::string& name,
                        std::uint8_t block_check = kWorkingCheck) {
  Link& link = engine.link;
  const bool all = encode_string(link, reinterpret_cast<const std::uint8_t*>(name.data()),
                                 static_cast<int>(name.size()));
  return all && link.transfer.data_length <= data_room(link, check_in_use(link, block_check));
}

// The GET dialogue when nothing followed the command: the remote name, then the local one.
bool ask_get_names(Parser& p, Engine& engine, std::string& remote) {
  do {
    const auto got = at_prompt_point(p, " Remote Source File: ", [&] {
      return parse_text(p, remote, " Name of file on remote system ");
    });
    if (!got) return false;
    if (remote.empty() && input_has_ended(p)) return false;
  } while (remote.empty());
  std::string local;
  do {
    const auto got = at_prompt_point(p, " Local Destination File: ", [&] {
      return parse_word(p, local, " File name to use locally") && parse_confirm(p);
    });
    if (!got) return false;
    if (local.empty() && input_has_ended(p)) return false;
  } while (local.empty());
  if (local[0] == '#') local[0] = '?';
  engine.output.local_name = local;
  engine.receive.local_name_given = true;
  return true;
}

CommandResult get_not_answered(Engine& engine) {
  if (!display_is_quiet(engine)) show_error(engine, kNoResponse);
  engine.errorlevel_bits |= kGetFailedBit;
  stats_add_outcome(engine, kOutcomeReceiveFailed);
  return CommandResult::kReceiveFailed;
}

void end_get(Engine& engine) {
  tell_server_of_quit(engine);
  if (display_is_form(engine)) display_end(engine);
  stats_end(engine, StatsDirection::kReceive);
}

CommandResult name_too_long(Engine& engine) {
  if (!display_is_quiet(engine)) show_error(engine, kNameTooLong);
  transfer_send_error(engine, kNameTooLong);
  if (!display_is_serial(engine)) display_end(engine);
  engine.errorlevel_bits |= kGetFailedBit;
  stats_add_outcome(engine, kOutcomeReceiveFailed);
  stats_end(engine, StatsDirection::kReceive);
  return CommandResult::kReceiveFailed;
}

// Sends the R packet until something comes back (its type in `reply_type`); false when
// nobody answered or the user stopped it (`stopped` tells which). The request and its
// answer go with the 1-character check.
bool request_file(Engine& engine, const std::string& remote, std::uint8_t& reply_type,
                  bool& stopped) {
  Link& link = engine.link;
  for (;;) {
    count_try(engine);
    if (link.transfer.state == 'A') {
      stopped = true;
      return false;
    }
    if (link.transfer.retries > engine.settings().retry_limit) return false;
    ++link.transfer.retries;
    link.transfer.packet_seq = 0;
    // The buffer held the last reply; the request is put back before every try.
    encode_remote_name(engine, remote, 1);
    show_packet_length(engine, 1);
    if (!transfer_send(engine, 'R', 1)) return false;
    const ReceiveResult r = transfer_receive(engine, 1);
    if (r.ok) {
      reply_type = r.type;
      return true;
    }
  }
}

CommandResult run_get(Engine& engine, const std::string& remote) {
  Link& link = engine.link;
  const TerminationDeferral deferral;
  // A device that cannot be opened has been reported: no server can answer.
  if (!prepare_port(engine)) {
    engine.errorlevel_bits |= kGetFailedBit;
    return CommandResult::kReceiveFailed;
  }
  stats_start(engine);
  if (engine.settings().destination != kDestinationScreen) {
    engine.settings().to_screen = 0;
    display_start(engine);
  }
  if (!init_exchange(engine)) {
    const CommandResult result = get_not_answered(engine);
    end_get(engine);
    return result;
  }
  stats_set_other_name(engine, remote);
  engine.output.other_name = remote;
  if (display_is_form(engine) && engine.settings().destination != kDestinationScreen)
    show_file_name(engine, remote);
  link.transfer.packet_count = 0;
  link.transfer.retries = 0;
  link.transfer.next_seq = 0;
  link.transfer.total_retries = kBeforeFirstTry;
  link.transfer.state = 'R';
  if (!encode_remote_name(engine, remote)) return name_too_long(engine);
  bool stopped = false;
  std::uint8_t reply_type = 0;
  const bool answered = request_file(engine, remote, reply_type, stopped);
  if (!answered) {
    const CommandResult result = stopped ? CommandResult::kSuccess : get_not_answered(engine);
    end_get(engine);
    return result;
  }
  // The reply (an S starts the transfer, an E is the server's refusal) is the packet the
  // receive machine takes in its first state.
  engine.receive.init_pending = reply_type;
  link.transfer.state = 'R';
  return receive_result(receive_files(engine));
}

// One try of a G request and its answer, both with the 1-character check.
bool exchange_letter(Engine& engine, std::uint8_t letter, bool& answered) {
  Link& link = engine.link;
  if (link.transfer.state == 'A') return false;
  if (link.transfer.retries >= engine.settings().retry_limit) {
    print_on_new_line(engine.console(), kNoResponse);
    return false;
  }
  ++link.transfer.retries;
  link.transfer.packet_seq = 0;
  encode_string(link, &letter, 1);
  if (!transfer_send(engine, 'G', 1)) {
    print_on_new_line(engine.console(), kNoResponse);
    return false;
  }
  const ReceiveResult r = transfer_receive(engine, 1);
  if (!r.ok) return true;
  decode_in_place(link);
  if (r.type == 'Y' || r.type == 'E') {
    show_reply_text(engine, decoded_text(engine), r.type == 'E');
    answered = true;
    return false;
  }
  return true;
}

CommandResult finish_command(Parser& p, Engine& engine, std::uint8_t letter) {
  if (!parse_confirm(p)) return CommandResult::kFailed;
  if (!prepare_port(engine)) return CommandResult::kError;
  // No answer is reported by the exchange itself and changes no status.
  generic_exchange(engine, letter);
  return CommandResult::kUnchanged;
}

}  // namespace

void tell_server_of_quit(Engine& engine) {
  Link& link = engine.link;
  show_send_facts(engine, send_quit_error(link, 1));
}

void show_reply_text(Engine& engine, std::string_view text, bool is_error) {
  if (text.empty() && !is_error) return;
  print(engine.console(), "\r\n");
  std::string shown(text);
  if (engine.settings().eof_ctrl_z == 0)
    for (char& c : shown)
      if (c == static_cast<char>(kControlZ)) c = ' ';
  print(engine.console(), shown);
}

bool init_exchange(Engine& engine) {
  Link& link = engine.link;
  prepare_port(engine);
  port_reset_input(link.port);
  link.transfer.next_seq = 0;
  link.transfer.retries = 0;
  link.transfer.total_retries = kBeforeFirstTry;
  for (;;) {
    count_try(engine);
    if (link.transfer.state == 'A' || link.transfer.retries >= engine.settings().init_retry_limit)
      return false;
    ReceiveResult reply;
    if (!send_init_once(engine, reply)) {
      if (engine.link.interrupt_key != kInterruptNone) return false;
      continue;
    }
    if (reply.type == 'Y' && link.transfer.packet_seq == link.transfer.next_seq) {
      agree_from(engine, link.packet.data(), link.transfer.data_length);
      return true;
    }
    if (reply.type == 'E') {
      // A server that does not know the I packet: the request follows with the defaults.
      agree_from(engine, nullptr, 0);
      return true;
    }
  }
}

bool generic_exchange(Engine& engine, std::uint8_t letter) {
  Link& link = engine.link;
  link.transfer.retries = 0;
  link.transfer.total_retries = 0;
  prepare_port(engine);
  port_reset_input(link.port);
  stats_set_local_name(engine, "");
  stats_start(engine);
  bool answered = false;
  while (exchange_letter(engine, letter, answered)) {
  }
  stats_end(engine, StatsDirection::kSend);
  return answered;
}

CommandResult handle_get(Parser& p, Engine& engine) {
  engine.output.local_name.clear();
  engine.receive.local_name_given = false;
  p.command.interrupt_key = kInterruptNone;
  std::string remote;
  if (!parse_text(p, remote, " Remote filename or confirm with carriage return "))
    return CommandResult::kFailed;
  if (remote.empty() && !ask_get_names(p, engine, remote)) return CommandResult::kFailed;
  if (remote[0] == '#') remote[0] = '?';
  if (p.command.interrupt_key != kInterruptNone) {
    p.command.interrupt_key = kInterruptNone;
    return with_errorlevel_bits(CommandResult::kReceiveFailed, kGetFailedBit);
  }
  return finish_transfer_command(engine, engine.command(), run_get(engine, remote));
}

CommandResult handle_finish(Parser& p, Engine& engine) {
  return finish_transfer_command(engine, engine.command(), finish_command(p, engine, 'F'));
}
CommandResult handle_logout(Parser& p, Engine& engine) {
  return finish_transfer_command(engine, engine.command(), finish_command(p, engine, 'L'));
}

CommandResult handle_bye(Parser& p, Engine& engine) {
  if (!parse_confirm(p)) return CommandResult::kFailed;
  if (!prepare_port(engine)) return CommandResult::kError;
  if (generic_exchange(engine, 'L')) p.command.exit_requested = true;
  return finish_transfer_command(engine, engine.command(), CommandResult::kUnchanged);
}

}  // namespace brivet
