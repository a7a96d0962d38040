// The table of the 55 top-level commands, each with its handler, and the row of a command
// set. Used by the command loop; SET builds its own table of rows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "parser/keyword_table.h"
#include "settings/command_result.h"

namespace brivet {

struct Session;

// Reads the command's fields, acts, and gives what the command loop stores.
using CommandHandler = CommandResult (*)(Session&);

// One command of a command set: the keyword, what runs it, and its text in the set's help
// listing (null where the set's help is a text of its own, as for the main table).
struct CommandRow {
  std::string_view name;
  CommandHandler handler;
  const char* hint = nullptr;
};

KeywordTable main_command_table();

// The command summary: HELP's second page and the help text of the command keyword.
std::string command_summary();

// The handler of a value of the main table; null for a value the table does not give.
CommandHandler command_handler(std::uint16_t value);

// The value the main table gives for the command spelled exactly `name` ("Do", "Send");
// 0 for a name it does not hold.
std::uint16_t command_value(std::string_view name);

}  // namespace brivet
