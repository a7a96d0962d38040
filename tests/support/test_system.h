// The platform objects the unit tests run on, and the name the tests reach them by (`sys()`),
// as the program's layers reach theirs through the session, the line or the parser they are
// given. Each test installs its fakes here and puts the old ones back. Header-only.
#pragma once

#include "platform/system.h"

namespace brivet {

inline System& sys() {
  static System system;
  return system;
}

}  // namespace brivet
