#include "server/server_time.h"

namespace brivet {
namespace {

constexpr std::uint32_t kMaxSeconds = 43200;
constexpr std::uint32_t kDaySeconds = 86400;

TimeOfDay time_of_cs(std::uint32_t cs) {
  const std::uint32_t seconds = cs / 100;
  return {static_cast<std::uint8_t>(seconds / 3600 % 24),
          static_cast<std::uint8_t>(seconds / 60 % 60), static_cast<std::uint8_t>(seconds % 60),
          static_cast<std::uint8_t>(cs % 100)};
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Up to three colon-separated fields; the time ends at the first other character.
std::optional<TimeOfDay> parse_time_of_day(std::string_view word) {
  std::uint32_t fields[3] = {0, 0, 0};
  int field = 0;
  for (char c : word) {
    if (c == ':') {
      if (++field == 3) break;
    } else if (is_digit(c)) {
      // Any number of digits is allowed; a large value is simply out of range.
      if (fields[field] < 1000)
        fields[field] = fields[field] * 10 + static_cast<std::uint32_t>(c - '0');
    } else {
      break;
    }
  }
  if (fields[0] >= 24 || fields[1] >= 60 || fields[2] >= 60) return std::nullopt;
  return TimeOfDay{static_cast<std::uint8_t>(fields[0]), static_cast<std::uint8_t>(fields[1]),
                   static_cast<std::uint8_t>(fields[2]), 0};
}

}  // namespace

std::optional<TimeOfDay> standin_parse_script_time(std::string_view word, std::uint32_t now_cs) {
  if (word.empty() || !(is_digit(word[0]) || word[0] == ':')) return std::nullopt;
  std::size_t digits = 0;
  while (digits < word.size() && is_digit(word[digits])) ++digits;
  if (digits < word.size() && word[digits] == ':') return parse_time_of_day(word);
  std::uint32_t seconds = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    seconds = seconds * 10 + static_cast<std::uint32_t>(word[i] - '0');
    if (seconds >= kMaxSeconds) return std::nullopt;
  }
  const std::uint32_t target_cs = (now_cs + seconds * 100) % (kDaySeconds * 100);
  return time_of_cs(target_cs);
}

bool standin_time_reached(const TimeOfDay& target, std::uint32_t now_cs) {
  const TimeOfDay now = time_of_cs(now_cs);
  const int d = ((now.hour - target.hour) % 24 + 24) % 24;
  if (d >= 12) return false;
  if (d > 0) return true;
  if (now.minute != target.minute) return now.minute > target.minute;
  if (now.second != target.second) return now.second > target.second;
  return now.hundredth >= target.hundredth;
}

}  // namespace brivet
