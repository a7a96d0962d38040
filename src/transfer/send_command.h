// The SEND (also S) and MAIL commands: their arguments, the prompted dialogue, the send
// delay, then the send state machine. Used by the command table.
#pragma once

#include "settings/command_result.h"

namespace brivet {

struct Parser;

struct Engine;

[[nodiscard]] CommandResult handle_send(Parser& p, Engine& engine);
[[nodiscard]] CommandResult handle_mail(Parser& p, Engine& engine);

}  // namespace brivet
