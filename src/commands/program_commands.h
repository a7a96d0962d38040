// Handlers of the commands that belong to the program itself: EXIT, QUIT, STAY, COMMENT and
// ":", VERSION. Used by the command table; start-up prints the version text.
#pragma once

#include "settings/command_result.h"

namespace brivet {

[[nodiscard]] CommandResult handle_exit();
[[nodiscard]] CommandResult handle_stay();
[[nodiscard]] CommandResult handle_comment();
[[nodiscard]] CommandResult handle_version();

// Reads and drops everything up to the end of the line.
[[nodiscard]] bool discard_rest_of_line();

inline constexpr const char* kVersionText = " Brivet-MS: 2.32/A  21 Jan 1989";
inline constexpr const char* kMachineName = "HP-150";

}  // namespace brivet
