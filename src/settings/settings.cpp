#include "settings/settings.h"

namespace brivet {

ProgramState program_state;
Settings& settings = program_state.settings;
CommandState& command = program_state.command;

void reset_settings() {
  program_state = ProgramState{};
}

std::uint8_t derive_init_retry_limit(std::uint8_t retry_limit) {
  const unsigned three = 3u * retry_limit;
  return static_cast<std::uint8_t>(three < 128 ? three : 2u * retry_limit);
}

}  // namespace brivet
