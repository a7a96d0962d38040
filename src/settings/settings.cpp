#include "settings/settings.h"

namespace brivet {

Settings settings;
CommandState command;

void reset_settings() {
  settings = Settings{};
  command.interrupt_key = kInterruptNone;
  command.exit_requested = false;
  command.command_status = 0;
}

std::uint8_t derive_init_retry_limit(std::uint8_t retry_limit) {
  const unsigned three = 3u * retry_limit;
  return static_cast<std::uint8_t>(three < 128 ? three : 2u * retry_limit);
}

}  // namespace brivet
