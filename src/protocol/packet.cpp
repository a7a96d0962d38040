#include "protocol/packet.h"

#include <array>
#include <cstring>

#include "platform/clock.h"
#include "platform/print.h"
#include "platform/signals.h"
#include "platform/system.h"
#include "protocol/link.h"
#include "protocol/port.h"
#include "protocol/protocol_params.h"
#include "protocol/receive_packet.h"
#include "protocol/reflected_crc.h"
#include "settings/port_info.h"
#include "settings/settings.h"

namespace brivet {

namespace {

constexpr int kTextColumns = 70;
constexpr std::size_t kMaxErrorText = 255;
constexpr std::string_view kProgramTerminated = "Program terminated";
// The packet text's own line end, the same on the screen and in the log file.
constexpr std::string_view kTextLineEnd = "\r\n";

using PacketCrc = ReflectedCrc<std::uint16_t, 0x8408>;

// How long one wait for the device's room sleeps: the keyboard is looked at in between.
constexpr int kRoomWaitMs = 100;

// A packet once begun is written whole, and a new one waits for room as a resent one does:
// a device that takes less than it is given is waited for, asleep, until it takes more
// (on a slow or flow-controlled line that is the normal case, and a packet cut short there
// would reach the other side as garbage followed by a mark). While the device takes
// nothing its output is restarted once every time-out, since a stray XOFF may have
// stopped it. The wait ends only when the device fails, Control-C or Control-E asks for
// it, the device has taken nothing for as long as every try of a packet would last, or
// (`ends_on_input`) the other side speaks while a packet that expects no answer before it
// is whole waits: a peer that sends rather than reads then says something of its own (an
// error packet after Control-C), which must be read, not waited out.
class RoomWait {
 public:
  RoomWait(const Link& link, bool ends_on_input)
      : restart_ms_((link.params.send_timeout > 0 ? link.params.send_timeout : 1) * 1000),
        limit_ms_(restart_ms_ *
                  (link.settings().retry_limit > 0 ? link.settings().retry_limit : 1)),
        ends_on_input_(ends_on_input) {}

  // The device took something: the wait starts afresh.
  void progressed() { stalled_ms_ = 0; }
  // False when the packet is given up.
  bool wait(Link& link) {
    if (port_failed(link.port)) return false;
    std::uint8_t status = 0;
    if (!poll_keyboard(link, status) && (status & kStatusStoppedByKey) != 0) return false;
    if (ends_on_input_ && port_has_input(link.port)) return false;
    if (port_wait_room(link.port, kRoomWaitMs)) return true;
    if (port_failed(link.port)) return false;
    stalled_ms_ += kRoomWaitMs;
    if (stalled_ms_ % restart_ms_ == 0) port_restart_output(link.port);
    return stalled_ms_ < limit_ms_;
  }

 private:
  int restart_ms_;
  int limit_ms_;
  bool ends_on_input_;
  int stalled_ms_ = 0;
};

// The characters go to the port as one run, as much as it takes at a time.
bool send_chars(Link& link, const std::uint8_t* chars, int count, std::uint32_t& sent,
                RoomWait& room) {
  while (count > 0) {
    const int taken = port_write_chars(link.port, chars, count);
    sent += static_cast<std::uint32_t>(taken);
    chars += taken;
    count -= taken;
    if (count == 0) return true;
    if (taken > 0) room.progressed();
    if (!room.wait(link)) return false;
  }
  return true;
}

// Padding is not counted among the characters sent.
bool send_padding(Link& link, RoomWait& room) {
  std::uint32_t sent = 0;
  for (int i = 0; i < link.params.send_padding; ++i) {
    if (!send_chars(link, &link.params.send_padchar, 1, sent, room)) return false;
  }
  return true;
}

// Lays the header right-aligned against the data field and gives where it starts, or -1
// when the packet would exceed the length limit.
int build_header(Link& link, std::uint8_t type, std::uint8_t block_check) {
  const int length = link.transfer.data_length + 2 + block_check;
  if (length > kMaxPacketLength) return -1;
  std::uint8_t* data = link.packet.data();
  const std::uint8_t seq = static_cast<std::uint8_t>(to_char(link.transfer.packet_seq & 0xFF));
  if (length <= kMaxNormalLength) {
    std::uint8_t* header = data - 4;
    header[0] = link.params.send_mark;
    header[1] = to_char(length);
    header[2] = seq;
    header[3] = type;
    return kHeaderRoom - 4;
  }
  const int extended = length - 2;
  std::uint8_t* header = data - 7;
  header[0] = link.params.send_mark;
  header[1] = to_char(0);
  header[2] = seq;
  header[3] = type;
  header[4] = to_char(extended / 95);
  header[5] = to_char(extended % 95);
  header[6] = to_char(checksum1(sum_bytes(header + 1, 5)));
  return kHeaderRoom - 7;
}

// Data characters go out as they are sent: without their eighth bit when the line has
// parity. The check is computed on what was sent, so the buffer is changed in place.
// True when a character had its eighth bit set.
bool mask_data_for_line(Link& link) {
  const std::uint8_t mask = link.port_info().parity == kParityNone ? 255 : 127;
  std::uint8_t* data = link.packet.data();
  bool has_eight_bit = false;
  for (int i = 0; i < link.transfer.data_length; ++i) {
    if (data[i] & 0x80) {
      has_eight_bit = true;
      data[i] &= mask;
    }
  }
  return has_eight_bit;
}

}  // namespace

void reset_packet_layer(Link& link) {
  link.packet = PacketBuffer{};
  link.packet_layer = PacketLayerState{};
}

std::uint8_t checksum1(std::uint32_t sum) {
  return static_cast<std::uint8_t>((sum + ((sum & 192) / 64)) & 63);
}

std::uint32_t sum_bytes(const std::uint8_t* bytes, int count) {
  std::uint32_t sum = 0;
  for (int i = 0; i < count; ++i) sum += bytes[i];
  return sum;
}

std::uint16_t crc16(const std::uint8_t* bytes, int count) {
  return count > 0 ? PacketCrc::update(0, bytes, static_cast<std::size_t>(count)) : 0;
}

int make_block_check(int type, const std::uint8_t* bytes, int count, std::uint8_t* out) {
  if (type == 3) {
    const std::uint16_t crc = crc16(bytes, count);
    out[0] = to_char((crc >> 12) & 15);
    out[1] = to_char((crc >> 6) & 63);
    out[2] = to_char(crc & 63);
    return 3;
  }
  const std::uint32_t sum = sum_bytes(bytes, count);
  if (type == 2) {
    const std::uint32_t sum12 = sum & 0xFFF;
    out[0] = to_char((sum12 >> 6) & 63);
    out[1] = to_char(sum12 & 63);
    return 2;
  }
  out[0] = to_char(checksum1(sum));
  return 1;
}

namespace {

// Steps from the padding to the end-of-line; what is written stays written on failure.
bool frame_and_send(Link& link, std::uint8_t type, std::uint8_t block_check, std::uint32_t& sent,
                    bool& eight_bit_data, bool ends_on_input) {
  RoomWait room(link, ends_on_input);
  if (!send_padding(link, room)) return false;
  PacketText text;
  text.begin(link.packet_layer.trace, TraceDirection::kSent);
  const int start = build_header(link, type, block_check);
  if (start < 0) {
    text.end_line();
    return false;
  }
  link.packet_layer.last_sent_type = type;
  eight_bit_data = mask_data_for_line(link);
  std::uint8_t* data = link.packet.data();
  if (!send_chars(link, link.packet.bytes + start, kHeaderRoom - start, sent, room)) return false;
  if (!send_chars(link, data, link.transfer.data_length, sent, room)) return false;
  std::uint8_t* check = data + link.transfer.data_length;
  const int check_length =
      make_block_check(block_check, link.packet.bytes + start + 1,
                       kHeaderRoom - start - 1 + link.transfer.data_length, check);
  if (!send_chars(link, check, check_length, sent, room)) return false;
  check[check_length] = link.params.send_eol;
  link.packet.header_start = start;
  link.packet.end = kHeaderRoom + link.transfer.data_length + check_length + 1;
  text.write(link.packet.bytes + start, link.packet.end - start);
  text.end_line();
  return send_chars(link, &link.params.send_eol, 1, sent, room);
}

SendResult send_framed(Link& link, std::uint8_t type, std::uint8_t block_check, bool ends_on_input,
                       bool may_stay_queued = false) {
  std::uint32_t sent = 0;
  ++link.packet_layer.counters.packets_sent;
  busy_wait_ms(*link.system, link.settings().send_pause);
  SendResult result;
  const bool ok =
      frame_and_send(link, type, block_check, sent, result.eight_bit_data, ends_on_input);
  // One write per packet: the queue goes to the device at its end, or where it failed.
  if (!ok || !may_stay_queued) {
    port_flush_output(link.port);
  } else {
    link.port.kept_bytes += static_cast<int>(sent);
  }
  if (!ok || port_failed(link.port)) {
    result.port_failed = note_port_failure(link);
    return result;
  }
  link.packet_layer.counters.serial_chars_sent += sent;
  poll_keyboard(link);
  result.ok = true;
  return result;
}

}  // namespace

SendResult send_packet(Link& link, std::uint8_t type, std::uint8_t block_check) {
  // Anything that arrived before the packet is sent is stale: one discard drops it all,
  // what the port has read ahead and what the device holds.
  port_flush_input(link.port);
  // With a window, late answers to its packets may come meanwhile: they end no wait.
  return send_framed(link, type, block_check, link.params.window_size <= 1);
}

SendResult send_packet_keeping_input(Link& link, std::uint8_t type, std::uint8_t block_check,
                                     bool more_follow) {
  // Inside a window the answers to earlier packets arrive while this one waits for room.
  return send_framed(link, type, block_check, false, more_follow || link.port.waiting > 0);
}

SendResult send_error_packet(Link& link, std::string_view message, std::uint8_t block_check) {
  const std::size_t length = message.size() < kMaxErrorText ? message.size() : kMaxErrorText;
  std::memcpy(link.packet.data(), message.data(), length);
  link.transfer.data_length = static_cast<std::uint16_t>(length);
  return send_packet(link, 'E', block_check);
}

namespace {

// Drops what arrives until the line has been quiet a moment. Before the error packet: the
// peer's packet that was on its way (a peer discards what arrived before it sends, so an
// error packet that came just before its next packet would be lost), and the peer then
// waits for the answer, which the error packet is. After it: what the peer sent before it
// read it (a window of packets), which the next command would take for answers.
// Bounded in time and in rounds, for a peer that never stops.
void drop_until_quiet(Link& link) {
  constexpr int kQuietMs = 300;
  constexpr std::uint64_t kMostMs = 3000;
  constexpr int kMostRounds = 200;
  Clock* clock = link.system->clock;
  const std::uint64_t start = clock != nullptr ? clock->monotonic_ms() : 0;
  for (int round = 0; round < kMostRounds; ++round) {
    port_flush_input(link.port);
    const std::uint64_t now = clock != nullptr ? clock->monotonic_ms() : start;
    if (now - start >= kMostMs) return;
    if (port_wait_input(link.port, kQuietMs, false) != WaitResult::kPortInput) return;
  }
  port_flush_input(link.port);
}

}  // namespace

SendResult send_quit_error(Link& link, std::uint8_t block_check) {
  if (pending_termination_signal() != 0)
    return send_error_packet(link, kProgramTerminated, block_check);
  if (link.interrupt_key != kInterruptCancel || link.transfer.state != 'A') return {};
  drop_until_quiet(link);
  const SendResult result = send_error_packet(link, kUserIntervention, block_check);
  if (result.ok) drop_until_quiet(link);
  return result;
}

void PacketText::begin(PacketTrace* trace, TraceDirection direction) {
  trace_ = trace;
  column_ = 0;
  if (trace_ == nullptr || !trace_->begin(direction)) {
    trace_ = nullptr;
    return;
  }
  const std::string_view prefix = direction == TraceDirection::kSent ? "Spack: " : "Rpack: ";
  trace_->write(prefix);
  column_ = static_cast<int>(prefix.size());
}

void PacketText::put(char ch) {
  if (column_ >= kTextColumns) {
    trace_->write(kTextLineEnd);
    column_ = 0;
  }
  trace_->write(std::string_view(&ch, 1));
  ++column_;
}

void PacketText::write(const std::uint8_t* chars, int count) {
  if (!is_active()) return;
  for (int i = 0; i < count; ++i) {
    std::uint8_t ch = chars[i];
    if (ch & 0x80) {
      put('~');
      ch &= 0x7F;
    }
    if (ch < 32) {
      put('^');
      ch = static_cast<std::uint8_t>(ch + 64);
    }
    put(static_cast<char>(ch));
  }
}

void PacketText::end_line() {
  if (is_active() && column_ != 0) trace_->write(kTextLineEnd);
  column_ = 0;
}

}  // namespace brivet
