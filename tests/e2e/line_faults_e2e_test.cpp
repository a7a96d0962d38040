// Real programs on a line that misbehaves: a relay between two pseudo-terminal pairs that
// can put one stray byte on the line, or close both pairs (the device vanishes, as an
// unplugged adapter does) and make them again at the same paths. A transfer then fails at
// once, a server waits asleep for its device and serves again, and the processor time the
// programs use while the device is gone is measured and printed.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "e2e_fixture.h"
#include "pty_link.h"
#include "pty_pair.h"
#include "pty_session.h"
#include "test_receiver.h"
#include "test_sender.h"

namespace brivet {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPrompt = "Brivet-MS>";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string random_content(std::size_t size, unsigned seed) {
  std::string s(size, '\0');
  std::mt19937 random(seed);
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

// User plus system time of a process, in seconds, from /proc.
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  const std::size_t end_of_name = stat.rfind(')');
  if (end_of_name == std::string::npos) return -1;
  std::istringstream fields(stat.substr(end_of_name + 2));
  std::string field;
  unsigned long long utime = 0;
  unsigned long long stime = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number == 14) utime = std::stoull(field);
    if (number == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The share of one core each process used over the interval, printed for the report.
void print_processor_use(const char* what, PtySession& a, const char* a_name, PtySession& b,
                         const char* b_name, int interval_ms) {
  const double a_before = cpu_seconds(a.pid());
  const double b_before = cpu_seconds(b.pid());
  const auto start = std::chrono::steady_clock::now();
  // Both screens are read meanwhile, so that neither program waits on its terminal.
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(interval_ms)) {
    a.drain(50);
    b.drain(50);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("[ processor ] %s: %s %.2f%% of a core, %s %.2f%% of a core over %.1f s\n", what,
              a_name, 100.0 * (cpu_seconds(a.pid()) - a_before) / seconds, b_name,
              100.0 * (cpu_seconds(b.pid()) - b_before) / seconds, seconds);
}

class LineFaultsE2e : public E2eFixture {
 protected:
  LineFaultsE2e() : E2eFixture("brivet_faults_") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(E2eFixture::SetUp());
    make_directories({"a", "b"});
    ASSERT_TRUE(line_.open((dir_ / "line_a").string(), (dir_ / "line_b").string()));
  }

  ProgramOptions program(const std::string& side, const std::string& commands = "") {
    return program_at_home(
        dir_ / side,
        commands.empty() ? std::vector<std::string>{} : std::vector<std::string>{commands},
        {"SHELL=/bin/sh"});
  }
  std::string port_command(const std::string& side) {
    return "set port 1 " + (dir_ / ("line_" + side)).string();
  }
  // Types a command and waits for the next prompt, reading the other screen meanwhile.
  static bool command(PtySession& side, PtySession& other, const std::string& line,
                      int timeout_ms = 30'000) {
    side.send(line + "\r");
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < until) {
      if (side.wait_for(kPrompt, 100)) return true;
      other.drain(0);
    }
    return false;
  }
  // Waits for text on one screen while the other is read.
  static bool wait_for(PtySession& side, PtySession& other, const std::string& text,
                       int timeout_ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < until) {
      if (side.wait_for(text, 100)) return true;
      other.drain(0);
    }
    return false;
  }
  static std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
      ++n;
    return n;
  }

  PtyLink line_;
};

TEST_F(LineFaultsE2e, VanishedDeviceFailsTheSendAndTheServerServesWhenItReturns) {
  std::ofstream(dir_ / "a" / "big.bin", std::ios::binary) << random_content(3'000'000, 5);
  std::ofstream(dir_ / "a" / "small.txt", std::ios::binary) << "after the device came back\r\n";
  PtySession server;
  PtySession client;
  ASSERT_TRUE(server.start(program("b")));
  ASSERT_TRUE(client.start(program("a")));
  ASSERT_TRUE(server.wait_for(kPrompt));
  ASSERT_TRUE(client.wait_for(kPrompt));
  ASSERT_TRUE(command(server, client, port_command("b")));
  ASSERT_TRUE(command(server, client, "set display quiet"));
  ASSERT_TRUE(command(client, server, port_command("a")));
  ASSERT_TRUE(command(client, server, "set display quiet"));
  server.send("server\r");
  ASSERT_TRUE(server.wait_for("server"));

  client.send("send big.bin\r");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (line_.bytes_relayed() < 100'000 && std::chrono::steady_clock::now() < until) {
    client.drain(20);
    server.drain(0);
  }
  ASSERT_GE(line_.bytes_relayed(), 100'000u) << client.transcript();
  line_.vanish();
  ASSERT_TRUE(wait_for(client, server, "line_a was disconnected", 10'000)) << client.transcript();
  ASSERT_TRUE(wait_for(client, server, kPrompt, 10'000)) << client.transcript();
  ASSERT_TRUE(wait_for(server, client, "line_b was disconnected", 10'000)) << server.transcript();
  EXPECT_FALSE(fs::exists(dir_ / "b" / "big.bin")) << "the incomplete file is discarded";

  print_processor_use("device gone", server, "server", client, "client", 3000);

  ASSERT_TRUE(line_.come_back());
  ASSERT_TRUE(command(client, server, "send small.txt"));
  EXPECT_EQ(read_file(dir_ / "b" / "small.txt"), "after the device came back\r\n")
      << client.transcript();
  ASSERT_TRUE(command(client, server, "finish"));
  ASSERT_TRUE(wait_for(server, client, kPrompt, 10'000)) << server.transcript();
  EXPECT_EQ(count_of(server.transcript(), "was disconnected"), 1u) << server.transcript();
  EXPECT_EQ(count_of(client.transcript(), "was disconnected"), 1u) << client.transcript();
  client.send("exit\r");
  EXPECT_EQ(client.wait_exit().code, 1) << "the failed send is in the exit code";
}

TEST_F(LineFaultsE2e, ControlCAndTerminationEndTheServersWaitForItsDevice) {
  PtySession server;
  PtySession other;
  ASSERT_TRUE(server.start(program("b")));
  ASSERT_TRUE(other.start(program("a")));
  ASSERT_TRUE(server.wait_for(kPrompt));
  ASSERT_TRUE(command(server, other, port_command("b")));
  server.send("server\r");
  ASSERT_TRUE(server.wait_for("Server mode"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  line_.vanish();
  ASSERT_TRUE(wait_for(server, other, "line_b was disconnected", 10'000)) << server.transcript();
  server.send("\x03");
  ASSERT_TRUE(wait_for(server, other, kPrompt, 5'000)) << "Control-C ends server mode";

  ASSERT_TRUE(line_.come_back());
  server.send("server\r");
  ASSERT_TRUE(server.wait_for("Server mode"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  line_.vanish();
  ASSERT_TRUE(wait_for(server, other, "line_b was disconnected", 10'000)) << server.transcript();
  ASSERT_TRUE(server.send_signal(SIGTERM));
  const ExitStatus status = server.wait_exit(5'000);
  ASSERT_TRUE(status.has_exited) << "a terminating signal ends the wait";
  EXPECT_TRUE(status.is_signaled);
  EXPECT_EQ(status.signal, SIGTERM);
  termios mode{};
  ASSERT_TRUE(server.terminal_mode(mode));
  EXPECT_EQ(mode.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
}

TEST_F(LineFaultsE2e, StrayXoffOnTheLineDelaysTheTransferOnlyUntilATimeOut) {
  const std::string content = random_content(60'000, 3);
  std::ofstream(dir_ / "a" / "data.bin", std::ios::binary) << content;
  // Flow control is on by default: the sender's device stops its output at the XOFF.
  line_.inject_towards_a('\x13', 20'000);
  PtySession receiver;
  PtySession sender;
  ASSERT_TRUE(receiver.start(
      program("b", port_command("b") + ",set display quiet,set receive timeout 2,receive")));
  ASSERT_TRUE(sender.start(
      program("a", port_command("a") + ",set display quiet,set receive timeout 2,send data.bin")));
  const ExitStatus s = sender.wait_exit(120'000);
  const ExitStatus r = receiver.wait_exit(10'000);
  EXPECT_TRUE(line_.injected());
  ASSERT_TRUE(s.has_exited) << sender.transcript();
  ASSERT_TRUE(r.has_exited) << receiver.transcript();
  EXPECT_EQ(s.code, 0) << sender.transcript();
  EXPECT_EQ(r.code, 0) << receiver.transcript();
  EXPECT_TRUE(read_file(dir_ / "b" / "data.bin") == content);
}

// The same XOFF towards the receiver of a windowed transfer: the sender's copies keep
// arriving, so the receiver never times out; it must restart its output when a packet it
// has answered comes again.
TEST_F(LineFaultsE2e, StrayXoffTowardsAWindowedReceiverDoesNotFailTheTransfer) {
  for (const int window : {8, 31}) {
    const std::string content = random_content(60'000, 5);
    std::ofstream(dir_ / "b" / "data.bin", std::ios::binary) << content;
    fs::remove(dir_ / "a" / "data.bin");
    line_.inject_towards_a('\x13', line_.bytes_relayed() + 20'000);
    const std::string common = ",set display quiet,set window-size " + std::to_string(window) + ",";
    PtySession receiver;
    PtySession sender;
    ASSERT_TRUE(receiver.start(program("a", port_command("a") + common + "receive")));
    ASSERT_TRUE(sender.start(program("b", port_command("b") + common + "send data.bin")));
    const ExitStatus s = sender.wait_exit(120'000);
    const ExitStatus r = receiver.wait_exit(10'000);
    EXPECT_TRUE(line_.injected()) << window;
    ASSERT_TRUE(s.has_exited) << sender.transcript();
    ASSERT_TRUE(r.has_exited) << receiver.transcript();
    EXPECT_EQ(s.code, 0) << "window " << window << "\n" << sender.transcript();
    EXPECT_EQ(r.code, 0) << "window " << window << "\n" << receiver.transcript();
    EXPECT_TRUE(read_file(dir_ / "a" / "data.bin") == content) << window;
  }
}

TEST_F(LineFaultsE2e, TerminationDuringSendTellsThePeerAndEndsBySignal) {
  std::ofstream(dir_ / "a" / "out.bin", std::ios::binary) << random_content(200'000, 4);
  PtyPair line;
  ASSERT_TRUE(line.open((dir_ / "line_s").string()));
  PtySession sender;
  ASSERT_TRUE(sender.start(program(
      "a", "set port 1 " + (dir_ / "line_s").string() + ",set display quiet,send out.bin")));
  TestReceiver receiver;
  bool signalled = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (receiver.error_text().empty() && std::chrono::steady_clock::now() < until) {
    sender.drain(0);
    const std::string bytes = line.read_master(200);
    if (bytes.empty()) continue;
    const std::string answer = receiver.on_input(bytes);
    if (!signalled && receiver.packets().size() >= 12) {
      // The sender waits for this answer when the signal comes.
      ASSERT_TRUE(sender.send_signal(SIGTERM));
      signalled = true;
      continue;
    }
    if (!signalled) line.write_master(answer);
  }
  EXPECT_EQ(receiver.error_text(), "Program terminated");
  const ExitStatus status = sender.wait_exit(10'000);
  ASSERT_TRUE(status.has_exited) << sender.transcript();
  EXPECT_TRUE(status.is_signaled);
  EXPECT_EQ(status.signal, SIGTERM);
}

class TerminatingSignal : public LineFaultsE2e, public ::testing::WithParamInterface<int> {};

TEST_P(TerminatingSignal, DuringReceiveTellsThePeerDiscardsTheFileAndEndsBySignal) {
  PtyPair line;
  ASSERT_TRUE(line.open((dir_ / "line_r").string()));
  PtySession receiver;
  ASSERT_TRUE(receiver.start(
      program("b", "set port 1 " + (dir_ / "line_r").string() + ",log packets,receive")));
  SenderScript script;
  script.files = {{"part.bin", random_content(200'000, 9)}};
  TestSender sender(script);
  ASSERT_TRUE(line.write_master(sender.start()));
  // Some data packets go through, then the sender holds its next one back.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (sender.packet_number() < 12 && std::chrono::steady_clock::now() < until) {
    receiver.drain(0);
    const std::string in = line.read_master(500);
    const std::string out = in.empty() ? sender.on_timeout() : sender.on_input(in);
    if (!out.empty()) {
      ASSERT_TRUE(line.write_master(out));
    }
  }
  ASSERT_GE(sender.packet_number(), 12) << receiver.transcript();
  ASSERT_TRUE(fs::exists(dir_ / "b" / "part.bin"));
  ASSERT_TRUE(receiver.send_signal(GetParam()));
  std::string said;
  const auto told_by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (said.find("Program terminated") == std::string::npos &&
         std::chrono::steady_clock::now() < told_by) {
    receiver.drain(0);
    said += line.read_master(200);
  }
  EXPECT_NE(said.find("Program terminated"), std::string::npos) << "no error packet: " << said;
  const ExitStatus status = receiver.wait_exit(10'000);
  ASSERT_TRUE(status.has_exited) << receiver.transcript();
  EXPECT_TRUE(status.is_signaled);
  EXPECT_EQ(status.signal, GetParam());
  termios mode{};
  ASSERT_TRUE(receiver.terminal_mode(mode));
  EXPECT_EQ(mode.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO))
      << "the terminal is restored";
  EXPECT_FALSE(fs::exists(dir_ / "b" / "part.bin")) << "the incomplete file is discarded";
  EXPECT_NE(read_file(dir_ / "b" / "PACKET.LOG").find("Program terminated"), std::string::npos)
      << "the packet log is written out and closed";
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminatingSignal, ::testing::Values(SIGTERM, SIGHUP));

}  // namespace
}  // namespace brivet
