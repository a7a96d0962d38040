#include "platform/network_serial_port.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "fake_console.h"
#include "network_line.h"
#include "platform/serial_port_by_name.h"
#include "platform/signals.h"
#include "pty_pair.h"
#include "scripted_telnet_server.h"

namespace brivet {
namespace {

using Clock = std::chrono::steady_clock;

std::string request(int command, int value) {
  return std::string{static_cast<char>(command), static_cast<char>(value)};
}

std::string read_all(SerialPort& port, std::size_t count, int timeout_ms = 2000) {
  std::string got;
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (got.size() < count && Clock::now() < end) {
    if (port.wait_input(50, false) != WaitResult::kPortInput) continue;
    std::uint8_t buffer[256];
    const int n = port.read(buffer, sizeof buffer);
    if (n > 0) got.append(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(n));
  }
  return got;
}

bool has(const std::vector<std::string>& list, const std::string& item) {
  for (const std::string& entry : list)
    if (entry == item) return true;
  return false;
}

// A port on 127.0.0.1 that nothing listens on.
int closed_tcp_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

TEST(NetworkSerialPort, Rfc2217KeepsNegotiationOutOfTheDataAndSetsUpTheRemoteLine) {
  ScriptedTelnetServer server;
  // What ser2net opens with, an option this side refuses, data with a doubled IAC, and the
  // modem lines: carrier, data set ready and clear to send.
  server.set_greeting(
      std::string("\xff\xfb\x03\xff\xfd\x03\xff\xfb\x01\xff\xfd\x00\xff\xfb\x00", 15) +
      "ab\xff\xff" + "c" + std::string("\xff\xfa\x2c\x6b\xb0\xff\xf0", 7));
  ASSERT_TRUE(server.start());
  NetworkSerialPort port;
  ASSERT_TRUE(port.open("rfc2217://127.0.0.1:" + std::to_string(server.tcp_port())))
      << port.last_open_failure().reason;
  EXPECT_EQ(read_all(port, 4),
            "ab\xff"
            "c");
  EXPECT_EQ(port.modem_status(), kModemCarrierDetect | kModemDataSetReady | kModemClearToSend);
  EXPECT_EQ(port.current_speed(), 9600u);
  const std::vector<std::string> requests = server.requests();
  EXPECT_TRUE(has(requests, request(2, 8))) << "8 data bits";
  EXPECT_TRUE(has(requests, request(3, 1))) << "no parity";
  EXPECT_TRUE(has(server.commands(), "\xff\xfe\x01")) << "echo refused";
  EXPECT_TRUE(has(server.commands(), "\xff\xfb\x2c")) << "COM-PORT-OPTION offered";
}

TEST(NetworkSerialPort, Rfc2217SettingsReachTheServerAndItsAnswersAreReported) {
  ScriptedTelnetServer server;
  server.set_answered_baud(115200);
  ASSERT_TRUE(server.start());
  NetworkSerialPort port;
  ASSERT_TRUE(port.open("rfc2217://127.0.0.1:" + std::to_string(server.tcp_port())));
  EXPECT_TRUE(port.set_speed(1500000));
  EXPECT_EQ(port.current_speed(), 115200u) << "the rate the server set, not the one asked for";
  EXPECT_TRUE(port.set_stop_bits(2));
  EXPECT_TRUE(port.set_flow_control(FlowControl::kRtsCts));
  const std::string data = std::string("x\xff\ry\0", 5);
  EXPECT_TRUE(port.write(reinterpret_cast<const std::uint8_t*>(data.data()), 5));
  EXPECT_TRUE(port.flush_output());
  // Stale input: the server's port is told to drop what it holds too.
  server.send("stale");
  ASSERT_EQ(port.wait_input(2000, false), WaitResult::kPortInput);
  port.flush_input();
  EXPECT_EQ(port.read(reinterpret_cast<std::uint8_t*>(const_cast<char*>(data.data())), 1), 0);
  EXPECT_EQ(port.hangup(), HangupResult::kDone);
  EXPECT_TRUE(port.send_break());
  ASSERT_TRUE(server.wait_for_data(5));
  EXPECT_EQ(server.data(), data) << "data unchanged through the escapes";
  const auto end = Clock::now() + std::chrono::seconds(2);
  while (server.requests().back() != request(5, 6) && Clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const std::vector<std::string> requests = server.requests();
  std::vector<std::string> expected_tail = {request(4, 2),  request(5, 3),  request(12, 1),
                                            request(5, 9),  request(5, 12), request(5, 8),
                                            request(5, 11), request(5, 5),  request(5, 6)};
  ASSERT_GE(requests.size(), expected_tail.size() + 1);
  EXPECT_EQ(std::vector<std::string>(requests.end() - static_cast<long>(expected_tail.size()),
                                     requests.end()),
            expected_tail);
}

TEST(NetworkSerialPort, TelnetAndRawTcpHaveNoRemoteLineSettings) {
  ScriptedTelnetServer telnet_server;
  ASSERT_TRUE(telnet_server.start());
  NetworkSerialPort telnet;
  ASSERT_TRUE(telnet.open("telnet://127.0.0.1:" + std::to_string(telnet_server.tcp_port())));
  EXPECT_FALSE(telnet.set_speed(9600));
  EXPECT_EQ(telnet.hangup(), HangupResult::kNotImplemented);
  EXPECT_TRUE(telnet.send_break());
  EXPECT_EQ(telnet.modem_status(), 0);
  EXPECT_FALSE(telnet.modem_lines().has_lines);
  EXPECT_EQ(telnet.modem_lines().absent, NoModemLines::kNetworkConnection);
  EXPECT_FALSE(has(telnet_server.commands(), "\xff\xfb\x2c"));
  telnet.flush_output();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(has(telnet_server.commands(), "\xff\xf3")) << "the telnet BREAK command";
  EXPECT_TRUE(telnet_server.requests().empty());

  ScriptedTelnetServer raw_server(ScriptedTelnetServer::Mode::kRawTcp);
  raw_server.set_greeting("\xff\xfb\x01raw");
  ASSERT_TRUE(raw_server.start());
  SerialPortByName raw;
  ASSERT_TRUE(raw.open("tcp://127.0.0.1:" + std::to_string(raw_server.tcp_port())));
  EXPECT_EQ(read_all(raw, 6), "\xff\xfb\x01raw") << "raw bytes are nobody's commands";
  EXPECT_TRUE(raw.write(reinterpret_cast<const std::uint8_t*>("\xff\r\n"), 3));
  raw.flush_output();
  ASSERT_TRUE(raw_server.wait_for_data(3));
  EXPECT_EQ(raw_server.data(), "\xff\r\n");
  EXPECT_FALSE(raw.send_break());
  EXPECT_EQ(raw.modem_lines().absent, NoModemLines::kNetworkConnection);
}

TEST(NetworkSerialPort, ConnectionRefusedFailsAtOnceWithTheReason) {
  NetworkSerialPort port;
  const auto start = Clock::now();
  EXPECT_FALSE(port.open("rfc2217://127.0.0.1:" + std::to_string(closed_tcp_port())));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(port.last_open_failure().reason, "Connection refused");
  EXPECT_FALSE(port.is_open());
  // A host name that cannot be resolved (a label too long for any name server to be asked).
  EXPECT_FALSE(port.open("tcp://" + std::string(70, 'a') + ".invalid:2000"));
  EXPECT_EQ(port.last_open_failure().reason, "Unknown host");
}

TEST(NetworkSerialPort, ServerClosingIsAHangUpAfterWhatItSent) {
  ScriptedTelnetServer server(ScriptedTelnetServer::Mode::kRawTcp);
  server.set_greeting("bye");
  ASSERT_TRUE(server.start());
  NetworkSerialPort port;
  ASSERT_TRUE(port.open("tcp://127.0.0.1:" + std::to_string(server.tcp_port())));
  EXPECT_EQ(read_all(port, 3), "bye");
  server.drop_client();
  EXPECT_EQ(port.wait_input(2000, false), WaitResult::kPortFailed);
  std::uint8_t byte = 0;
  EXPECT_EQ(port.read(&byte, 1), -1);
  EXPECT_EQ(port.failure().fault, PortFault::kHungUp);
  EXPECT_FALSE(port.write(&byte, 1));
}

TEST(NetworkSerialPort, ConnectionThatTakesTooLongTimesOut) {
  StalledTcpListener stalled;
  NetworkSerialPort port(300);
  const auto start = Clock::now();
  EXPECT_FALSE(port.open(stalled.name()));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(port.last_open_failure().reason, "Connection timed out");
}

// Control-C (here the interrupt signal it becomes) ends the wait for a connection.
// ser2net flushes its device when the client goes, and a device passes bytes on some time
// after they were written: the last answer of a transfer, written just before the program
// ends, is lost unless the connection stays a moment after it.
TEST(NetworkSerialPort, BytesWrittenJustBeforeACloseReachTheLine) {
  for (const char* scheme : {"rfc2217", "tcp"}) {
    SCOPED_TRACE(scheme);
    ScriptedTelnetServer server(std::string(scheme) == "tcp" ? ScriptedTelnetServer::Mode::kRawTcp
                                                             : ScriptedTelnetServer::Mode::kTelnet);
    server.set_line_lag_ms(100);
    ASSERT_TRUE(server.start());
    NetworkSerialPort port;
    ASSERT_TRUE(
        port.open(std::string(scheme) + "://127.0.0.1:" + std::to_string(server.tcp_port())));
    // What the server sends meanwhile is read, so that the close ends the connection
    // rather than resetting it.
    server.send("late");
    pollfd in{port.fd(), POLLIN, 0};
    ASSERT_EQ(poll(&in, 1, 2000), 1);
    const std::string last = "\x01#3YQ\r";
    ASSERT_TRUE(port.write(reinterpret_cast<const std::uint8_t*>(last.data()), 6));
    ASSERT_TRUE(port.flush_output());
    port.close();
    ASSERT_TRUE(server.wait_for_closes(1));
    EXPECT_EQ(server.data(), last);
    EXPECT_EQ(server.resets(), 0);
  }
}

TEST(NetworkSerialPort, ControlCEndsAConnectionThatWaits) {
  StalledTcpListener stalled;
  volatile std::uint8_t key = 0;
  volatile char state = 0;
  install_signal_handlers(&key, &state);
  const pthread_t self = pthread_self();
  std::thread interrupter([self] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pthread_kill(self, SIGINT);
  });
  NetworkSerialPort port;
  const auto start = Clock::now();
  EXPECT_FALSE(port.open(stalled.name()));
  interrupter.join();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(port.last_open_failure().reason, "Operation canceled");
  EXPECT_EQ(key, 'C');
  set_interrupt_key_target(nullptr);
  set_interrupt_state_target(nullptr);
}

// A console whose keys arrive on a pipe, so that a wait on the line can poll for them.
class PipeConsole : public FakeConsole {
 public:
  PipeConsole() {
    if (pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~PipeConsole() override {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  bool type(char key) { return ::write(fds_[1], &key, 1) == 1; }
  int input_fd() override { return fds_[0]; }

 private:
  int fds_[2] = {-1, -1};
};

TEST(SerialPortByName, AWaitThatWatchesTheConsoleEndsAtAKeyOnTheConsoleItWasGiven) {
  ScriptedTelnetServer server(ScriptedTelnetServer::Mode::kRawTcp);
  ASSERT_TRUE(server.start());
  PtyPair pair;
  ASSERT_TRUE(pair.open());
  for (const std::string& name :
       {pair.slave_name(), "tcp://127.0.0.1:" + std::to_string(server.tcp_port())}) {
    SCOPED_TRACE(name);
    PipeConsole console;
    SerialPortByName port(console);
    ASSERT_TRUE(port.open(name));
    EXPECT_EQ(port.wait_input(20, true), WaitResult::kTimeout);
    ASSERT_TRUE(console.type('x'));
    EXPECT_EQ(port.wait_input(20, false), WaitResult::kTimeout);
    EXPECT_EQ(port.wait_input(2000, true), WaitResult::kConsoleInput);
    // A port given no console has no key to watch.
    SerialPortByName unwatched;
    port.close();
    ASSERT_TRUE(unwatched.open(name));
    EXPECT_EQ(unwatched.wait_input(20, true), WaitResult::kTimeout);
    unwatched.close();
  }
}

TEST(NetworkSerialPort, Ipv6AddressInBrackets) {
  const int listener = socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  socklen_t size = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0) {
    ::close(listener);
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  listen(listener, 1);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  NetworkSerialPort port;
  ASSERT_TRUE(port.open("tcp://[::1]:" + std::to_string(ntohs(address.sin6_port))))
      << port.last_open_failure().reason;
  const int peer = accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  ASSERT_EQ(::send(peer, "6", 1, 0), 1);
  EXPECT_EQ(read_all(port, 1), "6");
  ::close(peer);
  ::close(listener);
}

}  // namespace
}  // namespace brivet
