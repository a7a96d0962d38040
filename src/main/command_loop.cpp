#include "main/command_loop.h"

#include "commands/command_table.h"
#include "commands/program_commands.h"
#include "commands/session.h"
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
void reset_per_command_state(Session& s) {
  Link& link = s.link;
  link.transfer.state = 0;
  s.command.interrupt_key = kInterruptNone;
  s.settings.display = static_cast<std::uint8_t>(s.settings.display & ~kDisplayServer);
  link.params.block_check = link.transfer.requested_block_check;
}

// Flags that live for one command only (RECEIVE's local-name flag, the server's first packet).
void clear_one_command_flags(Engine& engine) {
  engine.receive.local_name_given = false;
  engine.receive.init_pending = 0;
}

CommandResult read_and_run_command(Session& s, const CommandSet& commands) {
  Parser& p = s.parser;
  set_do_handler_value(p, commands.macro_value);
  p.is_command_prompt = true;
  p.options.empty_line_silent = true;
  p.options.word_may_be_macro = commands.macro_value != 0;
  const auto value = parse_keyword(p, commands.table, commands.help);
  p.options.empty_line_silent = false;
  p.options.word_may_be_macro = false;
  if (!value) return CommandResult::kFailed;
  const CommandHandler handler = commands.handler_of(*value);
  return handler != nullptr ? handler(s) : CommandResult::kFailed;
}

}  // namespace

void store_command_result(Session& s, CommandResult result) {
  s.command.command_status = status_after(result, s.command.command_status);
  s.settings.errorlevel = errorlevel_after(result, s.settings.errorlevel);
}

void run_one_command(Session& s, const CommandSet& commands) {
  Parser& p = s.parser;
  Link& link = s.link;
  // The device stays open between commands; one that failed is tried again.
  port_clear_failure(link.port);
  // A key or signal that stopped the last command's transfer is not this one's.
  clear_interruption(link);
  // Once per command, not at every re-parse of its line: a Control-C that arrives while a
  // command file's line is read again must not be forgotten.
  reset_per_command_state(s);
  const CommandResult result =
      at_prompt_point(p, s.settings.prompt, [&] { return read_and_run_command(s, commands); });
  // What the port met during a command whose display did not say so (a warning of its
  // open, a device that could not be opened or went away) is reported here, before the port
  // is released.
  for (const std::string& text : port_take_reports(link.port))
    print_on_new_line(*s.system.console, text);
  store_command_result(s, result);
  if (result == CommandResult::kFailed) {
    if (s.command.interrupt_key == kInterruptCancel && !s.command.exit_requested)
      print_on_new_line(*s.system.console, "?Command canceled");
  } else if (s.command.exit_requested) {
    return;
  }
  if (s.command.interrupt_key == kInterruptCancel) pop_all_input_sources(p);
  clear_one_command_flags(s.engine);
}

void run_one_command(Session& s) {
  const std::string summary = command_summary();
  run_one_command(
      s, CommandSet{main_command_table(), summary.c_str(), command_handler, command_value("Do")});
}

int exit_sequence(Session& s) {
  port_close(s.link.port);
  if (s.settings.log_files != 0)
    s.logs.close_logs(kAllLogBits, *s.system.console, s.settings.log_files);
  restore_startup_directory(s);
  print_line_break(*s.system.console);
  s.system.console->flush();
  return s.settings.errorlevel;
}

int run_session(Session& s, const std::string& command_line, const std::string& option_commands) {
  start_up(s, command_line, option_commands);
  // A terminating signal that ended a transfer ends the program too, after the exit
  // sequence (the caller then ends the process by that signal).
  while (!s.command.exit_requested && pending_termination_signal() == 0) run_one_command(s);
  return exit_sequence(s);
}

int run_program_main(const PlatformObjects& platform, const std::string& command_line,
                     const std::string& option_commands) {
  ProgramState state;
  System system{&platform.console,  &platform.clock,   &platform.files,
                &platform.children, &platform.printer, &platform.file_writer};
  Session session(state, system);
  session.link.port.device = &platform.port;
  // Control-C and the termination signals reach the session's line; they reach nothing once
  // the session is gone.
  // The signal stops the command; a transfer polls for it and stops its own line.
  install_signal_handlers(&session.command.interrupt_key, nullptr);
  const int code = run_session(session, command_line, option_commands);
  set_interrupt_key_target(nullptr);
  set_interrupt_state_target(nullptr);
  return code;
}

}  // namespace brivet
