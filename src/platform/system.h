// The one place that holds the platform objects in use. Main installs the Linux ones;
// unit tests install fakes. Every subsystem reaches the console, clock and port here.
#pragma once

namespace brivet {

class Console;
class Clock;
class SerialPort;
class Files;
class Children;

struct System {
  Console* console = nullptr;
  Clock* clock = nullptr;
  SerialPort* port = nullptr;
  Files* files = nullptr;
  Children* children = nullptr;
};

System& sys();

}  // namespace brivet
