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

class ScreenAndLogTrace : public PacketTrace {
 public:
  // The display whose form the text is placed in.
  const TransferDisplay* display = nullptr;

  bool begin(TraceDirection direction) override {
    to_screen_ = settings.debug != 0 && sys().console != nullptr;
    to_log_ = program_logs().is_open(kPacketLogBit);
    if (!to_screen_ && !to_log_) return false;
    if (to_screen_ && (settings.debug & kDebugPackets) && display != nullptr &&
        display->display_up) {
      // The form keeps two rows for each direction: cleared, then written from their start.
      const int row = direction == TraceDirection::kSent ? kSentTextRow : kReceivedTextRow;
      Console& console = *sys().console;
      cursor_set(console, row, 0);
      clear_to_eol(console);
      print_line_break();
      clear_to_eol(console);
      cursor_set(console, row, 0);
    }
    return true;
  }

  void write(std::string_view text) override {
    if (to_screen_) print(text);
    if (!to_log_) return;
    for (const char ch : text) {
      // A log that failed on the way is closed; the rest of the text goes nowhere.
      if (!program_logs().is_open(kPacketLogBit)) return;
      program_logs().packet_log_write(ch, *sys().console, settings.log_files);
    }
  }

 private:
  bool to_screen_ = false;
  bool to_log_ = false;
};

}  // namespace

void show_send_facts(Engine& engine, const SendResult& result) {
  if (result.eight_bit_data) show_eight_bit_warning(engine);
  if (result.port_failed) show_port_failure_notice(engine);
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
  const ReceiveResult result = receive_packet(link, check_in_use(link, block_check));
  if (result.ended_by_key != 0) show_interrupt_notice(engine);
  if (result.port_failed) show_port_failure_notice(engine);
  return result;
}

PacketTrace& packet_trace_output(const Engine& engine) {
  static ScreenAndLogTrace trace;
  trace.display = &engine.display;
  return trace;
}

}  // namespace brivet
