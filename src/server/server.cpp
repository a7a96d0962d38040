#include "server/server.h"

#include <cstring>
#include <string>

#include "parser/parser.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/print.h"
#include "platform/screen.h"
#include "platform/signals.h"
#include "platform/system.h"
#include "protocol/encoding.h"
#include "protocol/link.h"
#include "protocol/packet.h"
#include "protocol/port.h"
#include "protocol/protocol_params.h"
#include "protocol/receive_packet.h"
#include "server/server_access.h"
#include "server/server_generic.h"
#include "settings/script_time.h"
#include "settings/settings.h"
#include "transfer/display.h"
#include "transfer/engine.h"
#include "transfer/file_select.h"
#include "transfer/output_file.h"
#include "transfer/packet_io.h"
#include "transfer/receive.h"
#include "transfer/send.h"
#include "transfer/statistics.h"

namespace brivet {

namespace {

constexpr const char* kServerHelp =
    "\n Time-limit to remain in Server mode, seconds or specific hh:mm:ss (24h clock)."
    "\n SET TIMER ON to time.  Return for no time limit.";
constexpr std::string_view kServerBanner = "Server mode: type Control-C to exit";
constexpr int kBannerRow = 2;
constexpr int kBannerColumn = 9;
constexpr int kMessageRow = 16;
constexpr int kClearedRow = 17;
constexpr int kClosingRow = 23;
constexpr std::uint16_t kSequenceModulo = 64;
// The server waits three packet time-outs for a request.
constexpr int kWaitFactor = 3;
constexpr int kLargestTimeout = 255;
// How often a server whose device went away looks for it again.
constexpr int kReopenIntervalMs = 1000;

Console& screen(const Engine& engine) {
  return engine.console();
}

bool full_screen(const Engine& engine) {
  return display_is_form(engine);
}

std::uint32_t now_cs(const Engine& engine) {
  return engine.system().clock != nullptr ? engine.system().clock->time_of_day_cs() : 0;
}

// The word must start with a digit or ":" and be a time the script commands accept.
bool take_time_limit(Engine& engine, const std::string& word) {
  engine.server.time_limit_on = false;
  if (word.empty()) return true;
  if (word[0] != ':' && (word[0] < '0' || word[0] > '9')) return false;
  const std::optional<TimeOfDay> target = time_from_text(word, now_cs(engine), 0);
  if (!target) return false;
  engine.server.time_limit = *target;
  engine.server.time_limit_on = true;
  return true;
}

void show_server_banner(Engine& engine) {
  if (display_is_quiet(engine)) return;
  print(engine.console(), "\r\n");
  if (full_screen(engine)) {
    screen_clear(screen(engine));
    cursor_set(screen(engine), kBannerRow, kBannerColumn);
  }
  print(engine.console(), kServerBanner);
  print_line_break(engine.console());
}

void prepare_cycle(Engine& engine) {
  Link& link = engine.link;
  if (full_screen(engine)) {
    cursor_set(screen(engine), kClearedRow, 0);
    clear_to_eol(screen(engine));
    cursor_set(screen(engine), kMessageRow, 0);
    if (engine.settings().debug != 0) engine.display.display_up = true;
  }
  engine.output.local_name.clear();
  engine.receive.local_name_given = false;
  clear_interruption(engine.link);
  engine.settings().to_screen = 0;
  link.params.send_eol = link.send_defaults.send_eol;
  link.transfer.next_seq = 0;
  link.transfer.retries = 0;
}

// The wait uses three packet time-outs (0 keeps it unlimited); the record keeps one byte,
// so a long time-out is held at its largest value instead of wrapping to a short one. The
// time-out is this side's own: what a peer agreed lasted for its request, and a peer that
// asked for none must not keep the server from ever reaching its time limit.
ReceiveResult await_request(Engine& engine) {
  Link& link = engine.link;
  const std::uint8_t kept = link.params.send_timeout;
  const int longer = link.send_defaults.send_timeout * kWaitFactor;
  link.params.send_timeout =
      static_cast<std::uint8_t>(longer > kLargestTimeout ? kLargestTimeout : longer);
  prepare_port(engine);
  // Requests, and the NAK that asks for one again, go with the 1-character check.
  const ReceiveResult r = transfer_receive(engine, 1);
  link.params.send_timeout = kept;
  return r;
}

void send_idle_nak(Engine& engine) {
  Link& link = engine.link;
  link.transfer.packet_seq = link.transfer.next_seq;
  link.transfer.data_length = 0;
  if (transfer_send(engine, 'N', 1)) stats_count_nak_sent(engine);
}

// A request's text ends at a NUL, as it will for every system call that gets it: cut
// once here, the checks and the services see the same name.
void cut_at_nul(Engine& engine) {
  Link& link = engine.link;
  const std::uint8_t* data = link.packet.data();
  const void* nul = std::memchr(data, 0, link.transfer.data_length);
  if (nul != nullptr)
    link.transfer.data_length =
        static_cast<std::uint16_t>(static_cast<const std::uint8_t*>(nul) - data);
}

bool time_limit_reached(Engine& engine) {
  return engine.server.time_limit_on && time_reached(engine.server.time_limit, now_cs(engine));
}

// True when Control-C (or a terminating signal) asks the server to stop; the key is used up.
bool take_cancel(Engine& engine) {
  if (engine.link.interrupt_key != kInterruptCancel) return false;
  clear_interruption(engine.link);
  return true;
}

// The device went away. The server says so once, then sleeps until the same device can be
// opened again (an adapter plugged back in) and serves on; false when Control-C, a
// terminating signal or the time limit ends server mode meanwhile.
bool await_device_return(Engine& engine) {
  Link& link = engine.link;
  if (const std::optional<std::string> text = port_take_failure_report(link.port))
    print_on_new_line(engine.console(), *text);
  const bool keyboard = engine.system().console != nullptr && engine.system().console->is_device();
  for (;;) {
    if (port_reopen(link.port)) return true;
    port_wait_input(link.port, kReopenIntervalMs, keyboard);
    poll_keyboard(engine.link);
    if (take_cancel(engine) || time_limit_reached(engine)) return false;
  }
}

// False when server mode ends.
bool run_cycle(Engine& engine) {
  Link& link = engine.link;
  prepare_cycle(engine);
  if (time_limit_reached(engine)) return false;
  // A transfer of the last cycle may have lost the device.
  if (port_failed(link.port)) return await_device_return(engine);
  const ReceiveResult r = await_request(engine);
  if (!r.ok) {
    if (take_cancel(engine)) return false;
    if (port_failed(link.port)) return await_device_return(engine);
    if (r.type == kTimeoutType) send_idle_nak(engine);
    link.params.block_check = link.transfer.saved_block_check;
    return true;
  }
  if (r.type != 'I' && r.type != 'S' && r.type != 'A') {
    decode_in_place(link);
    cut_at_nul(engine);
  }
  link.params.block_check = link.transfer.saved_block_check;
  return serve_request(engine, r.type) == ServerNext::kNextCycle;
}

// The client sends files: answer its Send-Init, then receive into the current directory.
ServerNext serve_send_init(Engine& engine) {
  Link& link = engine.link;
  apply_peer_init(link, link.packet.data(), link.transfer.data_length);
  link.transfer.saved_block_check = link.params.block_check;
  engine.receive.agreed_block_check = link.params.block_check;
  data_room(link);
  link.transfer.data_length = static_cast<std::uint16_t>(build_send_init_answer(link));
  // The answer to a Send-Init goes with the 1-character check.
  show_packet_length(engine, 1);
  const bool sent = transfer_send(engine, 'Y', 1).ok;
  if (!sent) return ServerNext::kNextCycle;
  link.transfer.packet_count = 0;
  link.transfer.retries = 0;
  link.transfer.total_retries = 0;
  link.transfer.next_seq =
      static_cast<std::uint16_t>((link.transfer.packet_seq + 1) % kSequenceModulo);
  engine.receive.init_pending = 0;
  if (engine.settings().destination == kDestinationScreen) {
    engine.settings().to_screen = 1;
  } else {
    display_start(engine);
  }
  engine.output.local_name = engine.system().files->current_directory() + "/";
  engine.receive.local_name_given = true;
  link.transfer.state = 'F';
  engine.server.last_transfer = receive_result(receive_files(engine));
  engine.settings().to_screen = 0;
  return ServerNext::kNextCycle;
}

// The client asks for files.
ServerNext serve_file_request(Engine& engine) {
  Link& link = engine.link;
  std::string wanted(reinterpret_cast<const char*>(link.packet.data()), link.transfer.data_length);
  const bool confined = service_disabled(engine, kDisableGet);
  if (confined) {
    wanted = confine_to_current_directory(engine, wanted);
    if (named_file_leaves_current_directory(engine, wanted)) {
      answer_with_error(engine, "Brivet-MS Server: Protected or no such file(s)");
      return ServerNext::kNextCycle;
    }
  }
  engine.request.file_spec = wanted;
  engine.request.as_name.clear();
  engine.request.mail_mode = false;
  engine.request.inside_current_directory_only = confined;
  link.transfer.state = 'R';
  engine.server.last_transfer = send_result(send_files(engine));
  return ServerNext::kNextCycle;
}

ServerNext serve_parameter_exchange(Engine& engine) {
  Link& link = engine.link;
  apply_peer_init(link, link.packet.data(), link.transfer.data_length);
  data_room(link);
  link.transfer.data_length = static_cast<std::uint16_t>(build_send_init_answer(link));
  link.transfer.saved_block_check = link.params.block_check;
  show_packet_length(engine, 1);
  // The server awaits the next request whether the answer went out or not.
  static_cast<void>(transfer_send(engine, 'Y', 1));
  return ServerNext::kNextCycle;
}

void end_server_display(Engine& engine) {
  if (!full_screen(engine)) return;
  cursor_set(screen(engine), kClosingRow, 0);
  engine.display.display_up = false;
}

}  // namespace

ServerNext serve_request(Engine& engine, std::uint8_t type) {
  switch (type) {
    case 'S':
      return serve_send_init(engine);
    case 'R':
      return serve_file_request(engine);
    case 'G':
      return serve_generic(engine);
    case 'I':
      return serve_parameter_exchange(engine);
    case 'E':
    case 'N':
      return ServerNext::kNextCycle;
    case 'C':
      return serve_host_command(engine);
    default:
      // The request came with the 1-character check, before any exchange: so goes the answer.
      answer_with_error(engine, kUnknownServerCommand);
      return ServerNext::kNextCycle;
  }
}

void server_loop(Engine& engine) {
  const TerminationDeferral deferral;
  while (run_cycle(engine) && pending_termination_signal() == 0) {
  }
}

CommandResult handle_server(Parser& p, Engine& engine) {
  Link& link = engine.link;
  std::string word;
  if (!parse_word(p, word, kServerHelp) || !parse_confirm(p)) return CommandResult::kFailed;
  if (!take_time_limit(engine, word)) return CommandResult::kFailed;
  // A device that cannot be opened has been reported; waiting for one that was open and
  // went away is the server's business, not waiting for one that never opened.
  if (!prepare_port(engine)) return CommandResult::kError;
  engine.server.last_transfer = CommandResult::kUnchanged;
  const std::uint8_t kept_display = engine.settings().display;
  engine.settings().display = static_cast<std::uint8_t>(engine.settings().display | kDisplayServer);
  apply_peer_init(link, nullptr, 0);
  link.transfer.repeat_prefix = '~';
  show_server_banner(engine);
  link.transfer.saved_block_check = link.transfer.requested_block_check;
  server_loop(engine);
  link.params.block_check = link.transfer.saved_block_check;
  end_server_display(engine);
  engine.settings().display = kept_display;
  // Control-C ends server mode and nothing more.
  clear_interruption(engine.link);
  engine.command().interrupt_key = kInterruptNone;
  return finish_transfer_command(engine, engine.command(), engine.server.last_transfer);
}

}  // namespace brivet
