#include "transfer/statistics.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "command_status.h"
#include "fake_clock.h"
#include "fake_console.h"
#include "logs/logs.h"
#include "parser/parser.h"
#include "platform/files.h"
#include "platform/system.h"
#include "protocol/link.h"
#include "protocol/packet.h"
#include "settings/settings.h"
#include "test_program_state.h"
#include "test_session.h"
#include "transfer/engine.h"

namespace brivet {
namespace {

constexpr std::uint32_t kHourCs = 360'000;

class Statistics : public ::testing::Test {
 protected:
  static inline Link& link = program_link();
  static inline Engine& engine = program_engine();
  void SetUp() override {
    saved_ = sys();
    sys().console = &console_;
    sys().clock = &clock_;
    sys().files = &files_;
    reset_settings();
    reset_engine(engine);
    program_logs().reset(settings.log_files);
    dir_ = std::filesystem::temp_directory_path() /
           ("brivet_stats_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    program_logs().reset(settings.log_files);
    std::filesystem::remove_all(dir_);
    sys() = saved_;
    program_link().port.device = nullptr;
  }

  // Opens the transaction log in the test's directory, as LOG TRANSACTION would.
  std::string open_transaction_log() {
    const std::string path = (dir_ / "TRANSACT.LOG").string();
    EXPECT_EQ(program_logs().open(kTransactionLogBit, path, files_, settings.log_files),
              Logs::OpenOutcome::kOpened);
    return path;
  }
  static std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  FakeClock clock_;
  FakeConsole console_;
  LinuxFiles files_;
  std::filesystem::path dir_;

 private:
  System saved_;
};

TEST_F(Statistics, ReportBeforeAnyTransferShowsZeros) {
  show_statistics(engine);
  const std::string out = console_.output();
  EXPECT_EQ(out.find("\n\n Totals for the last transfer    (0 sec)"), 0u);
  EXPECT_NE(out.find("\n Totals since Brivet was started (0 sec)"), std::string::npos);
  EXPECT_NE(out.find("\n  Effective baud rate             0"), std::string::npos);
  EXPECT_EQ(period_start_text(engine), "00:00:00 00 Jan 1980");
}

TEST_F(Statistics, PeriodAcrossMidnightLastsThirtySeconds) {
  clock_.set_time_cs(23 * kHourCs + 59 * 6000 + 50 * 100);
  stats_start(engine);
  clock_.advance_cs(3000);
  stats_end(engine, StatsDirection::kSend);
  EXPECT_EQ(period_stats(engine).elapsed_ms, 30'000u);
  EXPECT_EQ(total_stats(engine).elapsed_ms, 30'000u);
}

// Time is counted in milliseconds: a batch of short files adds up, and a fast transfer
// gets its real rate instead of a whole second (or none) of time.
TEST_F(Statistics, ShortPeriodsAreTimedInMilliseconds) {
  for (int file = 0; file < 4; ++file) {
    stats_start(engine);
    link.packet_layer.counters.serial_chars_received = 700'000;
    clock_.advance_ms(703);
    stats_end(engine, StatsDirection::kReceive);
  }
  EXPECT_EQ(period_stats(engine).elapsed_ms, 703u);
  EXPECT_EQ(total_stats(engine).elapsed_ms, 2812u);
  show_statistics(engine);
  const std::string out = console_.output();
  EXPECT_NE(out.find(" Totals for the last transfer    (0.703 sec)"), std::string::npos) << out;
  EXPECT_NE(out.find(" Totals since Brivet was started (2.812 sec)"), std::string::npos) << out;
  // 2.8 million characters in 2.812 s: ten bits each.
  EXPECT_NE(out.find("  Effective baud rate             9957325"), std::string::npos) << out;
  EXPECT_EQ(seconds_text(30'000), "30");
  EXPECT_EQ(seconds_text(500), "0.5");
  EXPECT_EQ(seconds_text(1'050), "1.05");
}

TEST_F(Statistics, EffectiveBaudRateCountsTenBitsPerCharacter) {
  TransferStats s;
  s.elapsed_ms = 5000;
  s.serial_chars_received = 4000;
  s.serial_chars_sent = 800;
  EXPECT_EQ(effective_baud_rate(s), 9600u);
  s.serial_chars_sent = 801;
  EXPECT_EQ(effective_baud_rate(s), 9602u) << "no longer rounded to whole seconds";
  // Today's lines are faster than a 16-bit rate holds.
  s.serial_chars_sent = 100'000;
  s.elapsed_ms = 1000;
  EXPECT_EQ(effective_baud_rate(s), 1'040'000u);
  s.elapsed_ms = 0;
  EXPECT_EQ(effective_baud_rate(s), 1'040'000'000u) << "no time at all counts as 1 ms";
}

TEST_F(Statistics, PacketCountsOfAPeriodReachTheTotalsWhenItEnds) {
  stats_start(engine);
  ++link.packet_layer.counters.packets_sent;
  link.packet_layer.counters.serial_chars_sent += 100;
  ++link.packet_layer.counters.packets_received;
  link.packet_layer.counters.serial_chars_received += 10;
  link.packet_layer.counters.file_chars_sent += 2'000'000'000u;
  stats_count_nak_received(engine);
  stats_end(engine, StatsDirection::kSend);
  stats_start(engine);
  ++link.packet_layer.counters.packets_sent;
  stats_end(engine, StatsDirection::kSend);
  EXPECT_EQ(total_stats(engine).packets_sent, 2u);
  EXPECT_EQ(total_stats(engine).serial_chars_sent, 100u);
  EXPECT_EQ(total_stats(engine).naks_received, 1u);
  EXPECT_EQ(total_stats(engine).file_chars_sent, 2'000'000'000u);
  EXPECT_EQ(period_stats(engine).packets_sent, 1u);
  EXPECT_EQ(period_stats(engine).file_chars_sent, 0u);
}

TEST_F(Statistics, FileCountsBeyondThirtyTwoBitsAddUp) {
  for (int i = 0; i < 3; ++i) {
    stats_start(engine);
    stats_set_file_bytes(engine, 5'000'000'000ull);
    stats_end(engine, StatsDirection::kReceive);
  }
  EXPECT_EQ(total_stats(engine).file_chars_received, 15'000'000'000ull);
}

TEST_F(Statistics, StartWhileRunningKeepsThePeriod) {
  stats_start(engine);
  ++link.packet_layer.counters.packets_sent;
  stats_start(engine);
  EXPECT_EQ(period_stats(engine).packets_sent, 1u);
  EXPECT_TRUE(stats_period_running(engine));
}

TEST_F(Statistics, TransactionEntriesNameTheFilesTimeAndOutcome) {
  const std::string path = open_transaction_log();
  clock_.set_date({1989, 1, 21});
  clock_.set_time_cs(13 * kHourCs + 45 * 6000 + 30 * 100);
  struct Case {
    StatsDirection direction;
    const char* local;
    const char* other;
    std::uint8_t outcome;
    std::uint64_t bytes;
    const char* entry;
    FileCheckOutcome check = FileCheckOutcome::kNotChecked;
  };
  const Case cases[] = {
      {StatsDirection::kReceive, "REPORT.TXT", "report.txt", 0, 12,
       "Recv report.txt as REPORT.TXT\r\n  at 13:45:30 21 JAN 1989, completed, bytes: 12, not "
       "checked\r\n"},
      {StatsDirection::kReceive, "A.TXT", "A.TXT", kOutcomeReceiveFailed | kOutcomeInterrupted, 3,
       "Recv A.TXT\r\n  at 13:45:30 21 JAN 1989, interrupted, bytes: 3, not checked\r\n"},
      {StatsDirection::kSend, "dir/x.bin", "", kOutcomeSendFailed, 0,
       "Sent dir/x.bin\r\n  at 13:45:30 21 JAN 1989, failed, bytes: 0, not checked\r\n"},
      {StatsDirection::kSend, "x.bin", "remote", 0, 0,
       "Sent x.bin as remote\r\n  at 13:45:30 21 JAN 1989, completed, bytes: 0, not checked\r\n"},
      {StatsDirection::kSend, "", "", 0, 0,
       "Sent \r\n  at 13:45:30 21 JAN 1989, completed, bytes: 0, not checked\r\n"},
      {StatsDirection::kReceive, "B.BIN", "b.bin", 0, 40,
       "Recv b.bin as B.BIN\r\n  at 13:45:30 21 JAN 1989, completed, bytes: 40, checked\r\n",
       FileCheckOutcome::kChecked},
      {StatsDirection::kSend, "b.bin", "", kOutcomeSendFailed, 0,
       "Sent b.bin\r\n  at 13:45:30 21 JAN 1989, failed, bytes: 0, check failed\r\n",
       FileCheckOutcome::kFailed},
  };
  std::string expected;
  for (const Case& c : cases) {
    stats_start(engine);
    stats_set_local_name(engine, c.local);
    stats_set_other_name(engine, c.other);
    stats_add_outcome(engine, c.outcome);
    if (c.check != FileCheckOutcome::kNotChecked) stats_note_check(engine, c.check);
    if (c.direction == StatsDirection::kReceive) stats_set_file_bytes(engine, c.bytes);
    stats_end(engine, c.direction);
    expected += c.entry;
  }
  program_logs().close_logs(kTransactionLogBit, console_, settings.log_files);
  EXPECT_EQ(contents(path), expected);
}

TEST_F(Statistics, SendPeriodTakesTheBytesReadFromTheFile) {
  const std::string path = open_transaction_log();
  stats_start(engine);
  stats_set_local_name(engine, "a.txt");
  link.packet_layer.counters.file_chars_sent += 512;
  link.packet_layer.counters.file_chars_sent += 100;
  stats_end(engine, StatsDirection::kSend);
  program_logs().close_logs(kTransactionLogBit, console_, settings.log_files);
  EXPECT_NE(contents(path).find("completed, bytes: 612, not checked\r\n"), std::string::npos);
  EXPECT_EQ(period_stats(engine).file_chars_sent, 612u);
}

}  // namespace
}  // namespace brivet
