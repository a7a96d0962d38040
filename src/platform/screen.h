// Screen operations on the 80 x 25 screen (row 24 is the status line) and the key reader
// every display and connect mode uses. Only this module knows the escape sequences.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/console.h"

namespace brivet {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
inline constexpr int kStatusRow = 24;

void screen_clear(Console& console);
void cursor_home(Console& console);
// Row 0-24 and column 0-79, both 0-based.
void cursor_set(Console& console, int row, int column);
void cursor_up(Console& console);
void clear_to_eol(Console& console);
// Carriage return, then clear to the end of the line.
void clear_line(Console& console);
// Carriage return, up `rows_above` rows, then clear to the end of the screen: erases a
// line that wrapped over several rows, from its first row on.
void clear_wrapped_line(Console& console, int rows_above);
void inverse_on(Console& console);
void inverse_off(Console& console);
// The text in inverse video at the start of the status line; the cursor stays after it.
void status_line_show(Console& console, std::string_view text);
void status_line_clear(Console& console);
// Every line of the text (each ended by a line feed; the text ends at a 0 byte or at its
// end) on a full-width band of inverse video.
void show_inverse_block(Console& console, std::string_view text);
void beep(Console& console);

// The next key without waiting, or nothing. Redirected input that has run out gives the
// escape character, so that connect mode and key prompts end with it; on redirected
// input a 0 byte announces an extended key whose scan code is the next byte.
std::optional<KeyCode> console_read_key(Console& console, std::uint8_t escape_char);

// The line of the real screen on which a row is drawn: on a terminal of fewer than 25
// lines rows 23 and 24 go to its last two lines.
int screen_row_on_terminal(int row, int terminal_rows);

}  // namespace brivet
