#include "commands/log_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "command_status.h"
#include "fake_files.h"
#include "logs/logs.h"
#include "parser/keyword_table.h"
#include "parser/parser.h"
#include "parser_fixture.h"
#include "platform/system.h"
#include "settings/settings.h"
#include "test_program_state.h"

namespace brivet {
namespace {

constexpr KeywordSpec kTestCommands[] = {{"Log", 1}, {"Close", 2}};
constexpr auto kTestCommandTable = build_keyword_table<kTestCommands>();

class LogCommands : public ParserFixture {
 protected:
  void SetUp() override {
    ParserFixture::SetUp();
    saved_files_ = sys().files;
    sys().files = &files_;
    program_logs().reset(settings.log_files);
  }
  void TearDown() override {
    program_logs().reset(settings.log_files);
    sys().files = saved_files_;
    ParserFixture::TearDown();
  }

  static bool read_and_run() {
    const auto word = parse_keyword(parser, KeywordTable(kTestCommandTable), nullptr);
    if (!word) return false;
    return store_result(*word == 1 ? handle_log(test_session()) : handle_close(test_session()));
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

  FakeFiles files_;

 private:
  Files* saved_files_ = nullptr;
};

TEST_F(LogCommands, LogWithoutNameUsesTheNameGivenLast) {
  EXPECT_EQ(run("log session"), "");
  EXPECT_EQ(files_.file_info("BRIVET.LOG").kind, FileKind::kRegular);
  EXPECT_EQ(run("close session"), "\n Closing Session log");
  EXPECT_EQ(run("log session capture.txt"), "");
  EXPECT_EQ(settings.log_files, kSessionLogBit);
  run("close session");
  EXPECT_EQ(run("log session"), "");
  EXPECT_EQ(program_logs().remembered_name(kSessionLogBit), "capture.txt");
  EXPECT_TRUE(program_logs().is_open(kSessionLogBit));
}

// Each problem is a message only: the command does not fail (the status before it stays).
TEST_F(LogCommands, ProblemsAreToldWithoutFailing) {
  files_.add_directory("sub");
  run("log packets one.log");
  const struct {
    const char* line;
    const char* shown;
  } cases[] = {
      {"log packets two.log", "\n?Log file is already open"},
      {"log transaction sub", "\n?Unable to open that file"},
      {"close all", "\n Closing Packet log"},
      {"close all", "\n?No open logging file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    command.command_status = 4;
    EXPECT_EQ(run(c.line), c.shown);
    EXPECT_EQ(command.command_status, 4);
  }
  EXPECT_EQ(program_logs().remembered_name(kPacketLogBit), "two.log");
  EXPECT_EQ(files_.file_info("two.log").kind, FileKind::kNone);
}

TEST_F(LogCommands, CloseReportsEachOpenLogInOrder) {
  run("log packets p.log");
  EXPECT_EQ(run("close session"), "");
  EXPECT_EQ(settings.log_files, kPacketLogBit);
  run("log transaction t.log");
  run("log session s.log");
  EXPECT_EQ(run("close all"),
            "\n Closing Packet log\n Closing Session log\n Closing Transaction log");
  EXPECT_EQ(settings.log_files, 0);
  EXPECT_EQ(files_.open_handles(), 0);
}

}  // namespace
}  // namespace brivet
