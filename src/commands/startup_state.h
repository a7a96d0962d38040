// What start-up finds out about the system for the rest of the run: the directory to return
// to at exit, PATH and the command processor. Written by start-up; read by RUN, PUSH and the
// other commands that hand work to the command processor, and by the exit sequence.
#pragma once

#include <string>

namespace brivet {

struct StartupState {
  std::string startup_directory;
  std::string path_value;
  std::string command_processor_path = "/bin/sh";
  std::string startup_file_name;  // from "-f", until it is opened
};

}  // namespace brivet
