// The commands that act on the local system: CD/CWD, DELETE, DIRECTORY, TYPE, SPACE, RUN,
// PUSH and HELP, and the running of child programs they share with the server.
#pragma once

#include <string>
#include <string_view>

#include "platform/children.h"

namespace brivet {

[[nodiscard]] bool handle_cd();  // also SET DEFAULT-DISK
[[nodiscard]] bool handle_delete();
[[nodiscard]] bool handle_directory();
[[nodiscard]] bool handle_type();
[[nodiscard]] bool handle_space();
[[nodiscard]] bool handle_run();
[[nodiscard]] bool handle_push();
[[nodiscard]] bool handle_help();

// Runs a command text with the command processor ($SHELL, else /bin/sh, with "-c"); an
// empty text runs it interactively. The terminal is in its normal mode meanwhile.
void run_program(std::string_view text);
// Runs a program with an argument vector in the same way. Both print "?Unable to execute
// program" and set command_status to 8 when the program cannot be started.
void run_child_program(const ChildRequest& request);

// HELP's first page, with the connect-mode escape character shown as `escape_letter`.
std::string help_introduction(char escape_letter);

}  // namespace brivet
