// The SEND (also S) and MAIL commands: their arguments, the prompted dialogue, the send
// delay, then the send state machine. Used by the command table.
#pragma once

namespace brivet {

bool handle_send();
bool handle_mail();

}  // namespace brivet
