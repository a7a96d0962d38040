// Runs typed command lines against a part of the main command table through the command loop's
// own pass, so that the tests of the layers below the loop (script, server) see every change
// to how the loop runs a command. Header-only; those tests link the main library.
#pragma once

#include <string_view>

#include "commands/command_table.h"
#include "main/command_loop.h"
#include "parser/keyword_table.h"
#include "test_program_state.h"
#include "test_session.h"

namespace brivet {

// One command of a test's table, named as the main table names it; it runs the main table's
// handler.
struct TestCommand {
  std::string_view name;
};

template <const auto& Commands>
CommandHandler test_command_handler(std::uint16_t value) {
  const TestCommand* row = row_of_value(Commands, value);
  return row != nullptr ? command_handler(command_value(row->name)) : nullptr;
}

// One pass of the command loop with the commands of `Commands` (an empty line fails silently).
template <const auto& Commands>
void run_test_command() {
  static constexpr auto kTable = build_row_keyword_table<Commands>();
  run_one_command(test_session(),
                  CommandSet{KeywordTable(kTable), nullptr, test_command_handler<Commands>});
}

}  // namespace brivet
