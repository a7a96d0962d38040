// Packets over a real pseudo-terminal: the program's LinuxSerialPort on the slave side,
// the test on the master side standing for the other computer.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "line_state.h"
#include "platform/linux_clock.h"
#include "platform/linux_serial_port.h"
#include "protocol/link.h"
#include "protocol/receive_packet.h"
#include "protocol_fixture.h"
#include "support/pty_pair.h"
#include "test_program_state.h"
#include "test_session.h"

namespace brivet {
namespace {

class PtyLine : public ::testing::TestWithParam<std::uint8_t> {
 protected:
  static inline Link& link = program_link();
  void SetUp() override {
    saved_ = sys();
    ASSERT_TRUE(pair_.open());
    console_.device = false;
    sys().console = &console_;
    sys().clock = &clock_;
    program_link().port.device = &port_;
    reset_line_state();
    ASSERT_TRUE(port_map_device(program_link().port, 1, pair_.slave_name()));
    current_port_info().parity = GetParam();
    link.params.send_timeout = 5;
  }
  void TearDown() override {
    port_close(link.port);
    sys() = saved_;
    program_link().port.device = nullptr;
  }

  // The exact bytes a packet is on the line, parity included, framed on a fake line.
  std::string line_bytes(std::uint8_t type, int seq, const std::string& data) {
    FakePort fake;
    program_link().port.device = &fake;
    std::copy(data.begin(), data.end(), link.packet.data());
    link.transfer.data_length = static_cast<std::uint16_t>(data.size());
    link.transfer.packet_seq = static_cast<std::uint16_t>(seq);
    EXPECT_TRUE(send_packet(link, type, link.params.block_check));
    link.packet_layer.last_sent_type = 0;
    program_link().port.device = &port_;
    return fake.take_written();
  }

  PtyPair pair_;
  LinuxSerialPort port_;
  LinuxClock clock_;
  FakeConsole console_;

 private:
  System saved_;
};

TEST_P(PtyLine, PacketFromTheOtherEndIsReceived) {
  const std::string data = "over a real line #1";
  const std::string wire = line_bytes('D', 9, data);
  ASSERT_TRUE(port_prepare(link.port));
  ASSERT_TRUE(port_is_open(link.port));
  ASSERT_TRUE(pair_.write_master(wire));
  const ReceiveResult r = receive_packet(link, link.params.block_check);
  EXPECT_TRUE(r.ok) << "status " << int(r.status);
  EXPECT_EQ(r.type, 'D');
  EXPECT_EQ(link.transfer.packet_seq, 9);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(link.packet.data()), link.transfer.data_length),
            data);
}

TEST_P(PtyLine, PacketSentArrivesAtTheOtherEndAsFramed) {
  const std::string data(300, 'L');
  const std::string wire = line_bytes('D', 2, data);
  std::copy(data.begin(), data.end(), link.packet.data());
  link.transfer.data_length = static_cast<std::uint16_t>(data.size());
  link.transfer.packet_seq = 2;
  ASSERT_TRUE(send_packet(link, 'D', link.params.block_check));
  std::string arrived;
  ASSERT_TRUE(pair_.read_master_exactly(wire.size(), arrived));
  EXPECT_EQ(arrived, wire);
}

TEST_P(PtyLine, PseudoTerminalHasNoModemLines) {
  ASSERT_TRUE(port_prepare(link.port));
  EXPECT_EQ(port_modem_status(link.port), 0);
  EXPECT_EQ(port_.hangup(), HangupResult::kNotImplemented);
}

std::string parity_name(const ::testing::TestParamInfo<std::uint8_t>& param) {
  return param.param == kParityEven ? "Even" : "None";
}

INSTANTIATE_TEST_SUITE_P(Parity, PtyLine, ::testing::Values(kParityEven, kParityNone), parity_name);

TEST(LinuxSerialPort, SettingsAreRestoredOnClose) {
  PtyPair pair;
  ASSERT_TRUE(pair.open());
  LinuxSerialPort port;
  ASSERT_TRUE(port.open(pair.slave_name()));
  ASSERT_TRUE(port.set_speed(4800));
  EXPECT_EQ(port.current_speed(), 4800u);
  for (const std::uint32_t rate : {1500000u, 250000u, 74880u}) {
    ASSERT_TRUE(port.set_speed(rate));
    EXPECT_EQ(port.current_speed(), rate) << "read back with TCGETS2";
  }
  ASSERT_TRUE(port.set_flow_control(FlowControl::kRtsCts));
  ASSERT_TRUE(port.set_stop_bits(2));
  EXPECT_EQ(port.current_speed(), 74880u) << "other settings leave an arbitrary rate alone";
  termios mode{};
  ASSERT_EQ(tcgetattr(pair.slave_fd(), &mode), 0);
  EXPECT_EQ(mode.c_cflag & (CRTSCTS | CSTOPB), static_cast<tcflag_t>(CRTSCTS | CSTOPB));
  EXPECT_EQ(mode.c_iflag & (IXON | IXOFF), 0u);
  port.close();
  ASSERT_TRUE(port.open(pair.slave_name()));
  EXPECT_NE(port.current_speed(), 4800u);
  EXPECT_FALSE(port.open("/nonexistent/tty"));
  EXPECT_FALSE(port.is_open());
}

TEST(LinuxSerialPort, WaitEndsAtInputOrTimeout) {
  PtyPair pair;
  ASSERT_TRUE(pair.open());
  LinuxSerialPort port;
  ASSERT_TRUE(port.open(pair.slave_name()));
  EXPECT_EQ(port.wait_input(20, false), WaitResult::kTimeout);
  ASSERT_TRUE(pair.write_master("x"));
  EXPECT_EQ(port.wait_input(2000, false), WaitResult::kPortInput);
  std::uint8_t byte = 0;
  EXPECT_EQ(port.read(&byte, 1), 1);
  EXPECT_EQ(byte, 'x');
  EXPECT_EQ(port.read(&byte, 1), 0);
}

// Waits until the tty's input buffer holds at least count bytes (a pty passes on what its
// master was given a little later).
bool tty_holds(int fd, std::size_t count) {
  for (int tries = 0; tries < 400; ++tries) {
    int waiting = 0;
    if (ioctl(fd, FIONREAD, &waiting) == 0 && static_cast<std::size_t>(waiting) >= count) {
      return true;
    }
    poll(nullptr, 0, 5);
  }
  return false;
}

TEST(LinuxSerialPort, FlushInputDropsEverythingWaitingAndKeepsWhatComesAfter) {
  for (const std::size_t waiting : {std::size_t{10}, std::size_t{12000}}) {
    SCOPED_TRACE(waiting);
    PtyPair pair;
    ASSERT_TRUE(pair.open());
    LinuxSerialPort port;
    ASSERT_TRUE(port.open(pair.slave_name()));
    ASSERT_TRUE(pair.write_master(std::string(waiting, 'o')));
    ASSERT_TRUE(tty_holds(pair.slave_fd(), std::min<std::size_t>(waiting, 4000)));
    port.flush_input();
    std::uint8_t byte = 0;
    EXPECT_EQ(port.read(&byte, 1), 0);
    ASSERT_TRUE(pair.write_master("n"));
    ASSERT_EQ(port.wait_input(2000, false), WaitResult::kPortInput);
    EXPECT_EQ(port.read(&byte, 1), 1);
    EXPECT_EQ(byte, 'n');
  }
}

TEST(LinuxSerialPort, WriteSomeTakesWhatTheDeviceTakesAndLosesNone) {
  PtyPair pair;
  ASSERT_TRUE(pair.open());
  LinuxSerialPort port;
  ASSERT_TRUE(port.open(pair.slave_name()));
  // Far more than the pty holds while nobody reads its other end.
  std::string bytes(1 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  const int taken = port.write_some(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                    static_cast<int>(bytes.size()));
  ASSERT_GT(taken, 0);
  ASSERT_LT(taken, static_cast<int>(bytes.size()));
  std::string arrived;
  for (int idle = 0; arrived.size() < static_cast<std::size_t>(taken) && idle < 3;) {
    // What is still queued goes as reading the other end makes room.
    static_cast<void>(port.flush_output());
    const std::string more = pair.read_master(500);
    idle = more.empty() ? idle + 1 : 0;
    arrived += more;
  }
  EXPECT_TRUE(port.flush_output());
  EXPECT_EQ(arrived, bytes.substr(0, static_cast<std::size_t>(taken)));
}

// Everything the port reads until nothing more comes for a while.
std::string read_all(LinuxSerialPort& port, int quiet_ms = 200) {
  std::string got;
  while (port.wait_input(quiet_ms, false) == WaitResult::kPortInput) {
    std::uint8_t buffer[256];
    const int n = port.read(buffer, sizeof buffer);
    if (n < 0) break;
    got.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
  }
  return got;
}

bool write_text(LinuxSerialPort& port, std::string_view text) {
  return port.write(reinterpret_cast<const std::uint8_t*>(text.data()),
                    static_cast<int>(text.size()));
}

// On a pseudo-terminal the program does XON/XOFF itself, with the device's IXON off so
// that the kernel does not look at every byte: the flow characters still stop and restart
// this side's output and never reach the reader, and without flow control they are data.
TEST(LinuxSerialPort, XonXoffOnAPseudoTerminalActsAndIsTakenOutOfTheInput) {
  struct Case {
    FlowControl flow;
    const char* then_read;  // what the reader gets of "ab" XOFF "cd" XON "ef"
    bool holds_output;
  };
  for (const Case& c : {Case{FlowControl::kXonXoff, "abcdef", true}, Case{FlowControl::kNone,
                                                                          "ab\x13"
                                                                          "cd\x11"
                                                                          "ef",
                                                                          false}}) {
    SCOPED_TRACE(c.then_read);
    PtyPair pair;
    ASSERT_TRUE(pair.open());
    LinuxSerialPort port;
    ASSERT_TRUE(port.open(pair.slave_name()));
    ASSERT_TRUE(port.set_flow_control(c.flow));
    termios mode{};
    ASSERT_EQ(tcgetattr(pair.slave_fd(), &mode), 0);
    EXPECT_EQ(mode.c_iflag & IXON, 0u) << "the kernel's per-byte path stays off";
    ASSERT_TRUE(
        pair.write_master("ab\x13"
                          "cd"));
    std::string got = read_all(port);
    ASSERT_TRUE(write_text(port, "held"));
    static_cast<void>(port.flush_output());
    EXPECT_EQ(pair.read_master(300), c.holds_output ? "" : "held");
    ASSERT_TRUE(
        pair.write_master("\x11"
                          "ef"));
    got += read_all(port);
    EXPECT_EQ(got, c.then_read);
    EXPECT_TRUE(port.flush_output());
    if (c.holds_output) {
      EXPECT_EQ(pair.read_master(1000), "held") << "the XON lets it go";
    }
  }
}

// The port on a new pair with XON/XOFF, `queued` waiting in it while the peer's XOFF holds
// its output.
void open_stopped_by_peer(PtyPair& pair, LinuxSerialPort& port, std::string_view queued) {
  ASSERT_TRUE(pair.open());
  ASSERT_TRUE(port.open(pair.slave_name()));
  ASSERT_TRUE(port.set_flow_control(FlowControl::kXonXoff));
  ASSERT_TRUE(pair.write_master("\x13"));
  EXPECT_EQ(read_all(port), "");
  ASSERT_TRUE(write_text(port, queued));
  EXPECT_FALSE(port.flush_output()) << "held by the XOFF";
}

// A write that waits for room while an XOFF holds the output still reads the line: the XON
// ends the wait (long before its time-out) and the bytes around it are kept for the reader.
TEST(LinuxSerialPort, WaitForRoomUnderXoffSeesTheXonAndKeepsTheInput) {
  PtyPair pair;
  LinuxSerialPort port;
  ASSERT_NO_FATAL_FAILURE(open_stopped_by_peer(pair, port, "answer"));
  std::thread peer([&pair] {
    poll(nullptr, 0, 100);
    pair.write_master(
        "before\x11"
        "after");
  });
  const auto start = std::chrono::steady_clock::now();
  const bool room = port.wait_output(20'000);
  const auto waited = std::chrono::steady_clock::now() - start;
  peer.join();
  EXPECT_TRUE(room);
  EXPECT_LT(waited, std::chrono::seconds(10)) << "the wait did not see the XON";
  EXPECT_EQ(pair.read_master(1000), "answer");
  EXPECT_EQ(read_all(port), "beforeafter");
}

// An XOFF that no XON follows holds the output as the device's own handling did, until the
// program restarts the output itself (as it does after a packet's time-out).
TEST(LinuxSerialPort, StrayXoffHoldsOutputUntilTheProgramRestartsIt) {
  PtyPair pair;
  LinuxSerialPort port;
  ASSERT_NO_FATAL_FAILURE(open_stopped_by_peer(pair, port, "late"));
  static_cast<void>(port.wait_output(100));
  EXPECT_FALSE(port.flush_output());
  EXPECT_EQ(pair.read_master(200), "");
  port.restart_output();
  EXPECT_TRUE(port.flush_output());
  EXPECT_EQ(pair.read_master(1000), "late");
}

TEST(LinuxSerialPort, DeviceAtEndOfInputFailsInsteadOfWakingEveryWait) {
  // /dev/null is always readable and always at end of file, like a line that can never
  // deliver again: it must become a port failure, not endless empty input.
  LinuxSerialPort port;
  ASSERT_TRUE(port.open("/dev/null"));
  std::uint8_t byte = 0;
  EXPECT_EQ(port.wait_input(2000, false), WaitResult::kPortInput);
  EXPECT_EQ(port.read(&byte, 1), -1);
  EXPECT_EQ(port.failure().fault, PortFault::kHungUp);
  EXPECT_EQ(port.wait_input(2000, false), WaitResult::kPortFailed);
}

}  // namespace
}  // namespace brivet
