#include "commands/startup_state.h"

namespace brivet {

StartupState startup;

}  // namespace brivet
