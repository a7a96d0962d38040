// The pieces of the line editor that need no console: where a drawn line leaves the
// cursor, where the last character of a line begins, and the recall history.
#include "parser/line_display.h"

#include <gtest/gtest.h>

#include <string>

#include "parser/line_history.h"

namespace brivet {
namespace {

TEST(LineDisplay, RowsAboveTheCursorFollowTheTerminalsWrapping) {
  struct Case {
    std::string drawn;
    int columns;
    int rows;
  };
  const Case cases[] = {
      {"", 80, 0},
      {std::string(80, 'x'), 80, 0},  // the last column holds the cursor on its row
      {std::string(81, 'x'), 80, 1},
      {std::string(160, 'x'), 80, 1},
      {std::string(161, 'x'), 40, 4},
      {"P>" + std::string(38, 'x') + "\r", 40, 0},          // a carriage return after a full row
      {"ab\ncd", 80, 1},                                    // a typed line feed echoed as it is
      {"\x1b[7mP>\x1b[27m" + std::string(38, 'x'), 40, 0},  // a prompt with sequences
      {std::string(40, 'x'), 0, 0},                         // width unknown: 80
  };
  for (const Case& c : cases) {
    LineDisplay d;
    d.start();
    d.wrote(c.drawn);
    EXPECT_EQ(d.rows_above_cursor(c.columns), c.rows) << c.drawn.size() << " " << c.columns;
  }
  LineDisplay utf8;
  for (int i = 0; i < 41; ++i) utf8.wrote("\xc3\xa9");
  EXPECT_EQ(utf8.rows_above_cursor(40), 1) << "41 characters of two bytes";
  LineDisplay broken;
  broken.wrote(std::string(40, '\xa9'));  // continuation bytes without a lead: one each
  EXPECT_EQ(broken.rows_above_cursor(20), 1);
}

TEST(LineDisplay, LastCharacterStartKeepsUtfEightSequencesWhole) {
  struct Case {
    std::string line;
    int start;
  };
  const Case cases[] = {
      {"ab", 1},
      {"a\xc3\xa9", 1},
      {"a\xe2\x82\xac", 1},
      {"a\xf0\x9f\x98\x80", 1},
      {"a\xa9", 1},         // a lone continuation byte
      {"a\xe2\x82", 2},     // a cut sequence: one byte at a time
      {"\xc3\xa9\xa9", 2},  // one continuation too many
      {"\xa9\xa9\xa9\xa9\xa9", 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(last_character_start(c.line, static_cast<int>(c.line.size())), c.start)
        << testing::PrintToString(c.line);
  }
}

TEST(LineHistory, KeepsTheNewestLinesAndComesBackToTheLineBeingTyped) {
  LineHistory h;
  EXPECT_FALSE(h.older("typing"));
  for (int i = 0; i < 105; ++i) h.add("line " + std::to_string(i));
  h.add("line 104");  // a repeat of the newest
  h.add("");
  EXPECT_EQ(h.size(), LineHistory::kCapacity);
  EXPECT_EQ(h.older("typing"), "line 104");
  EXPECT_EQ(h.older("ignored"), "line 103");
  EXPECT_EQ(h.newer(), "line 104");
  EXPECT_EQ(h.newer(), "typing");
  EXPECT_FALSE(h.newer());
  std::optional<std::string_view> oldest;
  for (auto line = h.older(""); line; line = h.older("")) oldest = line;
  EXPECT_EQ(oldest, "line 5");
}

}  // namespace
}  // namespace brivet
