// Child programs: the command processor for RUN and PUSH, and the listing, showing and
// deleting programs started with argument vectors. Used by the local commands and the
// server.
#pragma once

#include <string>
#include <vector>

namespace brivet {

// The command processor for RUN, PUSH and HOST: $SHELL when it is set, else /bin/sh; it
// runs one command with -c.
std::string command_processor_from_environment();

struct ChildRequest {
  // argv[0] is the program: a path, or a bare name looked up in PATH. The arguments go to
  // the program as they are; no shell ever sees them.
  std::vector<std::string> argv;
  // Empty: the child writes to the program's own output. Otherwise its output and errors
  // go to this file, created or emptied first.
  std::string output_path;
  // The child reads /dev/null instead of the terminal (the server's children, which
  // nobody at this keyboard is meant to answer).
  bool detach_input = false;
};

struct ChildResult {
  bool is_started = false;  // false when the program could not be run at all
  int exit_code = 0;        // its exit code, or 128 plus the signal that ended it
};

class Children {
 public:
  virtual ~Children() = default;
  // Runs the program with the program's environment and waits for it to end.
  virtual ChildResult run(const ChildRequest& request) = 0;
};

class LinuxChildren : public Children {
 public:
  ChildResult run(const ChildRequest& request) override;
};

}  // namespace brivet
