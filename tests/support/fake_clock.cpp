#include "support/fake_clock.h"

namespace brivet {

namespace {

constexpr std::uint64_t kDayMs = std::uint64_t{FakeClock::kDayCs} * 10;

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool is_leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && is_leap ? 29 : kDays[month - 1];
}

}  // namespace

void FakeClock::advance_ms(std::uint64_t ms) {
  ms_ += ms;
  monotonic_ms_ += ms;
  while (ms_ >= kDayMs) {
    ms_ -= kDayMs;
    next_day();
  }
}

void FakeClock::sleep_ms(int ms) {
  if (ms <= 0) return;
  slept_ms_ += static_cast<std::uint64_t>(ms);
  advance_ms(static_cast<std::uint64_t>(ms));
}

void FakeClock::next_day() {
  if (++date_.day <= days_in_month(date_.year, date_.month)) return;
  date_.day = 1;
  if (++date_.month <= 12) return;
  date_.month = 1;
  ++date_.year;
}

}  // namespace brivet
