#include "platform/screen.h"

#include <string>

namespace brivet {

namespace {

constexpr std::string_view kEscape = "\x1b";
constexpr int kFirstBottomRow = 23;

void write_number(std::string& out, int value) {
  out += std::to_string(value);
}

// A full-width line of inverse video; the text is then written over it from column 0.
// A carriage return (not cursor-up) brings the cursor back: terminals that hold the
// cursor in the last column after the 80th character would otherwise go up one line
// too many, and wider terminals do not wrap at all.
void inverse_band(Console& console) {
  inverse_on(console);
  console.write(std::string(kScreenColumns, ' '));
  console.write("\r");
}

}  // namespace

int screen_row_on_terminal(int row, int terminal_rows) {
  if (terminal_rows < kScreenRows && row >= kFirstBottomRow) {
    row = terminal_rows - (kScreenRows - row);
  }
  return row < 0 ? 0 : row;
}

void screen_clear(Console& console) {
  console.write("\x1b[H\x1b[J");
}

void cursor_home(Console& console) {
  cursor_set(console, 0, 0);
}

void cursor_set(Console& console, int row, int column) {
  int line = screen_row_on_terminal(row, console.screen_rows());
  std::string out(kEscape);
  out += '[';
  write_number(out, line + 1);
  out += ';';
  write_number(out, (column < 0 ? 0 : column) + 1);
  out += 'H';
  console.write(out);
}

void cursor_up(Console& console) {
  console.write("\x1b[A");
}

void clear_to_eol(Console& console) {
  console.write("\x1b[K");
}

void clear_line(Console& console) {
  console.write("\r\x1b[K");
}

void clear_wrapped_line(Console& console, int rows_above) {
  std::string out = "\r";
  if (rows_above > 0) out += "\x1b[" + std::to_string(rows_above) + "A";
  out += "\x1b[J";
  console.write(out);
}

void inverse_on(Console& console) {
  console.write("\x1b[7m");
}

void inverse_off(Console& console) {
  console.write("\x1b[27m");
}

void status_line_show(Console& console, std::string_view text) {
  cursor_set(console, kStatusRow, 0);
  inverse_on(console);
  console.write(text);
  inverse_off(console);
}

void status_line_clear(Console& console) {
  cursor_set(console, kStatusRow, 0);
  clear_to_eol(console);
}

void show_inverse_block(Console& console, std::string_view text) {
  console.write("\r\n");
  inverse_band(console);
  for (char c : text) {
    if (c == '\0') break;
    console.write_char(c);
    if (c == '\n') inverse_band(console);
  }
  console.write("\r\n");
  inverse_off(console);
}

void beep(Console& console) {
  console.write_char('\a');
}

std::optional<KeyCode> console_read_key(Console& console, std::uint8_t escape_char) {
  if (console.is_device()) return console.read_key();
  if (!console.input_ready()) return escape_char;
  std::optional<KeyCode> key = console.read_key();
  if (key != KeyCode{0}) return key;
  std::optional<KeyCode> scan_code = console.read_key();
  if (!scan_code) return KeyCode{0};
  return static_cast<KeyCode>(kExtendedKey + (*scan_code & 0xff));
}

}  // namespace brivet
