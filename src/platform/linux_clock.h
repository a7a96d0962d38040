// The clock from the system's local time and sleeps with nanosleep. Owns nothing;
// made by main for the run, used through the Clock interface everywhere.
#pragma once

#include "platform/clock.h"

namespace brivet {

class LinuxClock : public Clock {
 public:
  std::uint32_t time_of_day_cs() override;
  DosDate today() override;
  std::uint64_t monotonic_ms() override;
  void sleep_ms(int ms) override;
};

}  // namespace brivet
