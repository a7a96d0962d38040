#include "protocol/port.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/print.h"
#include "protocol/packet.h"
#include "protocol_fixture.h"
#include "test_program_state.h"

namespace brivet {
namespace {

class Port : public ProtocolFixture {};

PortOpenFailure refused(int error_number, std::string missing_group = "") {
  PortOpenFailure failure;
  failure.error_number = error_number;
  failure.missing_group = std::move(missing_group);
  return failure;
}

PortOpenFailure in_use(int holder_pid) {
  PortOpenFailure failure;
  failure.is_in_use = true;
  failure.holder_pid = holder_pid;
  return failure;
}

TEST_F(Port, ParityTable) {
  struct Case {
    std::uint8_t parity;
    std::uint8_t a;     // what 'A' (two 1 bits) is sent as
    std::uint8_t c;     // what 'C' (three 1 bits) is sent as
    std::uint8_t high;  // what 0xC1 is sent as
  };
  const Case cases[] = {
      {kParityEven, 65, 195, 65}, {kParityOdd, 193, 67, 193},  {kParityMark, 193, 195, 193},
      {kParitySpace, 65, 67, 65}, {kParityNone, 65, 67, 0xC1},
  };
  for (const Case& c : cases) {
    current_port_info().parity = c.parity;
    EXPECT_EQ(apply_parity(link.port, 'A'), c.a) << "parity " << int(c.parity);
    EXPECT_EQ(apply_parity(link.port, 'C'), c.c) << "parity " << int(c.parity);
    EXPECT_EQ(apply_parity(link.port, 0xC1), c.high) << "parity " << int(c.parity);
    // A run written at once goes out as its characters one by one would, however long.
    std::string run = "AC\xC1" + std::string(600, 'C');
    ASSERT_EQ(port_write_chars(link.port, reinterpret_cast<const std::uint8_t*>(run.data()),
                               static_cast<int>(run.size())),
              static_cast<int>(run.size()));
    port_flush_output(link.port);
    const std::string expected =
        std::string{char(c.a), char(c.c), char(c.high)} + std::string(600, static_cast<char>(c.c));
    EXPECT_EQ(port_.take_written(), expected) << "parity " << int(c.parity);
  }
}

TEST_F(Port, PrepareTakesMaskAndFlowFromTheCurrentPort) {
  current_port_info().parity = kParityEven;
  port_prepare(link.port);
  EXPECT_EQ(link.port.receive_mask, 127);
  current_port_info().parity = kParityNone;
  current_port_info().flow_control = 0;
  port_prepare(link.port);
  EXPECT_EQ(link.port.receive_mask, 255);
  EXPECT_EQ(port_.flow_control_set,
            (std::vector<FlowControl>{FlowControl::kXonXoff, FlowControl::kNone}));
  current_port_info().flow_control = kFlowRtsCts;
  port_prepare(link.port);
  EXPECT_EQ(port_.flow_control_set.back(), FlowControl::kRtsCts);
}

TEST_F(Port, DeviceOfTheCurrentPortIsOpenedOnDemand) {
  EXPECT_FALSE(port_is_open(link.port));
  port_read_char(link.port);
  EXPECT_EQ(port_.opened_paths, (std::vector<std::string>{"/dev/ttyS0"}));
  ASSERT_TRUE(port_map_device(link.port, 2, "/dev/pts/5"));
  ASSERT_TRUE(port_select(link.port, 2));
  EXPECT_EQ(port_.closes, 0);
  port_write_char(link.port, 'x');
  EXPECT_EQ(port_.closes, 1) << "the device SET PORT replaced is closed at the next use";
  EXPECT_EQ(port_.opened_paths.back(), "/dev/pts/5");
  port_write_char(link.port, 'y');
  EXPECT_EQ(port_.opened_paths.size(), 2u) << "and the new one stays open";
  EXPECT_EQ(link.port.address(), "/dev/pts/5");
  EXPECT_FALSE(port_select(link.port, 3));
  EXPECT_FALSE(port_map_device(link.port, 0, "/dev/null"));
}

TEST_F(Port, SelectedPortsSettingsApplyWhileTheOldDeviceStaysOpen) {
  port_write_char(link.port, 'a');
  port_infos[1].parity = kParityMark;
  port_select(link.port, 2);
  port_write_char(link.port, 'a');
  port_flush_output(link.port);
  EXPECT_EQ(port_.take_written(), "a\xE1");
}

TEST_F(Port, DeviceThatCannotBeOpenedIsReportedOnceAndFailsThePreparation) {
  ASSERT_TRUE(port_map_device(link.port, 1, "/dev/ttyUSB9"));
  port_.refuse_open = true;
  port_.open_failure = refused(ENOENT);
  const std::vector<std::string> message = {"?Cannot open /dev/ttyUSB9: No such file or directory"};
  EXPECT_FALSE(port_prepare(link.port));
  EXPECT_EQ(port_take_reports(link.port), message);
  EXPECT_FALSE(port_read_char(link.port).has_value());
  EXPECT_FALSE(port_write_char(link.port, 'x'));
  port_send_break(link.port);
  EXPECT_TRUE(port_take_reports(link.port).empty()) << "reported once, not for each operation";
  port_clear_failure(link.port);
  EXPECT_FALSE(port_read_char(link.port).has_value());
  EXPECT_EQ(port_take_reports(link.port), message) << "the next command tries once more";
  EXPECT_EQ(console_.take_output(), "") << "the port prints nothing";
  port_.refuse_open = false;
  EXPECT_TRUE(port_prepare(link.port));
  EXPECT_TRUE(port_is_open(link.port));
}

TEST_F(Port, OpenFailureMessages) {
  struct Case {
    PortOpenFailure failure;
    const char* text;
  };
  const Case cases[] = {
      {refused(EACCES), "?Cannot open /dev/ttyUSB0: Permission denied"},
      {refused(EACCES, "dialout"),
       "?Cannot open /dev/ttyUSB0: Permission denied\r\n The device is for group dialout, which "
       "you are not in; to join it (then log in again):\r\n  sudo usermod -a -G dialout $USER"},
      {refused(EBUSY), "?Cannot open /dev/ttyUSB0: Device or resource busy"},
      {in_use(1234), "?Port /dev/ttyUSB0 is in use by process 1234"},
      {in_use(0), "?Port /dev/ttyUSB0 is in use by another program"},
  };
  for (const Case& c : cases) EXPECT_EQ(open_failure_message(c.failure, "/dev/ttyUSB0"), c.text);
}

TEST_F(Port, ManyWaitingCharactersComeInBatchesOfTheReceiveBuffer) {
  port_read_char(link.port);
  port_.deliver(std::string(kReceiveBufferBytes + 500, 'w'));
  int count = 0;
  while (port_read_char(link.port)) ++count;
  EXPECT_EQ(count, kReceiveBufferBytes + 500);
  EXPECT_EQ(port_.read_requests, (std::vector<int>{kReceiveBufferBytes, kReceiveBufferBytes}));
}

// An answer sent while more input is already waiting stays queued for the answers that
// follow it, but goes as soon as the line has nothing more, and once a long packet's worth
// of input has come after it: held longer, it would keep the sender's window waiting.
TEST_F(Port, KeptAnswerGoesWhenNothingMoreWaitsOrALongPacketHasCome) {
  struct Case {
    const char* what;
    int bytes_a_read;  // what each read finds, 0: nothing comes
    int reads_kept;    // reads after which the answer is still queued
  };
  const Case cases[] = {
      {"nothing more comes", 0, 0},
      {"short pieces keep coming", 3000, 3},
      {"a long packet at once", 9000, 1},
  };
  for (const Case& c : cases) {
    port_read_char(link.port);
    port_.deliver("x");
    ASSERT_EQ(port_peek_waiting(link.port).size(), 1u);
    set_data("");
    ASSERT_TRUE(send_packet_keeping_input(link, 'Y', 1, false).ok);
    port_take_waiting(link.port, 1);
    EXPECT_EQ(port_.take_written(), "") << c.what << ": kept while input waits";
    int reads = 0;
    std::string answer;
    for (; reads < 10 && answer.empty(); ++reads) {
      if (c.bytes_a_read > 0)
        port_.deliver(std::string(static_cast<std::size_t>(c.bytes_a_read), 'd'));
      port_read_waiting(link.port);
      answer = port_.take_written();
    }
    EXPECT_EQ(reads - 1, c.reads_kept) << c.what;
    EXPECT_EQ(answer.substr(0, 4), "\x01# Y") << c.what;
    port_flush_output(link.port);
    port_.take_written();
  }
}

TEST_F(Port, FlushInputDropsBufferedAndDeviceInput) {
  port_read_char(link.port);
  port_.deliver("abcdef");
  EXPECT_EQ(port_read_char(link.port), 'a');
  port_.deliver("ghi");
  port_flush_input(link.port);
  EXPECT_FALSE(port_read_char(link.port).has_value());
}

TEST_F(Port, XonOnlyWhenTheFlowCharacterIsSet) {
  port_reset_input(link.port);
  EXPECT_EQ(port_.take_written(), "\x11");
  current_port_info().xon_char = 0;
  port_send_xon(link.port);
  EXPECT_EQ(port_.take_written(), "");
}

TEST_F(Port, BreakGoesToTheDevice) {
  port_send_break(link.port);
  EXPECT_EQ(port_.breaks, 1);
}

TEST_F(Port, SpeedIsAppliedWhenOpenOrAtTheNextOpen) {
  EXPECT_TRUE(port_set_speed_index(link.port, 13));
  EXPECT_TRUE(port_.speeds_set.empty());
  EXPECT_EQ(current_port_info().speed_index, 13);
  port_read_char(link.port);
  EXPECT_EQ(port_.speeds_set, (std::vector<std::uint32_t>{9600}));
  EXPECT_TRUE(port_set_speed_index(link.port, 14));
  EXPECT_EQ(port_.speeds_set.back(), 19200u);
  EXPECT_EQ(console_.take_output(), "");
}

TEST_F(Port, NeverSetSpeedLeavesTheDevicesOwn) {
  port_read_char(link.port);
  EXPECT_TRUE(port_.speeds_set.empty());
}

TEST_F(Port, RateLinuxLacksIsRefusedAndLeftUnknown) {
  for (std::uint16_t index : {0, 10}) {
    EXPECT_FALSE(port_set_speed_index(link.port, index));
    EXPECT_EQ(console_.take_output(), "") << "the command says so, not the port";
    EXPECT_EQ(current_port_info().speed_index, kSpeedUnknown);
    EXPECT_EQ(speed_entry(current_port_info().speed_index), nullptr);
  }
}

TEST_F(Port, RefreshTakesTheSpeedFromTheDevice) {
  port_refresh_speed_index(link.port);
  EXPECT_EQ(current_port_info().speed_index, kSpeedNeverSet) << "closed: unchanged";
  port_read_char(link.port);
  port_.speed = 57600;
  port_refresh_speed_index(link.port);
  EXPECT_EQ(current_port_info().speed_index, 16);
  EXPECT_EQ(kSpeedTable[16].text, "57600");
  port_.speed = 12345;
  port_refresh_speed_index(link.port);
  EXPECT_EQ(speed_name(current_port_info()), "12345") << "a rate outside the table is shown";
  port_.speed = 0;
  port_refresh_speed_index(link.port);
  EXPECT_EQ(speed_name(current_port_info()), "unknown");
}

TEST_F(Port, AnyRateIsStoredAndApplied) {
  struct Case {
    std::uint32_t baud;
    const char* shown;
  };
  const Case cases[] = {
      {1500000, "1500000"}, {250000, "250000"}, {74880, "74880"}, {115200, "115200"}};
  port_read_char(link.port);
  for (const Case& c : cases) {
    EXPECT_TRUE(port_set_speed_baud(link.port, c.baud));
    EXPECT_EQ(port_.speeds_set.back(), c.baud);
    EXPECT_EQ(speed_name(current_port_info()), c.shown);
  }
  port_close(link.port);
  EXPECT_TRUE(port_set_speed_baud(link.port, 31250));
  port_read_char(link.port);
  EXPECT_EQ(port_.speeds_set.back(), 31250u) << "applied at the next open";
  EXPECT_EQ(console_.take_output(), "");
}

TEST_F(Port, HangupWithoutModemLinesSaysSoAndCloses) {
  EXPECT_FALSE(port_hangup(link.port));
  EXPECT_EQ(console_.take_output(), "");
  EXPECT_FALSE(port_is_open(link.port)) << "HANGUP ends the device's use";
  port_.has_modem_lines = true;
  EXPECT_TRUE(port_hangup(link.port));
  EXPECT_EQ(console_.take_output(), "");
  EXPECT_EQ(port_.hangups, 2);
  EXPECT_EQ(port_.lines_dropped, 1);
  EXPECT_EQ(port_.closes, 2);
}

TEST_F(Port, ModemStatusAndReadiness) {
  EXPECT_EQ(port_modem_status(link.port), 0);
  port_.modem_inputs = kModemCarrierDetect | kModemClearToSend;
  EXPECT_EQ(port_modem_status(link.port), 144);
  EXPECT_TRUE(port_is_ready(link.port));
  port_.ready = false;
  EXPECT_FALSE(port_is_ready(link.port));
}

TEST_F(Port, SystemInitClearsTheTerminalTypeAndClosesThePort) {
  settings.terminal_type = 3;
  port_read_char(link.port);
  system_init(link.port);
  EXPECT_EQ(settings.terminal_type, 0);
  EXPECT_FALSE(port_is_open(link.port));
}

TEST_F(Port, BusyWaitSleepsTheMilliseconds) {
  busy_wait_ms(*link.system, 250);
  EXPECT_EQ(clock_.slept_ms(), 250u);
}

TEST_F(Port, VanishedDeviceIsOneFailureReportedOnceUntilPrepared) {
  struct Case {
    PortFault fault;
    int error_number;
    const char* message;
  };
  const Case cases[] = {
      {PortFault::kHungUp, 0, "?Communications port /dev/ttyS0 was disconnected"},
      {PortFault::kError, EIO, "?Communications port /dev/ttyS0: Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    port_prepare(link.port);
    port_.deliver("ab");
    EXPECT_EQ(port_read_char(link.port), 'a');
    port_.vanish(c.fault, c.error_number);
    port_.closes = 0;
    const std::size_t opens = port_.opened_paths.size();
    EXPECT_EQ(port_read_char(link.port), 'b') << "what had arrived is still delivered";
    EXPECT_FALSE(port_read_char(link.port).has_value());
    EXPECT_TRUE(port_failed(link.port));
    EXPECT_EQ(port_.closes, 1) << "closed at once, so a replugged device gets its old name";
    EXPECT_FALSE(port_write_char(link.port, 'x')) << "a failed device takes nothing";
    EXPECT_FALSE(port_read_char(link.port).has_value());
    EXPECT_EQ(port_.opened_paths.size(), opens) << "no attempt to reopen";
    EXPECT_EQ(console_.take_output(), "") << "no warning for each character";
    EXPECT_EQ(port_failure_message(link.port), c.message);
    EXPECT_EQ(port_take_failure_report(link.port), std::optional<std::string>(c.message));
    EXPECT_EQ(port_take_failure_report(link.port), std::nullopt);
  }
  port_prepare(link.port);
  EXPECT_FALSE(port_failed(link.port));
  EXPECT_EQ(port_.opened_paths.size(), 3u) << "the next use opens the device again";
}

TEST_F(Port, WaitEndsAtOnceOnAFailureAndThenSleeps) {
  port_prepare(link.port);
  port_.vanish();
  port_wait_input(link.port, 1000, false);
  EXPECT_TRUE(port_failed(link.port));
  EXPECT_EQ(clock_.slept_ms(), 0u);
  for (int i = 0; i < 3; ++i) port_wait_input(link.port, 1000, false);
  EXPECT_EQ(clock_.slept_ms(), 3000u) << "a caller that waits on never spins";
}

TEST_F(Port, ReopenTakesTheSamePathQuietly) {
  ASSERT_TRUE(port_map_device(link.port, 1, "/dev/ttyUSB0"));
  port_prepare(link.port);
  port_.vanish();
  port_read_char(link.port);
  ASSERT_TRUE(port_map_device(link.port, 2, "/dev/ttyUSB1"));
  port_select(link.port, 2);
  port_.refuse_open = true;
  EXPECT_FALSE(port_reopen(link.port));
  EXPECT_TRUE(port_failed(link.port));
  EXPECT_EQ(console_.take_output(), "");
  port_.refuse_open = false;
  current_port_info().flow_control = 0;
  EXPECT_TRUE(port_reopen(link.port));
  EXPECT_FALSE(port_failed(link.port));
  EXPECT_EQ(port_.opened_paths.back(), "/dev/ttyUSB0");
  EXPECT_EQ(port_.flow_control_set.back(), FlowControl::kNone) << "the stored settings apply";
}

TEST_F(Port, ChildGetsTheLineWithoutAHangupAndGivesItBack) {
  current_port_info().stop_bits = 2;
  port_prepare(link.port);
  port_release(link.port);
  port_take_back(link.port);
  EXPECT_EQ(port_.releases, 1);
  EXPECT_EQ(port_.take_backs, 1);
  EXPECT_EQ(port_.closes, 0) << "a close would drop DTR";
  EXPECT_EQ(port_.stop_bits_set, (std::vector<int>{2, 2})) << "the settings are applied again";
  EXPECT_TRUE(port_is_open(link.port));

  port_release(link.port);
  port_.refuse_take_back = true;
  port_.open_failure = in_use(77);
  port_take_back(link.port);
  EXPECT_FALSE(port_is_open(link.port));
  EXPECT_EQ(port_take_reports(link.port),
            std::vector<std::string>{"?Port /dev/ttyS0 is in use by process 77"});
}

TEST_F(Port, RestartOutputResumesOwnOutputAndSendsXon) {
  port_prepare(link.port);
  port_restart_output(link.port);
  EXPECT_EQ(port_.output_restarts, 1);
  EXPECT_EQ(port_.take_written(), "\x11");
}

}  // namespace
}  // namespace brivet
