// The SEND (also S) and MAIL commands: their arguments, the prompted dialogue, the send
// delay, then the send state machine. Used by the command table.
#pragma once

namespace brivet {

struct Engine;

[[nodiscard]] bool handle_send();
[[nodiscard]] bool handle_mail();

}  // namespace brivet
