#include "platform/system.h"

namespace brivet {

System& sys() {
  static System the_system;
  return the_system;
}

}  // namespace brivet
