// The entry point: reads the options, installs the Linux console, clock and signal
// handlers, then runs the program and ends with its exit code.
#include <cstdio>
#include <string>
#include <vector>

#include "commands/program_commands.h"
#include "commands/show_command.h"
#include "main/command_loop.h"
#include "main/program_options.h"
#include "platform/children.h"
#include "platform/file_writer.h"
#include "platform/files.h"
#include "platform/linux_clock.h"
#include "platform/linux_console.h"
#include "platform/printer.h"
#include "platform/serial_devices.h"
#include "platform/serial_port_by_name.h"
#include "platform/signals.h"
#include "protocol/link.h"
#include "protocol/protocol_params.h"
#include "settings/settings.h"

namespace {

// Help, the version, the device list and usage errors are answered before the console is taken
// over, so that nothing else (no banner, no prompt) is shown.
int answer_without_running(const brivet::CommandLineOptions& options) {
  using Action = brivet::CommandLineOptions::Action;
  switch (options.action) {
    case Action::kHelp:
      std::fputs(brivet::usage_text().c_str(), stdout);
      return 0;
    case Action::kVersion:
      std::printf("%s%s\n", brivet::kMachineName, brivet::kVersionText);
      return 0;
    case Action::kList:
      std::printf("%s\n", brivet::serial_devices_text(brivet::list_serial_devices(), "\n").c_str());
      return 0;
    case Action::kUsageError:
      std::fprintf(stderr, "brivet: %s\n%s\n", options.error.c_str(),
                   std::string(brivet::kUsageHint).c_str());
      return brivet::kUsageErrorExit;
    case Action::kRun:
      break;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  const brivet::CommandLineOptions options = brivet::read_command_line_options(words);
  if (options.action != brivet::CommandLineOptions::Action::kRun)
    return answer_without_running(options);
  brivet::LinuxConsole console;
  brivet::LinuxClock clock;
  brivet::LinuxFiles files;
  brivet::LinuxChildren children;
  brivet::Printer printer;
  brivet::LinuxFileWriter file_writer;
  brivet::SerialPortByName port(console);
  const int code =
      brivet::run_program_main({console, clock, files, children, printer, file_writer, port},
                               options.commands, brivet::option_commands(options));
  console.flush();
  brivet::end_by_pending_signal();
  return code;
}
