#include "commands/program_commands.h"

#include <string>

#include "parser/parser.h"
#include "platform/print.h"
#include "settings/settings.h"

namespace brivet {

bool discard_rest_of_line() {
  std::string ignored;
  parser.options.text_limit = kLineCapacity;
  parser.options.no_substitution = true;
  return parse_text(ignored, nullptr).has_value();
}

CommandResult handle_exit() {
  if (!parse_confirm()) return CommandResult::kFailed;
  command.exit_requested = true;
  return CommandResult::kUnchanged;
}

CommandResult handle_stay() {
  return parsed(discard_rest_of_line(), CommandResult::kUnchanged);
}

CommandResult handle_comment() {
  std::string ignored;
  return parsed(parse_text(ignored, nullptr).has_value(), CommandResult::kUnchanged);
}

CommandResult handle_version() {
  if (!parse_confirm()) return CommandResult::kFailed;
  print_line_break();
  print(kMachineName);
  print(kVersionText);
  print_line_break();
  return CommandResult::kSuccess;
}

}  // namespace brivet
