// The settings of SET INPUT and the alarm time of SET ALARM. Owned here; used by the
// script commands, SET and SHOW.
#pragma once

#include <cstdint>

namespace brivet {

inline constexpr std::uint8_t kCaseIgnore = 223;  // lower-case letters ANDed into upper case
inline constexpr std::uint8_t kCaseObserve = 255;

struct ScriptSettings {
  std::uint8_t script_timeout_action = 0;  // 0 proceed, 1 quit the innermost take file/macro
  std::uint8_t script_case_mask = kCaseIgnore;
  std::uint16_t script_default_timeout = 1;  // seconds
  std::uint8_t script_echo = 1;
};

// A time of day on the 24-hour clock.
struct TimeOfDay {
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::uint8_t hundredth = 0;
};

}  // namespace brivet
