// Start-up state: the directory to return to at exit, PATH and the command processor, and
// the program's command line as an input source. Used by the command loop and TAKE.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brivet {

struct StartupState {
  std::string startup_directory;
  std::string path_value;
  std::string command_processor_path = "/bin/sh";
  std::string startup_file_name;  // from "-f", until it is opened
};

extern StartupState startup;

// The command-line text as it goes into its input source: commas become line ends,
// "-f NAME" is taken out (into `file_name`), and "exit" is appended unless "stay" appears.
struct CommandLineText {
  std::string text;  // empty when no commands were given
  std::string file_name;
};
CommandLineText convert_command_line(std::string_view command_line);

// The path under which an existing file can be opened, searching PATH for bare names.
std::optional<std::string> find_on_path(std::string_view name);

void restore_startup_directory();

}  // namespace brivet
