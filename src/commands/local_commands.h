// The commands that act on the local system: CD/CWD, DELETE, DIRECTORY, TYPE, SPACE, RUN,
// PUSH and HELP, and the running of child programs they share with the server.
#pragma once

#include <string>
#include <string_view>

#include "platform/children.h"
#include "settings/command_result.h"

namespace brivet {

struct Session;

struct Parser;

[[nodiscard]] CommandResult handle_cd(Session& s);  // also SET DEFAULT-DISK
[[nodiscard]] CommandResult handle_delete(Session& s);
[[nodiscard]] CommandResult handle_directory(Session& s);
[[nodiscard]] CommandResult handle_type(Session& s);
[[nodiscard]] CommandResult handle_space(Session& s);
[[nodiscard]] CommandResult handle_run(Session& s);
[[nodiscard]] CommandResult handle_push(Session& s);
[[nodiscard]] CommandResult handle_help(Session& s);

// Runs a command text with the command processor ($SHELL, else /bin/sh, with "-c"); an
// empty text runs it interactively. The terminal is in its normal mode meanwhile.
[[nodiscard]] bool run_program(Session& s, std::string_view text);
// Runs a program with an argument vector in the same way. Both print "?Unable to execute
// program" and give false when the program cannot be started.
[[nodiscard]] bool run_child_program(const ChildRequest& request);

// HELP's first page, with the connect-mode escape character shown as `escape_letter`.
std::string help_introduction(char escape_letter);

}  // namespace brivet
