#include "protocol/file_check.h"

#include <array>
#include <cstring>

#include "protocol/protocol_params.h"
#include "protocol/reflected_crc.h"

namespace brivet {
namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;
constexpr std::uint8_t kCtrlZMark = 'Z';
constexpr int kHexDigits = 8;
constexpr int kMethodLength = sizeof kFileCheckMethod - 1;

using Crc32 = ReflectedCrc<std::uint32_t, kPolynomial>;

int hex_value(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void FileCrc::add(const std::uint8_t* bytes, std::size_t count) {
  if (count > 0) state_ = Crc32::update(state_, bytes, count);
}

int write_check_offer(std::uint8_t* out) {
  out[0] = kFileCheckTag;
  out[1] = to_char(kMethodLength);
  std::memcpy(out + 2, kFileCheckMethod, kMethodLength);
  return kFileCheckAttributeBytes;
}

bool is_known_check_method(const std::uint8_t* value, int length) {
  return length == kMethodLength && std::memcmp(value, kFileCheckMethod, kMethodLength) == 0;
}

int write_check_promise(std::uint8_t* out) {
  out[0] = 'Y';
  return 1 + write_check_offer(out + 1);
}

bool is_check_promise(const std::uint8_t* data, int length) {
  return length == 1 + kFileCheckAttributeBytes && data[0] == 'Y' && data[1] == kFileCheckTag &&
         unchar(data[2]) == kMethodLength && is_known_check_method(data + 3, kMethodLength);
}

int write_check_value(const SentCheck& check, std::uint8_t* out) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  const int length = kHexDigits + (check.stopped_at_ctrl_z ? 1 : 0);
  out[0] = kFileCheckTag;
  out[1] = to_char(length);
  for (int i = 0; i < kHexDigits; ++i)
    out[2 + i] = static_cast<std::uint8_t>(kDigits[(check.crc >> (28 - 4 * i)) & 0xF]);
  if (check.stopped_at_ctrl_z) out[2 + kHexDigits] = kCtrlZMark;
  return 2 + length;
}

std::optional<SentCheck> read_check_value(const std::uint8_t* data, int length) {
  if (length < 2 + kHexDigits || data[0] != kFileCheckTag) return std::nullopt;
  const int value_length = unchar(data[1]);
  if (value_length != length - 2) return std::nullopt;
  if (value_length != kHexDigits && value_length != kHexDigits + 1) return std::nullopt;
  SentCheck check;
  for (int i = 0; i < kHexDigits; ++i) {
    const int digit = hex_value(data[2 + i]);
    if (digit < 0) return std::nullopt;
    check.crc = (check.crc << 4) | static_cast<std::uint32_t>(digit);
  }
  if (value_length == kHexDigits + 1) {
    if (data[2 + kHexDigits] != kCtrlZMark) return std::nullopt;
    check.stopped_at_ctrl_z = true;
  }
  return check;
}

}  // namespace brivet
