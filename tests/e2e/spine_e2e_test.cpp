// The real program on a pseudo-terminal: start-up, line editing, help, completion,
// Control-C, exit codes, redirected input and the terminal mode it leaves behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <string>

#include "e2e_fixture.h"
#include "pty_session.h"

namespace brivet {
namespace {

constexpr const char* kPrompt = "Brivet-MS>";

class Spine : public E2eFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(E2eFixture::SetUp());
    ProgramOptions options;
    options.working_dir = ::testing::TempDir();
    ASSERT_TRUE(start_at_prompt(session_, options));
  }

  PtySession session_;
};

TEST_F(Spine, StartsWithBannerHintAndPrompt) {
  const std::string& t = session_.transcript();
  EXPECT_NE(t.find("Brivet-MS: 2.32/A  21 Jan 1989"), std::string::npos);
  EXPECT_NE(t.find("Type ? or HELP for help"), std::string::npos);
  termios mode{};
  ASSERT_TRUE(session_.terminal_mode(mode));
  EXPECT_EQ(mode.c_lflag & (ICANON | ECHO | ISIG), 0u) << "the console is raw while running";
}

TEST_F(Spine, EditingKeysRedrawTheLine) {
  session_.send("send abc\x17");
  EXPECT_TRUE(session_.wait_for("\r\x1b[KBrivet-MS>send ")) << session_.transcript();
  session_.send(
      "x\x7f"
      "y\x15");
  EXPECT_TRUE(session_.wait_for("\r\x1b[KBrivet-MS>send y\r\x1b[KBrivet-MS>"));
  session_.send("exit\r");
  EXPECT_EQ(session_.wait_exit().code, 0);
}

TEST_F(Spine, QuestionMarkListsTheCommandsThatMatch) {
  session_.send("S?");
  EXPECT_TRUE(session_.wait_for(
      " One of the following:\r\n  S  Send  Server  Set  Show  Space  Status  Stay  Stop\r\n"))
      << session_.transcript();
  EXPECT_TRUE(session_.wait_for("Brivet-MS>S"));
  session_.send("\x15?");
  EXPECT_TRUE(session_.wait_for("Ask (get console input to variable)"));
  EXPECT_TRUE(session_.wait_for("within commands for specific help."));
}

TEST_F(Spine, EscCompletesAndRingsWhenAmbiguous) {
  session_.send("SEN\x1b");
  EXPECT_TRUE(session_.wait_for("SENd ")) << session_.transcript();
  session_.send("\x15SE\x1b");
  EXPECT_TRUE(session_.wait_for("SE\a One of the following:\r\n  Send  Server  Set"));
}

TEST_F(Spine, ControlCCancelsTheCommand) {
  session_.send("send x\x03");
  EXPECT_TRUE(session_.wait_for("^C\r\n?Command canceled")) << session_.transcript();
  EXPECT_TRUE(session_.wait_for(kPrompt));
  session_.send("quit\r");
  EXPECT_EQ(session_.wait_exit().code, 0);
}

TEST_F(Spine, ExitCodeIsTheErrorlevel) {
  session_.send("set errorlevel 3\r");
  EXPECT_TRUE(session_.wait_for(kPrompt));
  session_.send("exit now\r");
  EXPECT_TRUE(session_.wait_for("?Ignoring extra characters \"now\""));
  const ExitStatus status = session_.wait_exit();
  ASSERT_TRUE(status.has_exited);
  EXPECT_EQ(status.code, 3);
  termios mode{};
  ASSERT_TRUE(session_.terminal_mode(mode));
  EXPECT_NE(mode.c_lflag & ICANON, 0u) << "the terminal is restored at exit";
}

TEST_F(Spine, TerminationSignalRestoresTheTerminal) {
  session_.send_signal(SIGTERM);
  const ExitStatus status = session_.wait_exit();
  ASSERT_TRUE(status.has_exited);
  termios mode{};
  ASSERT_TRUE(session_.terminal_mode(mode));
  EXPECT_NE(mode.c_lflag & ICANON, 0u);
  EXPECT_NE(mode.c_lflag & ECHO, 0u);
}

TEST(SpineRedirected, RunsCommandsAndExitsAtTheEndOfInput) {
  ProgramOptions options;
  options.working_dir = ::testing::TempDir();
  const RunResult r = run_with_input(options, "xyz?\nset errorlevel 2\nversion");
  ASSERT_TRUE(r.status.has_exited);
  EXPECT_EQ(r.status.code, 2);
  EXPECT_NE(r.output.find("HP-150 Brivet-MS: 2.32/A  21 Jan 1989"), std::string::npos);
  EXPECT_NE(r.output.find("Brivet-MS>version"), std::string::npos) << r.output;
}

TEST(SpineRedirected, PromptedFieldsEndAtTheEndOfInput) {
  // Each command asks for a field on a line of its own that the input never brings.
  const char* inputs[] = {"send\n",
                          "send",
                          "s\n",
                          "get\n",
                          "get",
                          "mail\n",
                          "mail",
                          "send\nfile.txt\n",
                          "get\nremote.txt\n",
                          "mail x.txt\n",
                          "send\nfile.txt"};
  ProgramOptions options;
  options.working_dir = ::testing::TempDir();
  for (const char* input : inputs) {
    SCOPED_TRACE(input);
    const RunResult r = run_with_input(options, input);
    ASSERT_TRUE(r.status.has_exited) << r.output.substr(0, 2000);
    EXPECT_LT(r.output.size(), 2000u) << r.output.substr(0, 2000);
  }
}

// Each command's result as IF SUCCESS and IF FAILURE see it; "\\91" is "[", so only what
// ECHO prints holds the bracketed words, not the echoed command lines.
TEST(SpineRedirected, IfSeesWhatTheCommandBeforeItLeft) {
  ProgramOptions options;
  options.working_dir = ::testing::TempDir();
  const RunResult r = run_with_input(options,
                                     "send nothing-here.txt\n"
                                     "comment keeps the status\n"
                                     "if failure echo \\91send failed]\n"
                                     "version\n"
                                     "if success echo \\91version succeeded]\n"
                                     "cd /no/such/directory\n"
                                     "stay\n"
                                     "if failure echo \\91cd failed]\n"
                                     "if success echo \\91cd succeeded]\n"
                                     "remote delete\n"
                                     "if failure echo \\91remote failed]\n");
  ASSERT_TRUE(r.status.has_exited);
  for (const char* shown :
       {"[send failed]", "[version succeeded]", "[cd failed]", "[remote failed]"})
    EXPECT_NE(r.output.find(shown), std::string::npos) << shown << "\n" << r.output;
  EXPECT_EQ(r.output.find("[cd succeeded]"), std::string::npos) << r.output;
  EXPECT_EQ(r.status.code, 3) << "the send's bit 1 and REMOTE's bit 2";
}

TEST_F(Spine, InterruptSignalOnlySetsTheFlags) {
  session_.send_signal(SIGINT);
  session_.drain(200);
  EXPECT_TRUE(session_.is_running());
  session_.send("exit\r");
  EXPECT_EQ(session_.wait_exit().code, 0);
}

}  // namespace
}  // namespace brivet
