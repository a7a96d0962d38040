#include "protocol/protocol_params.h"

#include "protocol/encoding.h"
#include "protocol/link.h"
#include "protocol/packet.h"
#include "settings/settings.h"

namespace brivet {

namespace {

constexpr std::uint8_t kMinPacketSize = 20;
constexpr std::uint8_t kMaxPacketSize = 94;
constexpr int kMaxTimeout = 127;
constexpr int kMaxWindow = 31;

// Reads the peer's field one position at a time; an absent position gives nothing.
struct FieldReader {
  const std::uint8_t* field;
  int length;
  int position = 0;

  bool has_next() const { return position < length; }
  int remaining() const { return length - position; }
  std::uint8_t next() { return field[position++]; }
};

std::uint8_t agree_packet_size(FieldReader& in) {
  if (!in.has_next()) return kMaxPacketSize;
  const int size = static_cast<std::int8_t>(static_cast<std::uint8_t>(in.next() - 32));
  if (size < kMinPacketSize) return kMinPacketSize;
  if (size > kMaxPacketSize) return kMaxPacketSize;
  return static_cast<std::uint8_t>(size);
}

// A time-out set by the user wins over the peer's; the two sides must never time out at
// the same moment.
std::uint8_t agree_timeout(Link& link, FieldReader& in) {
  if (!in.has_next()) return link.send_defaults.send_timeout;
  int timeout = unchar(in.next());
  if (link.send_defaults.send_timeout != kDefaultSendTimeout)
    timeout = link.send_defaults.send_timeout;
  if (timeout < 1 || timeout > kMaxTimeout) timeout = 0;
  if (timeout == link.params.receive_timeout) ++timeout;
  return static_cast<std::uint8_t>(timeout);
}

std::uint8_t agree_padding(Link& link, FieldReader& in) {
  if (!in.has_next()) return link.send_defaults.send_padding;
  const int padding = static_cast<std::int8_t>(static_cast<std::uint8_t>(in.next() - 32));
  return static_cast<std::uint8_t>(padding < 0 ? 0 : padding);
}

std::uint8_t agree_padchar(Link& link, FieldReader& in) {
  if (!in.has_next()) return link.send_defaults.send_padchar;
  const std::uint8_t padchar = (in.next() + 64) & 127;
  return (padchar == 127 || padchar <= 31) ? padchar : 0;
}

std::uint8_t agree_eol(Link& link, FieldReader& in) {
  if (!in.has_next()) return link.send_defaults.send_eol;
  const std::uint8_t eol = static_cast<std::uint8_t>(in.next() - 32);
  return eol > 31 ? 13 : eol;
}

std::uint8_t agree_quote(Link& link, FieldReader& in) {
  if (!in.has_next()) return link.send_defaults.send_quote;
  const std::uint8_t quote = in.next();
  return (quote < 32 || quote > 126) ? '#' : quote;
}

// Prefixing is done exactly when one side asked for a prefix character and the other
// said "Y" or the same character.
std::uint8_t agree_eight_bit(Link& link, FieldReader& in) {
  const std::uint8_t request = link.send_defaults.eight_bit_prefix;
  if (request == 'N') {
    if (in.has_next()) in.next();
    return 'N';
  }
  // A peer that does not announce QBIN cannot take part in 8-bit prefixing.
  if (!in.has_next()) return request == 'Y' ? 'Y' : 'N';
  const std::uint8_t peer = in.next();
  std::uint8_t candidate = peer;
  if (request != 'Y') {
    if (peer != 'Y' && peer != request) return 'N';
    candidate = request;
  }
  if (candidate == 'Y' || candidate == 'N') return candidate;
  if (!is_valid_prefix(candidate)) return 'Y';
  if (candidate == link.params.send_quote || candidate == link.params.receive_quote) {
    return 'N';
  }
  return candidate;
}

std::uint8_t agree_block_check(Link& link, FieldReader& in) {
  if (!in.has_next()) return 1;
  const std::uint8_t ch = in.next();
  const std::uint8_t peer = (ch >= '1' && ch <= '3') ? static_cast<std::uint8_t>(ch - '0') : 1;
  return peer == link.params.block_check ? peer : 1;
}

// "~" is the only repeat prefix this side uses.
std::uint8_t agree_repeat(Link& link, FieldReader& in) {
  if (!in.has_next()) return 0;
  const std::uint8_t ch = in.next();
  const bool usable = is_valid_prefix(ch) && ch != link.params.send_quote &&
                      ch != link.params.receive_quote && ch != link.params.eight_bit_prefix;
  return (usable && ch == '~') ? '~' : 0;
}

std::uint8_t agree_capabilities(FieldReader& in) {
  if (!in.has_next()) return 0;
  std::uint8_t byte = in.next();
  const std::uint8_t capabilities = static_cast<std::uint8_t>((byte & 254) - 32);
  while ((byte & 1) != 0 && in.has_next()) byte = in.next();
  return capabilities;
}

// Both sides must offer a window, each with the capability bit and a size; the smaller
// size holds. A peer that offers none is dealt with one packet at a time.
std::uint8_t agree_window(Link& link, FieldReader& in) {
  if (!in.has_next()) return 0;
  const int offered = unchar(in.next());
  if ((link.params.peer_capabilities & kCapabilityWindows) == 0) return 0;
  int size = link.params.window_setting;
  if (offered < size) size = offered;
  if (size > kMaxWindow) size = kMaxWindow;
  return size > 1 ? static_cast<std::uint8_t>(size) : 0;
}

// The peer's long size is bounded by our own limit; a normal size follows it down.
void agree_long_size(Link& link, FieldReader& in) {
  link.params.send_long_size = link.params.send_packet_size;
  const bool extended = in.remaining() >= 2;
  if (extended && (link.params.peer_capabilities & kCapabilityLongPackets) == 0) return;
  int size = link.params.send_packet_size;
  if (extended) {
    const int x1 = unchar(in.next());
    const int x2 = unchar(in.next());
    size = x1 * 95 + x2;
    if (size <= 0) size = link.params.send_packet_size;
    // Below the smallest packet there would be no room for data at all.
    if (size < kMinPacketSize) size = kMinPacketSize;
  }
  if (size > link.params.send_long_limit) size = link.params.send_long_limit;
  link.params.send_long_size = static_cast<std::uint16_t>(size);
  if (size <= kMaxPacketSize) link.params.send_packet_size = static_cast<std::uint8_t>(size);
}

}  // namespace

void reset_protocol_params(Link& link) {
  link.params = ProtocolParams{};
  link.send_defaults = ProtocolParams{};
  link.transfer = TransferState{};
  data_room(link);
}

bool is_valid_prefix(std::uint8_t ch) {
  return (ch >= 33 && ch <= 62) || (ch >= 96 && ch <= 126);
}

std::uint8_t eight_bit_prefix_in_use(Link& link) {
  const std::uint8_t prefix = link.params.eight_bit_prefix;
  return (prefix == 'Y' || prefix == 'N') ? 0 : prefix;
}

namespace {

// A window of one is no window: the field is then exactly the plain one.
int write_send_init(Link& link, std::uint8_t* field, int window, int long_size) {
  const ProtocolParams& p = link.params;
  const bool offers_window = window > 1;
  const std::uint8_t capabilities = kCapabilityLongPackets |
                                    (offers_window ? kCapabilityWindows : 0) |
                                    (link.settings().attributes != 0 ? kCapabilityAttributes : 0);
  field[0] = to_char(p.receive_packet_size);
  field[1] = to_char(p.receive_timeout);
  field[2] = to_char(p.receive_padding);
  field[3] = (p.receive_padchar + 64) & 127;
  field[4] = to_char(p.receive_eol);
  field[5] = p.receive_quote;
  field[6] = p.eight_bit_prefix;
  field[7] = static_cast<std::uint8_t>('0' + p.block_check);
  field[8] = link.transfer.repeat_prefix != 0 ? link.transfer.repeat_prefix : ' ';
  field[9] = to_char(capabilities);
  field[10] = offers_window ? to_char(window) : ' ';
  field[11] = to_char(long_size / 95);
  field[12] = to_char(long_size % 95);
  return kSendInitLength;
}

}  // namespace

int build_send_init(Link& link, std::uint8_t* field) {
  return write_send_init(link, field, link.params.window_setting, link.params.receive_long_size);
}

int build_send_init(Link& link) {
  return build_send_init(link, link.packet.data());
}

int build_send_init_answer(Link& link, std::uint8_t* field) {
  // A peer that cannot send long packets is answered as by a program that takes none.
  const ProtocolParams& p = link.params;
  const bool peer_sends_long = (p.peer_capabilities & kCapabilityLongPackets) != 0;
  const int long_size = peer_sends_long || p.receive_long_size < p.receive_packet_size
                            ? p.receive_long_size
                            : p.receive_packet_size;
  return write_send_init(link, field, p.window_size, long_size);
}

int build_send_init_answer(Link& link) {
  return build_send_init_answer(link, link.packet.data());
}

void apply_peer_init(Link& link, const std::uint8_t* field, int length) {
  FieldReader in{field, length < 0 ? 0 : length};
  ProtocolParams& p = link.params;
  p.send_packet_size = agree_packet_size(in);
  p.send_timeout = agree_timeout(link, in);
  p.send_padding = agree_padding(link, in);
  p.send_padchar = agree_padchar(link, in);
  p.send_eol = agree_eol(link, in);
  p.send_quote = agree_quote(link, in);
  p.eight_bit_prefix = agree_eight_bit(link, in);
  p.block_check = agree_block_check(link, in);
  link.transfer.repeat_prefix = agree_repeat(link, in);
  p.peer_capabilities = agree_capabilities(in);
  p.window_size = agree_window(link, in);
  agree_long_size(link, in);
}

}  // namespace brivet
