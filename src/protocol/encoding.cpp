#include "protocol/encoding.h"

#include <algorithm>
#include <cstring>

#include "protocol/byte_words.h"
#include "protocol/link.h"
#include "protocol/packet.h"
#include "protocol/protocol_params.h"
#include "settings/settings.h"

namespace brivet {

namespace {

constexpr std::uint8_t kControlZ = 26;
// One input byte encodes to at most 5 characters; the room is only tested before a
// byte, so a field may run 4 past it.
constexpr int kMaxUnitOverrun = 4;

struct Prefixes {
  std::uint8_t control;
  std::uint8_t eight_bit;  // 0 when not in use
  std::uint8_t repeat;     // 0 when not in use
  // On a clean 8-bit line only the control characters a line or a receiver acts on are
  // prefixed: NUL and DEL (dropped as padding), the mark, CR, LF and the peer's
  // end-of-line, and XON and XOFF while flow control is on. 0 in a place: none.
  bool minimal = false;
  std::uint8_t mark = 0;
  std::uint8_t eol = 0;
  std::uint8_t xon = 0;
  std::uint8_t xoff = 0;
};

Prefixes sending_prefixes(Link& link, std::uint8_t repeat) {
  Prefixes p{link.params.receive_quote, eight_bit_prefix_in_use(link), repeat};
  // A line with parity strips the eighth bit, so a byte could arrive as a control
  // character that was never meant: every one is prefixed there.
  if (link.params.minimal_prefixing != 0 && link.port.receive_mask == 0xFF) {
    p.minimal = true;
    p.mark = link.params.send_mark;
    p.eol = link.params.send_eol;
    p.xon = link.port.xon_char;
    p.xoff = link.port.xoff_char;
  }
  return p;
}

// Whether the character `ch` (as it would go on the line) must travel as a control prefix
// and its printable form.
bool is_prefixed_control(std::uint8_t ch, const Prefixes& p) {
  const std::uint8_t low = ch & 0x7F;
  if (low >= 32 && low != 127) return false;
  if (!p.minimal) return true;
  return ch == 0 || ch == 127 || ch == '\r' || ch == '\n' || ch == p.mark || ch == p.eol ||
         (p.xon != 0 && ch == p.xon) || (p.xoff != 0 && ch == p.xoff);
}

bool needs_quoting(std::uint8_t low, const Prefixes& p) {
  return low == p.control || (p.eight_bit != 0 && low == p.eight_bit) ||
         (p.repeat != 0 && low == p.repeat);
}

// One byte without its repeat part.
int encode_unit(std::uint8_t b, const Prefixes& p, std::uint8_t* out) {
  int n = 0;
  std::uint8_t high = b & 0x80;
  if (p.eight_bit != 0 && high != 0) {
    out[n++] = p.eight_bit;
    high = 0;
  }
  const std::uint8_t low = b & 0x7F;
  if (is_prefixed_control(low | high, p)) {
    out[n++] = p.control;
    out[n++] = static_cast<std::uint8_t>((low ^ 64) | high);
  } else if (needs_quoting(low, p)) {
    out[n++] = p.control;
    out[n++] = low | high;
  } else {
    out[n++] = low | high;
  }
  return n;
}

struct Span {
  const std::uint8_t* bytes;
  int end;
  int position;
};

struct Output {
  std::uint8_t* chars;
  int written = 0;
  int room = 0;
};

// A byte that encodes as itself.
bool is_plain(std::uint8_t b, const Prefixes& p) {
  if ((b & 0x80) != 0 && p.eight_bit != 0) return false;
  return !is_prefixed_control(b, p) && !needs_quoting(b & 0x7F, p);
}

// Everything the plain bytes depend on, in one word (never all ones).
std::uint64_t plain_key(const Prefixes& p, bool stop_at_ctrl_z) {
  std::uint64_t key = p.control;
  for (const std::uint8_t part : {p.eight_bit, p.repeat, p.mark, p.eol, p.xon, p.xoff})
    key = key << 8 | part;
  return key << 2 | (p.minimal ? 2u : 0u) | (stop_at_ctrl_z ? 1u : 0u);
}

// Fills the table for `p` unless it already holds it. A Control-Z that ends the file is
// never plain, so that the run copy stops at it.
const PlainBytes& plain_bytes_for(PlainBytes& table, const Prefixes& p, bool stop_at_ctrl_z) {
  const std::uint64_t key = plain_key(p, stop_at_ctrl_z);
  if (table.key == key) return table;
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    table.plain[b] = is_plain(byte, p) ? 1 : 0;
    table.unit_length[b] = static_cast<std::uint8_t>(encode_unit(byte, p, table.unit[b]));
  }
  if (stop_at_ctrl_z) table.plain[kControlZ] = 0;
  table.key = key;
  return table;
}

std::uint64_t load_word(const std::uint8_t* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Plain bytes that start no run are the bulk of most files: they are copied whole, up to the
// first byte that needs a decision of encode_span (one that is not plain, or that the next
// byte of the span repeats).
void copy_plain(Span& in, Output& out, const PlainBytes& table, bool counts_runs) {
  const std::uint8_t* bytes = in.bytes + in.position;
  const std::uint8_t* plain = table.plain;
  std::uint8_t* to = out.chars + out.written;
  const int left = in.end - in.position;
  const int limit = out.room < left ? out.room : left;
  // Eight at a time while the byte after the eight is still in the span, so that the last
  // of them is compared with it.
  const int wide_limit = counts_runs ? (left - 1 < limit ? left - 1 : limit) : limit;
  int n = 0;
  while (n + 8 <= wide_limit) {
    const std::uint8_t* at = bytes + n;
    if (counts_runs && has_zero_byte(load_word(at) ^ load_word(at + 1))) break;
    const int all_plain = plain[at[0]] & plain[at[1]] & plain[at[2]] & plain[at[3]] & plain[at[4]] &
                          plain[at[5]] & plain[at[6]] & plain[at[7]];
    if (all_plain == 0) break;
    std::memcpy(to + n, at, 8);
    n += 8;
  }
  while (n < limit) {
    const std::uint8_t b = bytes[n];
    if (plain[b] == 0) break;
    if (counts_runs && n + 1 < left && bytes[n + 1] == b) break;
    to[n++] = b;
  }
  in.position += n;
  out.written += n;
  out.room -= n;
}

// Encodes from the span until the room is used or the span ends; runs never go past the
// span's end. Gives false when a Control-Z stopped it (stop_at_ctrl_z).
bool encode_span(Span& in, Output& out, const Prefixes& p, const PlainBytes& table,
                 int& singles_left, bool stop_at_ctrl_z) {
  const std::uint8_t* bytes = in.bytes;
  while (out.room > 0 && in.position < in.end) {
    if (singles_left == 0) {
      copy_plain(in, out, table, p.repeat != 0);
      if (out.room <= 0 || in.position >= in.end) break;
    }
    int position = in.position;
    const std::uint8_t b = bytes[position++];
    if (stop_at_ctrl_z && b == kControlZ) {
      in.position = position;
      return false;
    }
    if (p.repeat != 0 && singles_left == 0) {
      // The run this byte starts, within the span.
      const int last =
          in.end - position < kMaxRepeatCount - 1 ? in.end : position + kMaxRepeatCount - 1;
      const int first = position;
      while (position < last && bytes[position] == b) ++position;
      const int count = position - first + 1;
      if (count == 2) {
        // A run of two costs more as a repeat unit than as two single bytes.
        in.position = position - 2;
        singles_left = 2;
        continue;
      }
      if (count >= 3) {
        out.chars[out.written] = p.repeat;
        out.chars[out.written + 1] = to_char(count);
        out.written += 2;
        out.room -= 2;
      }
    }
    in.position = position;
    // Every unit is copied as three characters (the room leaves space for them) and
    // counted as its own length.
    std::memcpy(out.chars + out.written, table.unit[b], 3);
    const int n = table.unit_length[b];
    out.written += n;
    out.room -= n;
    if (singles_left > 0) --singles_left;
  }
  return true;
}

int room_within(Link& link, int limit) {
  const int room = link.transfer.data_room;
  return room < limit ? room : limit;
}

void read_block(Link& link, EncodeState& state) {
  state.read_position = 0;
  state.read_end = 0;
  if (state.file_position >= state.file_end) {
    state.file_position = 0;
    state.file_end = 0;
    const int got =
        state.source != nullptr ? state.source->read(state.file_buffer, kFileReadBytes) : 0;
    if (got <= 0) {
      state.exhausted = true;
      return;
    }
    state.file_end = got > kFileReadBytes ? kFileReadBytes : got;
  }
  const int left = state.file_end - state.file_position;
  state.read_end = left > kReadBlockBytes ? kReadBlockBytes : left;
  std::memcpy(state.read_buffer, state.file_buffer + state.file_position,
              static_cast<std::size_t>(state.read_end));
  state.file_position += state.read_end;
  link.packet_layer.counters.file_chars_sent += static_cast<std::uint32_t>(state.read_end);
}

// Copies to `to` the first `count` characters up to the first of the three prefixes, and
// gives how many were copied.
int copy_plain_chars(const std::uint8_t* chars, int count, std::uint8_t* to, std::uint8_t control,
                     std::uint8_t repeat, std::uint8_t eight_bit) {
  const std::uint64_t ones = 0x0101010101010101u;
  const std::uint64_t c = control * ones;
  const std::uint64_t r = repeat * ones;
  const std::uint64_t e = eight_bit * ones;
  int n = 0;
  while (n + 8 <= count) {
    const std::uint64_t word = load_word(chars + n);
    if (has_zero_byte(word ^ c) || has_zero_byte(word ^ r) || has_zero_byte(word ^ e)) break;
    std::memcpy(to + n, &word, sizeof word);
    n += 8;
  }
  while (n < count) {
    const std::uint8_t ch = chars[n];
    if (ch == control || ch == repeat || ch == eight_bit) break;
    to[n++] = ch;
  }
  return n;
}

// Empties nothing, so the decoded bytes stay in the buffer, and refuses 1000 bytes or more
// (a full buffer among them), so that a field decoding to that many gives nothing: names,
// messages and texts stay within what every reader of them has room for.
class KeepUntilFull : public ByteSink {
 public:
  bool write(const std::uint8_t*, int count) override {
    kept = count;
    return count < kCustomaryLongLength;
  }
  int kept = 0;
};

}  // namespace

int long_length_for_line(Link& link) {
  const int agreed = link.params.send_long_size;
  const std::uint32_t baud = port_pace_speed(link.port);
  if (baud == 0) return agreed;
  const int one_second = static_cast<int>(std::min<std::uint32_t>(baud / 10, kMaxPacketLength));
  return std::min(agreed, std::max(one_second, kCustomaryLongLength));
}

int data_room(Link& link) {
  return data_room(link, link.params.block_check);
}

int data_room(Link& link, std::uint8_t block_check) {
  const ProtocolParams& p = link.params;
  int base = p.send_packet_size;
  if (p.send_packet_size < p.send_long_size) base = long_length_for_line(link) - 3;
  int room = base - 2 - block_check - 1;
  if (eight_bit_prefix_in_use(link) != 0) room -= 1;
  if (link.transfer.repeat_prefix != 0) room -= 2;
  // Parameters out of their ranges must not leave a field with no room at all: the
  // sender would then never get to the end of the file.
  if (room < 1) room = 1;
  link.transfer.data_room = static_cast<std::uint16_t>(room);
  return room;
}

void encode_start_file(EncodeState& state, ByteSource* source) {
  state.source = source;
  state.must_fill = true;
  state.exhausted = false;
  state.read_position = state.read_end = 0;
  state.file_position = state.file_end = 0;
  state.singles_left = 0;
  state.sent_crc.reset();
  state.stopped_at_ctrl_z = false;
}

std::optional<int> encode_data(Link& link) {
  EncodeState& state = link.encoder;
  if (state.exhausted) {
    state.must_fill = true;
    return std::nullopt;
  }
  if (state.must_fill) {
    state.must_fill = false;
    state.singles_left = 0;
    state.saved_repeat_prefix = link.transfer.repeat_prefix;
    read_block(link, state);
    if (state.exhausted) {
      state.must_fill = true;
      return std::nullopt;
    }
  }
  const Prefixes prefixes = sending_prefixes(link, state.saved_repeat_prefix);
  Output out{state.staging, 0, room_within(link, kStagingBytes - kMaxUnitOverrun)};
  const bool stop_at_ctrl_z = link.settings().eof_ctrl_z != 0;
  const PlainBytes& table = plain_bytes_for(state.plain_bytes, prefixes, stop_at_ctrl_z);
  while (out.room > 0) {
    if (state.read_position >= state.read_end) {
      read_block(link, state);
      if (state.exhausted) break;
    }
    Span in{state.read_buffer, state.read_end, state.read_position};
    const bool went_on = encode_span(in, out, prefixes, table, state.singles_left, stop_at_ctrl_z);
    // A span ends with its runs complete, so what it passed over is exactly what went into
    // the field; the Control-Z that stopped it is not.
    const int taken = in.position - state.read_position - (went_on ? 0 : 1);
    state.sent_crc.add(state.read_buffer + state.read_position, static_cast<std::size_t>(taken));
    state.read_position = in.position;
    if (!went_on) {
      // Nothing from the Control-Z on is sent.
      state.exhausted = true;
      state.stopped_at_ctrl_z = true;
      state.read_position = state.read_end = 0;
      break;
    }
  }
  if (out.written == 0 && state.exhausted) {
    state.must_fill = true;
    return std::nullopt;
  }
  return out.written;
}

bool encode_string(Link& link, const std::uint8_t* chars, int count) {
  if (count < 0) count = 0;
  if (count > kDataFieldBytes) count = kDataFieldBytes;
  std::uint8_t input[kDataFieldBytes];
  std::memcpy(input, chars, static_cast<std::size_t>(count));
  std::uint8_t encoded[kDataFieldBytes];
  Output out{encoded, 0, room_within(link, kDataFieldBytes - kMaxUnitOverrun)};
  Span in{input, count, 0};
  int singles_left = 0;
  const Prefixes prefixes = sending_prefixes(link, link.transfer.repeat_prefix);
  PlainBytes table;
  encode_span(in, out, prefixes, plain_bytes_for(table, prefixes, false), singles_left, false);
  std::memcpy(link.packet.data(), encoded, static_cast<std::size_t>(out.written));
  link.transfer.data_length = static_cast<std::uint16_t>(out.written);
  return in.position == count;
}

bool decode_data(Link& link, const std::uint8_t* chars, int count, DecodeBuffer& out,
                 ByteSink& flush) {
  const std::uint8_t eight_bit = eight_bit_prefix_in_use(link);
  const std::uint8_t control = link.params.send_quote;
  const std::uint8_t repeat = link.transfer.repeat_prefix;
  int i = 0;
  while (i < count) {
    if (chars[i] != control && chars[i] != repeat && chars[i] != eight_bit) {
      // Most characters stand for themselves: they are copied whole up to the next prefix
      // (a prefix not in use is 0, which decodes as itself all the same).
      const int left = count - i;
      const int room = kDecodeBufferBytes - out.count;
      const int plain = copy_plain_chars(chars + i, left < room ? left : room,
                                         out.bytes + out.count, control, repeat, eight_bit);
      out.count += plain;
      i += plain;
      if (out.count == kDecodeBufferBytes) {
        if (!flush.write(out.bytes, out.count)) return false;
        out.count = 0;
      }
      continue;
    }
    std::uint8_t ch = chars[i++];
    int times = 1;
    if (repeat != 0 && ch == repeat) {
      if (i + 1 >= count) break;
      times = unchar(chars[i++]);
      ch = chars[i++];
    }
    std::uint8_t high = 0;
    if (eight_bit != 0 && ch == eight_bit) {
      if (i >= count) break;
      ch = chars[i++];
      high = 0x80;
    }
    if (ch == control) {
      if (i >= count) break;
      ch = chars[i++];
      high |= ch & 0x80;
      const std::uint8_t v = ch & 0x7F;
      const bool literal =
          v == control || (eight_bit != 0 && v == eight_bit) || (repeat != 0 && v == repeat);
      ch = (literal || v < 63 || v > 95) ? v : static_cast<std::uint8_t>(v ^ 64);
    }
    const std::uint8_t byte = ch | high;
    if (times < 1) times = 1;
    for (int k = 0; k < times; ++k) {
      out.bytes[out.count++] = byte;
      if (out.count == kDecodeBufferBytes) {
        if (!flush.write(out.bytes, out.count)) return false;
        out.count = 0;
      }
    }
  }
  const bool ok = flush.write(out.bytes, out.count);
  out.count = 0;
  return ok;
}

bool decode_to_file(Link& link, ByteSink& file) {
  link.decode_output.count = 0;
  const int length =
      link.transfer.data_length < kDataFieldBytes ? link.transfer.data_length : kDataFieldBytes;
  return decode_data(link, link.packet.data(), length, link.decode_output, file);
}

void decode_in_place(Link& link) {
  const int length =
      link.transfer.data_length < kDataFieldBytes ? link.transfer.data_length : kDataFieldBytes;
  DecodeBuffer result;
  KeepUntilFull sink;
  const int decoded = decode_data(link, link.packet.data(), length, result, sink) ? sink.kept : 0;
  std::memcpy(link.packet.data(), result.bytes, static_cast<std::size_t>(decoded));
  link.packet.data()[decoded] = 0;
  link.transfer.data_length = static_cast<std::uint16_t>(decoded);
}

}  // namespace brivet
