#include "commands/macro_commands.h"

#include <algorithm>
#include <optional>

#include "commands/command_messages.h"
#include "commands/session.h"
#include "parser/input_stack.h"
#include "parser/macro_store.h"
#include "parser/parser.h"
#include "platform/print.h"
#include "settings/backslash.h"
#include "settings/settings.h"

namespace brivet {
namespace {

constexpr const char* kDefineHelp = " Specify macro name followed by body of macro, on same line";
constexpr const char* kAskNameHelp = "Variable name  then  prompt string";
constexpr const char* kAskPromptHelp = "Prompt string";
constexpr const char* kAskAnswerHelp = "Enter a line of text";
constexpr const char* kShowMacrosHelp = " name of macro, or carriage return to see all";
constexpr int kDoArgumentLimit = 255;
constexpr int kMaxDoArguments = 9;
// ASK builds the name, a blank and the value in a work area of this size.
constexpr std::size_t kAskWorkArea = 254;
constexpr std::string_view kCommaCode = "\\{44}";

constexpr const char* kDoHelp = "\ndefinitions of variables (\\%n), or carriage return";

bool define_or_assign(Session& s, bool expand_body) {
  Parser& p = s.parser;
  p.options.no_substitution = true;
  std::string name;
  if (!parse_word(p, name, kDefineHelp)) return false;
  if (name.empty()) {
    more_parameters_needed(*s.system.console);
    return true;
  }
  p.options.no_substitution = !expand_body;
  p.options.text_limit = kLineCapacity;
  std::string body;
  if (!parse_text(p, body, kDefineHelp)) return false;
  define_macro(p, name + " " + body);
  return true;
}

void store_do_arguments(Session& s, std::string_view arguments) {
  Parser& p = s.parser;
  if (arguments.empty()) return;
  for (int n = 1; n <= kMaxDoArguments; ++n) {
    const std::string argument = extract_argument(arguments, n);
    if (argument.empty()) return;
    define_macro(p, std::string("\\%") + static_cast<char>('0' + n) + " " + argument);
  }
}

// The answer is read from the keyboard at a prompt of its own, the stack out of sight.
std::optional<std::string> read_ask_answer(Session& s, std::string_view prompt) {
  Parser& p = s.parser;
  struct HiddenStack {
    Parser& p;
    int saved = hide_input_stack(p);
    ~HiddenStack() { restore_input_stack(p, saved); }
  } hidden{p};
  const std::string shown = convert_backslash_text(prompt) + " ";
  std::string answer;
  const auto got = at_prompt_point(p, shown, [&] { return parse_text(p, answer, kAskAnswerHelp); });
  if (!got) return std::nullopt;
  return answer;
}

std::string encode_commas(std::string_view answer) {
  std::string value;
  for (char c : answer) {
    if (c == ',')
      value += kCommaCode;
    else
      value += c;
  }
  return value;
}

void print_body(Console& console, const std::uint8_t* body, int length) {
  for (int i = 0; i < length; ++i) {
    const char c = static_cast<char>(body[i]);
    const auto u = static_cast<unsigned char>(c);
    if (c == '\r') {
      print(console, "<cr>");
      if (i + 1 == length) continue;
      print_line_break(console);
      print(console, "  ");
      if (body[i + 1] == '\n') ++i;
    } else if (u >= 32) {
      print_char(console, c);
    } else {
      print_char(console, '^');
      print_char(console, static_cast<char>(c + 64));
    }
  }
}

bool name_begins_with(std::string_view name, std::string_view prefix) {
  if (name.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if ((name[i] & ~0x20) != (prefix[i] & ~0x20)) return false;
  return true;
}

}  // namespace

CommandResult handle_define(Session& s) {
  return parsed(define_or_assign(s, false), CommandResult::kUnchanged);
}
CommandResult handle_assign(Session& s) {
  return parsed(define_or_assign(s, true), CommandResult::kUnchanged);
}

CommandResult handle_do(Session& s) {
  Parser& p = s.parser;
  const auto definition = parse_keyword(p, macro_table(p), nullptr);
  if (!definition) return CommandResult::kFailed;
  p.options.no_echo = false;
  p.options.text_limit = kDoArgumentLimit;
  std::string arguments;
  if (!parse_text(p, arguments, kDoHelp)) return CommandResult::kFailed;
  set_pending_definition(p, *definition);
  store_do_arguments(s, arguments);
  const auto to_run = pending_definition(p);
  set_pending_definition(p, std::nullopt);
  if (to_run) push_macro_source(p, *to_run);
  return CommandResult::kUnchanged;
}

CommandResult handle_ask(Session& s) {
  Parser& p = s.parser;
  p.options.no_substitution = true;
  std::string name;
  if (!parse_word(p, name, kAskNameHelp)) return CommandResult::kFailed;
  if (name.empty()) {
    more_parameters_needed(*s.system.console);
    return CommandResult::kUnchanged;
  }
  const int limit = kDefaultTextLimit - static_cast<int>(name.size()) - 1;
  p.options.text_limit = std::max(limit, 1);
  std::string prompt;
  if (!parse_text(p, prompt, kAskPromptHelp)) return CommandResult::kFailed;
  if (prompt.empty()) {
    more_parameters_needed(*s.system.console);
    return CommandResult::kUnchanged;
  }
  const auto answer = read_ask_answer(s, prompt);
  if (!answer) return CommandResult::kFailed;
  const std::string value = encode_commas(*answer);
  if (name.size() + 1 + value.size() > kAskWorkArea) {
    print_on_new_line(*s.system.console, "?Text exceeded available buffer capacity");
    return CommandResult::kUnchanged;
  }
  define_macro(p, name + " " + value);
  return CommandResult::kUnchanged;
}

std::string extract_argument(std::string_view text, int n) {
  std::size_t i = 0;
  std::string_view argument;
  for (int k = 0; k < n; ++k) {
    while (i < text.size() && text[i] == ' ') ++i;
    const bool is_group = i < text.size() && text[i] == '{';
    if (is_group) ++i;
    const std::size_t start = i;
    if (is_group) {
      int level = 1;
      for (; i < text.size(); ++i) {
        if (text[i] == '{') ++level;
        if (text[i] == '}' && (--level == 0 || i + 1 == text.size())) break;
      }
    } else {
      while (i < text.size() && text[i] != ' ') ++i;
    }
    argument = text.substr(start, i - start);
    if (i < text.size()) ++i;  // the closing brace or blank
  }
  return std::string(argument);
}

void print_macro_listing(Session& s, std::string_view prefix) {
  Parser& p = s.parser;
  Console& console = *s.system.console;
  int printed = 0;
  for (const KeywordEntry e : macro_table(p)) {
    if (!e.text.empty() && e.text[0] == '\0') continue;
    if (!name_begins_with(e.text, prefix)) continue;
    print_line_break(console);
    print(console, "  ");
    print(console, e.text);
    print(console, " = ");
    print_body(console, macro_store(p) + e.value + 1, macro_store(p)[e.value]);
    ++printed;
  }
  if (printed == 0) print_on_new_line(console, " No macro(s)");
  print_on_new_line(console, " Free space (bytes) for names: ");
  print(console, std::to_string(free_name_space(p)));
  print(console, ", for definitions: ");
  print(console, std::to_string(free_definition_space(p)));
  print_line_break(console);
}

bool show_macros(Session& s) {
  Parser& p = s.parser;
  p.options.no_substitution = true;
  std::string prefix;
  if (!parse_word(p, prefix, kShowMacrosHelp)) return false;
  if (!parse_confirm(p)) return false;
  print_macro_listing(s, prefix);
  return true;
}

}  // namespace brivet
