// SET handlers for the fields of the general settings record.
#include <string>

#include "commands/command_messages.h"
#include "commands/session.h"
#include "commands/set_handlers.h"
#include "commands/settings_tables.h"
#include "parser/parser.h"
#include "platform/print.h"
#include "settings/backslash.h"
#include "settings/settings.h"
#include "terminal/key_commands.h"
#include "transfer/display.h"

namespace brivet {
namespace {

constexpr KeywordSpec kDebugSpecs[] = {{"Off", 0}, {"On", 6}, {"Packets", 2}, {"Session", 4}};
constexpr auto kDebugTable = build_keyword_table<kDebugSpecs>();

// 1, 2 and 4 choose the transfer display; 7 and 8 choose 7-bit or 8-bit characters.
constexpr KeywordSpec kDisplaySpecs[] = {
    {"7-bit", 7}, {"8-bit", 8}, {"Quiet", 1}, {"Regular", 2}, {"Serial", 4}};
constexpr auto kDisplayTable = build_keyword_table<kDisplaySpecs>();
constexpr std::uint8_t kDisplayModeBits = 7;

constexpr KeywordSpec kIncompleteSpecs[] = {{"Discard", 1}, {"Keep", 0}};
constexpr auto kIncompleteTable = build_keyword_table<kIncompleteSpecs>();
constexpr KeywordSpec kFileNamesSpecs[] = {{"DOS", kFileNamesDos}, {"Linux", kFileNamesLinux}};
constexpr auto kFileNamesTable = build_keyword_table<kFileNamesSpecs>();

constexpr KeywordSpec kServerSpecs[] = {{"Timeout", 1}};
constexpr auto kServerTable = build_keyword_table<kServerSpecs>();

constexpr const char* kDefaultDumpFile = "BRIVET.SCN";
constexpr std::size_t kPromptMaxChars = 254;

// True when a keyword field that failed was only blanks up to the end of the line, so an
// optional keyword was left out (rather than mistyped or cancelled).
bool keyword_was_left_out(Session& s, int field_start) {
  Parser& p = s.parser;
  if (s.command.interrupt_key == kInterruptCancel) return false;
  for (int i = field_start; i < p.read; ++i)
    if (p.line[i] != ' ') return false;
  return true;
}

void apply_display_choice(Settings& settings, std::uint16_t choice) {
  std::uint8_t& display = settings.display;
  const std::uint8_t both_widths = kDisplayEightBit | kDisplaySevenBit;
  if (choice == 7) {
    display = static_cast<std::uint8_t>((display & ~both_widths) | kDisplaySevenBit);
  } else if (choice == 8) {
    display = static_cast<std::uint8_t>((display & ~both_widths) | kDisplayEightBit);
  } else {
    display = static_cast<std::uint8_t>((display & ~kDisplayModeBits) | choice);
  }
}

// The escape character as typed: a literal control key, or a backslash number (a failed
// number leaves the backslash itself, which is not a control code).
std::uint16_t escape_code_of_word(const std::string& word) {
  const BackslashNumber n = parse_backslash_number(word, 0);
  if (n.ok) return n.value;
  return static_cast<unsigned char>(word[0]);
}

}  // namespace

bool set_attributes(Session& s) {
  return read_on_off_into(s, s.settings.attributes);
}
bool set_bell(Session& s) {
  return read_on_off_into(s, s.settings.bell);
}
bool set_mode_line(Session& s) {
  return read_on_off_into(s, s.settings.mode_line);
}
bool set_take_echo(Session& s) {
  return read_on_off_into(s, s.settings.take_echo);
}
bool set_timer(Session& s) {
  return read_on_off_into(s, s.settings.timer);
}
bool set_warning(Session& s) {
  return read_on_off_into(s, s.settings.warning);
}

bool set_debug(Session& s) {
  const auto bits = read_keyword_line(s, KeywordTable(kDebugTable));
  if (!bits) return false;
  s.settings.debug = *bits == 0 ? 0 : static_cast<std::uint8_t>(s.settings.debug | *bits);
  return true;
}

bool set_delay(Session& s) {
  return read_number_into(
      s, 0, 63, " Delay seconds before sending file (0-63)", nullptr,
      [&s](std::uint16_t v) { s.settings.delay = static_cast<std::uint8_t>(v); });
}

bool set_destination(Session& s) {
  const auto where = read_keyword_line(s, KeywordTable(kDestinationTable));
  if (!where) return false;
  s.settings.destination = static_cast<std::uint8_t>(*where);
  s.settings.to_screen = *where == 2 ? 1 : 0;
  return true;
}

bool set_display(Session& s) {
  Parser& p = s.parser;
  const auto first = parse_keyword(p, KeywordTable(kDisplayTable), nullptr);
  if (!first) return false;
  const int second_start = p.read;
  p.options.empty_line_silent = true;
  const auto second = parse_keyword(p, KeywordTable(kDisplayTable), nullptr);
  p.options.empty_line_silent = false;
  if (!second && !keyword_was_left_out(s, second_start)) return false;
  if (!parse_confirm(p)) return false;
  apply_display_choice(s.settings, *first);
  if (second) apply_display_choice(s.settings, *second);
  return true;
}

bool set_dump(Session& s) {
  Parser& p = s.parser;
  std::string name;
  if (!parse_word(p, name, nullptr) || !parse_confirm(p)) return false;
  s.settings.dump_file = name.empty() ? kDefaultDumpFile : name;
  return true;
}

bool set_eof(Session& s) {
  return read_keyword_into(s, KeywordTable(kEofTable), s.settings.eof_ctrl_z);
}

bool set_errorlevel(Session& s) {
  return read_number_into(s, 0, 255, nullptr, nullptr, [&s](std::uint16_t v) {
    s.settings.errorlevel = static_cast<std::uint8_t>(v);
  });
}

bool set_escape(Session& s) {
  Parser& p = s.parser;
  std::string word;
  if (!parse_word(p, word,
                  "Press literal control keys (ex: Control ]) or enter in \\nnn numerical form") ||
      !parse_confirm(p))
    return false;
  if (word.empty()) {
    more_parameters_needed(*s.system.console);
    return true;
  }
  const std::uint16_t code = escape_code_of_word(word);
  if (code == 0 || code >= 32) {
    print_on_new_line(*s.system.console, "?Not a control code");
    return true;
  }
  s.settings.escape_char = static_cast<std::uint8_t>(code);
  return true;
}

bool set_incomplete(Session& s) {
  return read_keyword_into(s, KeywordTable(kIncompleteTable), s.settings.incomplete_discard);
}

bool set_file_names(Session& s) {
  return read_keyword_into(s, KeywordTable(kFileNamesTable), s.settings.file_names);
}

bool set_key(Session& s) {
  Parser& p = s.parser;
  return handle_set_key(s.keys, p);
}

bool set_prompt(Session& s) {
  Parser& p = s.parser;
  std::string text;
  p.options.text_limit = kLineCapacity;
  if (!parse_text(p, text,
                  " Enter new prompt string or nothing to regain regular prompt.\r\n"
                  " Use \\123 notation for special chars (Escape is \\27)"))
    return false;
  if (text.empty()) {
    s.settings.prompt = kDefaultPrompt;
    return true;
  }
  if (text.size() > kPromptMaxChars) text.resize(kPromptMaxChars);
  s.settings.prompt = convert_backslash_text(text);
  return true;
}

bool set_remote(Session& s) {
  std::uint8_t on = 0;
  if (!read_on_off_into(s, on)) return false;
  apply_display_choice(s.settings, on ? kDisplayQuiet : kDisplayRegular);
  return true;
}

bool set_retry(Session& s) {
  return read_number_into(
      s, 1, 63, " Decimal number between 1 and 63", nullptr, [&s](std::uint16_t v) {
        s.settings.retry_limit = static_cast<std::uint8_t>(v);
        s.settings.init_retry_limit = derive_init_retry_limit(s.settings.retry_limit);
      });
}

bool set_server(Session& s) {
  Parser& p = s.parser;
  if (!parse_keyword(p, KeywordTable(kServerTable), nullptr)) return false;
  return read_number_into(
      s, 0, 255, "seconds, 0-255, waiting for a transaction", nullptr,
      [&s](std::uint16_t v) { s.settings.server_timeout = static_cast<std::uint8_t>(v); });
}

bool set_translation(Session& s) {
  Parser& p = s.parser;
  return handle_set_translation(s.translation, p);
}

}  // namespace brivet
