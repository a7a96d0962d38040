// The commands that open and close the log files: LOG and CLOSE. Used by the command table
// (and their tests).
#pragma once

#include "settings/command_result.h"

namespace brivet {

struct Session;

// LOG log-keyword [file name] and CLOSE log-keyword.
[[nodiscard]] CommandResult handle_log(Session& s);
[[nodiscard]] CommandResult handle_close(Session& s);

}  // namespace brivet
