// The commands that open and close the log files: LOG and CLOSE. Used by the command table
// (and their tests).
#pragma once

#include "settings/command_result.h"

namespace brivet {

// LOG log-keyword [file name] and CLOSE log-keyword.
[[nodiscard]] CommandResult handle_log();
[[nodiscard]] CommandResult handle_close();

}  // namespace brivet
