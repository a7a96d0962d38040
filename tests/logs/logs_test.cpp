#include "logs/logs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "fake_clock.h"
#include "fake_console.h"
#include "fake_files.h"
#include "fake_port.h"
#include "platform/files.h"
#include "platform/system.h"
#include "protocol/link.h"
#include "protocol/packet.h"
#include "protocol/port.h"
#include "protocol/protocol_params.h"
#include "protocol/receive_packet.h"
#include "test_program_state.h"
#include "test_system.h"

namespace brivet {
namespace {

// A Logs object of its own with its log_files bits, on files in a scratch directory.
class LogFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("brivet_logs_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    logs_.reset(log_files_);
    std::filesystem::remove_all(dir_);
  }

  Logs::OpenOutcome open(std::uint8_t bit, const std::string& name) {
    return logs_.open(bit, name, files_, log_files_);
  }
  void close(std::uint8_t bits) { logs_.close_logs(bits, console_, log_files_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  static std::string contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string take_output() { return console_.take_output(); }

  FakeConsole console_;
  FakeClock clock_;
  LinuxFiles files_;
  Logs logs_;
  std::uint8_t log_files_ = 0;
  std::filesystem::path dir_;
};

TEST_F(LogFiles, ExistingLogIsAppendedTo) {
  std::ofstream(path("s.log")) << "before|";
  ASSERT_EQ(open(kSessionLogBit, path("s.log")), Logs::OpenOutcome::kOpened);
  for (char c : std::string("after")) logs_.session_log_write(c, console_);
  close(kAllLogBits);
  EXPECT_EQ(contents(path("s.log")), "before|after");
}

TEST_F(LogFiles, SessionLogWritesWholeBuffersUntilItIsClosed) {
  open(kSessionLogBit, path("s.log"));
  for (int i = 0; i < 300; ++i)
    EXPECT_TRUE(logs_.session_log_write(static_cast<char>('a' + i % 26), console_));
  EXPECT_EQ(contents(path("s.log")).size(), 256u);
  close(kSessionLogBit);
  EXPECT_EQ(contents(path("s.log")).size(), 300u);
}

TEST_F(LogFiles, FilesThatMayNotBeWrittenAreRefused) {
  std::filesystem::create_directories(path("sub"));
  std::ofstream(path(".hidden")) << "x";
  // Read-only by its mode, which root too is refused (although it could write it).
  std::ofstream(path("ro.log")) << "keep";
  std::filesystem::permissions(
      path("ro.log"), std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  for (const std::string& name :
       {path("sub"), path(".hidden"), path("missing/dir/t.log"), path("ro.log")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(open(kTransactionLogBit, name), Logs::OpenOutcome::kUnableToOpen);
    EXPECT_FALSE(logs_.is_open(kTransactionLogBit));
    EXPECT_EQ(log_files_, 0);
  }
  EXPECT_EQ(contents(path("ro.log")), "keep");
}

TEST_F(LogFiles, NameGivenToAnOpenLogIsOnlyRemembered) {
  EXPECT_EQ(logs_.remembered_name(kPacketLogBit), "PACKET.LOG");
  open(kPacketLogBit, path("one.log"));
  EXPECT_EQ(open(kPacketLogBit, path("two.log")), Logs::OpenOutcome::kAlreadyOpen);
  EXPECT_EQ(logs_.remembered_name(kPacketLogBit), path("two.log"));
  EXPECT_FALSE(std::filesystem::exists(path("two.log")));
  // Without a name the remembered one is opened again.
  close(kPacketLogBit);
  EXPECT_EQ(open(kPacketLogBit, ""), Logs::OpenOutcome::kOpened);
  EXPECT_TRUE(std::filesystem::exists(path("two.log")));
}

TEST_F(LogFiles, CloseShowsEachOpenLogInOrderAndClearsItsBits) {
  open(kPacketLogBit, path("p.log"));
  take_output();
  close(kSessionLogBit);
  EXPECT_EQ(take_output(), "");
  EXPECT_EQ(log_files_, kPacketLogBit);
  open(kTransactionLogBit, path("t.log"));
  open(kSessionLogBit, path("s.log"));
  EXPECT_EQ(log_files_, kAllLogBits);
  close(kAllLogBits);
  EXPECT_EQ(take_output(), "\n Closing Packet log\n Closing Session log\n Closing Transaction log");
  EXPECT_EQ(log_files_, 0);
  for (const std::uint8_t bit : {kPacketLogBit, kSessionLogBit, kTransactionLogBit})
    EXPECT_FALSE(logs_.is_open(bit));
}

// Write failures as a disk that fills up shows them, on in-memory files.
class FailingLogFiles : public ::testing::Test {
 protected:
  void SetUp() override { files_.fail_writes("full.log"); }
  void TearDown() override { logs_.reset(log_files_); }

  FakeConsole console_;
  FakeFiles files_;
  Logs logs_;
  std::uint8_t log_files_ = 0;
};

TEST_F(FailingLogFiles, PacketLogIsClosedWithoutWritingItsBufferAgain) {
  ASSERT_EQ(logs_.open(kPacketLogBit, "full.log", files_, log_files_), Logs::OpenOutcome::kOpened);
  ASSERT_EQ(logs_.open(kSessionLogBit, "other.log", files_, log_files_),
            Logs::OpenOutcome::kOpened);
  for (int i = 0; i < kLogBufferBytes - 1; ++i) logs_.packet_log_write('x', console_, log_files_);
  EXPECT_EQ(console_.take_output(), "");
  logs_.packet_log_write('x', console_, log_files_);
  EXPECT_EQ(console_.take_output(), "\n?Error writing Packet log\n Closing Packet log");
  EXPECT_FALSE(logs_.is_open(kPacketLogBit));
  EXPECT_EQ(log_files_, kSessionLogBit);
  EXPECT_EQ(files_.open_handles(), 1);
  // Later text goes nowhere, and closing everything says nothing more of the packet log.
  logs_.packet_log_write('y', console_, log_files_);
  logs_.close_logs(kAllLogBits, console_, log_files_);
  EXPECT_EQ(console_.take_output(), "\n Closing Session log");
  EXPECT_EQ(files_.content("full.log"), "");
}

TEST_F(FailingLogFiles, SessionLogStaysOpenAndDropsTheBufferThatFailed) {
  ASSERT_EQ(logs_.open(kSessionLogBit, "full.log", files_, log_files_), Logs::OpenOutcome::kOpened);
  for (int i = 0; i < kLogBufferBytes - 1; ++i) EXPECT_TRUE(logs_.session_log_write('x', console_));
  EXPECT_FALSE(logs_.session_log_write('x', console_));
  EXPECT_EQ(console_.take_output(), "\n?Error writing session log, suspending capture.\n");
  EXPECT_TRUE(logs_.is_open(kSessionLogBit));
  EXPECT_EQ(log_files_, kSessionLogBit);
  // The buffer was emptied: a whole buffer more is taken before the next failure.
  for (int i = 0; i < kLogBufferBytes - 1; ++i) EXPECT_TRUE(logs_.session_log_write('y', console_));
  EXPECT_FALSE(logs_.session_log_write('y', console_));
}

TEST_F(LogFiles, PacketLogHoldsTheTextOfPacketsSentAndReceived) {
  FakePort port(&clock_);
  const auto line = std::make_unique<Link>(program_state, sys());
  Link& link = *line;
  link.port.device = &port;
  reset_protocol_params(link);
  // The packet text below is that of the 1-character check.
  link.params.block_check = 1;
  reset_packet_layer(link);
  reset_port_state(link.port);
  // The packet text as the program's trace writes it while only the log is open.
  class LogOnlyTrace : public PacketTrace {
   public:
    LogOnlyTrace(Logs& logs, Console& console, std::uint8_t& log_files)
        : logs_(logs), console_(console), log_files_(log_files) {}
    bool begin(TraceDirection) override { return logs_.is_open(kPacketLogBit); }
    void write(std::string_view text) override {
      for (const char ch : text) logs_.packet_log_write(ch, console_, log_files_);
    }

   private:
    Logs& logs_;
    Console& console_;
    std::uint8_t& log_files_;
  } trace(logs_, console_, log_files_);
  link.packet_layer.trace = &trace;
  open(kPacketLogBit, path("p.log"));
  const char data[] = "Hi";
  std::copy(data, data + 2, link.packet.data());
  link.transfer.data_length = 2;
  link.transfer.packet_seq = 5;
  EXPECT_TRUE(send_packet(link, 'D', link.params.block_check).ok);
  port.deliver(port.take_written());
  link.packet_layer.last_sent_type = 0;
  receive_packet(link, link.params.block_check);
  close(kPacketLogBit);
  link.packet_layer.trace = nullptr;
  reset_port_state(link.port);
  const std::string text = contents(path("p.log"));
  EXPECT_EQ(text.substr(0, 7), "Spack: ");
  EXPECT_NE(text.find("^A%%DHi"), std::string::npos) << text;
  EXPECT_NE(text.find("Rpack: ^A%%DHi"), std::string::npos) << text;
}

}  // namespace
}  // namespace brivet
