// The server's optional time limit: reading it from the SERVER command's word and testing
// it between requests. Used by the server loop.
//
// Stand-ins: the script commands own the time syntax (`parse_script_time`) and the
// 12-hour rule (`time_reached`); until they are built these two follow the same rules
// here, and the server switches to theirs when they exist.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "settings/script_settings.h"

namespace brivet {

// A number of seconds below 43200 from now, or a time of day "hh:mm:ss" on the 24-hour
// clock (empty fields count as 0); nothing when the word is not such a time.
std::optional<TimeOfDay> standin_parse_script_time(std::string_view word, std::uint32_t now_cs);

// The 12-hour rule: a target up to 12 hours behind the present counts as passed.
bool standin_time_reached(const TimeOfDay& target, std::uint32_t now_cs);

}  // namespace brivet
