// Start-up: the program's command line as an input source, the search along PATH and the
// return to the start-up directory at exit. Used by the program's entry and the command loop.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/startup_state.h"

namespace brivet {

struct Session;

// The command-line text as it goes into its input source: commas become line ends,
// "-f NAME" is taken out (into `file_name`), and "exit" is appended unless "stay" appears.
struct CommandLineText {
  std::string text;  // empty when no commands were given
  std::string file_name;
};
CommandLineText convert_command_line(std::string_view command_line);

// The path under which an existing file can be opened, searching PATH for bare names.
std::optional<std::string> find_on_path(const Session& s, std::string_view name);

void restore_startup_directory(const Session& s);

}  // namespace brivet
