#include "main/command_loop.h"

#include "commands/command_table.h"
#include "commands/program_commands.h"
#include "logs/logs.h"
#include "main/startup.h"
#include "parser/input_stack.h"
#include "parser/parser.h"
#include "platform/print.h"
#include "platform/signals.h"
#include "platform/system.h"
#include "protocol/link.h"
#include "protocol/port.h"
#include "protocol/protocol_params.h"
#include "settings/settings.h"
#include "transfer/display.h"
#include "transfer/engine.h"
#include "transfer/receive.h"

namespace brivet {
namespace {

// A negotiation may have lowered the check type; each command starts from the chosen one.
void reset_per_command_state() {
  Link& link = program_link();
  link.transfer.state = 0;
  command.interrupt_key = kInterruptNone;
  settings.display = static_cast<std::uint8_t>(settings.display & ~kDisplayServer);
  link.params.block_check = link.transfer.requested_block_check;
}

// Flags that live for one command only (RECEIVE's local-name flag, the server's first packet).
void clear_one_command_flags() {
  Engine& engine = program_engine();
  engine.receive.local_name_given = false;
  engine.receive.init_pending = 0;
}

CommandResult read_and_run_command() {
  set_do_handler_value(command_value("Do"));
  parser.is_command_prompt = true;
  parser.options.empty_line_silent = true;
  parser.options.word_may_be_macro = true;
  const auto value = parse_keyword(main_command_table(), command_summary());
  parser.options.empty_line_silent = false;
  parser.options.word_may_be_macro = false;
  if (!value) return CommandResult::kFailed;
  const CommandHandler handler = command_handler(*value);
  return handler != nullptr ? handler() : CommandResult::kFailed;
}

}  // namespace

void store_command_result(CommandResult result) {
  command.command_status = status_after(result, command.command_status);
  settings.errorlevel = errorlevel_after(result, settings.errorlevel);
}

void run_one_command() {
  Link& link = program_link();
  // The device stays open between commands; one that failed is tried again.
  port_clear_failure(link.port);
  // A key or signal that stopped the last command's transfer is not this one's.
  clear_interruption(link);
  // Once per command, not at every re-parse of its line: a Control-C that arrives while a
  // command file's line is read again must not be forgotten.
  reset_per_command_state();
  const CommandResult result = at_prompt_point(settings.prompt, read_and_run_command);
  // A device that went away during a command whose display did not say so is reported
  // here, before the port is released.
  if (const std::optional<std::string> failure = port_take_failure_report(link.port))
    print_on_new_line(*failure);
  store_command_result(result);
  if (result == CommandResult::kFailed) {
    if (command.interrupt_key == kInterruptCancel && !command.exit_requested)
      print_on_new_line("?Command canceled");
  } else if (command.exit_requested) {
    return;
  }
  if (command.interrupt_key == kInterruptCancel) pop_all_input_sources();
  clear_one_command_flags();
}

int exit_sequence() {
  Link& link = program_link();
  port_close(link.port);
  if (settings.log_files != 0)
    program_logs().close_logs(kAllLogBits, *sys().console, settings.log_files);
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
