// Handlers of the commands that belong to the program itself: EXIT, QUIT, STAY, COMMENT and
// ":", VERSION. Used by the command table; start-up prints the version text.
#pragma once

#include "settings/command_result.h"

namespace brivet {

struct Session;

struct Parser;

[[nodiscard]] CommandResult handle_exit(Session& s);
[[nodiscard]] CommandResult handle_stay(Session& s);
[[nodiscard]] CommandResult handle_comment(Session& s);
[[nodiscard]] CommandResult handle_version(Session& s);

// Reads and drops everything up to the end of the line.
[[nodiscard]] bool discard_rest_of_line(Session& s);

inline constexpr const char* kVersionText = " Brivet-MS: 2.32/A  21 Jan 1989";
inline constexpr const char* kMachineName = "HP-150";

}  // namespace brivet
