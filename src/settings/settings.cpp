#include "settings/settings.h"

namespace brivet {

bool shows_8_bit_characters(const Settings& chosen, const PortInfo& port) {
  if ((chosen.display & kDisplaySevenBit) != 0) return false;
  if ((chosen.display & kDisplayEightBit) != 0) return true;
  return port.parity == kParityNone;
}

std::uint8_t derive_init_retry_limit(std::uint8_t retry_limit) {
  const unsigned three = 3u * retry_limit;
  return static_cast<std::uint8_t>(three < 128 ? three : 2u * retry_limit);
}

}  // namespace brivet
