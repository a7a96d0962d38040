// The script commands of the main command table (CLEAR, INPUT and I, REINPUT, PAUSE, WAIT,
// IF, GOTO, ECHO, OUTPUT, TRANSMIT) and the pure rules they are built on. Used by the
// command table in src/main and by the script tests.
#pragma once

#include <cstdint>
#include <string_view>

namespace brivet {

[[nodiscard]] bool handle_clear();
[[nodiscard]] bool handle_input();
[[nodiscard]] bool handle_reinput();
[[nodiscard]] bool handle_pause();
[[nodiscard]] bool handle_wait();
[[nodiscard]] bool handle_if();
[[nodiscard]] bool handle_goto();
[[nodiscard]] bool handle_echo();
[[nodiscard]] bool handle_output();
[[nodiscard]] bool handle_transmit();

// GOTO: the characters of a line after its leading ":" (without the line end) name the
// wanted label when they begin with it, letters in either case, and the label ends there.
bool label_line_matches(std::string_view after_colon, std::string_view wanted);

// TRANSMIT's prompt character from the text after the file name: a line feed when the
// text is empty, a backslash number's low byte, else the first character; 0 means none.
std::uint8_t transmit_prompt_char(std::string_view text);

}  // namespace brivet
