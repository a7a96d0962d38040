// A clock for unit tests that moves only when told (or when the code under test sleeps).
// Used by every unit test of time-outs, pauses and statistics.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace brivet {

class FakeClock : public Clock {
 public:
  static constexpr std::uint32_t kDayCs = 8'640'000;

  void set_time_cs(std::uint32_t time_of_day_cs) { ms_ = std::uint64_t{time_of_day_cs} * 10; }
  void set_date(DosDate date) { date_ = date; }
  // Moves the time on; passing midnight moves the date to the next day.
  void advance_cs(std::uint32_t cs) { advance_ms(std::uint64_t{cs} * 10); }
  void advance_ms(std::uint64_t ms);
  std::uint64_t slept_ms() const { return slept_ms_; }

  std::uint32_t time_of_day_cs() override { return static_cast<std::uint32_t>(ms_ / 10); }
  DosDate today() override { return date_; }
  // Moves with advance and sleep only, not with set_time_cs.
  std::uint64_t monotonic_ms() override { return monotonic_ms_; }
  void sleep_ms(int ms) override;

 private:
  void next_day();

  std::uint64_t ms_ = 0;
  DosDate date_{2024, 1, 1};
  std::uint64_t slept_ms_ = 0;
  std::uint64_t monotonic_ms_ = 0;
};

}  // namespace brivet
