// Start-up, the command loop and the exit sequence: the program's spine. Used by the
// entry point and by end-to-end style unit tests of the loop.
#pragma once

#include <string>

#include "settings/command_result.h"

namespace brivet {

// Runs the program with the text that followed its name; gives the exit code. The
// option commands (from -l and -b) run after the start-up file, before the command line's.
int run_program_main(const std::string& command_line, const std::string& option_commands = "");

// One pass of the command loop: prompt, read the command keyword, run its handler.
void run_one_command();

// Stores what a command ended with in command_status, the one place that writes it.
void store_command_result(CommandResult result);

// Start-up steps after the platform objects are installed; false when the program must end.
void start_up(const std::string& command_line, const std::string& option_commands = "");

// The exit sequence; gives the code to end the process with.
int exit_sequence();

}  // namespace brivet
