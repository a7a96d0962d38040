// Puts the settings, the port records and the packet layer back to their start-up values.
// Header-only; used by the packet-layer tests and by the whole-program reset.
#pragma once

#include "protocol/packet.h"
#include "protocol/port.h"
#include "protocol/protocol_params.h"
#include "settings/port_info.h"
#include "settings/settings.h"

namespace brivet {

inline void reset_line_state() {
  reset_settings();
  reset_port_info();
  reset_protocol_params();
  reset_packet_layer();
  reset_port_state();
}

}  // namespace brivet
