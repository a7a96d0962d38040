// The command parser: the one command line, its prompt point and the four field requests.
// Used by the command loop and every command handler.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "parser/input_stack.h"
#include "parser/keyword_table.h"
#include "parser/line_display.h"
#include "parser/line_history.h"
#include "parser/macro_store.h"
#include "parser/variables.h"
#include "platform/system.h"
#include "settings/settings.h"

namespace brivet {

inline constexpr int kLineCapacity = 255;
// The bell warns that the line is nearly full from this many characters on.
inline constexpr int kLineBellFrom = 252;
inline constexpr int kDefaultTextLimit = 127;

struct ParserOptions {
  bool keep_leading_spaces = false;
  int text_limit = 0;  // 0 means the default of 127
  bool no_substitution = false;
  bool no_echo = false;
  bool hold_source_at_end = false;
  bool empty_line_silent = false;
  bool word_may_be_macro = false;
};

// The keyboard's line editor beyond the parsed line: the characters after the cursor,
// which are parsed only once the cursor has passed them, and keys it has yet to hand on.
// Typing at the cursor is typing at the end of the parsed line, so completion and "?"
// act on the part of the line before the cursor.
struct CursorEdit {
  std::string tail;
  int replay = 0;             // bytes at the front of `tail` to take into the line as typed
  int key_after_replay = -1;  // the key that ends a line typed in its middle
  int pending_key = -1;       // a key split from the one before it (Alt-x as Esc then x)
  bool quote_next = false;    // Control-V: the next key goes into the line as it is
  bool tail_dirty = false;    // the screen after the cursor must be drawn again
};

struct ParserState {
  std::array<char, kLineCapacity> line{};
  int fill = 0;  // characters taken into the line so far
  int read = 0;  // next character to parse; characters up to `fill` are re-parsed first
  int word_start = 0;
  int word_length = 0;
  bool skip_blanks = true;
  std::string prompt;
  ParserOptions options;
  bool extra_warning_off = false;
  // Character reader.
  int pending_char = 0;
  bool in_comment = false;
  int last_read_depth = 0;
  // The last byte taken from a take file or macro was a carriage return (a line feed
  // after it is dropped).
  bool last_source_was_cr = false;
  // The line overflowed before its end was read: the rest of it is dropped from its
  // source before the next character is read, so that no tail of it runs as a command.
  bool dropping_rest_of_line = false;
  // Characters before this position have been echoed since the prompt was last shown, so a
  // terminator that is read twice is shown once.
  int echoed = 0;
  // The last read from standard input found its end (redirected input exhausted, or the
  // terminal gone).
  bool input_ended = false;
  // The line is read at the command prompt: lines typed there are kept for recall, and
  // Control-D on an empty line leaves the program. Cleared by every start_prompt.
  bool is_command_prompt = false;
  LineDisplay display;
  LineHistory history;
  CursorEdit edit;
};

// The parser's context: its line, the input sources that feed it and the macros it expands,
// and what it reads of the rest of the program (console and files, the take-file echo, the
// interrupt key and the exit request). Every field request takes it.
struct Parser : ParserState {
  Parser(System& system_objects, const Settings& program_settings, CommandState& command_state)
      : system(system_objects), settings(program_settings), command(command_state) {}
  // The console the parser reads its keys from and shows its prompts and messages on.
  Console& console() const { return *system.console; }
  InputStack input;
  MacroStore macros;
  VariableRecognition recognition = VariableRecognition::kIdle;
  // The value the command table gives DO, handed back for a word that may be a macro name.
  std::uint16_t do_handler_value = 0;
  System& system;
  const Settings& settings;
  CommandState& command;
};

// Thrown to return to the prompt point and parse the buffered line again from its start.
// Caught only by `at_prompt_point`.
struct Reparse {};

// Makes this the prompt point: empties the line and shows the prompt.
void start_prompt(Parser& p, std::string_view prompt);
// Discards the whole line, prints a line break and parses afresh from the prompt point.
[[noreturn]] void restart_command(Parser& p);
// Shows the prompt again over the current screen line after a re-parse.
void redisplay_prompt(Parser& p);

// Runs `body` at a prompt point: every re-parse while it runs shows the prompt again and
// runs `body` from its start. A handler that asks for input on a line of its own reads all
// its remaining fields inside its own call.
template <class Body>
auto at_prompt_point(Parser& p, std::string_view prompt, Body&& body) -> decltype(body()) {
  start_prompt(p, prompt);
  for (;;) {
    try {
      return body();
    } catch (const Reparse&) {
      redisplay_prompt(p);
    }
  }
}

// Field requests. Each gives nothing when the request failed (Control-C, an empty or
// unknown keyword); the handler then gives up the command.
[[nodiscard]] std::optional<std::uint16_t> parse_keyword(Parser& p, KeywordTable table,
                                                         const char* help);
// A keyword field that also takes a word no entry begins with, when `accept` approves of
// it (a line speed typed as a whole number): the value of the entry found, or `value` with
// the word in `*word`. A word found neither way fails as an unknown keyword does.
struct OtherWord {
  bool (*accept)(std::string_view word);
  std::uint16_t value;
  std::string* word;
};
[[nodiscard]] std::optional<std::uint16_t> parse_keyword_or_word(Parser& p, KeywordTable table,
                                                                 const char* help,
                                                                 const OtherWord& other);
[[nodiscard]] bool parse_confirm(Parser& p);
[[nodiscard]] std::optional<std::size_t> parse_word(Parser& p, std::string& word, const char* help);
[[nodiscard]] std::optional<std::size_t> parse_text(Parser& p, std::string& text, const char* help);

// True when the characters come from the keyboard: standard input is the console and no
// take file or macro is active.
bool input_from_keyboard(Parser& p);
// True when the next field would be read from standard input and its end has been met:
// a prompted field must not ask again for what cannot come.
bool input_has_ended(Parser& p);
// Shows a word as the parser's messages show it: control characters as "^" and a letter.
std::string visible_word(std::string_view word);

// The value the command table gives DO, handed back for a word that may be a macro name.
void set_do_handler_value(Parser& p, std::uint16_t value);

void reset_parser(Parser& p);

}  // namespace brivet
