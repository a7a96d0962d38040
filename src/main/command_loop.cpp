#include "main/command_loop.h"

#include "main/command_table.h"
#include "main/commands.h"
#include "main/hooks.h"
#include "main/startup.h"
#include "parser/input_stack.h"
#include "parser/parser.h"
#include "platform/print.h"
#include "platform/signals.h"
#include "protocol/port.h"
#include "settings/settings.h"

namespace brivet {
namespace {

void reset_per_command_state() {
  reset_transfer_state_letter();
  command.interrupt_key = kInterruptNone;
  reset_server_display_flag();
  reset_block_check_type();
}

bool read_and_run_command() {
  set_do_handler_value(kCmdDo);
  parser.is_command_prompt = true;
  parser.options.empty_line_silent = true;
  parser.options.word_may_be_macro = true;
  const auto value = parse_keyword(main_command_table(), command_summary());
  parser.options.empty_line_silent = false;
  parser.options.word_may_be_macro = false;
  if (!value) return false;
  return command_handler(*value)();
}

}  // namespace

void run_one_command() {
  if (!source_active()) release_serial_port();
  // Once per command, not at every re-parse of its line: a Control-C that arrives while a
  // command file's line is read again must not be forgotten.
  reset_per_command_state();
  const bool ok = at_prompt_point(settings.prompt, read_and_run_command);
  // A device that went away during a command whose display did not say so is reported
  // here, before the port is released.
  if (const std::optional<std::string> failure = port_take_failure_report())
    print_on_new_line(*failure);
  if (!ok) {
    command.command_status = 8;
    if (command.interrupt_key == kInterruptCancel && !command.exit_requested)
      print_on_new_line("?Command canceled");
  } else if (command.exit_requested) {
    return;
  }
  if (command.interrupt_key == kInterruptCancel) pop_all_input_sources();
  clear_one_command_flags();
}

int exit_sequence() {
  release_serial_port();
  if (settings.log_files != 0) close_all_logs();
  restore_startup_directory();
  print_line_break();
  sys().console->flush();
  return settings.errorlevel;
}

int run_program_main(const std::string& command_line, const std::string& option_commands) {
  start_up(command_line, option_commands);
  // A terminating signal that ended a transfer ends the program too, after the exit
  // sequence (the caller then ends the process by that signal).
  while (!command.exit_requested && pending_termination_signal() == 0) run_one_command();
  return exit_sequence();
}

}  // namespace brivet
