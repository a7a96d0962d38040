#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "support/pty_link.h"
#include "support/pty_pair.h"
#include "support/pty_session.h"

namespace brivet {
namespace {

// Test programs of several builds may run at once: every path names its process.
std::string unique_temp_path(const std::string& name) {
  return testing::TempDir() + name + "." + std::to_string(getpid());
}

ProgramOptions shell(const std::string& script) {
  ProgramOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", script};
  return options;
}

TEST(PtySession, ProgramReadsTypedLineAndAnswers) {
  PtySession session;
  ASSERT_TRUE(session.start(shell("read x; echo got $x")));
  ASSERT_TRUE(session.send("hello\n"));
  EXPECT_TRUE(session.wait_for("got hello"));
  ExitStatus status = session.wait_exit();
  EXPECT_TRUE(status.has_exited);
  EXPECT_EQ(status.code, 0);
}

TEST(PtySession, MatchedTextIsNeverMatchedAgain) {
  PtySession session;
  ASSERT_TRUE(session.start(shell("echo prompt1; read x; echo prompt1; read y")));
  ASSERT_TRUE(session.wait_for("prompt1"));
  EXPECT_FALSE(session.wait_for("prompt1", 200));
  ASSERT_TRUE(session.send("\n"));
  EXPECT_TRUE(session.wait_for("prompt1"));
  EXPECT_NE(session.transcript().find("prompt1"), session.transcript().rfind("prompt1"));
}

TEST(PtySession, ScreenIs80By25WithEnvironmentAndDirectory) {
  ProgramOptions options = shell("stty size; echo \"v=$BRIVET_TEST_VALUE\"; pwd");
  options.env = {"BRIVET_TEST_VALUE=42"};
  options.working_dir = "/";
  PtySession session;
  ASSERT_TRUE(session.start(options));
  EXPECT_TRUE(session.wait_for("25 80"));
  EXPECT_TRUE(session.wait_for("v=42"));
  EXPECT_TRUE(session.wait_for("\n/\r"));
  EXPECT_EQ(session.wait_exit().code, 0);
}

TEST(PtySession, ReportsExitCodeAndSignal) {
  PtySession exits;
  ASSERT_TRUE(exits.start(shell("exit 3")));
  EXPECT_EQ(exits.wait_exit().code, 3);

  PtySession killed;
  ASSERT_TRUE(killed.start(shell("kill -TERM $$")));
  ExitStatus status = killed.wait_exit();
  EXPECT_TRUE(status.is_signaled);
  EXPECT_EQ(status.signal, SIGTERM);
}

TEST(PtySession, StillRunningAtTimeOutThenKilledByDestructor) {
  pid_t pid = -1;
  {
    PtySession session;
    ASSERT_TRUE(session.start(ProgramOptions{"/bin/cat", {}, {}, ""}));
    pid = session.pid();
    EXPECT_FALSE(session.wait_exit(100).has_exited);
    EXPECT_TRUE(session.is_running());
  }
  EXPECT_EQ(::kill(pid, 0), -1);  // gone and reaped
}

TEST(PtySession, MissingProgramFailsToExec) {
  PtySession session;
  ASSERT_TRUE(session.start(ProgramOptions{"/nonexistent/brivet", {}, {}, ""}));
  EXPECT_EQ(session.wait_exit().code, 127);
}

TEST(RunWithInput, FeedsTextAsRedirectedInputAndCollectsOutput) {
  RunResult result =
      run_with_input(shell("test -t 0 && echo tty; cat; echo oops >&2; exit 4"), "line 1\nline 2");
  EXPECT_TRUE(result.status.has_exited);
  EXPECT_EQ(result.status.code, 4);
  EXPECT_EQ(result.output, "line 1\nline 2");
  EXPECT_EQ(result.errors, "oops\n");
}

TEST(RunWithInput, LargeInputAndOutputDoNotDeadlock) {
  std::string big(300000, 'x');
  RunResult result = run_with_input(ProgramOptions{"/bin/cat", {}, {}, ""}, big);
  EXPECT_EQ(result.status.code, 0);
  EXPECT_EQ(result.output.size(), big.size());
}

TEST(RunWithInput, FeedsFileAsStandardInput) {
  std::string path = unique_temp_path("brivet_run_input.txt");
  std::ofstream(path) << "from a file\n";
  RunResult result = run_with_input_file(ProgramOptions{"/bin/cat", {}, {}, ""}, path);
  EXPECT_EQ(result.status.code, 0);
  EXPECT_EQ(result.output, "from a file\n");
  ::unlink(path.c_str());
}

TEST(RunWithInput, ProgramStillRunningIsKilledAtTimeOut) {
  RunResult result = run_with_input(shell("sleep 10"), "", 200);
  EXPECT_FALSE(result.status.has_exited);
}

TEST(PtyPair, PassesEightBitBytesBothWaysThroughLink) {
  std::string link = unique_temp_path("brivet_pty_pair_link");
  PtyPair pair;
  ASSERT_TRUE(pair.open(link));
  // The program under test opens the line by the link's name.
  int line = ::open(link.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(line, 0);

  const std::string to_peer("ping\r\n\x00\xff\x03\x11", 10);
  ASSERT_EQ(::write(line, to_peer.data(), to_peer.size()), 10);
  std::string got;
  ASSERT_TRUE(pair.read_master_exactly(to_peer.size(), got));
  EXPECT_EQ(got, to_peer);

  const std::string to_program("pong\r\n\x00\xfe\x13", 9);
  ASSERT_TRUE(pair.write_master(to_program));
  std::string received;
  pollfd entry{line, POLLIN, 0};
  while (received.size() < to_program.size() && poll(&entry, 1, 2000) > 0) {
    char buffer[64];
    ssize_t count = ::read(line, buffer, sizeof buffer);
    if (count <= 0) break;
    received.append(buffer, static_cast<std::size_t>(count));
  }
  EXPECT_EQ(received, to_program);
  ::close(line);
  pair.close_slave();
}

TEST(PtyPair, ReadUntilKeepsWhatFollowsForTheNextRead) {
  PtyPair pair;
  ASSERT_TRUE(pair.open());
  ASSERT_TRUE(pair.write_slave("first\rsecond"));
  std::string first;
  ASSERT_TRUE(pair.read_master_until("\r", first));
  EXPECT_EQ(first, "first\r");
  std::string rest;
  EXPECT_FALSE(pair.read_master_until("\r", rest, 100));
  EXPECT_EQ(pair.read_master(), "second");
  ASSERT_TRUE(pair.write_master("back"));
  EXPECT_EQ(pair.read_slave(), "back");
}

TEST(PtyPair, LinkIsRemovedWithThePair) {
  std::string link = unique_temp_path("brivet_pty_pair_gone");
  {
    PtyPair pair;
    ASSERT_TRUE(pair.open(link));
    EXPECT_EQ(::access(link.c_str(), F_OK), 0);
  }
  EXPECT_NE(::access(link.c_str(), F_OK), 0);
}

// Two pseudo-terminals with the relay running between their master sides.
class RelayedPtys : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(a.open());
    ASSERT_TRUE(b.open());
    relay.start(a.master_fd(), b.master_fd());
  }
  PtyPair a;
  PtyPair b;
  PtyRelay relay;
};

// A program that closes its device leaves the relay's side of it hung up: poll() reports
// that at once, every time. The relay must sleep meanwhile, and join the side again when a
// program opens the device anew.
TEST_F(RelayedPtys, SideThatHangsUpNeitherSpinsNorStaysLost) {
  a.close_slave();
  const std::uint64_t before = relay.passes();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Asleep it wakes some tens of times here; spinning, thousands.
  EXPECT_LT(relay.passes() - before, 200U);

  const int again = ::open(a.slave_name().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(again, 0);
  ASSERT_EQ(::write(again, "back", 4), 4);
  EXPECT_EQ(b.read_slave(2000), "back");
  ::close(again);
}

// Stopping must not wait for a far side that takes nothing (a program that has ended
// without closing its line, a test that failed half-way).
TEST_F(RelayedPtys, StopsWhileTheFarSideTakesNothing) {
  // More than both ptys of b can hold, so that the relay is left waiting to write.
  const std::string block(4096, 'x');
  for (int i = 0; i < 64 && a.write_slave(block, 50); ++i) {
  }
  std::atomic<bool> is_stopped{false};
  std::thread stopper([&] {
    relay.stop();
    is_stopped = true;
  });
  for (int i = 0; i < 500 && !is_stopped; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(is_stopped);
  // A relay that does wait is let go, so that the test ends either way.
  while (!is_stopped) b.read_slave(10);
  stopper.join();
}

}  // namespace
}  // namespace brivet
