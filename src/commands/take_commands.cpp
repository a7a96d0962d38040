#include "commands/take_commands.h"

#include <string>

#include "parser/input_stack.h"
#include "parser/parser.h"
#include "platform/print.h"
#include "settings/settings.h"

namespace brivet {

void print_name_too_long(std::size_t limit) {
  print_on_new_line("?Name too long, the limit is ");
  print(std::to_string(limit));
  print(" characters");
}

CommandResult handle_take() {
  if (input_depth() == kMaxInputDepth) {
    print_on_new_line("?Passed maximum nesting level for TAKE command");
    return CommandResult::kFailed;
  }
  std::string name;
  if (!parse_word(name, " Filename")) return CommandResult::kFailed;
  if (!parse_confirm()) return CommandResult::kFailed;
  if (name.empty()) {
    print_on_new_line("?More parameters are needed");
    return CommandResult::kSuccess;
  }
  if (name.size() >= kWorkBufferBytes) {
    print_name_too_long(kWorkBufferBytes - 1);
    return CommandResult::kError;
  }
  return take_result(take_open_file(name));
}

CommandResult take_result(TakeOpen opened) {
  if (opened != TakeOpen::kReported) return CommandResult::kSuccess;
  // Control-C ended the wait for a FIFO's writer: canceled, as a command is by that key.
  return command.interrupt_key == kInterruptCancel ? CommandResult::kFailed : CommandResult::kError;
}

// POP ends the source its command came from. When that command was the last line of the
// source without a line end, reading the line has already ended the source, and a second
// pop would end the one below it too.
CommandResult handle_pop() {
  if (!source_end_just_read()) pop_input_source();
  return CommandResult::kFailed;
}

CommandResult handle_stop() {
  if (!parse_confirm()) return CommandResult::kFailed;
  pop_all_input_sources();
  return CommandResult::kUnchanged;
}

}  // namespace brivet
