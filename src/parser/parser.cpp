// The field requests, help listings, completion, confirmation and the prompt point.
#include "parser/parser.h"

#include "parser/input_stack.h"
#include "parser/reader.h"
#include "parser/variables.h"
#include "platform/print.h"
#include "platform/screen.h"
#include "settings/settings.h"

namespace brivet {

namespace {

constexpr char kEsc = 27;
constexpr const char* kConfirmHelp = " Confirm with carriage return";
constexpr int kListingWidth = 76;

bool prompt_visible(Parser& p) {
  return !source_active(p) || p.settings.take_echo != 0;
}

void show_prompt_text(Parser& p) {
  const std::string_view prompt = p.prompt;
  show_on_line(p, prompt.substr(0, prompt.find('$')));
}

// A message has ended with a line break: the line is drawn again below it, and the rows
// above are left as they are.
void line_left_above(Parser& p) {
  print_line_break(p.console());
  p.display.start();
}

void print_word_message(Parser& p, std::string_view word, bool ambiguous) {
  print_on_new_line(p.console(), "?Word \"");
  print(p.console(), visible_word(word));
  print(p.console(), ambiguous ? "\" is ambiguous" : "\" is not usable here");
}

// Ends a help display: the "?" and anything after it leave the line, which is parsed again.
[[noreturn]] void end_help(Parser& p, int cut_at) {
  line_left_above(p);
  p.fill = cut_at;
  if (p.echoed > p.fill) p.echoed = p.fill;
  throw Reparse{};
}

void list_matching_keywords(Parser& p, KeywordTable table, std::string_view word) {
  int column = 0;
  int listed = 0;
  for (const KeywordEntry e : table) {
    if (!keyword_begins_with(e.text, word)) continue;
    if (!e.text.empty() && e.text[0] == '\0') continue;  // hidden buffer names
    column += static_cast<int>(e.text.size());
    if (column > kListingWidth) {
      print_line_break(p.console());
      column = 0;
    }
    if (listed++ == 0) {
      print(p.console(), " One of the following:");
      print_line_break(p.console());
    }
    print(p.console(), "  ");
    print(p.console(), e.text);
    column += 2;
  }
  if (listed > 0) return;
  if (!word.empty()) {
    print_word_message(p, word, false);
    return;
  }
  print_on_new_line(p.console(), "?More parameters are needed");
  restart_command(p);
}

[[noreturn]] void keyword_help(Parser& p, KeywordTable table, const char* help,
                               std::string_view word, int cut_at) {
  if (word.empty() && help != nullptr)
    print(p.console(), help);
  else
    list_matching_keywords(p, table, word);
  end_help(p, cut_at);
}

[[noreturn]] void field_help(Parser& p, const char* help, int cut_at) {
  print(p.console(), help != nullptr ? help : kConfirmHelp);
  end_help(p, cut_at);
}

void clear_keyword_options(Parser& p) {
  p.options.no_substitution = false;
  p.options.hold_source_at_end = false;
  p.options.word_may_be_macro = false;
  p.options.no_echo = false;
  p.extra_warning_off = false;
}

// Appends the rest of the entry's text in lower case and a blank, and echoes them.
void complete_keyword(Parser& p, std::string_view text, std::size_t typed) {
  std::string added;
  for (std::size_t i = typed; i < text.size(); ++i) added += fold_case(text[i]);
  added += ' ';
  for (char c : added) {
    if (p.fill >= kLineCapacity) break;
    p.line[p.fill++] = c;
  }
  if (!p.options.no_echo && prompt_visible(p)) show_on_line(p, added);
  p.read = p.echoed = p.fill;
  p.skip_blanks = true;
}

std::optional<std::uint16_t> unknown_keyword(Parser& p, std::string_view word, bool ambiguous,
                                             bool ended_by_blank, std::uint16_t do_value);

std::optional<std::uint16_t> read_keyword(Parser& p, KeywordTable table, const char* help,
                                          const OtherWord* other = nullptr) {
  if (table.count() == 0) {
    p.options.no_echo = false;
    p.options.word_may_be_macro = false;
    print_on_new_line(p.console(), "?More parameters are needed");
    return std::nullopt;
  }
  std::string word;
  p.skip_blanks = true;
  p.word_start = p.read;
  for (;;) {
    const FieldChar f = next_field_char(p);
    if (!f.terminator) {
      if (word.empty()) p.word_start = p.read - 1;
      word += f.c;
      continue;
    }
    if (f.c == '?') keyword_help(p, table, help, word, p.read);
    if (f.c == kEsc) {
      drop_last_char(p);
      const KeywordMatch m = word.empty() ? KeywordMatch{} : lookup_keyword(table, word);
      if (m.result == MatchResult::kFound) {
        complete_keyword(p, m.entry.text, word.size());
        clear_keyword_options(p);
        return m.entry.value;
      }
      if (m.result == MatchResult::kUnknown && other != nullptr && other->accept(word)) {
        complete_keyword(p, word, word.size());
        clear_keyword_options(p);
        *other->word = word;
        return other->value;
      }
      ring_bell(p.console());
      if (word.empty()) continue;
      keyword_help(p, table, help, word, p.fill);
    }
    if (word.empty()) {
      if (f.c == ' ') continue;
      if (p.options.empty_line_silent) return std::nullopt;
      p.options.no_echo = false;
      p.options.word_may_be_macro = false;
      print_on_new_line(p.console(), "?More parameters are needed");
      return std::nullopt;
    }
    p.word_length = static_cast<int>(word.size());
    const std::string_view key = word[0] == ':' ? std::string_view(word).substr(0, 1) : word;
    const KeywordMatch m = lookup_keyword(table, key);
    if (m.result == MatchResult::kFound) {
      clear_keyword_options(p);
      return m.entry.value;
    }
    if (m.result == MatchResult::kUnknown && other != nullptr && other->accept(word)) {
      clear_keyword_options(p);
      *other->word = word;
      return other->value;
    }
    return unknown_keyword(p, word, m.result == MatchResult::kAmbiguous, f.c == ' ',
                           p.do_handler_value);
  }
}

std::optional<std::uint16_t> unknown_keyword(Parser& p, std::string_view word, bool ambiguous,
                                             bool ended_by_blank, std::uint16_t do_value) {
  if (p.options.word_may_be_macro) {
    p.options.word_may_be_macro = false;
    p.read = 0;
    p.options.no_echo = true;
    return do_value;
  }
  p.options.no_echo = false;
  if (input_from_keyboard(p)) {
    print_word_message(p, word, ambiguous);
    if (!ended_by_blank) return std::nullopt;
    line_left_above(p);
    // The cursor stops after the word. What follows the blank (a recalled line, a line
    // typed in its middle) stays after the cursor, unless Return was what ran into it.
    CursorEdit& e = p.edit;
    const int blank = p.read - 1;
    const bool was_ending = e.key_after_replay >= 0;
    e.replay = 0;
    e.key_after_replay = -1;
    if (was_ending) {
      e.tail.clear();
    } else if (p.fill > p.read || !e.tail.empty()) {
      e.tail.insert(0, p.line.data() + blank, static_cast<std::size_t>(p.fill - blank));
    }
    p.fill = p.read;
    drop_last_char(p);
    throw Reparse{};
  }
  const std::string kept(word);
  p.extra_warning_off = true;
  if (!parse_confirm(p)) return std::nullopt;
  print_word_message(p, kept, ambiguous);
  return std::nullopt;
}

bool read_confirm(Parser& p) {
  p.options.no_substitution = true;
  p.skip_blanks = true;
  int first_extra = -1;
  for (;;) {
    const FieldChar f = next_field_char(p);
    if (f.terminator && f.c == '\r') break;
    if (f.terminator && f.c == kEsc) {
      ring_bell(p.console());
      drop_last_char(p);
      if (first_extra < 0) p.skip_blanks = true;
      continue;
    }
    if (f.terminator && f.c == '?') field_help(p, kConfirmHelp, p.read);
    if (f.terminator && f.c == ' ') continue;
    if (f.terminator) ++p.read;  // a line feed typed at the keyboard is extra text
    if (first_extra < 0) first_extra = p.read - 1;
  }
  const int end = p.read;
  ++p.read;
  if (first_extra >= 0 && !p.extra_warning_off) {
    print_on_new_line(p.console(), "?Ignoring extra characters \"");
    print(p.console(), std::string_view(p.line.data() + first_extra, end - first_extra));
    print(p.console(), "\"");
  }
  return true;
}

void clear_confirm_options(Parser& p) {
  p.extra_warning_off = false;
  p.options.no_substitution = false;
  p.options.hold_source_at_end = false;
}

std::optional<std::size_t> read_word(Parser& p, std::string& word, const char* help) {
  word.clear();
  p.skip_blanks = true;
  for (;;) {
    const FieldChar f = next_field_char(p);
    if (!f.terminator) {
      word += f.c;
      continue;
    }
    if (f.c == ' ') {
      if (word.empty()) continue;
      break;
    }
    if (f.c == '?') {
      if (word.empty()) field_help(p, help, p.read);
      ++p.read;
      word += '?';
      continue;
    }
    if (f.c == kEsc) {
      ring_bell(p.console());
      drop_last_char(p);
      p.skip_blanks = true;
      continue;
    }
    break;  // carriage return, line feed or form feed: left for the next request
  }
  return word.size();
}

std::optional<std::size_t> read_text(Parser& p, std::string& text, const char* help) {
  const int limit = p.options.text_limit != 0 ? p.options.text_limit : kDefaultTextLimit;
  const bool keep_leading = p.options.keep_leading_spaces;
  text.clear();
  p.skip_blanks = !keep_leading;
  for (;;) {
    const FieldChar f = next_field_char(p);
    char c = f.c;
    if (f.terminator) {
      if (c == '\r') break;
      if (c == kEsc) {
        ring_bell(p.console());
        drop_last_char(p);
        p.skip_blanks = true;
        continue;
      }
      if (c == '?' && text.empty()) {
        if (help == nullptr) p.options.text_limit = 0;
        field_help(p, help, p.read);
      }
      if (c == ' ') {
        if (text.empty() && !keep_leading) continue;
        p.skip_blanks = false;  // inner blanks are kept exactly
      } else {
        ++p.read;  // a line feed or "?" is a character of the text
      }
    }
    text += c;
    const int count = static_cast<int>(text.size());
    if (count == limit) ring_bell(p.console());
    if (count > limit) {
      drop_rest_of_source_line(p);
      print_on_new_line(p.console(), "?Text exceeded available buffer capacity");
      restart_command(p);
    }
  }
  return text.size();
}

// A field request's reading: Control-C ends it with nothing read (false, or no value).
template <class Read>
auto unless_canceled(Read&& read) -> decltype(read()) {
  try {
    return read();
  } catch (const RequestCanceled&) {
    return {};
  }
}

void clear_field_options(Parser& p, bool text_request) {
  p.options.keep_leading_spaces = false;
  p.options.no_substitution = false;
  p.options.hold_source_at_end = false;
  if (text_request) p.options.text_limit = 0;
}

}  // namespace

void set_do_handler_value(Parser& p, std::uint16_t value) {
  p.do_handler_value = value;
}

void start_prompt(Parser& p, std::string_view prompt) {
  p.prompt = prompt;
  p.fill = p.read = p.echoed = 0;
  p.skip_blanks = true;
  p.options.no_substitution = false;
  p.is_command_prompt = false;
  p.edit = CursorEdit{};
  p.history.stop_browsing();
  reset_variable_recognition(p);
  // A stop during the last command needs no redraw: the prompt starts on a new row anyway.
  p.system.console->take_continued();
  if (prompt_visible(p)) {
    line_left_above(p);
    show_prompt_text(p);
  }
}

void restart_command(Parser& p) {
  p.fill = 0;
  p.edit = CursorEdit{};
  line_left_above(p);
  throw Reparse{};
}

void redisplay_prompt(Parser& p) {
  p.read = p.echoed = 0;
  // An edit stops the cursor's passage over the rest of the line: it stays where it is.
  p.edit.replay = 0;
  p.edit.key_after_replay = -1;
  p.skip_blanks = true;
  p.options.no_substitution = false;
  reset_variable_recognition(p);
  if (prompt_visible(p)) {
    Console& console = *p.system.console;
    const int rows = p.display.rows_above_cursor(console.screen_columns());
    if (rows == 0) {
      clear_line(console);
    } else {
      clear_wrapped_line(console, rows);
    }
    p.display.start();
    show_prompt_text(p);
  }
}

std::optional<std::uint16_t> parse_keyword(Parser& p, KeywordTable table, const char* help) {
  return unless_canceled([&] { return read_keyword(p, table, help); });
}

std::optional<std::uint16_t> parse_keyword_or_word(Parser& p, KeywordTable table, const char* help,
                                                   const OtherWord& other) {
  return unless_canceled([&] { return read_keyword(p, table, help, &other); });
}

bool parse_confirm(Parser& p) {
  const bool ok = unless_canceled([&] { return read_confirm(p); });
  clear_confirm_options(p);
  return ok;
}

std::optional<std::size_t> parse_word(Parser& p, std::string& word, const char* help) {
  const auto result = unless_canceled([&] { return read_word(p, word, help); });
  clear_field_options(p, false);
  return result;
}

std::optional<std::size_t> parse_text(Parser& p, std::string& text, const char* help) {
  const auto result = unless_canceled([&] { return read_text(p, text, help); });
  clear_field_options(p, true);
  return result;
}

bool input_from_keyboard(Parser& p) {
  return p.system.console->is_device() && !source_active(p);
}

bool input_has_ended(Parser& p) {
  return p.input_ended && !source_active(p);
}

std::string visible_word(std::string_view word) {
  std::string shown;
  for (char c : word) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 32) {
      shown += '^';
      shown += static_cast<char>(c + 64);
    } else {
      shown += c;
    }
  }
  return shown;
}

void reset_parser(Parser& p) {
  static_cast<ParserState&>(p) = ParserState{};
}

}  // namespace brivet
