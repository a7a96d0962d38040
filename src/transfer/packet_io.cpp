#include "transfer/packet_io.h"

#include "logs/logs.h"
#include "platform/print.h"
#include "platform/screen.h"
#include "platform/system.h"
#include "protocol/link.h"
#include "settings/settings.h"
#include "transfer/display.h"
#include "transfer/engine.h"

namespace brivet {

namespace {

constexpr std::uint8_t kDebugPackets = 2;
constexpr int kSentTextRow = 13;
constexpr int kReceivedTextRow = 15;

// Control-C or Control-E typed during a reception ends the transfer; Control-E tells the other
// side why, with the check of the packet just read (the one the other side expects now).
void end_by_key(Engine& engine, ReceiveResult& result, std::uint8_t block_check) {
  Link& link = engine.link;
  link.transfer.state = 'A';
  if (result.ended_by_key == 'E') {
    const std::uint8_t check = result.check_type != 0 ? result.check_type : block_check;
    // A port that fails on the way is reported with this reception.
    static_cast<void>(send_error_packet(link, kUserIntervention, check));
    if (note_port_failure(link)) result.port_failed = true;
  }
  show_interrupt_notice(engine);
}

}  // namespace

bool EngineTrace::begin(TraceDirection direction) {
  const Settings& s = engine_.settings();
  to_screen_ = s.debug != 0 && engine_.system().console != nullptr;
  to_log_ = engine_.logs.is_open(kPacketLogBit);
  if (!to_screen_ && !to_log_) return false;
  if (to_screen_ && (s.debug & kDebugPackets) && engine_.display.display_up) {
    // The form keeps two rows for each direction: cleared, then written from their start.
    const int row = direction == TraceDirection::kSent ? kSentTextRow : kReceivedTextRow;
    Console& console = engine_.console();
    cursor_set(console, row, 0);
    clear_to_eol(console);
    print_line_break(console);
    clear_to_eol(console);
    cursor_set(console, row, 0);
  }
  return true;
}

void EngineTrace::write(std::string_view text) {
  if (to_screen_) print(engine_.console(), text);
  if (!to_log_) return;
  for (const char ch : text) {
    // A log that failed on the way is closed; the rest of the text goes nowhere.
    if (!engine_.logs.is_open(kPacketLogBit)) return;
    engine_.logs.packet_log_write(ch, engine_.console(), engine_.settings().log_files);
  }
}

void show_send_facts(Engine& engine, const SendResult& result) {
  if (result.eight_bit_data) show_eight_bit_warning(engine);
  if (result.port_failed) show_port_failure_notice(engine);
}

bool prepare_port(Engine& engine) {
  const bool prepared = port_prepare(engine.link.port);
  for (const std::string& text : port_take_reports(engine.link.port))
    print_on_new_line(engine.console(), text);
  return prepared;
}

SendResult transfer_send(Engine& engine, std::uint8_t type, std::uint8_t block_check) {
  Link& link = engine.link;
  const SendResult result = send_packet(link, type, check_in_use(link, block_check));
  show_send_facts(engine, result);
  return result;
}

SendResult transfer_send_keeping_input(Engine& engine, std::uint8_t type, bool more_follow) {
  Link& link = engine.link;
  const SendResult result =
      send_packet_keeping_input(link, type, check_in_use(link, kWorkingCheck), more_follow);
  show_send_facts(engine, result);
  return result;
}

void transfer_send_error(Engine& engine, std::string_view message, std::uint8_t block_check) {
  Link& link = engine.link;
  show_send_facts(engine, send_error_packet(link, message, check_in_use(link, block_check)));
}

ReceiveResult transfer_receive(Engine& engine, std::uint8_t block_check) {
  Link& link = engine.link;
  // The type a packet was read with (1 for S and I, a NAK's own) is that packet's alone:
  // the working type changes only when a Send-Init exchange completes. A damaged packet
  // whose type letter reads S, or a NAK framed with another check, must not leave this side
  // reading and sending every later packet with a weaker check than the one agreed.
  const std::uint8_t check = check_in_use(link, block_check);
  ReceiveResult result = receive_packet(link, check);
  if (result.ended_by_key != 0) end_by_key(engine, result, check);
  if (result.port_failed) show_port_failure_notice(engine);
  return result;
}

}  // namespace brivet
