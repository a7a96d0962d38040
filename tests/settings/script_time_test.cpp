#include "settings/script_time.h"

#include <gtest/gtest.h>

namespace brivet {
namespace {

struct TimeCase {
  const char* word;
  bool is_valid;
  TimeOfDay target;
};

TEST(ScriptTime, WordsAreSecondsFromNowOrATimeOfDay) {
  const std::uint32_t now = (23 * 3600 + 59 * 60 + 50) * 100 + 7;  // 23:59:50.07
  const TimeCase cases[] = {
      {"20", true, {0, 0, 10, 7}}, {"43199", true, {11, 59, 49, 7}},
      {"43200", false, {}},        {"14:30", true, {14, 30, 0, 0}},
      {":5", true, {0, 5, 0, 0}},  {"24:00", false, {}},
      {"1:60", false, {}},         {"x", true, {0, 0, 5, 7}},  // the default 15 s
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.word);
    const std::optional<TimeOfDay> t = time_from_text(c.word, now, 15);
    ASSERT_EQ(t.has_value(), c.is_valid);
    if (!t) continue;
    EXPECT_EQ(t->hour, c.target.hour);
    EXPECT_EQ(t->minute, c.target.minute);
    EXPECT_EQ(t->second, c.target.second);
    EXPECT_EQ(t->hundredth, c.target.hundredth);
  }
}

TEST(ScriptTime, TwelveHourRuleDecidesWhetherTheTimeHasCome) {
  const TimeOfDay noon{12, 0, 0, 0};
  EXPECT_TRUE(time_reached(noon, 12 * 360000));
  EXPECT_FALSE(time_reached(noon, 12 * 360000 - 1));
  EXPECT_TRUE(time_reached(noon, 23 * 360000));
  EXPECT_FALSE(time_reached(noon, 0));  // midnight: noon lies ahead
}

TEST(ScriptTime, TimeAtTheStartOfACommandText) {
  struct Case {
    const char* text;
    bool is_valid;
    std::size_t next;
  };
  const Case cases[] = {
      {"10 login:", true, 3},   {"login:", true, 0},   {"14:30  $ ", true, 7},
      {"1:2:3:4 x", true, 6},   {":5x", true, 2},      {"10", true, 2},
      {"25:00:00 x", false, 0}, {"43200 x", false, 0}, {"", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const TimeInText t = time_at_start(c.text, 0, 1);
    EXPECT_EQ(t.time.has_value(), c.is_valid);
    if (c.is_valid) {
      EXPECT_EQ(t.next, c.next);
    }
  }
  EXPECT_FALSE(time_at_start("x", 0, 50000).time) << "a default time-out of 12 hours or more";
}

TEST(ScriptTime, HoursBehindTheTargetDecide) {
  constexpr std::uint32_t h = 360000;
  constexpr std::uint32_t m = 6000;
  struct Case {
    TimeOfDay target;
    std::uint32_t now_cs;
    bool reached;
  };
  const Case cases[] = {
      {{14, 30, 0, 50}, 14 * h + 30 * m + 49, false},  // d = 0, a hundredth early
      {{14, 30, 0, 50}, 14 * h + 30 * m + 50, true},   // d = 0, exactly
      {{14, 30, 0, 50}, 14 * h + 29 * m + 99, false},  // d = 0, an earlier minute
      {{14, 30, 0, 0}, 15 * h, true},                  // d = 1: passed
      {{14, 30, 0, 0}, 1 * h + 59 * m, true},          // d = 11, across midnight
      {{14, 30, 0, 0}, 2 * h, false},                  // d = 12: still ahead
      {{0, 0, 0, 0}, 11 * h + 59 * m, true},           // the alarm never set, before noon
      {{0, 0, 0, 0}, 12 * h, false},                   // ... and after it
      {{0, 10, 0, 0}, 23 * h + 50 * m, false},         // d = 23: ten minutes ahead
      {{23, 0, 0, 0}, 0, true},                        // midnight, d = 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now_cs);
    EXPECT_EQ(time_reached(c.target, c.now_cs), c.reached);
  }
}

}  // namespace
}  // namespace brivet
