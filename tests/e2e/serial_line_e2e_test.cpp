// The real program's serial line on a pseudo-terminal: the device is opened once for a
// session of commands and keeps what the host sends between them, a child started by RUN
// uses the line and hands it back, speeds and the line's form reach the device, a stray
// XOFF from a peer that never sends XON does not stop a transfer for good, and a device
// that cannot be opened ends each command at once with one message.
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "e2e_fixture.h"
#include "platform/device_lock.h"
#include "platform/linux_line_speed.h"
#include "pty_pair.h"
#include "pty_session.h"
#include "test_receiver.h"

namespace brivet {
namespace {

namespace fs = std::filesystem;

// Counts the opens of a file (a pseudo-terminal's slave) while it lives.
class OpenCounter {
 public:
  explicit OpenCounter(const std::string& path) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Closes are watched too: inotify merges an event with the one before it when they
    // are alike, so opens alone would count as one.
    if (fd_ >= 0) inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE);
  }
  ~OpenCounter() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenCounter(const OpenCounter&) = delete;
  OpenCounter& operator=(const OpenCounter&) = delete;
  bool is_watching() const { return fd_ >= 0; }
  int opens() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got <= 0) return opens_;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->mask & IN_OPEN) ++opens_;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  int fd_ = -1;
  int opens_ = 0;
};

class SerialLineE2e : public E2eFixture {
 protected:
  SerialLineE2e() : E2eFixture("brivet-serial-e2e-") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(E2eFixture::SetUp());
    line_path_ = (dir_ / "line").string();
    ASSERT_TRUE(line_.open(line_path_));
  }

  ProgramOptions program(std::vector<std::string> args = {}) const {
    return program_at_home(dir_, std::move(args), {"SHELL=/bin/sh"});
  }
  std::string port_line() const { return "set port 1 " + line_path_ + "\n"; }
  // Random bytes in data.bin, and a sender of it on the line with the time-outs given.
  std::string start_random_send(PtySession& sender, std::size_t size, unsigned seed,
                                const std::string& timeout) {
    std::string content(size, '\0');
    std::mt19937 random(seed);
    for (char& c : content) c = static_cast<char>(random());
    std::ofstream(dir_ / "data.bin", std::ios::binary) << content;
    EXPECT_TRUE(
        sender.start(program({"set port 1 " + line_path_ + ",set display quiet,set send timeout " +
                              timeout + ",set receive timeout " + timeout + ",send data.bin"})));
    return content;
  }
  // Waits until the text has come from the program on the line; what came is kept in heard_.
  bool hear(std::string_view text, int timeout_ms = 10'000) {
    std::string got;
    const bool ok = line_.read_master_until(text, got, timeout_ms);
    heard_ += got;
    return ok;
  }

  std::string line_path_;
  PtyPair line_;
  std::string heard_;
};

std::size_t count_of(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

TEST_F(SerialLineE2e, DeviceIsOpenedOnceAndKeepsWhatTheHostSentBetweenCommands) {
  OpenCounter counter(line_.slave_name());
  ASSERT_TRUE(counter.is_watching());
  // The host answers the carriage return with both prompts in one write, once the first
  // INPUT waits for them.
  std::thread host([this] {
    if (!hear("go\r")) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    line_.write_master("login: Password: ");
  });
  const RunResult r = run_with_input(program(), port_line() +
                                                    "output go\\13\n"
                                                    "input 3 login:\n"
                                                    "input 3 Password:\n"
                                                    "if failure echo LOST\n"
                                                    "show communications\n"
                                                    "output done\n"
                                                    "exit\n");
  host.join();
  ASSERT_TRUE(r.status.has_exited) << r.output;
  EXPECT_EQ(r.status.code, 0) << r.output;
  EXPECT_EQ(r.output.find("?Timeout"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("\nLOST"), std::string::npos) << r.output;
  EXPECT_TRUE(hear("done"));
  EXPECT_EQ(counter.opens(), 1) << "one open for the whole session";
}

TEST_F(SerialLineE2e, TypedInputsSeeWhatTheHostSentBetweenThem) {
  PtySession session;
  ASSERT_TRUE(session.start(program()));
  const auto typed = [&session](const std::string& line) {
    return session.wait_for("Brivet-MS>") && session.send(line + "\r");
  };
  ASSERT_TRUE(typed("set port 1 " + line_path_));
  ASSERT_TRUE(typed("output go\\13"));
  ASSERT_TRUE(hear("go\r"));
  ASSERT_TRUE(typed("input 5 login:"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  line_.write_master("login: Password: ");
  ASSERT_TRUE(typed("input 2 Password:"));
  ASSERT_TRUE(typed("exit"));
  const ExitStatus status = session.wait_exit(10'000);
  ASSERT_TRUE(status.has_exited) << session.transcript();
  EXPECT_EQ(status.code, 0) << session.transcript();
  EXPECT_EQ(session.transcript().find("?Timeout"), std::string::npos) << session.transcript();
}

TEST_F(SerialLineE2e, ChildStartedByRunUsesTheLineAndTheProgramTakesItBack) {
  const RunResult r = run_with_input(program(), port_line() +
                                                    "output one\\13\n"
                                                    "run printf child > " +
                                                    line_path_ +
                                                    "\n"
                                                    "output two\\13\n"
                                                    "exit\n");
  ASSERT_TRUE(r.status.has_exited) << r.output;
  EXPECT_EQ(r.status.code, 0) << r.output;
  EXPECT_TRUE(hear("two\r")) << heard_;
  EXPECT_EQ(heard_, "one\rchildtwo\r");
  EXPECT_EQ(r.output.find("?Port"), std::string::npos) << r.output;
}

TEST_F(SerialLineE2e, SpeedsFlowControlAndStopBitsReachTheDeviceAndAreRestored) {
  const std::uint32_t speed_before = line_speed(line_.slave_fd());
  std::thread program_thread([this] {
    const RunResult r = run_with_input(program({"-b", "1500000"}),
                                       port_line() +
                                           "output a\n"
                                           "input 10 next\n"
                                           "set speed 250000\n"
                                           "set flow-control rts/cts\n"
                                           "set stop-bits 2\n"
                                           "output b\n"
                                           "input 10 done\n"
                                           "show communications\n"
                                           "exit\n",
                                       20'000);
    EXPECT_EQ(r.status.code, 0) << r.output;
    EXPECT_NE(r.output.find("Baud rate is 250000"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Flow control: rts/cts"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Stop bits: 2"), std::string::npos) << r.output;
  });
  EXPECT_TRUE(hear("a"));
  EXPECT_EQ(line_speed(line_.slave_fd()), 1500000u);
  line_.write_master("next");
  EXPECT_TRUE(hear("b"));
  EXPECT_EQ(line_speed(line_.slave_fd()), 250000u);
  termios mode{};
  ASSERT_EQ(tcgetattr(line_.slave_fd(), &mode), 0);
  EXPECT_EQ(mode.c_cflag & (CRTSCTS | CSTOPB), static_cast<tcflag_t>(CRTSCTS | CSTOPB));
  EXPECT_EQ(mode.c_iflag & (IXON | IXOFF), 0u) << "no XON/XOFF beside RTS/CTS";
  line_.write_master("done");
  program_thread.join();
  EXPECT_EQ(line_speed(line_.slave_fd()), speed_before) << "the old settings come back";
}

// The peer acknowledges every packet but never sends XON: one stray XOFF stops the
// sender's device, and only the sender's own restart after a time-out gets it going.
TEST_F(SerialLineE2e, StrayXoffFromAPeerThatNeverSendsXonDoesNotStopTheTransfer) {
  PtySession sender;
  const std::string content = start_random_send(sender, 40'000, 7, "2");
  TestReceiver receiver;
  bool xoff_sent = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (sender.is_running() && std::chrono::steady_clock::now() < until) {
    sender.drain(0);
    const std::string bytes = line_.read_master(200);
    if (bytes.empty()) continue;
    const std::string answer = receiver.on_input(bytes);
    if (!xoff_sent && receiver.packets().size() >= 8) {
      line_.write_master("\x13");
      xoff_sent = true;
    }
    line_.write_master(answer);
  }
  const ExitStatus status = sender.wait_exit(5'000);
  ASSERT_TRUE(xoff_sent);
  ASSERT_TRUE(status.has_exited) << sender.transcript();
  EXPECT_EQ(status.code, 0) << sender.transcript();
  ASSERT_EQ(receiver.files().size(), 1u) << receiver.types();
  EXPECT_TRUE(receiver.files()[0].data == content);
}

// A peer that speaks XON/XOFF itself (not our own program): its XOFF holds the sender's
// output for as long as it says, and its XON lets the transfer go on to the end.
TEST_F(SerialLineE2e, XoffFromThePeerHoldsTheSenderUntilItsXon) {
  PtySession sender;
  // Time-outs far longer than the hold: only the XON may restart the output.
  const std::string content = start_random_send(sender, 60'000, 11, "30");
  TestReceiver receiver;
  bool held = false;
  std::size_t during_hold = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (sender.is_running() && std::chrono::steady_clock::now() < until) {
    sender.drain(0);
    const std::string bytes = line_.read_master(200);
    if (bytes.empty()) continue;
    std::string answer = receiver.on_input(bytes);
    if (!held && receiver.packets().size() >= 8) {
      held = true;
      line_.write_master("\x13");
      // What the sender wrote before it read the XOFF still comes; then nothing.
      for (std::string late = line_.read_master(300); !late.empty();
           late = line_.read_master(300)) {
        answer += receiver.on_input(late);
      }
      during_hold = line_.read_master(1500).size();
      answer = "\x11" + answer;
    }
    line_.write_master(answer);
  }
  const ExitStatus status = sender.wait_exit(5'000);
  ASSERT_TRUE(held);
  EXPECT_EQ(during_hold, 0u) << "the sender wrote while held by XOFF";
  ASSERT_TRUE(status.has_exited) << sender.transcript();
  EXPECT_EQ(status.code, 0) << sender.transcript();
  ASSERT_EQ(receiver.files().size(), 1u) << receiver.types();
  EXPECT_TRUE(receiver.files()[0].data == content);
}

struct OpenErrorCase {
  const char* command;
  int exit_code;
  // A failing script command ends the program when commands come from redirected input.
  bool ends_program = false;
};

// Each command that needs the line says once why the device cannot be opened and fails
// at once (no retries, no waiting for a device that never opened).
TEST_F(SerialLineE2e, DeviceThatCannotBeOpenedEndsEachCommandAtOnce) {
  std::ofstream(dir_ / "f.txt") << "text\n";
  const OpenErrorCase cases[] = {
      {"send f.txt", 1},
      {"receive", 2},
      {"get x.txt", 2},
      {"remote directory", 4},
      {"server", 0},
      {"finish", 0},
      {"bye", 0},
      {"connect", 0},
      {"output hello\\13", 1, true},
      {"input 5 x", 2, true},
  };
  const std::string missing = (dir_ / "ttyUSB9").string();
  for (const OpenErrorCase& c : cases) {
    SCOPED_TRACE(c.command);
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = run_with_input(
        program({"-l", missing}), std::string(c.command) + "\nif failure echo FAILED\n", 10'000);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    ASSERT_TRUE(r.status.has_exited) << r.output;
    EXPECT_EQ(r.status.code, c.exit_code) << r.output;
    EXPECT_EQ(count_of(r.output, "?Cannot open " + missing + ": No such file or directory"), 1u)
        << r.output;
    if (!c.ends_program) {
      EXPECT_NE(r.output.find("\nFAILED"), std::string::npos) << r.output;
    }
    EXPECT_EQ(r.output.find("Warning"), std::string::npos) << r.output;
    std::printf("[ open error ] %s ended after %lld ms\n", c.command, static_cast<long long>(ms));
  }
}

// Root is never denied, so the program runs as nobody (setpriv) on a device file of group
// dialout that only its group may use.
TEST_F(SerialLineE2e, PermissionDeniedNamesTheGroupToJoin) {
  const group* dialout = getgrnam("dialout");
  if (geteuid() != 0 || dialout == nullptr || ::access("/usr/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "needs root, setpriv and a dialout group";
  const fs::path device = dir_ / "ttyUSB0";
  std::ofstream{device};
  ASSERT_EQ(::chown(device.c_str(), 0, dialout->gr_gid), 0);
  ASSERT_EQ(::chmod(device.c_str(), 0660), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  ProgramOptions o = program({"--reuid=65534", "--regid=65534", "--clear-groups", brivet_binary(),
                              "-l", device.string(), "connect"});
  o.program = "/usr/bin/setpriv";
  const RunResult r = run_with_input(o, "", 10'000);
  if (r.output.find("Brivet-MS") == std::string::npos)
    GTEST_SKIP() << "nobody cannot run the program here: " << r.output << r.errors;
  ASSERT_TRUE(r.status.has_exited);
  EXPECT_EQ(count_of(r.output, "?Cannot open " + device.string() + ": Permission denied"), 1u)
      << r.output;
  EXPECT_NE(r.output.find("group dialout, which you are not in"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("sudo usermod -a -G dialout $USER"), std::string::npos) << r.output;
}

TEST_F(SerialLineE2e, DeviceHeldByAnotherProgramEndsTheCommandAtOnce) {
  std::ofstream(dir_ / "f.txt") << "text\n";
  DeviceLock lock;
  const LockResult held = lock.acquire(line_.slave_fd(), line_path_);
  if (!held.is_locked || lock.lock_file_path().empty())
    GTEST_SKIP() << "no lock directory this test may write";
  const RunResult r = run_with_input(program({"-l", line_path_}), "send f.txt\nconnect\n", 10'000);
  ASSERT_TRUE(r.status.has_exited) << r.output;
  const std::string message =
      "?Port " + line_path_ + " is in use by process " + std::to_string(getpid());
  EXPECT_EQ(count_of(r.output, message), 2u) << "once for each command: " << r.output;
}

// What the machine has is not the test's to arrange (the listing's rules are tested on a
// made-up tree): every line names a device, or the one line says there is none.
TEST_F(SerialLineE2e, ListOptionAndShowPortsNameTheDevicesPresent) {
  const RunResult listed = run_with_input(program({"--list"}), "");
  ASSERT_TRUE(listed.status.has_exited);
  EXPECT_EQ(listed.status.code, 0);
  ASSERT_FALSE(listed.output.empty());
  EXPECT_EQ(listed.output.back(), '\n');
  if (listed.output != "no serial devices found\n") {
    for (std::size_t at = 0; at < listed.output.size(); at = listed.output.find('\n', at) + 1)
      EXPECT_EQ(listed.output.compare(at, 5, "/dev/"), 0) << listed.output;
  }
  const RunResult shown = run_with_input(program(), "show ports\n");
  std::string first_line = listed.output.substr(0, listed.output.find('\n'));
  EXPECT_NE(shown.output.find("show ports\r\n" + first_line), std::string::npos) << shown.output;
}

}  // namespace
}  // namespace brivet
