// Which serial devices the machine has: the names under /dev/serial/by-id with the device
// each stands for, USB adapters and boards, and the ttyS ports with a real UART, each with
// the program holding its lock. Used by the --list option and SHOW PORTS.
#pragma once

#include <string>
#include <vector>

namespace brivet {

struct SerialDevice {
  std::string path;
  std::string target;       // for a name under /dev/serial/by-id: the device it points to
  int lock_holder_pid = 0;  // the running program whose lock file names it, 0 when none
};

// Where to look: the device directory, the kernel's tty class directory (whose
// NAME/type tells a ttyS with a UART from a placeholder) and the lock file directories.
struct SerialDeviceRoots {
  std::string dev = "/dev";
  std::string sys_class_tty = "/sys/class/tty";
  std::vector<std::string> lock_directories;  // empty: the system's
};

// The by-id names first, then ttyUSB*, ttyACM* and ttyS*, each group in the order of
// its numbers. Nothing is opened: opening a serial port can raise its modem lines.
std::vector<SerialDevice> list_serial_devices(const SerialDeviceRoots& roots = {});

}  // namespace brivet
