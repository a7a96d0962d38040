// The entry point: installs the Linux console, clock and signal handlers, then runs the
// program and ends with its exit code.
#include <string>

#include "main/command_loop.h"
#include "platform/children.h"
#include "platform/files.h"
#include "platform/linux_clock.h"
#include "platform/linux_console.h"
#include "platform/linux_serial_port.h"
#include "platform/signals.h"
#include "platform/system.h"
#include "protocol/protocol_params.h"
#include "settings/settings.h"

int main(int argc, char** argv) {
  std::string command_line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_line += ' ';
    command_line += argv[i];
  }
  brivet::LinuxConsole console;
  brivet::LinuxClock clock;
  brivet::sys().console = &console;
  brivet::sys().clock = &clock;
  brivet::LinuxFiles files;
  brivet::LinuxChildren children;
  brivet::sys().files = &files;
  brivet::sys().children = &children;
  brivet::LinuxSerialPort port;
  brivet::sys().port = &port;
  brivet::install_signal_handlers(&brivet::command.interrupt_key, &brivet::transfer.state);
  const int code = brivet::run_program_main(command_line);
  console.flush();
  return code;
}
