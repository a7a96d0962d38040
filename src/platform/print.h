// Plain console output shared by every subsystem: texts, line breaks and the bell, each on the
// console it is given. Screen control sequences live with the screen operations, not here.
#pragma once

#include <string_view>

#include "platform/console.h"

namespace brivet {

// Output processing of the terminal turns the line feed into a new line at column 0.
inline constexpr std::string_view kLineBreak = "\n";

inline void print(Console& console, std::string_view text) {
  console.write(text);
}
inline void print_char(Console& console, char c) {
  console.write_char(c);
}
inline void print_line_break(Console& console) {
  print(console, kLineBreak);
}
// Messages "on a new line": a line break, then the text.
inline void print_on_new_line(Console& console, std::string_view text) {
  print_line_break(console);
  print(console, text);
}
inline void ring_bell(Console& console) {
  print_char(console, '\a');
}

}  // namespace brivet
