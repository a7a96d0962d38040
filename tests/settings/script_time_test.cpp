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

}  // namespace
}  // namespace brivet
