#include "protocol/receive_packet.h"

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/screen.h"
#include "platform/system.h"
#include "protocol/later_parts.h"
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
constexpr std::uint8_t kFirstPrintable = 32;
constexpr std::string_view kUserIntervention = "User intervention";

enum class Read { kChar, kEol, kTimeout, kStopped };

struct LineChar {
  Read kind;
  std::uint8_t ch;

  bool failed() const { return kind == Read::kTimeout || kind == Read::kStopped; }
};

// How reading one packet ended.
enum class Outcome { kDone, kRestart, kHunt };

struct Reception {
  std::uint8_t status = 0;
  std::uint32_t received = 0;
  std::uint8_t mark = 0;
  // The characters of the current packet are packet.bytes[start, end).
  int start = 0;
  int end = 0;
  PacketText text;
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

bool console_is_keyboard() {
  return sys().console != nullptr && sys().console->is_device();
}

// Sleeps until a character may have come, no later than the deadline; gives false when
// the deadline has passed.
bool wait_for_char(bool& has_deadline, std::uint32_t& deadline) {
  const bool keyboard = console_is_keyboard();
  if (keyboard && sys().console->key_pending()) return true;
  int wait_ms = kIdleWaitMs;
  if (settings.timer != 0 && working_params.send_timeout != 0 && sys().clock != nullptr) {
    const std::uint32_t now = sys().clock->time_of_day_cs();
    if (!has_deadline) {
      deadline = (now + working_params.send_timeout * 100u) % kDayCs;
      has_deadline = true;
    }
    if (deadline_passed(now, deadline)) return false;
    wait_ms = wait_before_deadline_ms(now, deadline);
  }
  port_wait_input(wait_ms, keyboard);
  return true;
}

// One character from the line, each timed from the moment it is asked for. NUL and DEL
// are line noise: they are dropped and start the wait afresh.
LineChar read_line_char(Reception& r) {
  const std::uint8_t mask = current_port_info().parity == kParityNone ? 255 : 127;
  bool has_deadline = false;
  std::uint32_t deadline = 0;
  for (;;) {
    const std::optional<std::uint8_t> got = port_read_char();
    if (!got) {
      if (port_failed()) {
        r.status |= kStatusPortFailed;
        return {Read::kStopped, 0};
      }
      if (!poll_keyboard(r.status)) return {Read::kStopped, 0};
      if (!wait_for_char(has_deadline, deadline)) {
        r.status |= kStatusTimeout;
        return {Read::kTimeout, 0};
      }
      continue;
    }
    const std::uint8_t ch = *got & mask;
    if (ch == 0 || ch == 127) {
      has_deadline = false;
      continue;
    }
    ++r.received;
    if (ch == working_params.receive_eol) {
      r.status |= kStatusEolSeen;
      return {Read::kEol, ch};
    }
    return {Read::kChar, ch};
  }
}

void store(Reception& r, std::uint8_t ch) {
  if (r.end < kPacketBufferBytes) packet.bytes[r.end++] = ch;
}

void log_stored(Reception& r) {
  r.text.write(packet.bytes + r.start, r.end - r.start);
  r.start = r.end = 0;
}

// Step 2: everything before the mark is stray and only logged.
bool hunt_mark(Reception& r) {
  r.start = r.end = 0;
  for (;;) {
    r.status = 0;
    const LineChar c = read_line_char(r);
    if (c.failed()) return false;
    if (c.ch == working_params.receive_mark) {
      r.mark = c.ch;
      return true;
    }
    r.text.write(&c.ch, 1);
  }
}

bool is_mark(const LineChar& c) {
  return !c.failed() && c.ch == working_params.receive_mark;
}

Outcome restart_with(Reception& r, std::uint8_t mark, bool keep_in_log) {
  if (keep_in_log) {
    log_stored(r);
  } else {
    r.start = r.end = 0;
  }
  r.mark = mark;
  return Outcome::kRestart;
}

// Header characters after LEN: 3 for a long header, 4 when three length characters follow.
int header_length_for(int len_value) {
  if (len_value == 0) return 7;
  if (len_value == 1) return 8;
  return 4;
}

// The length characters of a long header and its HCHECK; false when the header is bad
// or a character did not come (its status bit is then set).
bool read_long_header(Reception& r, int length_chars, int& length) {
  length = 0;
  for (int i = 0; i < length_chars; ++i) {
    const LineChar c = read_line_char(r);
    if (c.failed()) return false;
    store(r, c.ch);
    length = length * 95 + unchar(c.ch);
  }
  const LineChar hcheck = read_line_char(r);
  if (hcheck.failed()) return false;
  store(r, hcheck.ch);
  const std::uint8_t expected =
      to_char(checksum1(sum_bytes(packet.bytes + r.start + 1, r.end - r.start - 2)));
  if (hcheck.ch != expected) {
    r.status |= kStatusBadCheck;
    return false;
  }
  return true;
}

// Steps 7 and 8: the check type of this packet, then the length it leaves for data.
bool check_length(Reception& r, std::uint8_t type, int length, bool is_long) {
  int check_type = working_params.block_check;
  if (type == 'S' || type == 'I') check_type = 1;
  if (type == 'N') {
    if (length < 1 || length > 3) {
      r.status |= kStatusBadLength;
      return false;
    }
    check_type = length;
  }
  working_params.block_check = static_cast<std::uint8_t>(check_type);
  length -= check_type;
  transfer.data_length = static_cast<std::uint16_t>(length);
  int accepted = working_params.receive_long_size;
  if (accepted > kMaxPacketLength) accepted = kMaxPacketLength;
  const int limit = accepted - check_type - (is_long ? 0 : 2);
  if (length < 0 || length > limit) {
    r.status |= kStatusBadLength;
    return false;
  }
  return true;
}

// Step 9. Gives kDone both for a complete packet and for one that failed (the status
// says which); kRestart when a mark came.
Outcome read_data_and_check(Reception& r) {
  for (int i = 0; i < transfer.data_length; ++i) {
    const LineChar c = read_line_char(r);
    if (is_mark(c)) return restart_with(r, c.ch, true);
    if (c.failed()) return Outcome::kDone;
    store(r, c.ch);
    if (c.kind == Read::kEol) return Outcome::kDone;
  }
  std::uint8_t expected[3];
  const int check_chars = make_block_check(working_params.block_check, packet.bytes + r.start + 1,
                                           r.end - r.start - 1, expected);
  for (int i = 0; i < check_chars; ++i) {
    const LineChar c = read_line_char(r);
    if (is_mark(c)) return restart_with(r, c.ch, true);
    if (c.failed()) return Outcome::kDone;
    store(r, c.ch);
    if (c.ch != expected[i]) r.status |= kStatusBadCheck;
    if (c.kind == Read::kEol) return Outcome::kDone;
  }
  return Outcome::kDone;
}

bool ends_reading(const Reception& r) {
  return (r.status & (kStatusTimeout | kStatusInterrupted | kStatusPortFailed)) != 0;
}

// The character after the check, normally the end-of-line. A conforming peer's
// end-of-line is a control character; a printable one there means that a byte was lost or
// added on the line and the packet was read shifted by one, its last data character taken
// for a one-character check that matches one time in 64.
Outcome read_after_check(Reception& r, bool is_whole) {
  if (ends_reading(r) || (r.status & kStatusEolSeen)) return Outcome::kDone;
  const LineChar c = read_line_char(r);
  if (c.failed()) return Outcome::kDone;
  if (is_mark(c)) return restart_with(r, c.ch, true);
  store(r, c.ch);
  r.status &= ~kStatusEolSeen;
  if (is_whole && c.ch >= kFirstPrintable) r.status |= kStatusBadCheck;
  return Outcome::kDone;
}

// Step 11: a half-duplex line tells with the handshake character that it may be used.
Outcome await_handshake(Reception& r) {
  const PortInfo& info = current_port_info();
  if (ends_reading(r) || info.handshake_on == 0) return Outcome::kDone;
  for (;;) {
    const LineChar c = read_line_char(r);
    if (c.kind == Read::kTimeout) {
      r.status &= ~kStatusTimeout;
      return Outcome::kDone;
    }
    if (c.kind == Read::kStopped) return Outcome::kDone;
    r.status &= ~kStatusEolSeen;
    if (is_mark(c)) return restart_with(r, c.ch, true);
    store(r, c.ch);
    if (c.ch == info.handshake_char) return Outcome::kDone;
  }
}

// Steps 5 to 11 after the LEN, SEQ and TYPE characters were read.
Outcome read_rest(Reception& r, std::uint8_t len, std::uint8_t type) {
  if (current_port_info().local_echo == 0 && type == packet_layer.last_sent_type) {
    // Our own packet echoed by the line: ignored once per packet sent.
    packet_layer.last_sent_type = 0;
    log_stored(r);
    return Outcome::kHunt;
  }
  const int len_value = unchar(len);
  int length = len_value - 2;
  const bool is_long = len_value == 0 || len_value == 1;
  if (is_long) {
    if (!read_long_header(r, len_value == 0 ? 2 : 3, length)) return read_after_check(r, false);
    transfer.data_length = static_cast<std::uint16_t>(length);
  } else if (len_value < 3) {
    r.status |= kStatusBadCheck;
    return read_after_check(r, false);
  } else {
    transfer.data_length = static_cast<std::uint16_t>(length);
  }
  if (!check_length(r, type, length, is_long)) return read_after_check(r, false);
  const Outcome data = read_data_and_check(r);
  if (data != Outcome::kDone) return data;
  const Outcome after = read_after_check(r, true);
  if (after != Outcome::kDone) return after;
  return await_handshake(r);
}

// Steps 3 and 4: the mark is in r.mark; the header goes right-aligned before the data.
Outcome read_packet(Reception& r) {
  r.status = 0;
  r.start = kHeaderRoom - 4;
  r.end = r.start;
  store(r, r.mark);
  const LineChar len = read_line_char(r);
  if (is_mark(len)) return restart_with(r, len.ch, true);
  if (len.failed()) return Outcome::kDone;
  r.start = kHeaderRoom - header_length_for(unchar(len.ch));
  r.end = r.start;
  store(r, r.mark);
  store(r, len.ch);
  transfer.data_length = static_cast<std::uint16_t>(unchar(len.ch));
  if (len.kind == Read::kEol) return Outcome::kDone;
  const LineChar seq = read_line_char(r);
  if (is_mark(seq)) return restart_with(r, seq.ch, false);
  if (seq.failed()) return Outcome::kDone;
  store(r, seq.ch);
  transfer.packet_seq = static_cast<std::uint16_t>(unchar(seq.ch));
  if (seq.kind == Read::kEol) return Outcome::kDone;
  const LineChar type = read_line_char(r);
  if (is_mark(type)) return restart_with(r, type.ch, false);
  if (type.failed()) return Outcome::kDone;
  store(r, type.ch);
  if (type.kind == Read::kEol) return Outcome::kDone;
  packet_layer.last_received_type = type.ch;
  return read_rest(r, len.ch, type.ch);
}

void run_reception(Reception& r) {
  for (;;) {
    if (!hunt_mark(r)) return;
    Outcome outcome;
    do {
      outcome = read_packet(r);
    } while (outcome == Outcome::kRestart);
    if (outcome == Outcome::kDone) return;
  }
}

// Step 13: Control-C and Control-E end the transfer here; X and Z are the state
// machines' to act on.
void act_on_new_interruption(std::uint8_t remembered) {
  const std::uint8_t key = command.interrupt_key;
  if (key == remembered) return;
  if (key == 'C') {
    transfer.state = 'A';
    show_interrupt_notice();
  } else if (key == 'E') {
    send_error_packet(kUserIntervention);
    transfer.state = 'A';
    show_interrupt_notice();
  }
}

}  // namespace

bool poll_keyboard(std::uint8_t& status) {
  if (console_is_keyboard()) {
    Console& console = *sys().console;
    while (const std::optional<KeyCode> key = console_read_key(console, settings.escape_char)) {
      switch (*key) {
        case kReturn:
          status |= kStatusTimeout;
          return false;
        case kControlC:
          command.interrupt_key = 'C';
          status |= kStatusInterrupted;
          return false;
        case kControlE:
          command.interrupt_key = 'E';
          status |= kStatusInterrupted;
          return false;
        case kControlX:
          command.interrupt_key = 'X';
          return true;
        case kControlZ:
          command.interrupt_key = 'Z';
          return true;
        default:
          break;
      }
    }
  }
  if (command.interrupt_key == 'C') {
    status |= kStatusInterrupted;
    return false;
  }
  return true;
}

bool poll_keyboard() {
  std::uint8_t ignored = 0;
  return poll_keyboard(ignored);
}

void act_on_port_failure() {
  if (!port_failed()) return;
  transfer.state = 'A';
  show_port_failure_notice();
}

ReceiveResult receive_packet() {
  Reception r;
  r.text.begin("Rpack: ", 15);
  const std::uint8_t remembered = command.interrupt_key;
  run_reception(r);
  log_stored(r);
  r.text.end_line();
  poll_keyboard(r.status);
  if (r.status & kStatusTimeout) {
    packet_layer.last_received_type = kTimeoutType;
    // A stray XOFF on a noisy line may have stopped either side's output for good;
    // a time-out is the sign, and the next packet is sent only after this.
    port_restart_output();
  }
  // A failed packet may have announced a length it never delivered; what callers read
  // must stay inside the data field.
  if (transfer.data_length > kDataFieldBytes) transfer.data_length = kDataFieldBytes;
  act_on_new_interruption(remembered);
  act_on_port_failure();
  stats_add_chars_received(r.received);
  stats_count_packet_received();
  ReceiveResult result;
  result.ok = r.status == 0;
  result.type = packet_layer.last_received_type;
  result.status = r.status;
  return result;
}

}  // namespace brivet
