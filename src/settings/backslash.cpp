#include "settings/backslash.h"

namespace brivet {
namespace {

int digit_value(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9')
    v = c - '0';
  else if (c >= 'a' && c <= 'f')
    v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    v = c - 'A' + 10;
  return v >= 0 && v < base ? v : -1;
}

int base_of_letter(char c) {
  switch (c) {
    case 'o':
    case 'O':
      return 8;
    case 'x':
    case 'X':
      return 16;
    case 'd':
    case 'D':
      return 10;
    default:
      return 0;
  }
}

}  // namespace

BackslashNumber parse_backslash_number(std::string_view text, std::size_t pos) {
  const BackslashNumber failed{false, 0, pos + 1};
  if (pos >= text.size() || text[pos] != '\\') return failed;
  std::size_t i = pos + 1;
  const bool braced = i < text.size() && text[i] == '{';
  if (braced) ++i;
  int base = 10;
  if (i < text.size() && base_of_letter(text[i]) != 0) base = base_of_letter(text[i++]);
  std::uint32_t value = 0;
  int digits = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (braced && c == '}') {
      ++i;
      break;
    }
    const int d = digit_value(c, base);
    if (d < 0) {
      if (braced) return failed;
      break;
    }
    value = value * base + d;
    if (value > 0xFFFF) return failed;
    ++digits;
    ++i;
  }
  if (digits == 0) return failed;
  return {true, static_cast<std::uint16_t>(value), i};
}

std::string convert_backslash_text(std::string_view text) {
  return convert_backslash_text(text, 255);
}

std::string convert_backslash_text(std::string_view text, std::uint8_t letter_mask) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (!text.empty() && text.front() == '{') {
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '{')
        ++depth;
      else if (text[i] == '}' && --depth == 0) {
        text = text.substr(1, i - 1);
        break;
      }
    }
  }
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '\\') {
      const char c = text[i++];
      out += c >= 'a' && c <= 'z' ? static_cast<char>(c & letter_mask) : c;
      continue;
    }
    const BackslashNumber n = parse_backslash_number(text, i);
    if (!n.ok) {
      out += '\\';
      i = n.next;
      continue;
    }
    out += static_cast<char>(n.value & 0xFF);
    if (n.value > 255) out += static_cast<char>(n.value >> 8);
    i = n.next;
  }
  return out;
}

}  // namespace brivet
