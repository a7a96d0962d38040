// Runs typed command lines against a table of one layer's commands, ending each as the
// command loop ends a command. Header-only; used by the unit tests of the layers below the
// command loop (script, server), which link only their own library.
#pragma once

#include <string_view>

#include "command_status.h"
#include "parser/input_stack.h"
#include "parser/keyword_table.h"
#include "parser/parser.h"
#include "platform/print.h"
#include "protocol/link.h"
#include "protocol/port.h"
#include "settings/command_result.h"
#include "settings/settings.h"

namespace brivet {

// One command of a test's table.
struct TestCommand {
  std::string_view name;
  CommandResult (*handler)();
};

// One pass as the loop makes it: the per-command state of the line reset, the keyword read from
// `Commands` (an empty line fails silently), the handler, a port failure no layer showed,
// the result stored, "?Command canceled" and the end of every command file after Control-C.
template <const auto& Commands>
void run_test_command() {
  static constexpr auto kTable = build_row_keyword_table<Commands>();
  Link& link = program_link();
  link.transfer.state = 0;
  command.interrupt_key = kInterruptNone;
  clear_interruption(link);
  link.params.block_check = link.transfer.requested_block_check;
  const CommandResult result = at_prompt_point("P>", [] {
    parser.options.empty_line_silent = true;
    const auto value = parse_keyword(KeywordTable(kTable), nullptr);
    parser.options.empty_line_silent = false;
    const TestCommand* row = value ? row_of_value(Commands, *value) : nullptr;
    return row != nullptr ? row->handler() : CommandResult::kFailed;
  });
  if (const auto failure = port_take_failure_report(link.port)) print_on_new_line(*failure);
  const bool ok = store_result(result);
  if (!ok && command.interrupt_key == kInterruptCancel && !command.exit_requested)
    print_on_new_line("?Command canceled");
  if (command.interrupt_key == kInterruptCancel) pop_all_input_sources();
}

}  // namespace brivet
