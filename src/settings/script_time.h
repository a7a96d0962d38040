// The script time syntax (seconds from now, or a time of day HH:MM:SS) turned into a time
// of day, and the 12-hour rule that says whether it has come. Used by SET ALARM and the
// server's time limit; the script commands read the same syntax.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "settings/script_settings.h"

namespace brivet {

// Times at least this many seconds ahead are refused: IF ALARM compares on a 12-hour rule.
inline constexpr std::uint32_t kMaxSecondsAhead = 43200;

// The time the text at its start stands for: a number of seconds counted from now_cs
// (hundredths since midnight), or a time of day of up to three colon-separated fields.
// Text that starts with neither stands for default_seconds from now. Nothing when the
// time is invalid (hours 24 or more, minutes or seconds 60 or more, 12 hours or more ahead).
std::optional<TimeOfDay> time_from_text(std::string_view text, std::uint32_t now_cs,
                                        std::uint32_t default_seconds);

// A time at the start of a longer text (a script command's time and then its own text).
struct TimeInText {
  std::optional<TimeOfDay> time;  // nothing when the time is invalid
  std::size_t next = 0;           // after the time and the blanks that follow it
};
TimeInText time_at_start(std::string_view text, std::uint32_t now_cs,
                         std::uint32_t default_seconds);

// True when the target lies up to 12 hours behind the time of day now_cs (hundredths since
// midnight), so that a time in the next 12 hours is still to come across midnight.
bool time_reached(const TimeOfDay& target, std::uint32_t now_cs);

}  // namespace brivet
