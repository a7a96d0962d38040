#include "terminal/key_commands.h"

#include <optional>
#include <string>
#include <string_view>

#include "parser/input_stack.h"
#include "parser/parser.h"
#include "platform/print.h"
#include "platform/screen.h"
#include "platform/system.h"
#include "settings/backslash.h"
#include "settings/settings.h"
#include "terminal/key_table.h"
#include "terminal/translation.h"

namespace brivet {
namespace {

constexpr const char* kKeyIdentificationHelp =
    "\n Enter key's identification as a character"
    "\n  or as its numerical equivalent \\{b##} of ascii"
    "\n  or as its scan code \\{b##}"
    "\n  or as SCAN followed by its scan code"
    "\n    where b is O for octal, X for hex, or D for decimal (default)."
    "\n    Braces {} are optional."
    "\n    Follow the identification with the new definition."
    "\n or CLEAR to restore initial key settings.";

constexpr const char* kDefinitionHelp =
    "\n Enter either \\{Kverb}  for a Brivet action verb"
    "\n or a replacement string  (single byte binary numbers are \\{b##})"
    "\n or nothing at all to undefine a key."
    "\n Braces {} are optional, and strings maybe enclosed in them."
    "\n Strings may not begin with the character combinations of  \\k  or  \\{k"
    "\n    (start with a { brace instead)."
    "\n"
    "\n Verbs are as follows:"
    "\n break, help, prtscn, status, exit\n";

constexpr const char* kTranslationHelp =
    "\n Enter   code for received byte   code for local byte "
    "\n use ascii characters themselves or"
    "\n numerical equivalents of  \\nnn  decimal or \\Onnn  octal or \\Xnnn  hexadecimal"
    "\n or keywords  ON  or  OFF  (translation is initially off)\n";

constexpr const char* kEnterDefinitionPrompt = " Enter new definition: ";
constexpr int kKeysPerPage = 12;

constexpr KeywordSpec kTranslationSpecs[] = {{"Input", 1}};
constexpr auto kTranslationTable = build_keyword_table<kTranslationSpecs>();

bool starts_with_folded(std::string_view word, std::string_view prefix) {
  if (word.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (fold_case(word[i]) != prefix[i]) return false;
  return true;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

void print_free_space_line(Parser& p, const KeyDefinitionTable& keys) {
  print_on_new_line(p.console(), key_free_space_text(keys));
  print_line_break(p.console());
}

void print_key_message(Parser& p, std::string_view text) {
  print_on_new_line(p.console(), text);
  print_line_break(p.console());
}

// The name after "\K" or "\{K" when the text asks for a verb, else nothing.
std::optional<std::string_view> verb_request(std::string_view text) {
  if (text.empty() || text[0] != '\\') return std::nullopt;
  std::size_t i = 1;
  const bool braced = i < text.size() && text[i] == '{';
  if (braced) ++i;
  if (i >= text.size() || fold_case(text[i]) != 'k') return std::nullopt;
  const std::size_t start = ++i;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c <= ' ' || c == 127 || (braced && c == '}')) break;
    ++i;
  }
  return text.substr(start, i - start);
}

std::optional<std::uint16_t> find_verb(std::string_view name) {
  for (const KeywordEntry e : key_verbs()) {
    if (e.text.size() != name.size()) continue;
    if (starts_with_folded(name, e.text)) return e.value;
  }
  return std::nullopt;
}

// A definition in braces is cut at its matching closing brace (braces nest).
std::string_view strip_definition_braces(std::string_view text) {
  if (text.empty() || text[0] != '{') return text;
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{') ++depth;
    if (text[i] == '}' && --depth == 0) return text.substr(1, i - 1);
  }
  return text.substr(1);
}

// Stores what the text defines the key as; reports each refusal.
void store_definition(KeyDefinitionTable& keys, Parser& p, KeyCode key, std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  if (key < kExtendedKey && key == p.settings.escape_char) {
    print_key_message(p, " Opps! That is Brivet's Escape Char. Translation is not permitted.");
    return;
  }
  if (keys.find(key) < 0 && keys.free_keys() == 0) {
    print_key_message(p, " No more space to define keys");
    return;
  }
  if (const auto name = verb_request(text)) {
    const auto verb = find_verb(*name);
    if (!verb) {
      print_key_message(p, " No such verb");
      return;
    }
    keys.define_verb(key, *verb);
  } else {
    const std::string bytes = convert_backslash_text(strip_definition_braces(text));
    if (bytes.empty()) {
      keys.remove(key);
    } else if (bytes.size() == 1) {
      keys.define_character(key, static_cast<std::uint8_t>(bytes[0]));
    } else if (keys.define_string(key, bytes) == KeyStoreResult::kNoStringRoom) {
      print_key_message(p, " Not enough space for new string");
    }
  }
  if (input_from_keyboard(p) || p.settings.take_echo != 0) {
    print_line_break(p.console());
    print(p.console(), describe_key(keys, key));
    print_free_space_line(p, keys);
  }
}

std::optional<std::string> read_definition_text(Parser& p) {
  std::string text;
  p.options.text_limit = kLineCapacity;
  if (!parse_text(p, text, kDefinitionHelp) || !parse_confirm(p)) return std::nullopt;
  return text;
}

// The definition typed as a line of its own after " Enter new definition: ".
bool read_definition_line(KeyDefinitionTable& keys, Parser& p, KeyCode key) {
  const auto text = at_prompt_point(p, kEnterDefinitionPrompt, [&] {
    p.options.keep_leading_spaces = true;
    return read_definition_text(p);
  });
  if (!text) return false;
  store_definition(keys, p, key, *text);
  return true;
}

// SET KEY with no identification at the keyboard: the key is pressed, not named.
bool define_pressed_key(KeyDefinitionTable& keys, Parser& p) {
  print_on_new_line(p.console(), " Push key to be defined: ");
  const KeyCode key = wait_for_key_press(p);
  print_line_break(p.console());
  print(p.console(), describe_key(keys, key));
  return read_definition_line(keys, p, key);
}

bool discard_rest_of_line(Parser& p) {
  std::string ignored;
  p.options.text_limit = kLineCapacity;
  return parse_text(p, ignored, nullptr).has_value();
}

std::uint16_t leading_decimal(std::string_view word) {
  std::uint32_t n = 0;
  for (const char c : word) {
    if (c < '0' || c > '9') break;
    n = (n * 10 + static_cast<std::uint32_t>(c - '0')) & 0xFFFF;
  }
  return static_cast<std::uint16_t>(n);
}

// A code of the translation commands: a backslash number or a single character.
std::optional<std::uint8_t> translation_code(std::string_view word) {
  const BackslashNumber n = parse_backslash_number(word, 0);
  if (n.ok && n.next == word.size()) return static_cast<std::uint8_t>(n.value & 0xFF);
  if (word.size() == 1) return static_cast<std::uint8_t>(word[0]);
  return std::nullopt;
}

bool switch_translation(InputTranslation& translation, Parser& p, std::string_view word) {
  if (!parse_confirm(p)) return false;
  const bool show = !source_active(p) || p.settings.take_echo != 0;
  if (starts_with_folded(word, "off")) {
    translation.input_translation_on = false;
    if (show) print_on_new_line(p.console(), " Input Translation is off");
  } else if (starts_with_folded(word, "on")) {
    translation.input_translation_on = true;
    if (show) print_on_new_line(p.console(), " Input Translation is on");
  } else {
    print_on_new_line(p.console(), "?Expected ON, OFF, or \\nnn");
  }
  return true;
}

}  // namespace

KeyCode wait_for_key_press(Parser& p) {
  Console& console = *p.system.console;
  console.flush();
  if (!console.is_device()) {
    return console_read_key(console, p.settings.escape_char).value_or(p.settings.escape_char);
  }
  return console.wait_key().value_or(p.settings.escape_char);
}

bool handle_set_key(KeyDefinitionTable& keys, Parser& p) {
  KeyCode key = 0;
  bool is_old_form = false;
  for (;;) {
    std::string word;
    if (!parse_word(p, word, kKeyIdentificationHelp)) return false;
    if (word.empty()) {
      if (!parse_confirm(p)) return false;
      if (input_from_keyboard(p)) return define_pressed_key(keys, p);
      print(p.console(), kKeyIdentificationHelp);
      return true;
    }
    if (word.size() >= 2 && starts_with_folded(word, "sc")) continue;
    if (word.size() >= 2 && starts_with_folded(word, "cl")) {
      if (!parse_confirm(p)) return false;
      keys.load_initial();
      return true;
    }
    if (word.size() >= 2 && (starts_with_folded(word, "of") || starts_with_folded(word, "on")))
      return parse_confirm(p);
    if (word.size() == 1) {
      key = static_cast<std::uint8_t>(word[0]);
    } else if (word[0] >= '0' && word[0] <= '9') {
      print_on_new_line(p.console(), " Notice: this form of Set Key is obsolete");
      key = static_cast<KeyCode>(kExtendedKey | leading_decimal(word));
      is_old_form = true;
    } else {
      const BackslashNumber n = parse_backslash_number(word, 0);
      if (!n.ok || n.next != word.size()) {
        if (!discard_rest_of_line(p)) return false;
        print(p.console(), kKeyIdentificationHelp);
        return true;
      }
      key = n.value;
    }
    break;
  }
  const auto text = read_definition_text(p);
  if (!text) return false;
  if (is_old_form && text->empty()) return read_definition_line(keys, p, key);
  store_definition(keys, p, key, *text);
  return true;
}

bool handle_show_key(const KeyDefinitionTable& keys, Parser& p) {
  if (!parse_confirm(p)) return false;
  print_on_new_line(p.console(), "Push key to be shown (? shows all): ");
  const KeyCode key = wait_for_key_press(p);
  if (key == '?') {
    const int count = keys.key_count;
    for (int i = 0; i < count; ++i) {
      print_line_break(p.console());
      print(p.console(), describe_key(keys, keys.keys[i]));
      if ((i + 1) % kKeysPerPage == 0 && i + 1 < count) {
        print_on_new_line(p.console(), "... more, push any key to continue ...");
        wait_for_key_press(p);
      }
    }
  } else {
    print_line_break(p.console());
    print(p.console(), describe_key(keys, key));
  }
  print_free_space_line(p, keys);
  return true;
}

bool handle_set_translation(InputTranslation& translation, Parser& p) {
  if (!parse_keyword(p, KeywordTable(kTranslationTable), nullptr)) return false;
  std::string word;
  if (!parse_word(p, word, kTranslationHelp)) return false;
  if (word.empty() || starts_with_folded(word, "of") || starts_with_folded(word, "on"))
    return switch_translation(translation, p, word);
  const auto received = translation_code(word);
  if (!received) return switch_translation(translation, p, word);
  if (!parse_word(p, word, kTranslationHelp)) return false;
  const auto local = translation_code(word);
  if (word.empty() || !local) return switch_translation(translation, p, word);
  if (!parse_confirm(p)) return false;
  translation.input_translation_table[*received] = *local;
  return true;
}

std::string translation_listing(const InputTranslation& translation) {
  std::string text;
  int items = 0;
  for (int b = 0; b < 256; ++b) {
    const std::uint8_t entry = translation.input_translation_table[b];
    if (entry == b) continue;
    if (items > 0 && items % 4 == 0) text += kLineBreak;
    text += " [\\" + std::to_string(b) + " -> \\" + std::to_string(entry) + "] ";
    ++items;
  }
  return text;
}

bool handle_show_translation(const InputTranslation& translation, Parser& p) {
  if (!parse_confirm(p)) return false;
  print_on_new_line(p.console(), translation.input_translation_on ? " Input Translation is on"
                                                                  : " Input Translation is off");
  print_on_new_line(p.console(),
                    " Translation table of received byte codes while in CONNECT mode -");
  print_on_new_line(p.console(), " Format: [received byte (decimal) -> local byte (decimal)]");
  print_line_break(p.console());
  print(p.console(), translation_listing(translation));
  print_line_break(p.console());
  return true;
}

}  // namespace brivet
