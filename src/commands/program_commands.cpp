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

bool handle_exit() {
  if (!parse_confirm()) return false;
  command.exit_requested = true;
  return true;
}

bool handle_stay() {
  return discard_rest_of_line();
}

bool handle_comment() {
  std::string ignored;
  return parse_text(ignored, nullptr).has_value();
}

bool handle_version() {
  command.command_status = 0;
  if (!parse_confirm()) return false;
  print_line_break();
  print(kMachineName);
  print(kVersionText);
  print_line_break();
  return true;
}

}  // namespace brivet
