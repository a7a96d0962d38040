#include "transfer/engine.h"

namespace brivet {

Engine& program_engine() {
  static Engine engine(program_link());
  return engine;
}

void reset_engine(Engine& engine) {
  close_send_file(engine);
  reset_output_file(engine);
  reset_link(engine.link);
  static_cast<EngineRecords&>(engine) = EngineRecords{};
}

}  // namespace brivet
