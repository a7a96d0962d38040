#include "protocol/receive_packet.h"

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/screen.h"
#include "platform/signals.h"
#include "platform/system.h"
#include "protocol/link.h"
#include "protocol/packet.h"
#include "protocol/port.h"
#include "protocol/protocol_params.h"
#include "settings/port_info.h"
#include "settings/settings.h"

namespace brivet {

namespace {

constexpr std::uint32_t kDayCs = 8'640'000;
constexpr std::uint32_t kHourCs = 360'000;
// The longest single sleep while a character is awaited: the keyboard and the interrupt
// signal are looked at again at least this often.
constexpr int kIdleWaitMs = 1000;
constexpr std::uint8_t kControlC = 3;
constexpr std::uint8_t kControlE = 5;
constexpr std::uint8_t kControlX = 24;
constexpr std::uint8_t kControlZ = 26;
constexpr std::uint8_t kReturn = 13;

// The packet log and the debug display of one reception.
class ReceptionLog : public DecoderLog {
 public:
  explicit ReceptionLog(PacketText& text) : text_(text) {}
  void line_chars(const std::uint8_t* chars, int count) override { text_.write(chars, count); }

 private:
  PacketText& text_;
};

// The deadline check works on hours first, so a deadline past midnight is "not yet" for
// the twelve hours before it.
bool deadline_passed(std::uint32_t now_cs, std::uint32_t deadline_cs) {
  const int hours = static_cast<int>(now_cs / kHourCs) - static_cast<int>(deadline_cs / kHourCs);
  if (hours < 0 || hours >= 12) return false;
  if (hours >= 1) return true;
  return now_cs >= deadline_cs;
}

int wait_before_deadline_ms(std::uint32_t now_cs, std::uint32_t deadline_cs) {
  const std::uint32_t remaining_cs = (deadline_cs + kDayCs - now_cs) % kDayCs;
  const std::uint32_t ms = remaining_cs * 10;
  if (ms == 0) return 10;
  return ms < static_cast<std::uint32_t>(kIdleWaitMs) ? static_cast<int>(ms) : kIdleWaitMs;
}

bool console_is_keyboard(const Link& link) {
  return link.system->console != nullptr && link.system->console->is_device();
}

// While the line keeps the program busy, the console is read at most this often: a key
// waits no longer than anyone can notice, and a fast transfer does not pay a system call
// for every packet. A key that woke a wait of the line, or one the console already holds,
// is read at once; a key is never lost, it waits in the terminal.
constexpr std::uint64_t kKeyCheckMs = 10;

bool keys_are_due(Link& link) {
  PacketLayerState& layer = link.packet_layer;
  Clock* const clock = link.system->clock;
  const bool woke = link.port.console_woke;
  link.port.console_woke = false;
  if (clock == nullptr) return true;
  const std::uint64_t now = clock->monotonic_ms();
  if (!woke && !link.system->console->key_pending() && layer.keys_were_read &&
      now >= layer.keys_read_ms && now - layer.keys_read_ms < kKeyCheckMs)
    return false;
  layer.keys_were_read = true;
  layer.keys_read_ms = now;
  return true;
}

// Sleeps until a character may have come, no later than the deadline; gives false when
// the deadline has passed. Once the packet's length is known, the rest of it cannot have
// come before the line could carry it: on a slow line the reader then sleeps through it
// instead of waking for every few characters the device hands over.
bool wait_for_char(Link& link, bool& has_deadline, std::uint32_t& deadline, int chars_to_come) {
  const bool keyboard = console_is_keyboard(link);
  if (keyboard && link.system->console->key_pending()) return true;
  int wait_ms = kIdleWaitMs;
  Clock* const clock = link.system->clock;
  if (link.settings().timer != 0 && link.params.send_timeout != 0 && clock != nullptr) {
    const std::uint32_t now = clock->time_of_day_cs();
    if (!has_deadline) {
      deadline = (now + link.params.send_timeout * 100u) % kDayCs;
      has_deadline = true;
    }
    if (deadline_passed(now, deadline)) return false;
    wait_ms = wait_before_deadline_ms(now, deadline);
  }
  const int rest_ms = port_line_ms(link.port, chars_to_come);
  if (rest_ms > 1) {
    port_wait_for(link.port, LineEvent::kNothingYet, rest_ms < wait_ms ? rest_ms : wait_ms,
                  keyboard);
    return true;
  }
  port_wait_input(link.port, wait_ms, keyboard);
  return true;
}

DecoderSettings decoder_settings(Link& link, std::uint8_t block_check) {
  const PortInfo& info = link.port_info();
  DecoderSettings s;
  s.mark = link.params.receive_mark;
  s.eol = link.params.receive_eol;
  s.block_check = block_check;
  s.receive_long_size = link.params.receive_long_size;
  s.echo_type = info.local_echo == 0 ? link.packet_layer.last_sent_type : 0;
  s.handshake_on = info.handshake_on != 0;
  s.handshake_char = info.handshake_char;
  return s;
}

// Feeds the line to the decoder until it has a packet or gives up: each character is
// awaited separately, from the moment it is asked for, and the keys are read meanwhile.
// What has arrived is fed as it lies in the port's buffer, and what follows the packet
// stays there for the next reception. NUL and DEL are line noise: they are dropped and,
// like every character, start the wait afresh.
std::uint32_t run_reception(Link& link, PacketDecoder& decoder) {
  const std::uint8_t mask = link.port_info().parity == kParityNone ? 255 : 127;
  std::uint32_t received = 0;
  bool has_deadline = false;
  std::uint32_t deadline = 0;
  while (!decoder.is_done()) {
    const std::span<const std::uint8_t> got = port_peek_waiting(link.port);
    if (got.empty()) {
      std::uint8_t bits = 0;
      if (port_failed(link.port)) {
        decoder.stop(kStatusPortFailed);
      } else if (!poll_keyboard(link, bits)) {
        decoder.stop(bits);
      } else if (!wait_for_char(link, has_deadline, deadline, decoder.chars_to_come())) {
        decoder.time_out();
      }
      continue;
    }
    has_deadline = false;
    port_take_waiting(link.port,
                      decoder.feed_run(got.data(), static_cast<int>(got.size()), mask, received));
  }
  return received;
}

// What the decoder read is left where the state machines look for it.
void keep_what_was_read(Link& link, const PacketDecoder& decoder, ReceiveResult& result) {
  if (decoder.has_seq()) link.transfer.packet_seq = decoder.seq();
  if (decoder.has_length()) link.transfer.data_length = decoder.data_length();
  if (decoder.has_check_type()) result.check_type = decoder.check_type();
  if (decoder.has_type()) link.packet_layer.last_received_type = decoder.type();
  if (decoder.echo_skipped()) link.packet_layer.last_sent_type = 0;
}

// Control-C and Control-E typed during the reception end the transfer; X and Z are the state
// machines' to act on without ending it. Gives the key when it is new and asks to end.
std::uint8_t new_stopping_key(const Link& link, std::uint8_t remembered) {
  const std::uint8_t key = link.interrupt_key;
  if (key == remembered) return 0;
  return key == 'C' || key == 'E' ? key : 0;
}

}  // namespace

bool poll_keyboard(Link& link, std::uint8_t& status) {
  // The signal handler only counts: each line that polls turns a new signal into its own key.
  const int signals = interruption_count();
  if (signals != link.interruptions_seen) {
    link.interruptions_seen = signals;
    link.interrupt_key = 'C';
  }
  if (console_is_keyboard(link) && keys_are_due(link)) {
    Console& console = *link.system->console;
    while (const std::optional<KeyCode> key =
               console_read_key(console, link.settings().escape_char)) {
      switch (*key) {
        case kReturn:
          status |= kStatusTimeout;
          return false;
        case kControlC:
          link.interrupt_key = 'C';
          status |= kStatusStoppedByKey;
          return false;
        case kControlE:
          link.interrupt_key = 'E';
          status |= kStatusStoppedByKey;
          return false;
        case kControlX:
          link.interrupt_key = 'X';
          return true;
        case kControlZ:
          link.interrupt_key = 'Z';
          return true;
        default:
          break;
      }
    }
  }
  if (link.interrupt_key == 'C') {
    status |= kStatusStoppedByKey;
    return false;
  }
  return true;
}

bool poll_keyboard(Link& link) {
  std::uint8_t ignored = 0;
  return poll_keyboard(link, ignored);
}

bool note_port_failure(Link& link) {
  if (!port_failed(link.port)) return false;
  link.transfer.state = 'A';
  return true;
}

ReceiveResult receive_packet(Link& link, std::uint8_t block_check) {
  PacketText text;
  text.begin(link.packet_layer.trace, TraceDirection::kReceived);
  ReceptionLog log(text);
  const std::uint8_t remembered = link.interrupt_key;
  PacketDecoder decoder(link.packet, decoder_settings(link, block_check), &log);
  const std::uint32_t received = run_reception(link, decoder);
  decoder.flush_log();
  text.end_line();
  ReceiveResult result;
  keep_what_was_read(link, decoder, result);
  std::uint8_t status = decoder.status();
  poll_keyboard(link, status);
  if (status & kStatusTimeout) {
    link.packet_layer.last_received_type = kTimeoutType;
    // A stray XOFF on a noisy line may have stopped either side's output for good;
    // a time-out is the sign, and the next packet is sent only after this.
    port_restart_output(link.port);
  }
  // A failed packet may have announced a length it never delivered; what callers read
  // must stay inside the data field.
  if (link.transfer.data_length > kDataFieldBytes) link.transfer.data_length = kDataFieldBytes;
  result.ended_by_key = new_stopping_key(link, remembered);
  result.port_failed = note_port_failure(link);
  link.packet_layer.counters.serial_chars_received += received;
  ++link.packet_layer.counters.packets_received;
  result.ok = status == 0;
  result.type = link.packet_layer.last_received_type;
  result.status = status;
  return result;
}

}  // namespace brivet
