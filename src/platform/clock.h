// Time of day, the date and short sleeps. Owns nothing; used by packet reception,
// the statistics, the script commands and the pauses between packets.
#pragma once

#include <cstdint>

namespace brivet {

struct DosDate {
  int year = 1980;
  int month = 1;
  int day = 1;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Hundredths of a second since local midnight (0 .. 8,639,999); wraps at midnight.
  virtual std::uint32_t time_of_day_cs() = 0;
  virtual DosDate today() = 0;
  // Milliseconds from an arbitrary start, never going back (a change of the system's
  // time or midnight does not move it): what durations are measured with.
  virtual std::uint64_t monotonic_ms() = 0;
  // Sleeps the given milliseconds (busy_wait_ms); fakes advance their time instead.
  virtual void sleep_ms(int ms) = 0;
};

}  // namespace brivet
