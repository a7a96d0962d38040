// The options at the front of the program's command line (-h, --version, --list, -l, -b) and the
// usage summary. Used by the entry point before anything else is shown, and by start-up.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace brivet {

// The exit code of a command line that cannot be used (EX_USAGE).
inline constexpr int kUsageErrorExit = 64;

struct CommandLineOptions {
  enum class Action { kRun, kHelp, kVersion, kList, kUsageError };
  Action action = Action::kRun;
  std::string error;        // kUsageError: what is wrong, without the program's name
  std::string line_device;  // -l / --line: the device of port 1
  std::string speed;        // -b / --speed: a name of the speed table
  std::string commands;     // the rest of the line, its words joined by blanks
};

// Reads the leading words: options end at "--" (which is dropped), at the first word that
// is no option, or at a word such as "-FAST" that begins with "-" but is longer than an
// option letter (it stays command text). "-f FILE" is left in the commands, where the
// command-line conversion takes it out, so "-f" keeps working anywhere on the line.
CommandLineOptions read_command_line_options(std::span<const std::string> words);

// The commands that carry out -l and -b (SET PORT 1 and SET SPEED), each ended by a
// carriage return; "" when neither was given.
std::string option_commands(const CommandLineOptions& options);

// What -h and --help print.
std::string usage_text();
// The line after a usage error.
inline constexpr std::string_view kUsageHint = "Try 'brivet --help' for more information.";

}  // namespace brivet
