#include "commands/program_commands.h"

#include <string>

#include "commands/session.h"
#include "parser/parser.h"
#include "platform/print.h"
#include "settings/settings.h"

namespace brivet {

bool discard_rest_of_line(Session& s) {
  Parser& p = s.parser;
  std::string ignored;
  p.options.text_limit = kLineCapacity;
  p.options.no_substitution = true;
  return parse_text(p, ignored, nullptr).has_value();
}

CommandResult handle_exit(Session& s) {
  Parser& p = s.parser;
  if (!parse_confirm(p)) return CommandResult::kFailed;
  s.command.exit_requested = true;
  return CommandResult::kUnchanged;
}

CommandResult handle_stay(Session& s) {
  return parsed(discard_rest_of_line(s), CommandResult::kUnchanged);
}

CommandResult handle_comment(Session& s) {
  Parser& p = s.parser;
  std::string ignored;
  return parsed(parse_text(p, ignored, nullptr).has_value(), CommandResult::kUnchanged);
}

CommandResult handle_version(Session& s) {
  Parser& p = s.parser;
  if (!parse_confirm(p)) return CommandResult::kFailed;
  Console& console = *s.system.console;
  print_line_break(console);
  print(console, kMachineName);
  print(console, kVersionText);
  print_line_break(console);
  return CommandResult::kSuccess;
}

}  // namespace brivet
