// The data-field encoding and decoding one byte at a time, written plainly from the prefix
// rules: what the encoder's and decoder's fast paths are compared with. Used by the encoding
// tests and the packet fuzzer.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "protocol/encoding.h"
#include "protocol/link.h"
#include "protocol/protocol_params.h"
#include "settings/settings.h"

namespace brivet::plain_coder {

struct Prefixes {
  std::uint8_t control = 0;
  std::uint8_t eight_bit = 0;
  std::uint8_t repeat = 0;
  bool minimal = false;
  std::uint8_t mark = 0;
  std::uint8_t eol = 0;
  std::uint8_t xon = 0;
  std::uint8_t xoff = 0;
};

inline Prefixes sending_prefixes(Link& link, std::uint8_t repeat) {
  Prefixes p{link.params.receive_quote, eight_bit_prefix_in_use(link), repeat};
  if (link.params.minimal_prefixing != 0 && link.port.receive_mask == 0xFF) {
    p.minimal = true;
    p.mark = link.params.send_mark;
    p.eol = link.params.send_eol;
    p.xon = link.port.xon_char;
    p.xoff = link.port.xoff_char;
  }
  return p;
}

inline bool is_prefixed_control(std::uint8_t ch, const Prefixes& p) {
  const std::uint8_t low = ch & 0x7F;
  if (low >= 32 && low != 127) return false;
  if (!p.minimal) return true;
  return ch == 0 || ch == 127 || ch == '\r' || ch == '\n' || ch == p.mark || ch == p.eol ||
         (p.xon != 0 && ch == p.xon) || (p.xoff != 0 && ch == p.xoff);
}

inline void encode_unit(std::uint8_t b, const Prefixes& p, std::string& out) {
  std::uint8_t high = b & 0x80;
  if (p.eight_bit != 0 && high != 0) {
    out += static_cast<char>(p.eight_bit);
    high = 0;
  }
  const std::uint8_t low = b & 0x7F;
  const bool quoted = low == p.control || (p.eight_bit != 0 && low == p.eight_bit) ||
                      (p.repeat != 0 && low == p.repeat);
  if (is_prefixed_control(low | high, p)) {
    out += static_cast<char>(p.control);
    out += static_cast<char>((low ^ 64) | high);
  } else {
    if (quoted) out += static_cast<char>(p.control);
    out += static_cast<char>(low | high);
  }
}

// The encoder's reading of the file: blocks of kReadBlockBytes cut from each read of the
// source; a run never goes past the end of a block.
struct Encoder {
  ByteSource* source = nullptr;
  std::uint8_t file[kFileReadBytes] = {};
  int file_position = 0;
  int file_end = 0;
  std::uint8_t block[kReadBlockBytes] = {};
  int position = 0;
  int end = 0;
  bool started = false;
  bool exhausted = false;
  bool stopped_at_ctrl_z = false;
  int singles_left = 0;
  std::uint8_t repeat = 0;

  void read_block() {
    position = end = 0;
    if (file_position >= file_end) {
      file_position = file_end = 0;
      const int got = source->read(file, kFileReadBytes);
      if (got <= 0) {
        exhausted = true;
        return;
      }
      file_end = got;
    }
    end = file_end - file_position < kReadBlockBytes ? file_end - file_position : kReadBlockBytes;
    std::memcpy(block, file + file_position, static_cast<std::size_t>(end));
    file_position += end;
  }

  // The next data field, or nothing at the end of the file.
  std::optional<std::string> next_field(Link& link) {
    if (exhausted) return std::nullopt;
    if (!started) {
      started = true;
      repeat = link.transfer.repeat_prefix;
      read_block();
      if (exhausted) return std::nullopt;
    }
    const Prefixes p = sending_prefixes(link, repeat);
    const bool stop_at_ctrl_z = link.settings().eof_ctrl_z != 0;
    const int limit =
        link.transfer.data_room < kStagingBytes - 4 ? link.transfer.data_room : kStagingBytes - 4;
    std::string field;
    int run = 1;
    while (static_cast<int>(field.size()) < limit) {
      if (position >= end) {
        read_block();
        if (exhausted) break;
        run = 1;
      }
      const std::uint8_t b = block[position++];
      if (stop_at_ctrl_z && b == 26) {
        exhausted = stopped_at_ctrl_z = true;
        break;
      }
      if (p.repeat != 0 && singles_left == 0) {
        if (position < end && run < kMaxRepeatCount && block[position] == b) {
          ++run;
          continue;
        }
        const int count = run;
        run = 1;
        if (count == 2) {
          position -= 2;
          singles_left = 2;
          continue;
        }
        if (count >= 3) {
          field += static_cast<char>(p.repeat);
          field += static_cast<char>(to_char(count));
        }
      }
      encode_unit(b, p, field);
      if (singles_left > 0) --singles_left;
    }
    if (field.empty() && exhausted) return std::nullopt;
    return field;
  }
};

// Every decoded byte in order; a prefix with nothing after it at the end is dropped.
inline std::string decode(Link& link, const std::uint8_t* chars, int count) {
  const std::uint8_t eight_bit = eight_bit_prefix_in_use(link);
  const std::uint8_t control = link.params.send_quote;
  const std::uint8_t repeat = link.transfer.repeat_prefix;
  std::string out;
  int i = 0;
  while (i < count) {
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
    out.append(static_cast<std::size_t>(times < 1 ? 1 : times), static_cast<char>(ch | high));
  }
  return out;
}

}  // namespace brivet::plain_coder
