// The real program in CONNECT: its console on a pseudo-terminal, its port on a pty pair
// whose other end is a real shell on a terminal of its own (cooked, with echo, as a login
// session has), or the test itself for byte-exact checks and a vanishing device.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "e2e_fixture.h"
#include "pty_link.h"
#include "pty_pair.h"
#include "pty_session.h"

namespace brivet {
namespace {

constexpr const char* kPrompt = "Brivet-MS>";
constexpr const char* kConnectLine = "(Connecting to host, type Control-] C to return to PC)";
constexpr int kWaitMs = 15000;

// A shell on its own terminal, reached through the line: a relay copies bytes between the
// line's master side and the shell terminal's master side.
class ShellOnLine {
 public:
  bool start(const std::string& link) {
    if (!line_.open(link)) return false;
    ProgramOptions options;
    options.program = "/bin/sh";
    options.args = {"-i"};
    options.env = {"PS1=$ ", "ENV="};
    if (!shell_.start(options)) return false;
    relay_.start(line_.master_fd(), shell_.master_fd());
    return true;
  }

 private:
  PtyPair line_;
  PtySession shell_;
  // Stopped before the terminals it joins are closed.
  PtyRelay relay_;
};

class ConnectE2e : public E2eFixture {
 protected:
  ConnectE2e() : E2eFixture("bvconnect_") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(E2eFixture::SetUp());
    dir_ = E2eFixture::dir_.string();
    link_ = dir_ + "/line";
  }

  void start_brivet() {
    ProgramOptions options;
    options.working_dir = dir_;
    options.env = {"SHELL=/bin/sh", "ENV=", "PS1=pushed> "};
    ASSERT_TRUE(start_at_prompt(brivet_, options, kWaitMs));
    command("set port 1 " + link_);
  }
  void command(const std::string& line) {
    brivet_.send(line + "\r");
    ASSERT_TRUE(brivet_.wait_for(line + "\r", kWaitMs)) << brivet_.transcript();
  }
  void connect_to_shell() {
    ASSERT_TRUE(shell_.start(link_));
    brivet_.send("connect\r");
    ASSERT_TRUE(brivet_.wait_for(kConnectLine, kWaitMs)) << brivet_.transcript();
    // The shell's first prompt comes when it gets a line.
    brivet_.send("\r");
    ASSERT_TRUE(brivet_.wait_for("$ ", kWaitMs)) << brivet_.transcript();
  }
  // Types a shell command and waits for its output (which the command's echo does not hold).
  void shell(const std::string& line, const std::string& output) {
    brivet_.send(line + "\r");
    EXPECT_TRUE(brivet_.wait_for(output, kWaitMs)) << line << "\n" << brivet_.transcript();
  }
  void leave_connect() {
    brivet_.send(
        "\x1d"
        "c");
    ASSERT_TRUE(brivet_.wait_for(kPrompt, kWaitMs)) << brivet_.transcript();
  }
  bool console_is_raw() {
    termios mode{};
    return brivet_.terminal_mode(mode) && (mode.c_lflag & ICANON) == 0;
  }

  // The test's directory as text, to which the tests join names.
  std::string dir_;
  std::string link_;
  PtySession brivet_;
  ShellOnLine shell_;
};

TEST_F(ConnectE2e, ShellCommandsRunAndControlCReachesTheHost) {
  start_brivet();
  connect_to_shell();
  shell("echo $((6*7))x", "42x");
  // ^C is the host's: it stops cat (running once it has copied a line), and the session
  // goes on.
  brivet_.send("cat\r");
  brivet_.send("ping\r");
  ASSERT_TRUE(brivet_.wait_for("ping\r\r\nping", kWaitMs)) << brivet_.transcript();
  brivet_.send("\x03");
  ASSERT_TRUE(brivet_.wait_for("$ ", kWaitMs)) << brivet_.transcript();
  shell("echo after$((1+1))", "after2");
  // An arrow key goes out as the VT sequence; the shell's terminal echoes it visibly.
  brivet_.send("\x1b[A");
  EXPECT_TRUE(brivet_.wait_for("^[[A", kWaitMs)) << brivet_.transcript();
  brivet_.send("\x15");  // the shell's terminal drops the line
  leave_connect();
  command("exit");
  EXPECT_EQ(brivet_.wait_exit(kWaitMs).code, 0);
}

TEST_F(ConnectE2e, KeyDefinitionAndInputTranslationApply) {
  start_brivet();
  command("set key z {echo keyed$((3))}");
  command("set translation input k K");
  command("set translation input on");
  connect_to_shell();
  brivet_.send("z\r");
  EXPECT_TRUE(brivet_.wait_for("Keyed3", kWaitMs)) << brivet_.transcript();
  leave_connect();
}

// A modified key and a paste reach a program on the host byte for byte; SHOW KEY names the
// modified key apart from the plain one.
TEST_F(ConnectE2e, ModifiedKeysAndPasteBracketsReachTheHostUnchanged) {
  start_brivet();
  brivet_.send("show key\r");
  ASSERT_TRUE(brivet_.wait_for("Push key to be shown", kWaitMs)) << brivet_.transcript();
  brivet_.send("\x1b[1;5D");
  ASSERT_TRUE(brivet_.wait_for(" Scan Code \\2379 decimal is defined as\r\n Self, no translation.",
                               kWaitMs))
      << brivet_.transcript();
  ASSERT_TRUE(brivet_.wait_for(kPrompt, kWaitMs)) << brivet_.transcript();
  connect_to_shell();
  brivet_.send("stty raw -echo; echo RE\"ADY\"; head -c 26 | od -An -v -tx1 -w64; stty sane\r");
  ASSERT_TRUE(brivet_.wait_for("READY", kWaitMs)) << brivet_.transcript();
  brivet_.send("\x1b[1;5D\x1b[200~hi\x1b[201~\x1b[1;3A");
  EXPECT_TRUE(brivet_.wait_for(
      " 1b 5b 31 3b 35 44 1b 5b 32 30 30 7e 68 69 1b 5b 32 30 31 7e 1b 5b 31 3b 33 41", kWaitMs))
      << brivet_.transcript();
  leave_connect();
}

TEST_F(ConnectE2e, SessionLogHoldsWhatWasShownExceptWhileSuspended) {
  start_brivet();
  command("log session s.log");
  connect_to_shell();
  shell("echo one$((1))", "one1");
  brivet_.send("\x1dq");
  shell("echo two$((2))", "two2");
  brivet_.send("\x1dr");
  shell("echo three$((3))", "three3");
  leave_connect();
  command("close session");
  std::ifstream in(dir_ + "/s.log");
  std::stringstream log;
  log << in.rdbuf();
  EXPECT_NE(log.str().find("one1"), std::string::npos) << log.str();
  EXPECT_NE(log.str().find("three3"), std::string::npos) << log.str();
  EXPECT_EQ(log.str().find("two2"), std::string::npos) << log.str();
}

// UTF-8 on a line without parity is shown and logged as UTF-8: at the prompt, from the
// host in CONNECT and in the session log; with parity, and after SET DISPLAY 7-BIT, text
// is shown 7-bit.
TEST_F(ConnectE2e, UtfEightIsShownAndLoggedWhole) {
  start_brivet();
  command("echo caf\xc3\xa9");
  ASSERT_TRUE(brivet_.wait_for("\ncaf\xc3\xa9", kWaitMs)) << brivet_.transcript();
  command("show communications");
  ASSERT_TRUE(brivet_.wait_for("Regular, 8-bit", kWaitMs)) << brivet_.transcript();
  command("log session s.log");
  connect_to_shell();
  shell("printf 'x\\303\\251y\\n'", "x\xc3\xa9y");
  leave_connect();
  command("close session");
  std::ifstream in(dir_ + "/s.log", std::ios::binary);
  std::stringstream log;
  log << in.rdbuf();
  EXPECT_NE(log.str().find("x\xc3\xa9y"), std::string::npos) << log.str();
  command("set parity even");
  command("echo caf\xc3\xa9");
  ASSERT_TRUE(brivet_.wait_for("\ncafC)", kWaitMs)) << brivet_.transcript();
  command("set parity none");
  command("set display 7-bit");
  command("echo n\xc3\xa9");
  ASSERT_TRUE(brivet_.wait_for("\nnC)", kWaitMs)) << brivet_.transcript();
  command("show communications");
  ASSERT_TRUE(brivet_.wait_for("Regular, 7-bit", kWaitMs)) << brivet_.transcript();
}

TEST_F(ConnectE2e, EscapeHelpStatusAndPush) {
  start_brivet();
  connect_to_shell();
  brivet_.send("\x1d?");
  EXPECT_TRUE(brivet_.wait_for("  Typing the escape character will send it to the host", kWaitMs));
  EXPECT_TRUE(brivet_.wait_for("Command> ", kWaitMs));
  brivet_.send("x ");  // x beeps; the space resumes
  EXPECT_TRUE(brivet_.wait_for("\a", kWaitMs));
  brivet_.send("\x1ds");
  EXPECT_TRUE(brivet_.wait_for("Escape character: ^]", kWaitMs)) << brivet_.transcript();
  EXPECT_TRUE(brivet_.wait_for("Type space to continue ...", kWaitMs));
  brivet_.send(" ");
  shell("echo resumed$((5))", "resumed5");

  brivet_.send("\x1dp");
  EXPECT_TRUE(brivet_.wait_for("pushed> ", kWaitMs)) << brivet_.transcript();
  EXPECT_FALSE(console_is_raw()) << "the shell of P has the terminal in its normal mode";
  brivet_.send("echo pushed$((2+2))\r");
  EXPECT_TRUE(brivet_.wait_for("pushed4", kWaitMs)) << brivet_.transcript();
  brivet_.send("exit\r");
  EXPECT_TRUE(brivet_.wait_for("Type space to continue ...", kWaitMs)) << brivet_.transcript();
  EXPECT_TRUE(console_is_raw());
  brivet_.send(" ");
  shell("echo back$((1))", "back1");
  leave_connect();
}

TEST_F(ConnectE2e, AVanishedDeviceIsAwaitedAndReopened) {
  auto line = std::make_unique<PtyPair>();
  ASSERT_TRUE(line->open(link_));
  start_brivet();
  brivet_.send("connect\r");
  ASSERT_TRUE(brivet_.wait_for(kConnectLine, kWaitMs));
  ASSERT_TRUE(line->write_master("first\r\n"));
  ASSERT_TRUE(brivet_.wait_for("first", kWaitMs));

  line.reset();  // the device and its path go away
  EXPECT_TRUE(brivet_.wait_for("was disconnected; waiting for it to come back", kWaitMs))
      << brivet_.transcript();
  line = std::make_unique<PtyPair>();
  ASSERT_TRUE(line->open(link_));
  EXPECT_TRUE(brivet_.wait_for(" is open", kWaitMs)) << brivet_.transcript();
  ASSERT_TRUE(line->write_master("second"));
  EXPECT_TRUE(brivet_.wait_for("second", kWaitMs));
  brivet_.send("k");
  std::string got;
  EXPECT_TRUE(line->read_master_until("k", got, kWaitMs));
  EXPECT_EQ(got, "k");
  leave_connect();
}

TEST_F(ConnectE2e, AVanishedDeviceStillLetsTheUserLeave) {
  auto line = std::make_unique<PtyPair>();
  ASSERT_TRUE(line->open(link_));
  start_brivet();
  brivet_.send("connect\r");
  ASSERT_TRUE(brivet_.wait_for(kConnectLine, kWaitMs));
  line.reset();
  ASSERT_TRUE(brivet_.wait_for("was disconnected", kWaitMs)) << brivet_.transcript();
  leave_connect();
  command("exit");
  EXPECT_EQ(brivet_.wait_exit(kWaitMs).code, 0);
}

TEST_F(ConnectE2e, TerminationDuringASessionRestoresTheTerminal) {
  PtyPair line;
  ASSERT_TRUE(line.open(link_));
  start_brivet();
  brivet_.send("connect\r");
  ASSERT_TRUE(brivet_.wait_for(kConnectLine, kWaitMs));
  ASSERT_TRUE(console_is_raw());
  brivet_.send_signal(SIGTERM);
  ASSERT_TRUE(brivet_.wait_exit(kWaitMs).has_exited);
  EXPECT_FALSE(console_is_raw());
}

TEST_F(ConnectE2e, ControlCGoesToTheHostWhenConnectComesFromTheCommandLine) {
  PtyPair line;
  ASSERT_TRUE(line.open(link_));
  ProgramOptions options;
  options.working_dir = dir_;
  options.args = {"set port 1 " + link_ + ", connect"};
  ASSERT_TRUE(brivet_.start(options));
  ASSERT_TRUE(brivet_.wait_for(kConnectLine, kWaitMs)) << brivet_.transcript();
  // Once the session reads keys (a reaches the line), Control-C is one of them.
  brivet_.send("a");
  std::string got;
  ASSERT_TRUE(line.read_master_until("a", got, kWaitMs));
  brivet_.send("\x03x");
  EXPECT_TRUE(line.read_master_until("x", got, kWaitMs));
  EXPECT_EQ(got, "\x03x");
  // Leaving CONNECT ends the commands of the command line, and with them the program.
  brivet_.send(
      "\x1d"
      "c");
  EXPECT_EQ(brivet_.wait_exit(kWaitMs).code, 0);
}

// The host's XOFF and XON are flow control, not text: they are not shown, the XOFF holds
// what is typed until the XON, and nothing typed is lost.
TEST_F(ConnectE2e, HostXoffHoldsTypedKeysUntilXonAndIsNotShown) {
  PtyPair line;
  ASSERT_TRUE(line.open(link_));
  start_brivet();
  brivet_.send("connect\r");
  ASSERT_TRUE(brivet_.wait_for(kConnectLine, kWaitMs)) << brivet_.transcript();
  ASSERT_TRUE(
      line.write_master("ab\x13"
                        "cd"));
  ASSERT_TRUE(brivet_.wait_for("abcd", kWaitMs)) << brivet_.transcript();
  brivet_.send("k");
  EXPECT_EQ(line.read_master(500), "") << "typed while the host said XOFF";
  ASSERT_TRUE(
      line.write_master("\x11"
                        "ef"));
  ASSERT_TRUE(brivet_.wait_for("ef", kWaitMs)) << brivet_.transcript();
  EXPECT_NE(brivet_.transcript().find("abcdef"), std::string::npos) << brivet_.transcript();
  std::string got;
  EXPECT_TRUE(line.read_master_until("k", got, kWaitMs));
  EXPECT_EQ(got, "k");
  leave_connect();
}

TEST_F(ConnectE2e, RedirectedInputSendsItsKeysAndItsEndEndsTheSession) {
  PtyPair line;
  ASSERT_TRUE(line.open(link_));
  ProgramOptions options;
  options.working_dir = dir_;
  const RunResult r =
      run_with_input(options, "set port 1 " + link_ + "\nconnect\nabc\x1d\x1dz", kWaitMs);
  ASSERT_TRUE(r.status.has_exited) << r.output;
  EXPECT_EQ(r.status.code, 0);
  EXPECT_NE(r.output.find(kConnectLine), std::string::npos) << r.output;
  std::string got;
  EXPECT_TRUE(line.read_master_until("z", got, kWaitMs));
  EXPECT_EQ(got, "abc\x1dz");
}

}  // namespace
}  // namespace brivet
