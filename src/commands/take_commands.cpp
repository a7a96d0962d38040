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

bool handle_take() {
  command.command_status = 0;
  if (input_depth() == kMaxInputDepth) {
    print_on_new_line("?Passed maximum nesting level for TAKE command");
    return false;
  }
  std::string name;
  if (!parse_word(name, " Filename")) return false;
  if (!parse_confirm()) return false;
  if (name.empty()) {
    print_on_new_line("?More parameters are needed");
    return true;
  }
  if (name.size() >= kWorkBufferBytes) {
    print_name_too_long(kWorkBufferBytes - 1);
    command.command_status = 8;
    return true;
  }
  take_open_file(name);
  return true;
}

// POP ends the source its command came from. When that command was the last line of the
// source without a line end, reading the line has already ended the source, and a second
// pop would end the one below it too.
bool handle_pop() {
  if (!source_end_just_read()) pop_input_source();
  return false;
}

bool handle_stop() {
  if (!parse_confirm()) return false;
  pop_all_input_sources();
  return true;
}

}  // namespace brivet
