// The messages that several commands print in the same words. Used by the local, macro,
// take and SET commands.
#pragma once

#include "platform/print.h"

namespace brivet {

// A name or text that the command cannot do without was left empty.
inline void more_parameters_needed(Console& console) {
  print_on_new_line(console, "?More parameters are needed");
}

}  // namespace brivet
