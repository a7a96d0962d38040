#include "transfer/engine.h"

namespace brivet {

CommandResult finish_transfer_command(Engine& engine, CommandState& command, CommandResult result) {
  const std::uint8_t bits = engine.errorlevel_bits;
  engine.errorlevel_bits = 0;
  if (engine.link.interrupt_key == kInterruptCancel) command.interrupt_key = kInterruptCancel;
  return with_errorlevel_bits(result, bits);
}

void reset_engine(Engine& engine) {
  close_send_file(engine);
  reset_output_file(engine);
  reset_link(engine.link);
  static_cast<EngineRecords&>(engine) = EngineRecords{};
}

}  // namespace brivet
