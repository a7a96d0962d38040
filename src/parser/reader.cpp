// Line editor and character reader: where characters come from (keyboard, redirected
// input, take files and macros), the editing keys, echo, comments and Control-C.
#include "parser/reader.h"

#include <algorithm>
#include <string>
#include <utility>

#include "parser/input_stack.h"
#include "parser/parser.h"
#include "parser/variables.h"
#include "platform/console.h"
#include "platform/key_decoder.h"
#include "platform/print.h"
#include "platform/screen.h"
#include "settings/settings.h"

namespace brivet {
namespace {

constexpr char kCtrlA = 1;
constexpr char kCtrlC = 3;
constexpr char kCtrlD = 4;
constexpr char kCtrlE = 5;
constexpr char kBackSpace = 8;
constexpr char kTab = 9;
constexpr char kCtrlK = 11;
constexpr char kFormFeed = 12;
constexpr char kCtrlU = 21;
constexpr char kCtrlV = 22;
constexpr char kCtrlW = 23;
constexpr char kCtrlZ = 26;
constexpr char kEsc = 27;
constexpr char kDelete = 127;

// Redirected input that has run out ends the line and the program after this command.
int end_of_redirected_input(Parser& p) {
  p.command.exit_requested = true;
  p.input_ended = true;
  return '\r';
}

int read_redirected_byte(Parser& p) {
  Console& con = *p.system.console;
  for (;;) {
    if (!con.input_ready()) return end_of_redirected_input(p);
    const auto key = con.wait_key();
    if (!key) return end_of_redirected_input(p);
    const int b = *key & 0xFF;
    if (b == '\r') continue;
    if (b == kCtrlZ) return end_of_redirected_input(p);
    p.input_ended = false;
    if (b == '\n') {
      if (!con.input_ready()) p.command.exit_requested = true;
      return '\r';
    }
    return b;
  }
}

// The program was continued after a stop: others have used the screen meanwhile, so the
// line is drawn again on the row where the cursor now is.
[[noreturn]] void redraw_after_stop(Parser& p) {
  p.display.start();
  throw Reparse{};
}

void set_fill(Parser& p, int fill) {
  p.fill = fill;
  if (p.echoed > p.fill) p.echoed = p.fill;
}

// Up and Down at the command prompt put an earlier line in place of the one being typed;
// it is then edited like a typed line.
void recall_line(Parser& p, bool older) {
  if (!p.is_command_prompt) return;
  std::optional<std::string_view> line;
  if (older) {
    const std::string typed = std::string(p.line.data(), p.fill) + p.edit.tail;
    line = p.history.older(typed);
  } else {
    line = p.history.newer();
  }
  if (!line) {
    ring_bell(p.console());
    return;
  }
  const std::size_t length = std::min(line->size(), static_cast<std::size_t>(kLineCapacity - 1));
  std::copy_n(line->data(), length, p.line.data());
  p.fill = static_cast<int>(length);
  p.edit = CursorEdit{};
  throw Reparse{};
}

// Control-D on an empty command line leaves the program as EXIT does; the word is shown.
[[noreturn]] void exit_on_empty_line(Parser& p) {
  constexpr std::string_view kExitLine = "exit\r";
  std::copy(kExitLine.begin(), kExitLine.end(), p.line.begin());
  p.fill = static_cast<int>(kExitLine.size());
  throw Reparse{};
}

std::string_view typed_line(Parser& p) {
  return std::string_view(p.line.data(), static_cast<std::size_t>(p.fill));
}

bool is_word_char(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u >= 0x80 || (u >= '0' && u <= '9') || ((u | 0x20) >= 'a' && (u | 0x20) <= 'z');
}

// The characters from `from` to the cursor go to the front of the text after the cursor;
// the line before the cursor is parsed again.
void move_cursor_back_to(Parser& p, int from) {
  if (from >= p.fill) return;
  p.edit.tail.insert(0, p.line.data() + from, static_cast<std::size_t>(p.fill - from));
  set_fill(p, from);
  throw Reparse{};
}

// Where the word before the cursor begins: blanks, then the non-blanks before them.
int start_of_word_before_cursor(Parser& p) {
  int at = p.fill;
  while (at > 0 && p.line[at - 1] == ' ') --at;
  while (at > 0 && p.line[at - 1] != ' ') --at;
  return at;
}

// Alt-BackSpace as readline has it: the letters and digits before the cursor, with what
// separates them from it.
void delete_word_before_cursor(Parser& p) {
  int at = p.fill;
  while (at > 0 && !is_word_char(p.line[at - 1])) --at;
  while (at > 0 && is_word_char(p.line[at - 1])) --at;
  if (at == p.fill) return;
  set_fill(p, at);
  throw Reparse{};
}

void delete_under_cursor(Parser& p) {
  CursorEdit& e = p.edit;
  if (e.tail.empty()) return;
  e.tail.erase(0, static_cast<std::size_t>(first_character_length(e.tail)));
  e.tail_dirty = true;
}

// The cursor passes the next word: its characters are taken into the line as if typed.
int length_of_word_after_cursor(Parser& p) {
  const std::string& tail = p.edit.tail;
  std::size_t at = 0;
  while (at < tail.size() && tail[at] == ' ') ++at;
  while (at < tail.size() && tail[at] != ' ') ++at;
  return static_cast<int>(at);
}

// Keys that move the cursor or delete at it. True when the key was one of them.
bool apply_cursor_key(Parser& p, KeyCode key) {
  CursorEdit& e = p.edit;
  switch (key) {
    case kKeyLeft:
      if (p.fill > 0) move_cursor_back_to(p, last_character_start(typed_line(p), p.fill));
      return true;
    case kKeyRight:
      e.replay = first_character_length(e.tail);
      return true;
    case kKeyHome:
    case kCtrlA:
      move_cursor_back_to(p, 0);
      return true;
    case kKeyEnd:
    case kCtrlE:
      e.replay = static_cast<int>(e.tail.size());
      return true;
    case kControlKey + kKeyLeft:
      move_cursor_back_to(p, start_of_word_before_cursor(p));
      return true;
    case kControlKey + kKeyRight:
      e.replay = length_of_word_after_cursor(p);
      return true;
    case kKeyDelete:
      delete_under_cursor(p);
      return true;
    case kCtrlD:
      // At the end of the line Control-D is a character (or, on an empty line, EXIT).
      if (e.tail.empty()) return false;
      delete_under_cursor(p);
      return true;
    case kCtrlK:
      e.tail_dirty = e.tail_dirty || !e.tail.empty();
      e.tail.clear();
      return true;
    case kCtrlV:
      e.quote_next = true;
      return true;
    case kAltKey + kBackSpace:
    case kAltKey + kDelete:
      delete_word_before_cursor(p);
      return true;
    default:
      return false;
  }
}

// A key the editor has yet to hand on: one split from an Alt key, a character of the text
// after the cursor that the cursor passes, the key that ended a line typed in its middle.
int take_held_key(Parser& p) {
  CursorEdit& e = p.edit;
  if (e.pending_key >= 0) return std::exchange(e.pending_key, -1);
  if (e.replay > 0) {
    --e.replay;
    const unsigned char c = static_cast<unsigned char>(e.tail.front());
    e.tail.erase(0, 1);
    return c;
  }
  if (e.key_after_replay >= 0) return std::exchange(e.key_after_replay, -1);
  return -1;
}

std::string shown_form(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  if (u >= 32 || c == '\r' || c == '\n') return std::string(1, c);
  if (c == kEsc) return {};
  return {'^', static_cast<char>(c + 64)};
}

bool echo_allowed(Parser& p);

// The text after the cursor is drawn again after anything was typed or deleted at it.
void draw_text_after_cursor(Parser& p) {
  CursorEdit& e = p.edit;
  if (e.tail.empty() && !e.tail_dirty) return;
  e.tail_dirty = false;
  if (!echo_allowed(p)) return;
  std::string shown;
  for (const char c : e.tail) shown += shown_form(c);
  print(p.console(), p.display.draw_ahead(shown, p.system.console->screen_columns()));
}

bool ends_line(KeyCode key) {
  return key == '\r' || key == '\n' || key == kFormFeed;
}

int read_keyboard_key(Parser& p) {
  Console& con = *p.system.console;
  CursorEdit& e = p.edit;
  for (;;) {
    if (const int held = take_held_key(p); held >= 0) return held;
    draw_text_after_cursor(p);
    if (con.take_continued()) redraw_after_stop(p);
    const auto key = con.wait_key_or_continue();
    if (!key) {
      if (con.take_continued()) redraw_after_stop(p);
      return end_of_redirected_input(p);  // the terminal went away
    }
    if (e.quote_next) {
      e.quote_next = false;
      if (*key < kExtendedKey) return *key;
      continue;
    }
    if (*key == kKeyUp || *key == kKeyDown) {
      recall_line(p, *key == kKeyUp);
      continue;
    }
    if (apply_cursor_key(p, *key)) continue;
    if (key_modifiers(*key) == kAltKey && (*key & kPlainKeyMask) < kExtendedKey) {
      // Alt and a character is Esc then the character, as a quick Esc then a key was.
      e.pending_key = *key & 0xFF;
      return kEsc;
    }
    if (*key >= kExtendedKey) continue;  // other function and cursor keys do nothing here
    if (*key == kCtrlZ) {
      con.stop_program();
      continue;
    }
    if (*key == kCtrlD && p.is_command_prompt && p.fill == 0) exit_on_empty_line(p);
    if (ends_line(*key) && !e.tail.empty()) {
      // The whole line counts, wherever the cursor is.
      e.replay = static_cast<int>(e.tail.size());
      e.key_after_replay = *key;
      continue;
    }
    return *key;
  }
}

int read_source_byte(Parser& p) {
  const int b = input_source_next(p);
  if (b != kSourceEnd && b != kCtrlZ) return b;
  if (!p.options.hold_source_at_end) pop_input_source(p);
  p.in_comment = false;
  return '\r';
}

// A take file or macro byte. Line feeds after a carriage return are dropped, so files
// with CR LF and with CR alone read alike; a line feed alone ends a line, as it does in
// the text files of this system.
int read_take_char(Parser& p) {
  for (;;) {
    const int c = read_source_byte(p);
    const bool after_cr = p.last_source_was_cr;
    p.last_source_was_cr = c == '\r';
    if (c != '\n') return c;
    if (!after_cr) return '\r';
  }
}

// Steps that give one character of a file-like source (redirected input, take file,
// macro) before comments are looked at.
int read_raw_file_char(Parser& p) {
  return source_active(p) ? read_take_char(p) : read_redirected_byte(p);
}

bool take_echo_shows(Parser& p) {
  return p.settings.take_echo != 0;
}

// Comment and backslash handling for file-like sources; returns -1 to read on.
int filter_file_char(Parser& p, int c) {
  if (p.in_comment) {
    if (take_echo_shows(p) && c != '\r') {
      const char shown = static_cast<char>(c);
      show_on_line(p, std::string_view(&shown, 1));
    }
    if (c != '\r') return -1;
    p.in_comment = false;
    return c;
  }
  if (c == '\\') {
    const int next = read_raw_file_char(p);
    if (next == ';') return ';';
    p.pending_char = next;
    return '\\';
  }
  if (c == ';') {
    p.in_comment = true;
    if (take_echo_shows(p)) show_on_line(p, " ");
    return -1;
  }
  return c;
}

int read_next_source_char(Parser& p) {
  for (;;) {
    int c;
    const bool file_like = source_active(p) || !p.system.console->is_device();
    if (p.pending_char != 0) {
      c = p.pending_char;
      p.pending_char = 0;
      if (c == '\n') continue;
      c = filter_file_char(p, c);
    } else if (!file_like) {
      c = read_keyboard_key(p);
    } else {
      // A command file can run for ever (an endless line, a loop): Control-C typed at the
      // terminal meanwhile arrives as the interrupt signal and ends it here. Only a key
      // read ends the watch, and keys are read between lines, not within one.
      if (p.fill == 0) p.system.console->watch_control_c();
      c = p.command.interrupt_key == kInterruptCancel ? kCtrlC
                                                      : filter_file_char(p, read_raw_file_char(p));
    }
    if (c < 0) continue;
    if (c == kCtrlC) {
      print(p.console(), "^C");
      p.pending_char = 0;
      p.command.interrupt_key = kInterruptCancel;
      throw RequestCanceled{};
    }
    return c == kTab ? ' ' : c;
  }
}

// What remains of an overlong line: from a file-like source up to its line end (a line
// continued with "-" goes on to the next line end); from the keyboard whatever was typed
// or pasted ahead up to a Return, without waiting for more.
void drop_rest_of_line(Parser& p) {
  p.dropping_rest_of_line = false;
  if (!source_active(p) && p.system.console->is_device()) {
    while (const std::optional<KeyCode> key = p.system.console->read_key()) {
      if (*key == '\r') return;
    }
    return;
  }
  // The message is seen while a long line is read away (one without an end takes until
  // Control-C).
  p.system.console->flush();
  int previous = 0;
  for (;;) {
    const int c = read_next_source_char(p);
    if (c == '\r' && previous != '-') return;
    previous = c;
  }
}

int read_source_char(Parser& p) {
  p.last_read_depth = input_depth(p);
  if (p.dropping_rest_of_line) drop_rest_of_line(p);
  return read_next_source_char(p);
}

bool echo_allowed(Parser& p) {
  return !p.options.no_echo && (!source_active(p) || p.settings.take_echo != 0);
}

void echo_char(Parser& p, char c) {
  const std::string shown = shown_form(c);
  if (!shown.empty()) show_on_line(p, shown);
}

// Applies an editing key that was just appended to the line. Returns normally when reading
// simply goes on (nothing before the key to delete); throws Reparse after an edit.
void apply_editing_key(Parser& p, char c) {
  switch (c) {
    case kCtrlW: {
      --p.fill;
      if (p.fill == 0) return;
      p.fill = start_of_word_before_cursor(p);
      break;
    }
    case kCtrlU:
      p.fill = 0;
      break;
    case kBackSpace:
    case kDelete:
      --p.fill;
      if (p.fill == 0) return;
      // The bytes of a UTF-8 character go together, as it was one key on the screen.
      p.fill = last_character_start(std::string_view(p.line.data(), p.fill), p.fill);
      break;
    default:
      return;
  }
  if (p.echoed > p.fill) p.echoed = p.fill;
  throw Reparse{};
}

bool is_editing_key(char c) {
  return c == kCtrlW || c == kCtrlU || c == kBackSpace || c == kDelete;
}

// The next character of the line: a buffered one during a re-parse, else a new one.
char next_line_char(Parser& p) {
  for (;;) {
    const bool first_showing = p.read >= p.echoed;
    // The text after the cursor is part of the line; the cursor passing it adds nothing.
    const int after_cursor = static_cast<int>(p.edit.tail.size());
    if (p.fill + after_cursor >= kLineBellFrom && first_showing) ring_bell(p.console());
    if (p.read + after_cursor >= kLineCapacity && p.edit.replay == 0) {
      drop_rest_of_source_line(p);
      print_on_new_line(p.console(), "?Text exceeded available buffer capacity");
      restart_command(p);
    }
    char c;
    if (p.read < p.fill) {
      c = p.line[p.read];
    } else {
      const bool typed = p.is_command_prompt && !source_active(p) && p.system.console->is_device();
      c = static_cast<char>(read_source_char(p));
      p.line[p.fill++] = c;
      if (is_editing_key(c)) {
        apply_editing_key(p, c);
        continue;
      }
      if (c == '\r' && p.fill >= 2 && p.line[p.fill - 2] == '-') {
        p.fill -= 2;
        if (p.echoed > p.fill) p.echoed = p.fill;
        throw Reparse{};
      }
      if (typed && (c == '\r' || c == kFormFeed)) {
        p.history.add(std::string_view(p.line.data(), p.fill - 1));
      }
    }
    if (first_showing) {
      if (echo_allowed(p)) echo_char(p, c);
      p.echoed = p.read + 1;
    }
    if (c == kFormFeed) {
      if (first_showing) {
        screen_clear(*p.system.console);
        p.display.start();
      }
      p.line[p.read] = '\r';
      c = '\r';
    }
    return c;
  }
}

bool is_line_terminator(char c) {
  return c == kEsc || c == '\r' || c == '\n' || c == kFormFeed;
}

}  // namespace

FieldChar next_field_char(Parser& p) {
  for (;;) {
    // Only characters newly taken into the line can form a reference: buffered ones
    // were expanded when they were first read.
    const bool is_new = p.read >= p.fill;
    const char c = next_line_char(p);
    ++p.read;
    if (is_new && !p.options.no_substitution && expand_variables_at(p, c)) throw Reparse{};
    if (c == ' ') {
      if (p.skip_blanks) continue;
      p.skip_blanks = true;
      return {c, true};
    }
    p.skip_blanks = false;
    if (is_line_terminator(c) || (c == '?' && !source_active(p))) {
      --p.read;
      return {c, true};
    }
    return {c, false};
  }
}

void show_on_line(Parser& p, std::string_view text) {
  print(p.console(), text);
  p.display.wrote(text);
}

void drop_rest_of_source_line(Parser& p) {
  // A line whose end is already in the buffer has nothing left in its source.
  const auto end = p.line.begin() + p.fill;
  const bool end_read =
      std::find_if(p.line.begin(), end, [](char c) { return c == '\r' || c == kFormFeed; }) != end;
  p.dropping_rest_of_line = !end_read;
}

void drop_last_char(Parser& p) {
  if (p.fill > 0) --p.fill;
  if (p.read > p.fill) p.read = p.fill;
  if (p.echoed > p.fill) p.echoed = p.fill;
}

}  // namespace brivet
