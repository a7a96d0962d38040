// The real program's options and its lock on the serial device: help, version and bad
// options answer alone; -l and -b take effect after the start-up file; a second program on
// a line in use is refused while the first finishes its transfer; no lock file survives
// EXIT, SIGTERM, SIGHUP or a crash, and a stale one is taken over.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_fixture.h"
#include "platform/device_lock.h"
#include "pty_link.h"
#include "pty_pair.h"
#include "pty_session.h"

namespace brivet {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string ten_columns(int pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", pid);
  return text;
}

// The directory the program makes its lock files in; none when it may write in neither.
std::optional<fs::path> lock_directory() {
  for (const std::string& d : default_lock_directories()) {
    if (::access(d.c_str(), W_OK) == 0) return fs::path(d);
  }
  return std::nullopt;
}

// Waits (sleeping) until the file holds the text; the program's start-up time is not ours.
bool wait_for_content(const fs::path& path, const std::string& text, int timeout_ms = 15'000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < until) {
    if (read_file(path) == text) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

class OptionsLockE2e : public E2eFixture {
 protected:
  OptionsLockE2e() : E2eFixture("brivet-options-e2e-") {}

  ProgramOptions program(std::vector<std::string> args, const std::string& side = "") {
    return program_at_home(dir_ / side, std::move(args));
  }
  // The lock file the program makes for a line, skipping the test where it cannot.
  fs::path lock_file_of(const fs::path& line) {
    const std::optional<fs::path> directory = lock_directory();
    if (!directory) return {};
    return *directory / lock_file_name(line.string());
  }
};

struct AnswerCase {
  std::vector<std::string> args;
  int code;
  const char* output;  // on standard output; "" when nothing may be there
  const char* errors;  // on standard error; "" when nothing may be there
};

TEST_F(OptionsLockE2e, HelpVersionAndBadOptionsAnswerAlone) {
  const AnswerCase cases[] = {
      {{"--help"}, 0, "Usage: brivet [OPTION]...", ""},
      {{"-h", "connect"}, 0, "  brivet -l /dev/ttyUSB0 -b 115200 connect\n", ""},
      {{"--version"}, 0, "HP-150 Brivet-MS: 2.32/A  21 Jan 1989\n", ""},
      {{"-q"}, 64, "", "brivet: unknown option -q\nTry 'brivet --help' for more information.\n"},
      {{"--line"}, 64, "", "brivet: option --line needs a device\n"},
      {{"-b", "96k", "connect"}, 64, "", "brivet: unknown speed 96k\n"},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const RunResult r = run_with_input(program(c.args), "exit\n");
    ASSERT_TRUE(r.status.has_exited);
    EXPECT_EQ(r.status.code, c.code);
    if (*c.output == '\0') {
      EXPECT_EQ(r.output, "");
    }
    if (*c.errors == '\0') {
      EXPECT_EQ(r.errors, "");
    }
    EXPECT_NE(r.output.find(c.output), std::string::npos) << r.output;
    EXPECT_NE(r.errors.find(c.errors), std::string::npos) << r.errors;
    EXPECT_EQ(r.output.find("Brivet-MS>"), std::string::npos) << "no prompt";
    EXPECT_EQ(r.output.find("Type ? or HELP"), std::string::npos) << "no banner";
  }
}

TEST_F(OptionsLockE2e, LineAndSpeedApplyAfterTheStartupFileWithoutEndingTheProgram) {
  std::ofstream(dir_ / "DUVARIRE.INI") << "set port 1 /dev/ttyS1\r\nset speed 1200\r\n";
  const fs::path line = dir_ / "line";
  PtyPair pair;
  ASSERT_TRUE(pair.open(line.string()));
  const RunResult r = run_with_input(program({"-l", line.string(), "--speed=115200"}),
                                     "show communications\nset errorlevel 5\n");
  ASSERT_TRUE(r.status.has_exited);
  EXPECT_NE(r.output.find("Type ? or HELP for help"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Communications port: 1 (" + line.string() + ")"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("Baud rate is 115200"), std::string::npos) << r.output;
  EXPECT_EQ(r.status.code, 5) << "the commands typed afterwards ran: no exit was appended";
}

TEST_F(OptionsLockE2e, SecondProgramOnALineInUseIsRefusedAndTheFirstFinishes) {
  fs::create_directories(dir_ / "in");
  fs::create_directories(dir_ / "out");
  const std::string content(30'000, 'x');
  std::ofstream(dir_ / "out" / "data.txt", std::ios::binary) << content;
  const fs::path line_r = dir_ / "line_r";
  const fs::path line_s = dir_ / "line_s";
  PtyLink link;
  ASSERT_TRUE(link.open(line_r.string(), line_s.string()));
  const fs::path lock = lock_file_of(line_r);
  if (lock.empty()) GTEST_SKIP() << "no writable lock directory";

  PtySession receiver;
  ASSERT_TRUE(receiver.start(program({"-l", line_r.string(), "set display quiet,receive"}, "in")));
  ASSERT_TRUE(wait_for_content(lock, ten_columns(receiver.pid()))) << receiver.transcript();

  const RunResult refused = run_with_input(program({"-l", line_r.string(), "show modem"}), "");
  EXPECT_NE(refused.output.find("\n?Port " + line_r.string() + " is in use by process " +
                                std::to_string(receiver.pid())),
            std::string::npos)
      << refused.output;
  EXPECT_EQ(read_file(lock), ten_columns(receiver.pid())) << "the holder's lock file stays";

  PtySession sender;
  ASSERT_TRUE(
      sender.start(program({"-l", line_s.string(), "set display quiet,send data.txt"}, "out")));
  const ExitStatus s = sender.wait_exit(60'000);
  const ExitStatus r = receiver.wait_exit(20'000);
  ASSERT_TRUE(s.has_exited) << sender.transcript();
  ASSERT_TRUE(r.has_exited) << receiver.transcript();
  EXPECT_EQ(s.code, 0) << sender.transcript();
  EXPECT_EQ(r.code, 0) << receiver.transcript();
  EXPECT_TRUE(read_file(dir_ / "in" / "data.txt") == content);
  EXPECT_FALSE(fs::exists(lock)) << "released at EXIT";
  EXPECT_FALSE(fs::exists(lock_file_of(line_s)));
}

TEST_F(OptionsLockE2e, NoLockFileSurvivesTerminationOrACrash) {
  const int signals[] = {SIGTERM, SIGHUP, SIGSEGV};
  for (int signal_number : signals) {
    SCOPED_TRACE(signal_number);
    const fs::path line = dir_ / "line";
    PtyPair pair;
    ASSERT_TRUE(pair.open(line.string()));
    const fs::path lock = lock_file_of(line);
    if (lock.empty()) GTEST_SKIP() << "no writable lock directory";
    PtySession session;
    ASSERT_TRUE(session.start(program({"-l", line.string(), "receive"})));
    ASSERT_TRUE(wait_for_content(lock, ten_columns(session.pid()))) << session.transcript();
    ASSERT_TRUE(session.send_signal(signal_number));
    const ExitStatus status = session.wait_exit(20'000);
    ASSERT_TRUE(status.has_exited);
    EXPECT_FALSE(fs::exists(lock));
  }
}

TEST_F(OptionsLockE2e, DirectoryPlantedAtTheLockFileIsReported) {
  // Other programs on this machine may have left a lock file for a pseudo-terminal of the
  // same number: a fresh pair is taken until its lock file's place is free.
  const fs::path line = dir_ / "line";
  std::vector<std::unique_ptr<PtyPair>> pairs;
  fs::path lock;
  for (int tries = 0; tries < 20 && lock.empty(); ++tries) {
    fs::remove(line);
    pairs.push_back(std::make_unique<PtyPair>());
    ASSERT_TRUE(pairs.back()->open(line.string()));
    lock = lock_file_of(line);
    if (lock.empty()) GTEST_SKIP() << "no writable lock directory";
    std::error_code taken;
    if (!fs::create_directory(lock, taken)) lock.clear();
  }
  ASSERT_FALSE(lock.empty()) << "no free lock file place";
  // The shared lock directory is left as it was, however the test ends.
  const std::unique_ptr<const fs::path, void (*)(const fs::path*)> planted(
      &lock, [](const fs::path* p) { fs::remove(*p); });
  PtySession session;
  ASSERT_TRUE(session.start(program({"-l", line.string(), "receive"})));
  const std::string warning =
      "?Warning: no lock file for " + line.string() + ": " + lock.string() + " is in its place";
  EXPECT_TRUE(session.wait_for(warning, 10'000)) << session.transcript();
  session.send("\x03");
  ASSERT_TRUE(session.wait_for("Brivet-MS>", 20'000)) << session.transcript();
  session.send("exit\r");
  EXPECT_TRUE(session.wait_exit(20'000).has_exited);
  EXPECT_TRUE(fs::is_directory(lock)) << "left as it was found";
}

// Stale lock files: one of a process that has ended, and one whose process id now names a
// running program that has the device open but did not write the lock: the test itself,
// which made the pseudo-terminal after the lock file was left for an earlier one of that
// number (as happens when programs on one machine share the lock directory).
TEST_F(OptionsLockE2e, StaleLockFileIsTakenOver) {
  struct Case {
    const char* name;
    bool names_the_test;  // else a process that has ended
  };
  const Case cases[] = {{"ended process", false}, {"id given out again", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path line = dir_ / "line";
    PtyPair pair;
    ASSERT_TRUE(pair.open(line.string()));
    const fs::path lock = lock_file_of(line);
    if (lock.empty()) GTEST_SKIP() << "no writable lock directory";
    pid_t named = getpid();
    if (!c.names_the_test) {
      named = fork();
      if (named == 0) _exit(0);
      waitpid(named, nullptr, 0);
    }
    std::ofstream(lock) << ten_columns(named);
    if (c.names_the_test) {
      // Written an hour before the pseudo-terminal was made.
      const auto an_hour_ago = fs::last_write_time(lock) - std::chrono::hours(1);
      fs::last_write_time(lock, an_hour_ago);
    }
    PtySession session;
    ASSERT_TRUE(session.start(program({"-l", line.string(), "receive"})));
    EXPECT_TRUE(wait_for_content(lock, ten_columns(session.pid()))) << session.transcript();
    EXPECT_EQ(session.transcript().find("in use"), std::string::npos) << session.transcript();
    // The reception forgets keys typed before it began (the port is opened first).
    ASSERT_TRUE(session.wait_for("Receiving: In progress", 20'000)) << session.transcript();
    session.send("\x03");
    ASSERT_TRUE(session.wait_for("Brivet-MS>", 20'000)) << session.transcript();
    session.send("exit\r");
    EXPECT_TRUE(session.wait_exit(20'000).has_exited);
    EXPECT_FALSE(fs::exists(lock));
  }
}

}  // namespace
}  // namespace brivet
