// The real program holding a conversation with a scripted host at the other end of a
// pseudo-terminal pair: a take file logs in, loops, branches on a time-out and logs out,
// on a terminal and from redirected input; TRANSMIT uploads a file line by line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include "e2e_fixture.h"
#include "pty_pair.h"
#include "pty_session.h"

namespace brivet {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPrompt = "Brivet-MS>";

// A host on the line: it echoes what it is sent (a carriage return as CR LF), asks for a
// login name and a password, then runs "echo WORDS" and "exit" at a "$ " prompt.
class ScriptedHost {
 public:
  explicit ScriptedHost(PtyPair& line) : line_(line) {
    thread_ = std::thread([this] { run(); });
  }
  ~ScriptedHost() {
    running_ = false;
    thread_.join();
  }
  std::string commands() {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
  }
  std::string received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }

 private:
  enum class State { kAsleep, kLogin, kPassword, kShell, kGone };

  void run() {
    while (running_) {
      const std::string in = line_.read_master(50);
      for (const char c : in) take(c);
    }
  }
  void take(char c) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      received_ += c;
    }
    if (state_ == State::kGone) return;
    if (state_ != State::kPassword) line_.write_master(c == '\r' ? "\r\n" : std::string(1, c));
    if (c != '\r') {
      if (c != '\n') typed_ += c;
      return;
    }
    answer(typed_);
    typed_.clear();
  }
  void answer(const std::string& line) {
    switch (state_) {
      case State::kAsleep:
        state_ = State::kLogin;
        line_.write_master("\r\nlogin: ");
        return;
      case State::kLogin:
        user_ = line;
        state_ = State::kPassword;
        line_.write_master("Password: ");
        return;
      case State::kPassword:
        if (user_ == "alice" && line == "secret") {
          state_ = State::kShell;
          line_.write_master("\r\nWelcome, alice\r\n$ ");
        } else {
          state_ = State::kLogin;
          line_.write_master("\r\nLogin incorrect\r\nlogin: ");
        }
        return;
      case State::kShell:
        run_command(line);
        return;
      case State::kGone:
        return;
    }
  }
  void run_command(const std::string& line) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      commands_ += line + ";";
    }
    if (line == "exit") {
      state_ = State::kGone;
      line_.write_master("logout\r\n");
    } else if (line.rfind("echo ", 0) == 0) {
      line_.write_master(line.substr(5) + "\r\n$ ");
    } else {
      line_.write_master("sh: " + line + ": not found\r\n$ ");
    }
  }

  PtyPair& line_;
  std::thread thread_;
  std::atomic<bool> running_{true};
  std::mutex mutex_;
  State state_ = State::kAsleep;
  std::string typed_;
  std::string user_;
  std::string commands_;
  std::string received_;
};

// Logs in, runs "echo round" three times in a SET COUNT loop, takes the IF FAILURE branch
// after an INPUT that times out, and logs out; the time-out leaves errorlevel 2.
constexpr const char* kLoginScript =
    "log session host.log\r\n"
    "output \\13\r\n"
    "input 10 login:\r\n"
    "if failure goto fail\r\n"
    "output alice\\13\r\n"
    "input 10 password:\r\n"
    "output secret\\13\r\n"
    "input 10 $\r\n"
    "if failure goto fail\r\n"
    "set count 3\r\n"
    ":loop\r\n"
    "output echo round\\13\r\n"
    "input 10 round\r\n"
    "if count goto loop\r\n"
    "output echo still here\\13\r\n"
    "input 1 never sent ; times out\r\n"
    "if failure goto timed-out\r\n"
    "echo not reached\r\n"
    ":timed-out\r\n"
    "echo [took the failure branch]\r\n"
    "output exit\\13\r\n"
    "input 10 logout\r\n"
    "if success echo [logged out]\r\n"
    "exit\r\n"
    ":fail\r\n"
    "echo [login failed]\r\n"
    "set errorlevel 9\r\n"
    "exit\r\n";

class ScriptE2e : public E2eFixture {
 protected:
  ScriptE2e() : E2eFixture("brivet-script-e2e-") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(E2eFixture::SetUp());
    ASSERT_TRUE(line_.open((root_ / "line").string()));
  }

  void write(const std::string& name, const std::string& content) {
    std::ofstream(root_ / name, std::ios::binary) << content;
  }
  ProgramOptions options() const {
    ProgramOptions o;
    o.working_dir = root_.string();
    o.env = {"PATH=/usr/bin:/bin"};
    return o;
  }
  std::string set_port() const { return "set port 1 " + (root_ / "line").string(); }

  const fs::path& root_ = dir_;
  PtyPair line_;
};

TEST_F(ScriptE2e, TakeFileLogsInLoopsBranchesAndLogsOutOnATerminal) {
  write("login.cmd", kLoginScript);
  ScriptedHost host(line_);
  PtySession session;
  ASSERT_TRUE(session.start(options()));
  ASSERT_TRUE(session.wait_for(kPrompt)) << session.transcript();
  session.send(set_port() + "\r");
  ASSERT_TRUE(session.wait_for(kPrompt)) << session.transcript();
  session.send("take login.cmd\r");
  EXPECT_TRUE(session.wait_for("[logged out]", 30000)) << session.transcript();
  const ExitStatus status = session.wait_exit(10000);
  ASSERT_TRUE(status.has_exited) << session.transcript();
  EXPECT_EQ(status.code, 2) << "the timed-out INPUT's errorlevel bit";
  EXPECT_EQ(host.commands(), "echo round;echo round;echo round;echo still here;exit;");
  const std::string& screen = session.transcript();
  EXPECT_NE(screen.find("[took the failure branch]"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("not reached"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("?Timeout"), std::string::npos) << "not shown inside a take file";
  EXPECT_NE(screen.find("Welcome, alice"), std::string::npos) << "the host's text is echoed";
  std::ifstream log(root_ / "host.log", std::ios::binary);
  const std::string logged((std::istreambuf_iterator<char>(log)), {});
  EXPECT_NE(logged.find("Welcome, alice\r\n$ "), std::string::npos) << logged;
  EXPECT_EQ(logged.find("secret"), std::string::npos) << "the host did not echo the password";
}

TEST_F(ScriptE2e, SameConversationFromRedirectedInput) {
  write("login.cmd", kLoginScript);
  ScriptedHost host(line_);
  // A last line after TAKE: the end of redirected input would end the program at once.
  const RunResult r =
      run_with_input(options(), set_port() + "\ntake login.cmd\necho [not reached]\n", 30000);
  ASSERT_TRUE(r.status.has_exited) << r.output;
  EXPECT_EQ(r.status.code, 2) << r.output;
  EXPECT_EQ(host.commands(), "echo round;echo round;echo round;echo still here;exit;");
  EXPECT_NE(r.output.find("[took the failure branch]"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("[logged out]"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("[not reached]"), std::string::npos) << "EXIT in the take file";
}

TEST_F(ScriptE2e, InterruptSignalEndsAWaitingInput) {
  PtySession session;
  ASSERT_TRUE(session.start(options()));
  ASSERT_TRUE(session.wait_for(kPrompt)) << session.transcript();
  session.send(set_port() + "\r");
  ASSERT_TRUE(session.wait_for(kPrompt)) << session.transcript();
  session.send("input 60 never\r");
  ASSERT_TRUE(session.wait_for("never")) << session.transcript();
  session.send_signal(SIGINT);
  EXPECT_TRUE(session.wait_for("?Command canceled", 10000)) << session.transcript();
  ASSERT_TRUE(session.wait_for(kPrompt)) << session.transcript();
  session.send("exit\r");
  const ExitStatus status = session.wait_exit(10000);
  ASSERT_TRUE(status.has_exited);
  EXPECT_EQ(status.code, 2);
}

TEST_F(ScriptE2e, ControlCDuringAnInputAbandonsTheTakeFile) {
  write("wait.cmd", "echo [waiting]\r\ninput 60 never\r\necho [after]\r\n");
  PtySession session;
  ASSERT_TRUE(session.start(options()));
  ASSERT_TRUE(session.wait_for(kPrompt)) << session.transcript();
  session.send(set_port() + "\r");
  ASSERT_TRUE(session.wait_for(kPrompt)) << session.transcript();
  session.send("take wait.cmd\r");
  ASSERT_TRUE(session.wait_for("[waiting]")) << session.transcript();
  session.drain(200);
  session.send("\x03");
  EXPECT_TRUE(session.wait_for("?Command canceled", 10000)) << session.transcript();
  ASSERT_TRUE(session.wait_for(kPrompt)) << session.transcript();
  EXPECT_EQ(session.transcript().find("[after]"), std::string::npos) << session.transcript();
  session.send("exit\r");
  session.wait_exit();
}

TEST_F(ScriptE2e, IndirectTextTypedAtTheConsole) {
  PtySession session;
  ASSERT_TRUE(session.start(options()));
  ASSERT_TRUE(session.wait_for(kPrompt)) << session.transcript();
  session.send("echo @/dev/tty\r");
  ASSERT_TRUE(session.wait_for("@/dev/tty")) << session.transcript();
  // Typed in two goes: a plain read of the device would give the first part alone.
  session.send("typ");
  session.drain(300);
  session.send("ed \\65\r");
  // Not echoed while typed; ECHO then shows it converted.
  EXPECT_TRUE(session.wait_for("typed A", 5000)) << session.transcript();
  EXPECT_EQ(session.transcript().find("typed \\65"), std::string::npos);
  ASSERT_TRUE(session.wait_for(kPrompt)) << session.transcript();
  session.send("exit\r");
  session.wait_exit();
}

TEST_F(ScriptE2e, FailingScriptCommandEndsARedirectedRun) {
  ScriptedHost host(line_);
  // A QUIT time-out fails the INPUT, and with redirected input the program ends there.
  const RunResult r = run_with_input(
      options(), set_port() + "\nset input timeout-action quit\ninput 0 x\necho [after]\n", 10000);
  ASSERT_TRUE(r.status.has_exited) << r.output;
  EXPECT_EQ(r.status.code, 2) << r.output;
  EXPECT_NE(r.output.find("?Timeout"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("[after]"), std::string::npos) << r.output;
}

// A host that echoes everything it is sent and answers each carriage return with a line
// feed, as a line-mode host does.
class EchoHost {
 public:
  explicit EchoHost(PtyPair& line) : line_(line) {
    thread_ = std::thread([this] {
      while (running_) {
        const std::string in = line_.read_master(50);
        if (in.empty()) continue;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          received_ += in;
        }
        std::string out;
        for (const char c : in) out += c == '\r' ? std::string("\r\n") : std::string(1, c);
        line_.write_master(out);
      }
    });
  }
  ~EchoHost() {
    running_ = false;
    thread_.join();
  }
  std::string received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }

 private:
  PtyPair& line_;
  std::thread thread_;
  std::atomic<bool> running_{true};
  std::mutex mutex_;
  std::string received_;
};

TEST_F(ScriptE2e, TransmitSendsEveryLineWithCarriageReturnsOnly) {
  std::string file;
  std::string expected;
  for (int i = 1; i <= 300; ++i) {
    const std::string line = "line " + std::to_string(i) + " of the upload, some text to fill it";
    file += line + "\r\n";
    expected += line + "\r";
  }
  write("upload.txt", file);
  for (const std::string prompt : {"", " \\0"}) {
    SCOPED_TRACE("prompt \"" + prompt + "\"");
    EchoHost host(line_);
    const RunResult r =
        run_with_input(options(), set_port() + "\ntransmit upload.txt" + prompt + "\n", 60000);
    ASSERT_TRUE(r.status.has_exited) << r.output.substr(0, 2000);
    EXPECT_EQ(r.status.code, 0) << r.output.substr(0, 2000);
    // The host may still be reading the last line when the program has ended.
    for (int i = 0; i < 100 && host.received().size() < expected.size(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(host.received(), expected);
    // Without a prompt character the wait ends as soon as nothing is waiting, so only the
    // default prompt waits for the echo of every line.
    if (prompt.empty()) {
      EXPECT_NE(r.output.find("line 300 of the upload"), std::string::npos) << "echo shown";
    }
  }
}

// ASK in a command file leaves the answered line whole: the host's echo of what OUTPUT
// sends next starts on a line of its own. OUTPUT with local echo logs the bytes it sent,
// also those the screen shows 7-bit.
TEST_F(ScriptE2e, AskAnswerStaysAndLocalEchoLogsTheSentBytes) {
  write("ask.cmd",
        "ask b Second:\r\noutput xy\r\nset local-echo on\r\nset display 7-bit\r\n"
        "log session s.log\r\noutput caf\\195\\169\r\nclose session\r\necho [done]\r\n");
  // The host is the line itself: a named pipe open for reading and writing gives every byte
  // back at once, as a host that echoes does well within the time OUTPUT waits for the
  // echo (a host thread of this test may answer late on a loaded machine). Its name is this
  // test's own, and so is the lock file named after it.
  const fs::path echo_line = root_ / ("echo." + std::to_string(getpid()));
  ASSERT_EQ(::mkfifo(echo_line.c_str(), 0600), 0);
  PtySession session;
  ASSERT_TRUE(session.start(options()));
  ASSERT_TRUE(session.wait_for(kPrompt)) << session.transcript();
  session.send("set port 1 " + echo_line.string() + "\r");
  ASSERT_TRUE(session.wait_for(kPrompt)) << session.transcript();
  session.send("take ask.cmd\r");
  ASSERT_TRUE(session.wait_for("Second: ")) << session.transcript();
  session.send("Ann\r");
  ASSERT_TRUE(session.wait_for("[done]", 15000)) << session.transcript();
  session.send("exit\r");
  EXPECT_TRUE(session.wait_exit().has_exited);
  const std::string& screen = session.transcript();
  EXPECT_NE(screen.find("Second: Ann\r\r\nxy"), std::string::npos) << screen;
  std::ifstream log(root_ / "s.log", std::ios::binary);
  const std::string logged((std::istreambuf_iterator<char>(log)), {});
  // Each byte sent is followed by the host's echo of it, which is logged as shown (7-bit).
  EXPECT_NE(logged.find("\xc3"
                        "C\xa9)"),
            std::string::npos)
      << logged;
}

}  // namespace
}  // namespace brivet
