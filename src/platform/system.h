// The one place that holds the platform objects in use. Main installs the Linux ones;
// unit tests install fakes. Every subsystem reaches the console, clock, files and children
// here; the serial port belongs to the line that talks to it (protocol/link.h).
#pragma once

namespace brivet {

class Console;
class Clock;
class Files;
class Children;
class Printer;
class FileWriter;

struct System {
  Console* console = nullptr;
  Clock* clock = nullptr;
  Files* files = nullptr;
  Children* children = nullptr;
  // None where no printer is attached (tests): it is then never ready.
  Printer* printer = nullptr;
  // What received files are written through: the Linux writer, or a test's that fails on demand.
  FileWriter* file_writer = nullptr;
};

System& sys();

}  // namespace brivet
