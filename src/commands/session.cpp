#include "commands/session.h"

namespace brivet {

Session::Session(ProgramState& program, System& platform)
    : system(platform),
      state(program),
      settings(state.settings),
      command(state.command),
      link(state, system),
      engine(link, logs),
      parser(system, settings, command),
      script(logs) {}

}  // namespace brivet
