#include "platform/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/key_decoder.h"
#include "support/fake_console.h"

namespace brivet {
namespace {

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

TEST(Screen, CursorSetWritesOneBasedRowAndColumn) {
  FakeConsole console;
  cursor_set(console, 5, 12);
  EXPECT_EQ(console.take_output(), "\x1b[6;13H");
  cursor_set(console, 0, 0);
  EXPECT_EQ(console.take_output(), "\x1b[1;1H");
  cursor_home(console);
  EXPECT_EQ(console.take_output(), "\x1b[1;1H");
  cursor_set(console, 24, 79);
  EXPECT_EQ(console.take_output(), "\x1b[25;80H");
}

TEST(Screen, FixedSequences) {
  FakeConsole console;
  screen_clear(console);
  clear_to_eol(console);
  clear_line(console);
  cursor_up(console);
  inverse_on(console);
  inverse_off(console);
  beep(console);
  EXPECT_EQ(console.output(),
            "\x1b[H\x1b[J"
            "\x1b[K"
            "\r\x1b[K"
            "\x1b[A"
            "\x1b[7m"
            "\x1b[27m"
            "\a");
}

TEST(Screen, StatusLineOnFullScreenIsRow25) {
  FakeConsole console;
  status_line_show(console, "Sending");
  EXPECT_EQ(console.take_output(), "\x1b[25;1H\x1b[7mSending\x1b[27m");
  status_line_clear(console);
  EXPECT_EQ(console.take_output(), "\x1b[25;1H\x1b[K");
}

TEST(Screen, StatusLineOnShortTerminalIsItsLastLine) {
  FakeConsole console;
  console.rows = 24;
  status_line_show(console, "Sending");
  EXPECT_EQ(console.take_output(), "\x1b[24;1H\x1b[7mSending\x1b[27m");
  status_line_clear(console);
  EXPECT_EQ(console.take_output(), "\x1b[24;1H\x1b[K");
}

TEST(Screen, RowMappingMovesOnlyTheBottomTwoRows) {
  struct Case {
    int row, terminal_rows, line;
  };
  const Case cases[] = {
      {24, 24, 23}, {23, 24, 22}, {22, 24, 22}, {5, 24, 5}, {24, 25, 24}, {23, 25, 23},
      {24, 50, 24}, {24, 20, 19}, {23, 20, 18}, {24, 1, 0}, {23, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << " of " << c.terminal_rows);
    EXPECT_EQ(screen_row_on_terminal(c.row, c.terminal_rows), c.line);
  }
}

TEST(Screen, InverseBlockOfThreeLinesDrawsFourBands) {
  FakeConsole console;
  show_inverse_block(console, "\rone\n\rtwo\n\rthree\n");
  const std::string& out = console.output();
  const std::string band = "\x1b[7m" + std::string(80, ' ') + "\r";
  EXPECT_EQ(count_of(out, band), 4u);
  EXPECT_EQ(out.rfind("\r\n\x1b[7m", 0), 0u);
  EXPECT_EQ(out.substr(out.size() - 7), "\r\n\x1b[27m");
  // Each line is written over the band drawn for it.
  EXPECT_NE(out.find(band + "\rone\n" + band + "\rtwo\n" + band + "\rthree\n" + band),
            std::string::npos);
}

TEST(Screen, InverseBlockStopsAtZeroByte) {
  FakeConsole console;
  show_inverse_block(console, std::string_view("\rone\n\0rest\n", 11));
  EXPECT_EQ(count_of(console.output(), std::string(80, ' ')), 2u);
  EXPECT_EQ(console.output().find("rest"), std::string::npos);
}

TEST(ConsoleReadKey, ExhaustedRedirectedInputGivesEscapeCharEveryTime) {
  FakeConsole console;
  console.device = false;
  console.type_text("a");
  EXPECT_EQ(console_read_key(console, 29), KeyCode{'a'});
  for (int call = 0; call < 3; ++call) EXPECT_EQ(console_read_key(console, 29), KeyCode{29});
}

TEST(ConsoleReadKey, RedirectedZeroByteAnnouncesExtendedKey) {
  FakeConsole console;
  console.device = false;
  console.type_text(std::string_view("\0;\0", 3));
  EXPECT_EQ(console_read_key(console, 29), KeyCode{315});
  // A 0 with nothing after it is the key 0.
  EXPECT_EQ(console_read_key(console, 29), KeyCode{0});
}

TEST(ConsoleReadKey, TerminalWithoutKeyGivesNothing) {
  FakeConsole console;
  EXPECT_EQ(console_read_key(console, 29), std::nullopt);
  console.type_key(kKeyF1);
  console.type_text("a");
  EXPECT_EQ(console_read_key(console, 29), KeyCode{315});
  EXPECT_EQ(console_read_key(console, 29), KeyCode{97});
}

}  // namespace
}  // namespace brivet
