#include "commands/session.h"

namespace brivet {

Session::Session()
    : system(sys()),
      state(program_state),
      settings(state.settings),
      command(state.command),
      link(state, system),
      engine(link),
      logs(program_logs()),
      parser(system, settings, command) {}

}  // namespace brivet
