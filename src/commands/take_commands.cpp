#include "commands/take_commands.h"

#include <string>

#include "commands/command_messages.h"
#include "commands/session.h"
#include "parser/input_stack.h"
#include "parser/parser.h"
#include "platform/print.h"
#include "settings/settings.h"

namespace brivet {

void print_name_too_long(Console& console, std::size_t limit) {
  print_on_new_line(console, "?Name too long, the limit is ");
  print(console, std::to_string(limit));
  print(console, " characters");
}

CommandResult handle_take(Session& s) {
  Parser& p = s.parser;
  Console& console = *s.system.console;
  if (input_depth(p) == kMaxInputDepth) {
    print_on_new_line(console, "?Passed maximum nesting level for TAKE command");
    return CommandResult::kFailed;
  }
  std::string name;
  if (!parse_word(p, name, " Filename")) return CommandResult::kFailed;
  if (!parse_confirm(p)) return CommandResult::kFailed;
  if (name.empty()) {
    more_parameters_needed(console);
    return CommandResult::kSuccess;
  }
  if (name.size() >= kWorkBufferBytes) {
    print_name_too_long(console, kWorkBufferBytes - 1);
    return CommandResult::kError;
  }
  return take_result(s, take_open_file(p, name));
}

CommandResult take_result(const Session& s, TakeOpen opened) {
  if (opened != TakeOpen::kReported) return CommandResult::kSuccess;
  // Control-C ended the wait for a FIFO's writer: canceled, as a command is by that key.
  return s.command.interrupt_key == kInterruptCancel ? CommandResult::kFailed
                                                     : CommandResult::kError;
}

// POP ends the source its command came from. When that command was the last line of the
// source without a line end, reading the line has already ended the source, and a second
// pop would end the one below it too.
CommandResult handle_pop(Session& s) {
  Parser& p = s.parser;
  if (!source_end_just_read(p)) pop_input_source(p);
  return CommandResult::kFailed;
}

CommandResult handle_stop(Session& s) {
  Parser& p = s.parser;
  if (!parse_confirm(p)) return CommandResult::kFailed;
  pop_all_input_sources(p);
  return CommandResult::kUnchanged;
}

}  // namespace brivet
