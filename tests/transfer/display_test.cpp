#include "transfer/display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "receive_fixture.h"
#include "test_program_state.h"
#include "transfer/statistics.h"

namespace brivet {
namespace {

class Display : public ReceiveFixture {
 protected:
  void start(std::uint8_t mode) {
    settings.display = mode;
    display_start(engine);
    console_.take_output();
  }
};

TEST(DisplayPercent, RoundsAsDescribedAndStaysRightForHugeFiles) {
  const struct {
    std::uint64_t bytes, size;
    std::uint32_t percent;
  } cases[] = {
      {500, 1000, 50},
      {995, 1000, 99},
      {999, 1000, 100},
      {0, 1000, 0},
      {2000, 1000, 100},
      {1u << 24, 1u << 25, 50},  // 32 MB: a 16-bit divisor would be 0
      {33218888, 1u << 25, 99},
      {5ull << 29, 5ull << 30, 50},  // half of 5 GB
      {6ull << 30, 6ull << 30, 100},
      {(1ull << 40) / 4, 1ull << 40, 25},  // a terabyte
  };
  for (const auto& c : cases)
    EXPECT_EQ(percent_of(c.bytes, c.size), c.percent) << c.bytes << " of " << c.size;
}

TEST(DisplayKbytes, RoundsToTheNearestKilobyteIn64Bits) {
  EXPECT_EQ(kbytes_of(1535), 1u);
  EXPECT_EQ(kbytes_of(1536), 2u);
  EXPECT_EQ(kbytes_of(5ull << 30), 5ull << 20) << "no 16-bit wrap at 64 MB";
}

TEST_F(Display, RegularFormHasItsLabelsAndKeyLine) {
  settings.display = kDisplayRegular;
  display_start(engine);
  const std::string out = console_.take_output();
  EXPECT_EQ(out.find("\x1b[H\x1b[J"), 0u);
  EXPECT_NE(out.find("\x1b[25;1H\x1b[7m" + std::string(kKeyLine)), std::string::npos);
  EXPECT_NE(out.find("           Brivet-MS: 2.32/A  21 Jan 1989\r\n\n\r\n           File name:\r\n"
                     "  KBytes transferred:\r\n\r\n\r\n\r\n   Number of packets:\r\n"),
            std::string::npos);
  EXPECT_TRUE(engine.display.display_up);
}

TEST_F(Display, SerialCountsAreDotsAndPlusses) {
  start(kDisplaySerial);
  for (std::uint32_t i = 1; i <= 10; ++i) show_count(engine, i);
  EXPECT_EQ(console_.take_output(), ".........+");
  show_count(engine, 70);
  EXPECT_EQ(console_.take_output(), "+\r\n");
  show_count(engine, 0);
  EXPECT_EQ(console_.take_output(), "");
}

TEST_F(Display, PacketLengthCountsTheLongHeader) {
  start(kDisplayRegular);
  link.transfer.data_length = 91;
  link.params.block_check = 1;
  show_packet_length(engine);
  EXPECT_EQ(console_.take_output(), "\x1b[10;23H\x1b[K95");
  show_packet_length(engine);
  EXPECT_EQ(console_.take_output(), "") << "unchanged values are not written again";
  link.transfer.data_length = 92;
  link.params.block_check = 3;
  show_packet_length(engine);
  EXPECT_EQ(console_.take_output(), "\x1b[10;23H\x1b[K101");
}

TEST_F(Display, PercentLabelAppearsWithTheFirstValueOnly) {
  start(kDisplayRegular);
  show_percent(engine, 10, 0);
  EXPECT_EQ(console_.take_output(), "") << "unknown size";
  show_percent(engine, 500, 1000);
  EXPECT_EQ(console_.take_output(), "\x1b[6;1H\x1b[K Percent transferred:\x1b[6;23H\x1b[K50%");
  show_percent(engine, 999, 1000);
  EXPECT_EQ(console_.take_output(), "\x1b[6;23H\x1b[K100%");
}

TEST_F(Display, KbytesAreWrittenWhenTheyChange) {
  start(kDisplayRegular);
  show_kbytes(engine, 1535);
  show_kbytes(engine, 1400);
  show_kbytes(engine, 1536);
  EXPECT_EQ(console_.take_output(), "\x1b[5;23H\x1b[K1\x1b[5;23H\x1b[K2");
}

TEST_F(Display, QuietShowsOnlyTheInterruptionNotice) {
  start(kDisplayQuiet);
  show_file_name(engine, "x");
  show_status(engine, "Completed");
  show_error(engine, "?oops");
  show_kbytes(engine, 5000);
  EXPECT_EQ(console_.take_output(), "");
  engine.link.interrupt_key = 'E';
  show_interrupt_notice(engine);
  EXPECT_EQ(console_.take_output(), "\nUser ^E interrupt\n");
}

TEST_F(Display, NoticesInTheRegularForm) {
  start(kDisplayRegular);
  engine.link.interrupt_key = 'X';
  show_interrupt_notice(engine);
  EXPECT_EQ(console_.take_output(), "\x1b[13;23H\x1b[KFile interrupt\n");
  engine.link.interrupt_key = 'Z';
  show_interrupt_notice(engine);
  EXPECT_EQ(console_.take_output(), "\x1b[13;23H\x1b[KFile group interrupt\n");
  engine.link.interrupt_key = 'C';
  show_interrupt_notice(engine);
  EXPECT_EQ(console_.take_output(), "\x1b[13;23H\x1b[K");
}

TEST_F(Display, TwoErrorsShareTheFieldWithoutClearing) {
  start(kDisplayRegular);
  show_error(engine, "?first long error");
  show_error(engine, "?second");
  EXPECT_EQ(console_.take_output(), "\x1b[12;23H?first long error\x1b[12;23H?second");
}

TEST_F(Display, EightBitWarningOncePerTransfer) {
  start(kDisplayRegular);
  show_eight_bit_warning(engine);
  show_eight_bit_warning(engine);
  EXPECT_EQ(console_.take_output(), "\x1b[13;23H\x1b[KFile contains 8-bit data\n");
  display_start(engine);
  console_.take_output();
  show_eight_bit_warning(engine);
  EXPECT_NE(console_.take_output(), "");
}

TEST_F(Display, EndClearsTheStatusLineAndLeavesTheCursorAtRow23) {
  start(kDisplayRegular);
  display_end(engine);
  EXPECT_EQ(console_.take_output(), "\x1b[25;1H\x1b[K\x1b[24;1H");
  EXPECT_FALSE(engine.display.display_up);
  start(kDisplaySerial);
  display_end(engine);
  EXPECT_EQ(console_.take_output(), "");
}

TEST_F(Display, SerialStartExplainsTheKeys) {
  settings.display = kDisplaySerial;
  display_start(engine);
  EXPECT_EQ(console_.take_output(),
            "\nType Control X to cancel file, Control Z to cancel batch,\n"
            " Control E to quit protocol, Control C to quit abruptly,\n"
            " or Return to retry\n");
}

// The rightmost column (from 0) in which a character lands, following the cursor through
// the output as the terminal does; a field that ran past column 79 would wrap.
int rightmost_column(const std::string& out) {
  int column = 0;
  int rightmost = -1;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < out.size() && !std::isalpha(static_cast<unsigned char>(out[end]))) ++end;
      const std::string parameters = out.substr(i + 2, end - i - 2);
      if (end < out.size() && out[end] == 'H') {
        const std::size_t semicolon = parameters.find(';');
        column =
            semicolon == std::string::npos ? 0 : std::stoi(parameters.substr(semicolon + 1)) - 1;
      }
      i = end;
    } else if (out[i] == '\r' || out[i] == '\n') {
      column = 0;
    } else {
      rightmost = std::max(rightmost, column++);
    }
  }
  return rightmost;
}

TEST_F(Display, LongNamesAreShortenedToTheirRowKeepingTheirEnd) {
  const std::filesystem::path inbox =
      directory_ / "a_rather_long_directory_for_incoming_files" / "and_one_more_level_of_it";
  std::filesystem::create_directories(inbox);
  std::ofstream(inbox / "allbytes.bin") << "there before";
  settings.warning = 1;
  SenderScript script;
  script.files = {{"allbytes.bin", all_byte_values()}, {std::string(60, 'n') + ".end", "x"}};
  TestSender sender(script);
  receive_with(sender, inbox.string() + "/");
  ASSERT_TRUE(sender.completed());
  const std::string& out = console_.output();
  EXPECT_LE(rightmost_column(out), 79) << out;
  EXPECT_NE(out.find("allbytes.bin  as  ..._one_more_level_of_it/allbytes.1.bin\x1b"),
            std::string::npos)
      << out;
  const std::size_t renaming = out.find("Renaming file to ...");
  ASSERT_NE(renaming, std::string::npos) << out;
  EXPECT_EQ(out.find("allbytes.1.bin", renaming), renaming + 57 - 14) << "the end is kept";
  EXPECT_NE(out.find("nnn.end  as  ..."), std::string::npos) << out;
}

TEST_F(Display, TextReceivedToTheScreenIsNotBrokenByTheForm) {
  const std::string text = std::string(150, 'a') + std::string(150, 'b') + "end of the text";
  SenderScript script;
  // The size attribute: "1", char(3) for three digits, the digits.
  script.files = {{"", text, "1#" + std::to_string(text.size()), 'X'}};
  TestSender sender(script);
  receive_with(sender);
  ASSERT_TRUE(sender.completed());
  const std::string& out = console_.output();
  const std::size_t at = out.find(text);
  ASSERT_NE(at, std::string::npos) << "the text arrives whole, in order: " << out;
  EXPECT_EQ(out.find("%"), std::string::npos) << "no percent field over the text";
  EXPECT_EQ(out.find("\x1b[10;23H", at), std::string::npos) << "no packet length in the text";
}

// The rows the form leaves free answer "how long?": elapsed time, rate, time left for a
// known size and the file's place in a known batch, rewritten once a second.
TEST_F(Display, TimingRowsShowElapsedRateAndTimeLeftOncePerSecond) {
  start(kDisplayRegular);
  stats_start(engine);
  clock_.advance_ms(2000);
  show_progress(engine, 100'000, 400'000);
  const std::string out = console_.take_output();
  EXPECT_NE(out.find("\x1b[19;1H\x1b[K        Elapsed time:\x1b[19;23H\x1b[K0:00:02"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("       Transfer rate:\x1b[20;23H\x1b[K50000 bytes/s"), std::string::npos);
  EXPECT_NE(out.find("           Time left:\x1b[21;23H\x1b[K0:00:06"), std::string::npos);
  EXPECT_EQ(out.find("Batch:"), std::string::npos) << "the receiving side knows no batch";
  clock_.advance_ms(500);
  show_progress(engine, 150'000, 400'000);
  EXPECT_EQ(console_.take_output().find("\x1b[19;"), std::string::npos) << "same second";
  clock_.advance_ms(500);
  engine.display.batch_number = 2;
  engine.display.batch_count = 5;
  show_progress(engine, 300'000, 0);
  const std::string next = console_.take_output();
  EXPECT_NE(next.find("\x1b[19;23H\x1b[K0:00:03\x1b[20;23H\x1b[K100000 bytes/s"), std::string::npos)
      << next;
  EXPECT_EQ(next.find("\x1b[21;"), std::string::npos) << "no time left for an unknown size";
  EXPECT_NE(next.find("               Batch:\x1b[22;23H\x1b[Kfile 2 of 5"), std::string::npos);
}

bool has_cursor_codes_or_bells(const std::string& out) {
  return out.find('\x1b') != std::string::npos || out.find('\a') != std::string::npos;
}

// Where the form cannot be drawn (a pipe, a terminal smaller than 80 x 24) the display is a
// line per file: name, size, outcome, time and rate, and nothing else of the form.
TEST_F(Display, LineDisplayWritesALinePerFileWithoutCursorCodesOrBells) {
  const struct {
    const char* what;
    bool terminal;
    int columns;
    int rows;
  } screens[] = {
      {"a pipe", false, 80, 25}, {"40 columns", true, 40, 25}, {"20 rows", true, 80, 20}};
  for (const auto& screen : screens) {
    SCOPED_TRACE(screen.what);
    TearDown();
    SetUp();
    console_.output_terminal = screen.terminal;
    console_.columns = screen.columns;
    console_.rows = screen.rows;
    settings.bell = 1;
    write_file("two.txt", "there before");
    SenderScript script;
    script.files = {
        {"one.txt", "first file"}, {"two.txt", "the second"}, {"gone.txt", "x", "", 'F', true}};
    TestSender sender(script);
    settings.display = kDisplayRegular;
    display_start(engine);
    receive_with(sender);
    const std::string out = console_.output();
    EXPECT_FALSE(has_cursor_codes_or_bells(out)) << out;
    EXPECT_NE(out.find("\none.txt: 10 bytes, Completed, 0 s, "), std::string::npos) << out;
    EXPECT_NE(out.find("\ntwo.txt  as  two.1.txt: 10 bytes, Completed, "), std::string::npos);
    EXPECT_NE(out.find("\ngone.txt: 1 bytes, Canceled, "), std::string::npos) << out;
    EXPECT_EQ(out.find("Receiving:"), std::string::npos) << "the lines say how it went";
    EXPECT_EQ(out.find("KBytes"), std::string::npos);
  }
}

TEST_F(Display, LineDisplayWithoutAFileSaysHowTheTransferEnded) {
  console_.output_terminal = false;
  start(kDisplayRegular);
  show_error(engine, "?Unable to receive initiate-packet");
  show_transfer_end_line(engine, "Receiving:", end_word(EndOutcome::kFailed));
  EXPECT_EQ(console_.take_output(), "\n?Unable to receive initiate-packet\nReceiving: Failed\n");
}

}  // namespace
}  // namespace brivet
