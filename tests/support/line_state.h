// Puts the program state (settings, port records) and the line back to their start-up values.
// Header-only; used by the packet-layer tests and by the whole-program reset.
#pragma once

#include "protocol/link.h"
#include "settings/port_info.h"
#include "settings/settings.h"
#include "test_program_state.h"
#include "test_session.h"

namespace brivet {

inline void reset_line_state() {
  reset_settings();
  reset_link(program_link());
}

// The parameters of the plain exchange: a 1-character check, packets of at most 94 and no
// window, as SET BLOCK 1, SET RECEIVE PACKET-LENGTH 94 and SET WINDOW-SIZE 1 give them.
// For the tests that show the exact characters of packets in that form.
inline void use_plain_exchange(Link& link) {
  link.params.block_check = 1;
  link.transfer.requested_block_check = 1;
  link.transfer.saved_block_check = 1;
  link.params.window_setting = 1;
  link.params.receive_long_size = 94;
  link.params.receive_packet_size = 94;
}

}  // namespace brivet
