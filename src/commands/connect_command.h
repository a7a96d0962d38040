// CONNECT and C: connect mode with the status listing and the command processor of the
// layers above the terminal. Used by the command table.
#pragma once

#include "settings/command_result.h"

namespace brivet {

struct Session;

struct Parser;

// Reads the confirmation, then runs the session; always succeeds once confirmed and
// leaves command_status as it was.
[[nodiscard]] CommandResult handle_connect(Session& s);

}  // namespace brivet
