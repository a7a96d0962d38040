#include "terminal/logs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "command_status.h"
#include "fake_port.h"
#include "parser/keyword_table.h"
#include "parser/parser.h"
#include "parser_fixture.h"
#include "platform/files.h"
#include "platform/system.h"
#include "protocol/link.h"
#include "protocol/packet.h"
#include "protocol/port.h"
#include "protocol/protocol_params.h"
#include "protocol/receive_packet.h"
#include "settings/port_info.h"
#include "settings/settings.h"

namespace brivet {
namespace {

constexpr KeywordSpec kTestCommands[] = {{"Log", 1}, {"Close", 2}};
constexpr auto kTestCommandTable = build_keyword_table<kTestCommands>();

class Logs : public ParserFixture {
 protected:
  static inline Link& link = program_link();
  void SetUp() override {
    ParserFixture::SetUp();
    saved_files_ = sys().files;
    sys().files = &files_;
    reset_logs();
    dir_ = std::filesystem::temp_directory_path() /
           ("brivet_logs_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    reset_logs();
    std::filesystem::remove_all(dir_);
    sys().files = saved_files_;
    ParserFixture::TearDown();
  }

  static bool read_and_run() {
    const auto word = parse_keyword(parser, KeywordTable(kTestCommandTable), nullptr);
    if (!word) return false;
    return store_result(*word == 1 ? handle_log(parser) : handle_close(parser));
  }

  // Runs the line and gives what it printed after its echo.
  std::string run(const std::string& line) {
    type(line + "\r");
    take_output();
    EXPECT_TRUE(at_prompt_point(parser, "P>", read_and_run));
    const std::string out = take_output();
    const std::string echo = "P>" + line + "\r";
    const std::size_t at = out.find(echo);
    return at == std::string::npos ? out : out.substr(at + echo.size());
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  static std::string contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  LinuxFiles files_;
  std::filesystem::path dir_;

 private:
  Files* saved_files_ = nullptr;
};

TEST_F(Logs, LogWithoutNameUsesTheNameGivenLast) {
  EXPECT_EQ(remembered_log_name(kSessionLogBit), "BRIVET.LOG");
  EXPECT_EQ(run("log session " + path("capture.txt")), "");
  EXPECT_EQ(settings.log_files, kSessionLogBit);
  EXPECT_EQ(run("close session"), "\n Closing Session log");
  EXPECT_EQ(run("log session"), "");
  EXPECT_EQ(remembered_log_name(kSessionLogBit), path("capture.txt"));
  EXPECT_TRUE(std::filesystem::exists(path("capture.txt")));
}

TEST_F(Logs, SecondLogOfOneKindIsRefusedButRemembersItsName) {
  run("log packets " + path("one.log"));
  EXPECT_EQ(run("log packets " + path("two.log")), "\n?Log file is already open");
  EXPECT_EQ(remembered_log_name(kPacketLogBit), path("two.log"));
  EXPECT_FALSE(std::filesystem::exists(path("two.log")));
}

TEST_F(Logs, FilesThatMayNotBeWrittenAreRefused) {
  std::filesystem::create_directories(path("sub"));
  std::ofstream(path(".hidden")) << "x";
  // Read-only by its mode, which root too is refused (although it could write it).
  std::ofstream(path("ro.log")) << "keep";
  std::filesystem::permissions(
      path("ro.log"), std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  for (const std::string& name :
       {path("sub"), path(".hidden"), path("missing/dir/t.log"), path("ro.log")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(run("log transaction " + name), "\n?Unable to open that file");
    EXPECT_EQ(settings.log_files, 0);
  }
  EXPECT_EQ(contents(path("ro.log")), "keep");
}

TEST_F(Logs, ExistingLogIsAppendedTo) {
  std::ofstream(path("s.log")) << "before|";
  run("log session " + path("s.log"));
  for (char c : std::string("after")) session_log_write(c);
  close_logs(kAllLogBits);
  EXPECT_EQ(contents(path("s.log")), "before|after");
}

TEST_F(Logs, SessionLogWritesWholeBuffersUntilItIsClosed) {
  run("log session " + path("s.log"));
  for (int i = 0; i < 300; ++i) EXPECT_TRUE(session_log_write(static_cast<char>('a' + i % 26)));
  EXPECT_EQ(contents(path("s.log")).size(), 256u);
  close_logs(kSessionLogBit);
  EXPECT_EQ(contents(path("s.log")).size(), 300u);
}

TEST_F(Logs, CloseReportsEachOpenLogInOrder) {
  EXPECT_EQ(run("close all"), "\n?No open logging file");
  run("log packets " + path("p.log"));
  EXPECT_EQ(run("close session"), "");
  EXPECT_EQ(settings.log_files, kPacketLogBit);
  run("log transaction " + path("t.log"));
  run("log session " + path("s.log"));
  EXPECT_EQ(run("close all"),
            "\n Closing Packet log\n Closing Session log\n Closing Transaction log");
  EXPECT_EQ(settings.log_files, 0);
}

TEST_F(Logs, PacketLogHoldsTheTextOfPacketsSentAndReceived) {
  FakePort port(&clock_);
  program_link().device = &port;
  reset_protocol_params(link);
  // The packet text below is that of the 1-character check.
  link.params.block_check = 1;
  reset_packet_layer(link);
  reset_port_state(link);
  // The packet text as the program's trace writes it while only the log is open.
  class LogOnlyTrace : public PacketTrace {
   public:
    bool begin(TraceDirection) override { return packet_log_is_open(); }
    void write(std::string_view text) override {
      for (const char ch : text) packet_log_write(ch);
    }
  } trace;
  link.packet_layer.trace = &trace;
  run("log packets " + path("p.log"));
  const char data[] = "Hi";
  std::copy(data, data + 2, link.packet.data());
  link.transfer.data_length = 2;
  link.transfer.packet_seq = 5;
  EXPECT_TRUE(send_packet(link, 'D', link.params.block_check).ok);
  port.deliver(port.take_written());
  link.packet_layer.last_sent_type = 0;
  receive_packet(link, link.params.block_check);
  close_logs(kPacketLogBit);
  link.packet_layer.trace = nullptr;
  reset_port_state(link);
  program_link().device = nullptr;
  const std::string text = contents(path("p.log"));
  EXPECT_EQ(text.substr(0, 7), "Spack: ");
  EXPECT_NE(text.find("^A%%DHi"), std::string::npos) << text;
  EXPECT_NE(text.find("Rpack: ^A%%DHi"), std::string::npos) << text;
}

}  // namespace
}  // namespace brivet
