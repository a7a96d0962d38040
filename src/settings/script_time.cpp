#include "settings/script_time.h"

namespace brivet {
namespace {

constexpr std::uint32_t kCsPerDay = 24u * 3600u * 100u;
// Digits beyond this are only checked against the limits, which they already exceed.
constexpr std::uint32_t kNumberCeiling = 1'000'000;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::uint32_t read_number(std::string_view text, std::size_t& at) {
  std::uint32_t n = 0;
  while (at < text.size() && is_digit(text[at])) {
    n = n * 10 + static_cast<std::uint32_t>(text[at] - '0');
    if (n > kNumberCeiling) n = kNumberCeiling;
    ++at;
  }
  return n;
}

bool starts_time_of_day(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && is_digit(text[at])) ++at;
  return at < text.size() && text[at] == ':';
}

std::optional<TimeOfDay> time_of_day(std::string_view text, std::size_t& at) {
  std::uint32_t fields[3] = {0, 0, 0};
  for (int field = 0; field < 3; ++field) {
    fields[field] = read_number(text, at);
    if (at >= text.size() || text[at] != ':') break;
    ++at;
  }
  if (fields[0] >= 24 || fields[1] >= 60 || fields[2] >= 60) return std::nullopt;
  return TimeOfDay{static_cast<std::uint8_t>(fields[0]), static_cast<std::uint8_t>(fields[1]),
                   static_cast<std::uint8_t>(fields[2]), 0};
}

TimeOfDay seconds_from_now(std::uint32_t now_cs, std::uint32_t seconds) {
  const std::uint32_t cs = (now_cs % kCsPerDay + seconds * 100u) % kCsPerDay;
  return TimeOfDay{
      static_cast<std::uint8_t>(cs / 360000u), static_cast<std::uint8_t>(cs / 6000u % 60u),
      static_cast<std::uint8_t>(cs / 100u % 60u), static_cast<std::uint8_t>(cs % 100u)};
}

}  // namespace

std::optional<TimeOfDay> time_from_text(std::string_view text, std::uint32_t now_cs,
                                        std::uint32_t default_seconds) {
  return time_at_start(text, now_cs, default_seconds).time;
}

TimeInText time_at_start(std::string_view text, std::uint32_t now_cs,
                         std::uint32_t default_seconds) {
  TimeInText result;
  std::size_t& at = result.next;
  if (!text.empty() && (text[0] == ':' || starts_time_of_day(text))) {
    result.time = time_of_day(text, at);
  } else {
    std::uint32_t seconds = default_seconds;
    if (!text.empty() && is_digit(text[0])) seconds = read_number(text, at);
    if (seconds < kMaxSecondsAhead) result.time = seconds_from_now(now_cs, seconds);
  }
  while (at < text.size() && text[at] == ' ') ++at;
  return result;
}

bool time_reached(const TimeOfDay& target, std::uint32_t now_cs) {
  const TimeOfDay now = seconds_from_now(now_cs, 0);
  const int behind = ((now.hour - target.hour) % 24 + 24) % 24;
  if (behind >= 12) return false;
  if (behind > 0) return true;
  if (now.minute != target.minute) return now.minute > target.minute;
  if (now.second != target.second) return now.second > target.second;
  return now.hundredth >= target.hundredth;
}

}  // namespace brivet
