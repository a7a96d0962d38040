// Start-up, the command loop and the exit sequence: the program's spine. Used by the
// entry point and by end-to-end style unit tests of the loop.
#pragma once

#include <string>

#include "commands/command_table.h"
#include "parser/keyword_table.h"
#include "settings/command_result.h"

namespace brivet {

class Children;
class Clock;
class Console;
class FileWriter;
class Files;
class Printer;
class SerialPort;
struct Session;

// The objects the program runs on, made by the entry point: the run's System is built from
// them, and `port` is its line's device.
struct PlatformObjects {
  Console& console;
  Clock& clock;
  Files& files;
  Children& children;
  Printer& printer;
  FileWriter& file_writer;
  SerialPort& port;
};

// Runs the program with the text that followed its name in a session of its own; gives the
// exit code. The option commands (from -l and -b) run after the start-up file, before the
// command line's.
int run_program_main(const PlatformObjects& platform, const std::string& command_line,
                     const std::string& option_commands = "");
// The same in a session the caller made.
int run_session(Session& s, const std::string& command_line, const std::string& option_commands);

// What a pass reads its command from: the keyword table, the help of its "?", and the handler
// of each value (null for one the table does not give). The main table, or a test's own.
struct CommandSet {
  KeywordTable table;
  const char* help;
  CommandHandler (*handler_of)(std::uint16_t value);
  // The value a word that is no command stands for, as the name of a macro to run (DO's); 0
  // where every word must be a command.
  std::uint16_t macro_value = 0;
};

// One pass of the command loop: the port's failure cleared, the per-command state reset, the
// prompt, the command keyword read from `commands` and its handler run, the result stored,
// "?Command canceled" and the end of every command file after Control-C, and the flags that
// live for one command cleared.
void run_one_command(Session& s, const CommandSet& commands);
// The same with the main command table.
void run_one_command(Session& s);

// Stores what a command ended with in command_status, the one place that writes it.
void store_command_result(Session& s, CommandResult result);

// Start-up steps after the platform objects are installed; false when the program must end.
void start_up(Session& s, const std::string& command_line, const std::string& option_commands = "");

// The exit sequence; gives the code to end the process with.
int exit_sequence(Session& s);

}  // namespace brivet
