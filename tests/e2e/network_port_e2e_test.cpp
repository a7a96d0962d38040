// The real program on serial ports across the network, against real terminal servers on
// 127.0.0.1: ser2net (RFC 2217 and plain telnet) with a pseudo-terminal as its serial
// device, whose other end is a second program, a shell or the test itself, and socat for
// raw TCP. Batches arrive identical both ways, settings reach the remote pty, CONNECT and
// scripts work through telnet, and a server that goes away is a port that goes away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "network_line.h"
#include "pty_link.h"
#include "pty_pair.h"
#include "pty_session.h"
#include "scripted_telnet_server.h"

namespace brivet {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

constexpr const char* kPrompt = "Brivet-MS>";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The files of a batch: every byte value, runs of 0xFF (the telnet escape) and of the other
// bytes a codec treats apart, an empty file and a 1 MiB random file.
void write_batch(const fs::path& dir) {
  std::string every;
  for (int round = 0; round < 4; ++round)
    for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  std::ofstream(dir / "every.bin", std::ios::binary) << every;
  std::string runs;
  for (const char c : {'\xff', '\r', '\0', '\xff', '\n', '\xf0', '\xfa'})
    runs += std::string(700, c);
  runs += "\r\n\r\0\xff\xff\r";
  std::ofstream(dir / "runs.bin", std::ios::binary) << runs;
  std::ofstream(dir / "empty.txt", std::ios::binary);
  std::string random(1 << 20, '\0');
  std::mt19937 generator(27);
  for (char& c : random) c = static_cast<char>(generator());
  std::ofstream(dir / "random.bin", std::ios::binary) << random;
}

const std::vector<std::string> kBatch = {"every.bin", "runs.bin", "empty.txt", "random.bin"};

class NetworkPortE2e : public E2eFixture {
 protected:
  NetworkPortE2e() : E2eFixture("brivet_network_") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(E2eFixture::SetUp());
    if (!has_program("ser2net") || !has_program("socat"))
      GTEST_SKIP() << "ser2net and socat are needed (scripts/deps.sh test installs them)";
    make_directories({"net", "tty", "server"});
  }
  void TearDown() override {
    ser2net_.stop();
    E2eFixture::TearDown();
  }

  ProgramOptions program(const std::string& side, const std::string& commands = "") {
    return program_at_home(
        dir_ / side,
        commands.empty() ? std::vector<std::string>{} : std::vector<std::string>{commands},
        {"SHELL=/bin/sh"});
  }
  // ser2net on side A of the pty line; side B is the second program's device.
  void start_line(const std::string& accepter = "telnet(rfc2217)") {
    ser2net_.stop();
    line_ = std::make_unique<PtyLink>();
    ASSERT_TRUE(line_->open((dir_ / "line_a").string(), (dir_ / "line_b").string()));
    ASSERT_TRUE(ser2net_.start_ser2net(dir_.string(), (dir_ / "line_a").string(), accepter))
        << read_file(dir_ / "ser2net.log");
  }
  std::string network_name(const std::string& scheme = "rfc2217") const {
    return scheme + "://127.0.0.1:" + std::to_string(ser2net_.tcp_port());
  }
  std::string tty_name() const { return (dir_ / "line_b").string(); }

  static bool wait_both(PtySession& side, PtySession& other, const std::string& text,
                        int timeout_ms) {
    const auto until = SteadyClock::now() + std::chrono::milliseconds(timeout_ms);
    while (SteadyClock::now() < until) {
      if (side.wait_for(text, 100)) return true;
      other.drain(0);
    }
    return false;
  }
  static bool command(PtySession& side, PtySession& other, const std::string& line,
                      int timeout_ms = 30'000) {
    side.send(line + "\r");
    return wait_both(side, other, kPrompt, timeout_ms);
  }

  std::unique_ptr<PtyLink> line_ = std::make_unique<PtyLink>();
  ServerProcess ser2net_;
};

struct BatchCase {
  const char* name;
  const char* settings;
  bool network_sends;
};

// Every block check with windows 1 and 31, each way. When the network side receives, its
// last packet (the answer to the end of the batch) is written just before it closes the
// connection, which ser2net answers by flushing its pty.
std::vector<BatchCase> batch_cases() {
  std::vector<BatchCase> all;
  static const char* const kSettings[] = {"set block 1", "set block 1,set window-size 31",
                                          "set block 2", "set block 2,set window-size 31",
                                          "set block 3", "set block 3,set window-size 31"};
  for (const char* settings : kSettings) {
    all.push_back({settings, settings, true});
    all.push_back({settings, settings, false});
  }
  return all;
}

TEST_F(NetworkPortE2e, Rfc2217BatchArrivesIdenticalBothWays) {
  for (const BatchCase& c : batch_cases()) {
    SCOPED_TRACE(std::string(c.name) + (c.network_sends ? " (network sends)" : " (tty sends)"));
    // A line and a server of its own for each run, as a fresh cable would be.
    ASSERT_NO_FATAL_FAILURE(start_line());
    const std::string from = c.network_sends ? "net" : "tty";
    const std::string to = c.network_sends ? "tty" : "net";
    for (const std::string& side : {from, to}) {
      fs::remove_all(dir_ / side);
      fs::create_directories(dir_ / side);
    }
    write_batch(dir_ / from);
    const std::string common =
        std::string("set display quiet,set receive packet-length 1000,") + c.settings;
    auto port_of = [&](const std::string& side) {
      return side == "net" ? network_name() : tty_name();
    };
    PtySession receiver;
    PtySession sender;
    ASSERT_TRUE(
        receiver.start(program(to, "set port 1 " + port_of(to) + "," + common + ",receive")));
    ASSERT_TRUE(
        sender.start(program(from, "set port 1 " + port_of(from) + "," + common + ",send *")));
    const ExitStatus s = sender.wait_exit(120'000);
    const ExitStatus r = receiver.wait_exit(10'000);
    ASSERT_TRUE(s.has_exited && r.has_exited) << sender.transcript() << receiver.transcript();
    EXPECT_EQ(s.code, 0) << sender.transcript();
    EXPECT_EQ(r.code, 0) << receiver.transcript();
    for (const std::string& name : kBatch) {
      EXPECT_TRUE(read_file(dir_ / to / name) == read_file(dir_ / from / name)) << name;
    }
  }
}

// A pty whose master the test holds, behind ser2net: the test is the host (or gives the
// master to a shell).
class HostBehindSer2net : public NetworkPortE2e {
 protected:
  void start_host(const std::string& accepter) {
    ASSERT_TRUE(host_.open((dir_ / "line_a").string()));
    ASSERT_TRUE(ser2net_.start_ser2net(dir_.string(), (dir_ / "line_a").string(), accepter))
        << read_file(dir_ / "ser2net.log");
  }
  // Reads the host's master until the text arrives, reading the program's screen meanwhile.
  bool host_reads(PtySession& program_session, const std::string& text, std::string& got,
                  int timeout_ms = 10'000) {
    const auto until = SteadyClock::now() + std::chrono::milliseconds(timeout_ms);
    while (SteadyClock::now() < until) {
      if (host_.read_master_until(text, got, 100)) return true;
      program_session.drain(0);
    }
    return false;
  }

  PtyPair host_;
};

// Only the line's data reaches the script (ser2net's negotiation never does), and what the
// script sends arrives as written: IAC undoubled by the server, no NUL after a CR (binary).
TEST_F(HostBehindSer2net, ScriptConversesOverTelnet) {
  ASSERT_NO_FATAL_FAILURE(start_host("telnet"));
  std::ofstream(dir_ / "net" / "talk.scr") << "output user\\13\n"
                                           << "input 10 Password:\n"
                                           << "if failure goto bad\n"
                                           << "output \\255secret\\13\n"
                                           << "input 10 Welcome\n"
                                           << "if failure goto bad\n"
                                           << "show modem\n"
                                           << "echo Logged in.\n"
                                           << "exit\n"
                                           << ":bad\n"
                                           << "echo No answer.\n"
                                           << "exit 3\n";
  PtySession brivet;
  ASSERT_TRUE(brivet.start(
      program("net", "set port 1 " + network_name("telnet") + ",set input echo on,take talk.scr")));
  std::string got;
  ASSERT_TRUE(host_reads(brivet, "user\r", got)) << got << brivet.transcript();
  EXPECT_EQ(got, "user\r");
  ASSERT_TRUE(host_.write_master("\xff Password:"));
  got.clear();
  ASSERT_TRUE(host_reads(brivet, "secret\r", got)) << got << brivet.transcript();
  EXPECT_EQ(got, "\xffsecret\r");
  ASSERT_TRUE(host_.write_master("\r\nWelcome\r\n"));
  const ExitStatus status = brivet.wait_exit(10'000);
  ASSERT_TRUE(status.has_exited) << brivet.transcript();
  EXPECT_EQ(status.code, 0) << brivet.transcript();
  EXPECT_NE(brivet.transcript().find("Logged in."), std::string::npos) << brivet.transcript();
  EXPECT_NE(brivet.transcript().find(
                "Modem lines: none (a network connection without RFC 2217 carries none)"),
            std::string::npos)
      << brivet.transcript();
  // WILL and DO, as ser2net opens with them, never reach the screen.
  EXPECT_EQ(brivet.transcript().find_first_of("\xfb\xfd"), std::string::npos)
      << brivet.transcript();
}

TEST_F(HostBehindSer2net, ConnectReachesAShellBehindSer2net) {
  ASSERT_NO_FATAL_FAILURE(start_host("telnet(rfc2217)"));
  const pid_t shell = fork();
  ASSERT_GE(shell, 0);
  if (shell == 0) {
    // The shell reads what the line brings and answers on it, as a login on a serial
    // console does. The master is a terminal, so a shell reading it straight would be an
    // interactive one with job control; it reads through a pipe instead, in a session of
    // its own.
    setsid();
    const int fd = host_.master_fd();
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    dup2(fd, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    execl("/bin/sh", "sh", "-c", "cat | sh 2>&1", static_cast<char*>(nullptr));
    _exit(127);
  }
  PtySession brivet;
  ASSERT_TRUE(brivet.start(program("net", "set port 1 " + network_name() + ",connect")));
  ASSERT_TRUE(brivet.wait_for("Connecting", 10'000)) << brivet.transcript();
  brivet.drain(300);
  brivet.send("echo $((6*7))\n");
  EXPECT_TRUE(brivet.wait_for("42", 10'000)) << brivet.transcript();
  // ser2net goes away and comes back on its port: the session waits, asleep, connects
  // again and goes on.
  const int port = ser2net_.tcp_port();
  ser2net_.stop();
  ASSERT_TRUE(brivet.wait_for("was disconnected; waiting for it to come back", 5000))
      << brivet.transcript();
  brivet.drain(1500);
  ASSERT_TRUE(
      ser2net_.start_ser2net(dir_.string(), (dir_ / "line_a").string(), "telnet(rfc2217)", port));
  ASSERT_TRUE(brivet.wait_for(network_name() + " is open", 5000)) << brivet.transcript();
  brivet.send("echo $((7*8))\n");
  EXPECT_TRUE(brivet.wait_for("56", 10'000)) << brivet.transcript();
  // Back from CONNECT, the program has run its last command and ends.
  brivet.send(
      "\x1d"
      "c");
  EXPECT_TRUE(brivet.wait_exit(10'000).has_exited) << brivet.transcript();
  kill(-shell, SIGKILL);
  waitpid(shell, nullptr, 0);
}

// Typed at the prompt with the port open: each setting goes to ser2net at once, and the
// remote pty has it; SHOW reports the speed the server answered and names the peer.
TEST_F(HostBehindSer2net, Rfc2217SettingsReachTheRemotePty) {
  ASSERT_NO_FATAL_FAILURE(start_host("telnet(rfc2217)"));
  PtySession brivet;
  ASSERT_TRUE(brivet.start(program("net", "set port 1 " + network_name() + ",stay")));
  ASSERT_TRUE(brivet.wait_for(kPrompt));
  for (const char* line :
       {"output \\13", "set speed 1500000", "set stop-bits 2", "set flow-control rts/cts"}) {
    brivet.send(std::string(line) + "\r");
    ASSERT_TRUE(brivet.wait_for(kPrompt)) << brivet.transcript();
  }
  brivet.send("show communications\r");
  ASSERT_TRUE(brivet.wait_for(kPrompt)) << brivet.transcript();
  const std::string shown(brivet.since_mark());
  termios mode{};
  ASSERT_EQ(tcgetattr(host_.slave_fd(), &mode), 0);
  EXPECT_EQ(cfgetospeed(&mode), static_cast<speed_t>(B1500000));
  EXPECT_NE(mode.c_cflag & CSTOPB, 0u);
  EXPECT_NE(mode.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(mode.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(mode.c_cflag & PARENB, 0u);
  const std::string transcript = brivet.transcript();
  EXPECT_NE(transcript.find("1500000"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("RFC 2217 (telnet COM-PORT-OPTION) to 127.0.0.1 port " +
                            std::to_string(ser2net_.tcp_port())),
            std::string::npos)
      << transcript;
  EXPECT_EQ(transcript.find("?"), std::string::npos) << transcript;
  brivet.send("exit\r");
  EXPECT_TRUE(brivet.wait_exit().has_exited);
}

// A client that went away may leave the remote line's output stopped by an XOFF it never
// followed with XON (its own tty's input was full when it closed): a new connection starts
// it again, or nothing this side writes would ever leave the server.
TEST_F(HostBehindSer2net, NewConnectionRestartsOutputAnXoffLeftStopped) {
  ASSERT_NO_FATAL_FAILURE(start_host("telnet(rfc2217)"));
  termios mode{};
  ASSERT_EQ(tcgetattr(host_.slave_fd(), &mode), 0);
  mode.c_iflag |= IXON;
  ASSERT_EQ(tcsetattr(host_.slave_fd(), TCSANOW, &mode), 0);
  ASSERT_TRUE(host_.write_master("\x13"));
  PtySession brivet;
  ASSERT_TRUE(brivet.start(program("net", "set port 1 " + network_name() + ",output hello\\13")));
  std::string got;
  EXPECT_TRUE(host_reads(brivet, "hello\r", got, 5000)) << got << brivet.transcript();
  EXPECT_TRUE(brivet.wait_exit(10'000).has_exited) << brivet.transcript();
}

// A scripted RFC 2217 server reports the carrier a while after the script began to wait
// for it; the connection made by the first command is the one every later command uses.
TEST_F(NetworkPortE2e, ModemLinesFromTheServerFeedWaitAndShowModem) {
  ScriptedTelnetServer server;
  ASSERT_TRUE(server.start());
  const std::string name = "rfc2217://127.0.0.1:" + std::to_string(server.tcp_port());
  std::ofstream(dir_ / "net" / "carrier.scr") << "output x\n"
                                              << "wait 10 \\cd\n"
                                              << "if failure echo No carrier.\n"
                                              << "if success echo Carrier detected.\n"
                                              << "show modem\n";
  PtySession brivet;
  ASSERT_TRUE(brivet.start(program("net", "set port 1 " + name + ",take carrier.scr,stay")));
  ASSERT_TRUE(server.wait_for_data(1, 5000)) << brivet.transcript();
  brivet.drain(300);
  server.send(std::string("\xff\xfa\x2c\x6b\x80\xff\xf0", 7));
  ASSERT_TRUE(brivet.wait_for("Carrier detected.", 10'000)) << brivet.transcript();
  ASSERT_TRUE(brivet.wait_for("CD on", 5000)) << brivet.transcript();
  ASSERT_TRUE(brivet.wait_for(kPrompt)) << brivet.transcript();
  brivet.send("output y\r");
  ASSERT_TRUE(brivet.wait_for(kPrompt)) << brivet.transcript();
  ASSERT_TRUE(server.wait_for_data(2, 5000));
  EXPECT_EQ(server.data(), "xy");
  EXPECT_EQ(server.connections(), 1);
  // The terminal server decides who uses its port: no lock file names this program.
  for (const char* lock_dir : {"/var/lock", "/run/lock"}) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(lock_dir, error)) {
      if (entry.path().filename().string().rfind("LCK..", 0) != 0) continue;
      // The number whole: other programs' lock files may hold ids that contain this one.
      std::istringstream content(read_file(entry.path()));
      int pid = 0;
      content >> pid;
      EXPECT_NE(pid, brivet.pid()) << entry.path();
    }
  }
  brivet.send("exit\r");
  EXPECT_TRUE(brivet.wait_exit().has_exited) << brivet.transcript();
}

TEST_F(NetworkPortE2e, RawTcpCarriesAFileThroughSocat) {
  ASSERT_TRUE(line_->open((dir_ / "line_a").string(), (dir_ / "line_b").string()));
  ServerProcess socat;
  ASSERT_TRUE(socat.start_socat((dir_ / "line_a").string()));
  write_batch(dir_ / "net");
  fs::remove(dir_ / "net" / "random.bin");
  PtySession receiver;
  PtySession sender;
  ASSERT_TRUE(
      receiver.start(program("tty", "set port 1 " + tty_name() + ",set display quiet,receive")));
  ASSERT_TRUE(
      sender.start(program("net", "set port 1 tcp://127.0.0.1:" + std::to_string(socat.tcp_port()) +
                                      ",set display quiet,set receive packet-length 1000,send *")));
  const ExitStatus s = sender.wait_exit(60'000);
  const ExitStatus r = receiver.wait_exit(10'000);
  ASSERT_TRUE(s.has_exited && r.has_exited) << sender.transcript() << receiver.transcript();
  EXPECT_EQ(s.code, 0) << sender.transcript();
  EXPECT_EQ(read_file(dir_ / "tty" / "runs.bin"), read_file(dir_ / "net" / "runs.bin"));
  EXPECT_EQ(read_file(dir_ / "tty" / "every.bin"), read_file(dir_ / "net" / "every.bin"));
}

TEST_F(NetworkPortE2e, ConnectionToAClosedPortFailsWithinASecond) {
  const std::string name = "rfc2217://127.0.0.1:" + std::to_string(free_tcp_port());
  PtySession brivet;
  ASSERT_TRUE(brivet.start(program("net", "set port 1 " + name + ",stay")));
  ASSERT_TRUE(brivet.wait_for(kPrompt));
  const auto start = SteadyClock::now();
  brivet.send("output hello\r");
  ASSERT_TRUE(brivet.wait_for("?Cannot open " + name + ": Connection refused", 5000))
      << brivet.transcript();
  const auto took = SteadyClock::now() - start;
  std::printf("[ network ] a closed port failed after %.0f ms\n",
              std::chrono::duration<double, std::milli>(took).count());
  EXPECT_LT(took, std::chrono::seconds(1));
  EXPECT_TRUE(brivet.wait_for(kPrompt)) << brivet.transcript();
  // A host no name server is asked about (a label longer than a name may have).
  const std::string unknown = "tcp://" + std::string(70, 'a') + ".invalid:2000";
  brivet.send("set port 1 " + unknown + "\r");
  ASSERT_TRUE(brivet.wait_for(kPrompt)) << brivet.transcript();
  brivet.send("output hello\r");
  EXPECT_TRUE(brivet.wait_for("?Cannot open " + unknown + ": Unknown host", 5000))
      << brivet.transcript();
}

// Control-C typed at the terminal ends a connection that waits, with one message.
TEST_F(NetworkPortE2e, ControlCEndsAConnectionThatWaits) {
  StalledTcpListener stalled;
  PtySession brivet;
  ASSERT_TRUE(brivet.start(program("net", "set port 1 " + stalled.name() + ",stay")));
  ASSERT_TRUE(brivet.wait_for(kPrompt));
  brivet.send("output hello\r");
  ASSERT_TRUE(brivet.wait_for("output hello"));
  brivet.drain(500);
  brivet.send("\x03");
  ASSERT_TRUE(brivet.wait_for("?Cannot open " + stalled.name() + ": Operation canceled", 5000))
      << brivet.transcript();
  ASSERT_TRUE(brivet.wait_for(kPrompt)) << brivet.transcript();
  brivet.send("exit\r");
  EXPECT_TRUE(brivet.wait_exit().has_exited) << brivet.transcript();
}

// ser2net going away is the port going away: the transfer fails at once with one message;
// a server says so once, waits asleep, and serves again when ser2net is back on its port.
TEST_F(NetworkPortE2e, Ser2netStoppedFailsTheTransferAndTheServerServesWhenItIsBack) {
  ASSERT_NO_FATAL_FAILURE(start_line());
  std::string big(4 << 20, '\0');
  std::mt19937 generator(5);
  for (char& c : big) c = static_cast<char>(generator());
  std::ofstream(dir_ / "net" / "big.bin", std::ios::binary) << big;
  std::ofstream(dir_ / "tty" / "small.txt", std::ios::binary) << "after ser2net came back\r\n";
  const std::string gone = network_name() + " was disconnected";
  {
    PtySession receiver;
    PtySession sender;
    ASSERT_TRUE(
        receiver.start(program("tty", "set port 1 " + tty_name() + ",set display quiet,receive")));
    ASSERT_TRUE(sender.start(
        program("net", "set port 1 " + network_name() + ",set display quiet,send big.bin,stay")));
    const auto until = SteadyClock::now() + std::chrono::seconds(30);
    while (line_->bytes_relayed() < 200'000 && SteadyClock::now() < until) {
      sender.drain(20);
      receiver.drain(0);
    }
    ASSERT_GE(line_->bytes_relayed(), 200'000u) << sender.transcript();
    const auto stopped = SteadyClock::now();
    ser2net_.stop();
    ASSERT_TRUE(wait_both(sender, receiver, gone, 5000)) << sender.transcript();
    std::printf("[ network ] the transfer failed %.0f ms after ser2net stopped\n",
                std::chrono::duration<double, std::milli>(SteadyClock::now() - stopped).count());
    ASSERT_TRUE(wait_both(sender, receiver, kPrompt, 5000)) << sender.transcript();
  }
  ASSERT_TRUE(ser2net_.start_ser2net(dir_.string(), (dir_ / "line_a").string(), "telnet(rfc2217)",
                                     ser2net_.tcp_port()));
  PtySession server;
  PtySession client;
  ASSERT_TRUE(
      server.start(program("server", "set port 1 " + network_name() + ",set display quiet,stay")));
  ASSERT_TRUE(client.start(program("tty", "set port 1 " + tty_name() + ",set display quiet,stay")));
  ASSERT_TRUE(server.wait_for(kPrompt));
  ASSERT_TRUE(client.wait_for(kPrompt));
  server.send("server\r");
  ASSERT_TRUE(server.wait_for("server"));
  server.drain(500);
  const int port = ser2net_.tcp_port();
  ser2net_.stop();
  ASSERT_TRUE(wait_both(server, client, gone, 5000)) << server.transcript();
  server.drain(2000);
  ASSERT_TRUE(
      ser2net_.start_ser2net(dir_.string(), (dir_ / "line_a").string(), "telnet(rfc2217)", port));
  server.drain(1500);
  ASSERT_TRUE(command(client, server, "send small.txt")) << client.transcript();
  EXPECT_EQ(read_file(dir_ / "server" / "small.txt"), "after ser2net came back\r\n")
      << client.transcript() << server.transcript();
  ASSERT_TRUE(command(client, server, "finish"));
  ASSERT_TRUE(wait_both(server, client, kPrompt, 10'000)) << server.transcript();
  std::size_t said = 0;
  for (std::size_t at = server.transcript().find("was disconnected"); at != std::string::npos;
       at = server.transcript().find("was disconnected", at + 1))
    ++said;
  EXPECT_EQ(said, 1u) << server.transcript();
}

}  // namespace
}  // namespace brivet
