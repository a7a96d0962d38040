#include "transfer/engine.h"

namespace brivet {

CommandResult take_errorlevel_bits(Engine& engine, CommandResult result) {
  const std::uint8_t bits = engine.errorlevel_bits;
  engine.errorlevel_bits = 0;
  return with_errorlevel_bits(result, bits);
}

void reset_engine(Engine& engine) {
  close_send_file(engine);
  reset_output_file(engine);
  reset_link(engine.link);
  static_cast<EngineRecords&>(engine) = EngineRecords{};
}

}  // namespace brivet
