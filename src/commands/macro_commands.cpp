#include "commands/macro_commands.h"

#include <algorithm>
#include <optional>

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

const char* do_help() {
  static const std::string help =
      std::string(kLineBreak) + "definitions of variables (\\%n), or carriage return";
  return help.c_str();
}

void more_parameters_needed() {
  print_on_new_line("?More parameters are needed");
}

bool define_or_assign(bool expand_body) {
  parser.options.no_substitution = true;
  std::string name;
  if (!parse_word(name, kDefineHelp)) return false;
  if (name.empty()) {
    more_parameters_needed();
    return true;
  }
  parser.options.no_substitution = !expand_body;
  parser.options.text_limit = kLineCapacity;
  std::string body;
  if (!parse_text(body, kDefineHelp)) return false;
  define_macro(name + " " + body);
  return true;
}

void store_do_arguments(std::string_view arguments) {
  if (arguments.empty()) return;
  for (int n = 1; n <= kMaxDoArguments; ++n) {
    const std::string argument = extract_argument(arguments, n);
    if (argument.empty()) return;
    define_macro(std::string("\\%") + static_cast<char>('0' + n) + " " + argument);
  }
}

// The answer is read from the keyboard at a prompt of its own, the stack out of sight.
std::optional<std::string> read_ask_answer(std::string_view prompt) {
  struct HiddenStack {
    int saved = hide_input_stack();
    ~HiddenStack() { restore_input_stack(saved); }
  } hidden;
  const std::string shown = convert_backslash_text(prompt) + " ";
  std::string answer;
  const auto got = at_prompt_point(shown, [&] { return parse_text(answer, kAskAnswerHelp); });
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

void print_body(const std::uint8_t* body, int length) {
  for (int i = 0; i < length; ++i) {
    const char c = static_cast<char>(body[i]);
    const auto u = static_cast<unsigned char>(c);
    if (c == '\r') {
      print("<cr>");
      if (i + 1 == length) continue;
      print_line_break();
      print("  ");
      if (body[i + 1] == '\n') ++i;
    } else if (u >= 32) {
      print_char(c);
    } else {
      print_char('^');
      print_char(static_cast<char>(c + 64));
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

CommandResult handle_define() {
  return parsed(define_or_assign(false), CommandResult::kUnchanged);
}
CommandResult handle_assign() {
  return parsed(define_or_assign(true), CommandResult::kUnchanged);
}

CommandResult handle_do() {
  const auto definition = parse_keyword(macro_table(), nullptr);
  if (!definition) return CommandResult::kFailed;
  parser.options.no_echo = false;
  parser.options.text_limit = kDoArgumentLimit;
  std::string arguments;
  if (!parse_text(arguments, do_help())) return CommandResult::kFailed;
  set_pending_definition(*definition);
  store_do_arguments(arguments);
  const auto to_run = pending_definition();
  set_pending_definition(std::nullopt);
  if (to_run) push_macro_source(*to_run);
  return CommandResult::kUnchanged;
}

CommandResult handle_ask() {
  parser.options.no_substitution = true;
  std::string name;
  if (!parse_word(name, kAskNameHelp)) return CommandResult::kFailed;
  if (name.empty()) {
    more_parameters_needed();
    return CommandResult::kUnchanged;
  }
  const int limit = kDefaultTextLimit - static_cast<int>(name.size()) - 1;
  parser.options.text_limit = std::max(limit, 1);
  std::string prompt;
  if (!parse_text(prompt, kAskPromptHelp)) return CommandResult::kFailed;
  if (prompt.empty()) {
    more_parameters_needed();
    return CommandResult::kUnchanged;
  }
  const auto answer = read_ask_answer(prompt);
  if (!answer) return CommandResult::kFailed;
  const std::string value = encode_commas(*answer);
  if (name.size() + 1 + value.size() > kAskWorkArea) {
    print_on_new_line("?Text exceeded available buffer capacity");
    return CommandResult::kUnchanged;
  }
  define_macro(name + " " + value);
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

void print_macro_listing(std::string_view prefix) {
  int printed = 0;
  for (const KeywordEntry e : macro_table()) {
    if (!e.text.empty() && e.text[0] == '\0') continue;
    if (!name_begins_with(e.text, prefix)) continue;
    print_line_break();
    print("  ");
    print(e.text);
    print(" = ");
    print_body(macro_store() + e.value + 1, macro_store()[e.value]);
    ++printed;
  }
  if (printed == 0) print_on_new_line(" No macro(s)");
  print_on_new_line(" Free space (bytes) for names: ");
  print(std::to_string(free_name_space()));
  print(", for definitions: ");
  print(std::to_string(free_definition_space()));
  print_line_break();
}

bool show_macros() {
  parser.options.no_substitution = true;
  std::string prefix;
  if (!parse_word(prefix, kShowMacrosHelp)) return false;
  if (!parse_confirm()) return false;
  print_macro_listing(prefix);
  return true;
}

}  // namespace brivet
