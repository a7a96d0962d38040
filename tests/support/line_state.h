// Puts the program state (settings, port records) and the line back to their start-up values.
// Header-only; used by the packet-layer tests and by the whole-program reset.
#pragma once

#include "protocol/link.h"
#include "settings/port_info.h"
#include "settings/settings.h"

namespace brivet {

inline void reset_line_state() {
  reset_settings();
  reset_link(program_link());
}

}  // namespace brivet
