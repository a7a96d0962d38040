#include "protocol/port.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/print.h"
#include "protocol_fixture.h"

namespace brivet {
namespace {

class Port : public ProtocolFixture {};

std::string on_new_line(std::string_view text) {
  return std::string(kLineBreak) + std::string(text);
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
    EXPECT_EQ(apply_parity('A'), c.a) << "parity " << int(c.parity);
    EXPECT_EQ(apply_parity('C'), c.c) << "parity " << int(c.parity);
    EXPECT_EQ(apply_parity(0xC1), c.high) << "parity " << int(c.parity);
    // A run written at once goes out as its characters one by one would, however long.
    std::string run = "AC\xC1" + std::string(600, 'C');
    ASSERT_EQ(port_write_chars(link, reinterpret_cast<const std::uint8_t*>(run.data()),
                               static_cast<int>(run.size())),
              static_cast<int>(run.size()));
    port_flush_output(link);
    const std::string expected =
        std::string{char(c.a), char(c.c), char(c.high)} + std::string(600, static_cast<char>(c.c));
    EXPECT_EQ(port_.take_written(), expected) << "parity " << int(c.parity);
  }
}

TEST_F(Port, PrepareTakesMaskAndFlowFromTheCurrentPort) {
  current_port_info().parity = kParityEven;
  port_prepare(link);
  EXPECT_EQ(link.port.receive_mask, 127);
  current_port_info().parity = kParityNone;
  current_port_info().flow_control = 0;
  port_prepare(link);
  EXPECT_EQ(link.port.receive_mask, 255);
  EXPECT_EQ(port_.flow_control_set, (std::vector<bool>{true, false}));
}

TEST_F(Port, DeviceOfTheCurrentPortIsOpenedOnDemand) {
  EXPECT_FALSE(port_is_open(link));
  port_read_char(link);
  EXPECT_EQ(port_.opened_paths, (std::vector<std::string>{"/dev/ttyS0"}));
  ASSERT_TRUE(port_map_device(2, "/dev/pts/5"));
  ASSERT_TRUE(port_select(2));
  port_write_char(link, 'x');
  EXPECT_EQ(port_.opened_paths.size(), 1u) << "an open device stays in use until closed";
  port_close(link);
  port_write_char(link, 'x');
  EXPECT_EQ(port_.opened_paths.back(), "/dev/pts/5");
  EXPECT_EQ(port_current_device_path(), "/dev/pts/5");
  EXPECT_FALSE(port_select(3));
  EXPECT_FALSE(port_map_device(0, "/dev/null"));
}

TEST_F(Port, SelectedPortsSettingsApplyWhileTheOldDeviceStaysOpen) {
  port_write_char(link, 'a');
  port_infos[1].parity = kParityMark;
  port_select(2);
  port_write_char(link, 'a');
  port_flush_output(link);
  EXPECT_EQ(port_.take_written(), "a\xE1");
}

TEST_F(Port, DeviceThatCannotBeOpenedWarnsEachTime) {
  port_.refuse_open = true;
  EXPECT_FALSE(port_read_char(link).has_value());
  EXPECT_TRUE(port_write_char(link, 'x')) << "a failed write is not detected";
  EXPECT_TRUE(port_prepare(link));
  const std::string warning = on_new_line("?Warning: Cannot open com port");
  EXPECT_EQ(console_.take_output(), warning + warning + warning);
}

TEST_F(Port, DeviceInUseNamesItsHolderInsteadOfTheWarning) {
  ASSERT_TRUE(port_map_device(1, "/dev/ttyUSB0"));
  port_.refuse_open = true;
  port_.open_failure = {true, 1234};
  EXPECT_FALSE(port_read_char(link).has_value());
  EXPECT_EQ(console_.take_output(), on_new_line("?Port /dev/ttyUSB0 is in use by process 1234"));
  port_.open_failure = {true, 0};
  EXPECT_TRUE(port_prepare(link));
  EXPECT_EQ(console_.take_output(), on_new_line("?Port /dev/ttyUSB0 is in use by another program"));
}

TEST_F(Port, ManyWaitingCharactersComeInBatchesOf1536) {
  port_read_char(link);
  port_.deliver(std::string(2000, 'w'));
  int count = 0;
  while (port_read_char(link)) ++count;
  EXPECT_EQ(count, 2000);
  EXPECT_EQ(port_.read_requests, (std::vector<int>{1536, 1536}));
}

TEST_F(Port, FlushInputDropsBufferedAndDeviceInput) {
  port_read_char(link);
  port_.deliver("abcdef");
  EXPECT_EQ(port_read_char(link), 'a');
  port_.deliver("ghi");
  port_flush_input(link);
  EXPECT_FALSE(port_read_char(link).has_value());
}

TEST_F(Port, XonOnlyWhenTheFlowCharacterIsSet) {
  port_reset_input(link);
  EXPECT_EQ(port_.take_written(), "\x11");
  current_port_info().xon_char = 0;
  port_send_xon(link);
  EXPECT_EQ(port_.take_written(), "");
}

TEST_F(Port, BreakGoesToTheDevice) {
  port_send_break(link);
  EXPECT_EQ(port_.breaks, 1);
}

TEST_F(Port, SpeedIsAppliedWhenOpenOrAtTheNextOpen) {
  port_set_speed_index(link, 13);
  EXPECT_TRUE(port_.speeds_set.empty());
  EXPECT_EQ(current_port_info().speed_index, 13);
  port_read_char(link);
  EXPECT_EQ(port_.speeds_set, (std::vector<std::uint32_t>{9600}));
  port_set_speed_index(link, 14);
  EXPECT_EQ(port_.speeds_set.back(), 19200u);
  EXPECT_EQ(console_.take_output(), "");
}

TEST_F(Port, NeverSetSpeedLeavesTheDevicesOwn) {
  port_read_char(link);
  EXPECT_TRUE(port_.speeds_set.empty());
}

TEST_F(Port, RateLinuxLacksIsNotImplementedAndUnknown) {
  for (std::uint16_t index : {0, 10}) {
    port_set_speed_index(link, index);
    EXPECT_EQ(console_.take_output(), on_new_line("Command not implemented."));
    EXPECT_EQ(current_port_info().speed_index, kSpeedUnknown);
    EXPECT_EQ(speed_entry(current_port_info().speed_index), nullptr);
  }
}

TEST_F(Port, RefreshTakesTheSpeedFromTheDevice) {
  port_refresh_speed_index(link);
  EXPECT_EQ(current_port_info().speed_index, kSpeedNeverSet) << "closed: unchanged";
  port_read_char(link);
  port_.speed = 57600;
  port_refresh_speed_index(link);
  EXPECT_EQ(current_port_info().speed_index, 16);
  EXPECT_EQ(kSpeedTable[16].text, "57600");
  port_.speed = 12345;
  port_refresh_speed_index(link);
  EXPECT_EQ(current_port_info().speed_index, kSpeedUnknown);
}

TEST_F(Port, HangupWithoutModemLinesIsNotImplemented) {
  port_hangup(link);
  EXPECT_EQ(console_.take_output(), on_new_line("Command not implemented."));
  port_.hangup_result = HangupResult::kDone;
  port_hangup(link);
  EXPECT_EQ(console_.take_output(), "");
  EXPECT_EQ(port_.hangups, 2);
}

TEST_F(Port, ModemStatusAndReadiness) {
  EXPECT_EQ(port_modem_status(link), 0);
  port_.modem_lines = kModemCarrierDetect | kModemClearToSend;
  EXPECT_EQ(port_modem_status(link), 144);
  port_report_ready(link);
  EXPECT_EQ(console_.take_output(), on_new_line(" Communications port is ready."));
  port_.ready = false;
  port_report_ready(link);
  EXPECT_EQ(console_.take_output(), on_new_line(" Communications port is not ready."));
}

TEST_F(Port, SystemInitClearsTheTerminalTypeAndClosesThePort) {
  settings.terminal_type = 3;
  port_read_char(link);
  system_init(link);
  EXPECT_EQ(settings.terminal_type, 0);
  EXPECT_FALSE(port_is_open(link));
}

TEST_F(Port, BusyWaitSleepsTheMilliseconds) {
  busy_wait_ms(250);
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
    port_prepare(link);
    port_.deliver("ab");
    EXPECT_EQ(port_read_char(link), 'a');
    port_.vanish(c.fault, c.error_number);
    port_.closes = 0;
    const std::size_t opens = port_.opened_paths.size();
    EXPECT_EQ(port_read_char(link), 'b') << "what had arrived is still delivered";
    EXPECT_FALSE(port_read_char(link).has_value());
    EXPECT_TRUE(port_failed(link));
    EXPECT_EQ(port_.closes, 1) << "closed at once, so a replugged device gets its old name";
    EXPECT_FALSE(port_write_char(link, 'x')) << "a failed device takes nothing";
    EXPECT_FALSE(port_read_char(link).has_value());
    EXPECT_EQ(port_.opened_paths.size(), opens) << "no attempt to reopen";
    EXPECT_EQ(console_.take_output(), "") << "no warning for each character";
    EXPECT_EQ(port_failure_message(link), c.message);
    EXPECT_EQ(port_take_failure_report(link), std::optional<std::string>(c.message));
    EXPECT_EQ(port_take_failure_report(link), std::nullopt);
  }
  port_prepare(link);
  EXPECT_FALSE(port_failed(link));
  EXPECT_EQ(port_.opened_paths.size(), 3u) << "the next use opens the device again";
}

TEST_F(Port, WaitEndsAtOnceOnAFailureAndThenSleeps) {
  port_prepare(link);
  port_.vanish();
  port_wait_input(link, 1000, false);
  EXPECT_TRUE(port_failed(link));
  EXPECT_EQ(clock_.slept_ms(), 0u);
  for (int i = 0; i < 3; ++i) port_wait_input(link, 1000, false);
  EXPECT_EQ(clock_.slept_ms(), 3000u) << "a caller that waits on never spins";
}

TEST_F(Port, ReopenTakesTheSamePathQuietly) {
  ASSERT_TRUE(port_map_device(1, "/dev/ttyUSB0"));
  port_prepare(link);
  port_.vanish();
  port_read_char(link);
  ASSERT_TRUE(port_map_device(2, "/dev/ttyUSB1"));
  port_select(2);
  port_.refuse_open = true;
  EXPECT_FALSE(port_reopen(link));
  EXPECT_TRUE(port_failed(link));
  EXPECT_EQ(console_.take_output(), "");
  port_.refuse_open = false;
  current_port_info().flow_control = 0;
  EXPECT_TRUE(port_reopen(link));
  EXPECT_FALSE(port_failed(link));
  EXPECT_EQ(port_.opened_paths.back(), "/dev/ttyUSB0");
  EXPECT_EQ(port_.flow_control_set.back(), false) << "the stored settings are applied";
}

TEST_F(Port, RestartOutputResumesOwnOutputAndSendsXon) {
  port_prepare(link);
  port_restart_output(link);
  EXPECT_EQ(port_.output_restarts, 1);
  EXPECT_EQ(port_.take_written(), "\x11");
}

}  // namespace
}  // namespace brivet
