// IF and GOTO: the control flow of take files and macros.
#include <string>

#include "parser/input_stack.h"
#include "parser/keyword_table.h"
#include "parser/macro_store.h"
#include "parser/parser.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/print.h"
#include "platform/system.h"
#include "protocol/link.h"
#include "script/script_commands.h"
#include "script/script_io.h"
#include "settings/backslash.h"
#include "settings/script_time.h"
#include "settings/settings.h"

namespace brivet {
namespace {

enum IfCondition : std::uint16_t {
  kIfSuccess = 0,
  kIfFailure = 1,
  kIfExist = 2,
  kIfErrorlevel = 3,
  kIfNot = 4,
  kIfCount = 5,
  kIfDefined = 6,
  kIfAlarm = 7,
  kIfEqual = 8,
};
constexpr KeywordSpec kIfSpecs[] = {
    {"Not", kIfNot},         {"Alarm", kIfAlarm},           {"Count", kIfCount},
    {"Defined", kIfDefined}, {"Errorlevel", kIfErrorlevel}, {"Equal", kIfEqual},
    {"Exist", kIfExist},     {"Failure", kIfFailure},       {"Success", kIfSuccess},
};
static_assert(std::size(kIfSpecs) == 9);
constexpr auto kIfTable = build_keyword_table<kIfSpecs>();

constexpr int kCtrlZ = 26;

bool is_line_end(int c) {
  return c == '\r' || c == '\n' || c == kSourceEnd || c == kCtrlZ;
}

constexpr const char* kFalseHelp =
    " Brivet command\n \"IF\" condition is false, command will be ignored.";

// What evaluating a condition left: its value, a failed IF, or a line already used up.
enum class Condition { kTrue, kFalse, kFailed, kLineUsed };

Condition from_bool(bool value) {
  return value ? Condition::kTrue : Condition::kFalse;
}

bool read_rest_of_line(Parser& p, std::string& rest, const char* help) {
  p.options.text_limit = kLineCapacity;
  p.options.no_substitution = true;
  return parse_text(p, rest, help).has_value();
}

Condition errorlevel_condition(Parser& p) {
  std::string word;
  if (!parse_word(p, word, "\n Number which errorlevel should match or exceed")) {
    return Condition::kFailed;
  }
  const std::string number = word.empty() || word[0] == '\\' ? word : "\\" + word;
  const BackslashNumber n = parse_backslash_number(number, 0);
  if (n.ok) return from_bool(p.settings.errorlevel >= (n.value & 0xFF));
  std::string rest;
  if (!read_rest_of_line(p, rest, nullptr)) return Condition::kFailed;
  Console& console = *p.system.console;
  print_on_new_line(console, "?Number expected, ignoring \"");
  print(console, word);
  if (!rest.empty()) {
    print(console, " ");
    print(console, rest);
  }
  print(console, "\"");
  return Condition::kLineUsed;
}

Condition exist_condition(Parser& p) {
  std::string name;
  if (!parse_word(p, name, " File specification, wildcards allowed")) return Condition::kFailed;
  Files* files = p.system.files;
  return from_bool(files != nullptr && !name.empty() && !find_files(*files, name).empty());
}

Condition count_condition(Parser& p) {
  if (!source_active(p) || top_source(p).count == 0) return Condition::kFalse;
  return from_bool(--top_source(p).count != 0);
}

Condition defined_condition(Parser& p) {
  std::string name;
  p.options.no_substitution = true;
  if (!parse_word(p, name, "\n Name of macro or variable  then a command"))
    return Condition::kFailed;
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return from_bool(!name.empty() && find_macro(p, name).has_value());
}

// One word of IF EQUAL, converted and cut at its first blank or control character;
// nothing when that leaves nothing.
std::optional<std::string> comparison_text(Link& link, std::string_view word) {
  std::optional<std::string> converted = convert_script_text(link, word, true);
  if (!converted) return std::nullopt;
  std::size_t end = 0;
  while (end < converted->size() && static_cast<unsigned char>((*converted)[end]) > ' ') ++end;
  converted->resize(end);
  if (converted->empty()) return std::nullopt;
  return converted;
}

Condition equal_condition(Link& link, Parser& p) {
  std::string first_word;
  if (!parse_word(p, first_word, "\n?pair of words or variables to be compared")) {
    return Condition::kFailed;
  }
  const auto first = comparison_text(link, first_word);
  // The second word is read even when the first gave nothing, so that it is never run
  // as a command when the condition is negated.
  std::string second_word;
  if (!parse_word(p, second_word, "\n?second word or variable to be compared")) {
    return Condition::kFailed;
  }
  if (!first) return Condition::kFalse;
  const auto second = comparison_text(link, second_word);
  return from_bool(second && *first == *second);
}

Condition alarm_condition(Link& link, ScriptState& s) {
  check_script_keys(link, s);
  if ((s.script_flags & kScriptCancel) != 0) return Condition::kFailed;
  const std::uint32_t now =
      link.system->clock != nullptr ? link.system->clock->time_of_day_cs() : 0;
  return from_bool(time_reached(link.program->alarm_time, now));
}

Condition evaluate(Link& link, ScriptState& s, Parser& p, std::uint16_t condition) {
  switch (static_cast<IfCondition>(condition)) {
    case kIfSuccess:
      return from_bool(p.command.command_status == 0);
    case kIfFailure:
      return from_bool(p.command.command_status != 0);
    case kIfErrorlevel:
      return errorlevel_condition(p);
    case kIfExist:
      return exist_condition(p);
    case kIfCount:
      return count_condition(p);
    case kIfDefined:
      return defined_condition(p);
    case kIfEqual:
      return equal_condition(link, p);
    case kIfAlarm:
      return alarm_condition(link, s);
    case kIfNot:
      break;
  }
  return Condition::kFailed;
}

// Reads the top source line by line from its start; true once the wanted label's line
// has been read, leaving the source at the line after it.
bool find_label(Parser& p, std::string_view wanted) {
  bool after_cr = false;
  for (;;) {
    int c = input_source_next(p);
    if (after_cr && c == '\n') c = input_source_next(p);
    if (c == kSourceEnd || c == kCtrlZ) return false;
    const bool candidate = c == ':';
    std::string label;
    while (!is_line_end(c)) {
      c = input_source_next(p);
      if (!is_line_end(c) && label.size() <= wanted.size()) label += static_cast<char>(c);
    }
    after_cr = c == '\r';
    if (!candidate || !label_line_matches(label, wanted)) continue;
    // A Control-Z ends the source as it does for the reader.
    if (c == kCtrlZ) pop_input_source(p);
    // A line feed after this carriage return still belongs to the label line.
    p.last_source_was_cr = after_cr;
    return true;
  }
}

}  // namespace

bool label_line_matches(std::string_view after_colon, std::string_view wanted) {
  if (wanted.empty()) return true;
  if (after_colon.size() < wanted.size()) return false;
  for (std::size_t i = 0; i < wanted.size(); ++i)
    if (fold_case(after_colon[i]) != fold_case(wanted[i])) return false;
  return after_colon.size() == wanted.size() || after_colon[wanted.size()] == ' ';
}

CommandResult handle_if(Parser& p, Link& link, ScriptState& s) {
  bool negated = false;
  std::optional<std::uint16_t> condition;
  for (;;) {
    condition = parse_keyword(p, KeywordTable(kIfTable), nullptr);
    if (!condition) return CommandResult::kFailed;
    if (*condition != kIfNot) break;
    negated = !negated;
  }
  const Condition result = evaluate(link, s, p, *condition);
  if (result == Condition::kFailed) return CommandResult::kFailed;
  if (result == Condition::kLineUsed) return CommandResult::kUnchanged;
  // True: the rest of the line is read as the next command.
  if ((result == Condition::kTrue) != negated) return CommandResult::kUnchanged;
  std::string ignored;
  return parsed(read_rest_of_line(p, ignored, kFalseHelp), CommandResult::kUnchanged);
}

CommandResult handle_goto(Parser& p) {
  std::string label;
  p.options.hold_source_at_end = true;
  if (!parse_word(p, label, " Label of a line in this Take file or Macro"))
    return CommandResult::kFailed;
  p.options.hold_source_at_end = true;
  if (!parse_confirm(p)) return CommandResult::kFailed;
  if (!source_active(p)) return CommandResult::kSuccess;
  if (!rewind_top_source(p)) return CommandResult::kFailed;
  p.pending_char = 0;
  p.in_comment = false;
  p.last_source_was_cr = false;
  const std::string_view wanted =
      !label.empty() && label[0] == ':' ? std::string_view(label).substr(1) : label;
  if (find_label(p, wanted)) return CommandResult::kSuccess;
  Console& console = *p.system.console;
  print_on_new_line(console, "?Label \"");
  print(console, wanted);
  print(console, "\" was not found.");
  print_line_break(console);
  pop_input_source(p);
  return CommandResult::kFailed;
}

}  // namespace brivet
