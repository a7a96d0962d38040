// The backslash notation for numbers and control characters (\27, \x1B, \o33, \{27}).
// Used by SET, the prompt, OUTPUT, connect mode and the key definitions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brivet {

struct BackslashNumber {
  bool ok = false;
  std::uint16_t value = 0;
  // Where conversion goes on: after the number, or just after the character that was
  // handed back as a literal when the number failed.
  std::size_t next = 0;
};

// Reads a backslash number that starts at text[pos].
BackslashNumber parse_backslash_number(std::string_view text, std::size_t pos);

// Converts a whole text: outer braces removed, trailing blanks dropped, each backslash
// number turned into one byte (two, low byte first, above 255).
std::string convert_backslash_text(std::string_view text);
// The same, with every letter "a"-"z" written as itself ANDed with letter_mask (223 makes
// it upper case); bytes written as backslash numbers are never changed.
std::string convert_backslash_text(std::string_view text, std::uint8_t letter_mask);

}  // namespace brivet
