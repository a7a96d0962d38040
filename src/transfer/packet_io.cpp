#include "transfer/packet_io.h"

#include "platform/print.h"
#include "platform/screen.h"
#include "platform/system.h"
#include "settings/settings.h"
#include "terminal/logs.h"
#include "transfer/display.h"

namespace brivet {

namespace {

constexpr std::uint8_t kDebugPackets = 2;
constexpr int kSentTextRow = 13;
constexpr int kReceivedTextRow = 15;

class ScreenAndLogTrace : public PacketTrace {
 public:
  bool begin(TraceDirection direction) override {
    to_screen_ = settings.debug != 0 && sys().console != nullptr;
    to_log_ = packet_log_is_open();
    if (!to_screen_ && !to_log_) return false;
    if (to_screen_ && (settings.debug & kDebugPackets) && transfer_display.display_up) {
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
      if (!packet_log_is_open()) return;
      packet_log_write(ch);
    }
  }

 private:
  bool to_screen_ = false;
  bool to_log_ = false;
};

}  // namespace

void show_send_facts(const SendResult& result) {
  if (result.eight_bit_data) show_eight_bit_warning();
  if (result.port_failed) show_port_failure_notice();
}

SendResult transfer_send(std::uint8_t type) {
  const SendResult result = send_packet(type);
  show_send_facts(result);
  return result;
}

SendResult transfer_send_keeping_input(std::uint8_t type) {
  const SendResult result = send_packet_keeping_input(type);
  show_send_facts(result);
  return result;
}

void transfer_send_error(std::string_view message) {
  show_send_facts(send_error_packet(message));
}

ReceiveResult transfer_receive() {
  const ReceiveResult result = receive_packet();
  if (result.ended_by_key != 0) show_interrupt_notice();
  if (result.port_failed) show_port_failure_notice();
  return result;
}

PacketTrace& packet_trace_output() {
  static ScreenAndLogTrace trace;
  return trace;
}

}  // namespace brivet
