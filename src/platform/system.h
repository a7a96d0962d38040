// The platform objects one run of the program works with: console, clock, files, children and
// printer. Made by main from the Linux ones (tests from fakes) and handed to the session, its
// line and its parser; the serial port belongs to the line that talks to it (protocol/link.h).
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

}  // namespace brivet
