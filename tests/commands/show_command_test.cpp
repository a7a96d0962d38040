// SHOW and STATUS: the two-column layout, each formatter's text, and whole screens with
// the default settings.
#include "commands/show_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "settings/settings.h"
#include "settings_command_fixture.h"
#include "test_program_state.h"
#include "test_session.h"

namespace brivet {
namespace {

using ShowCommand = SettingsCommandTest;

TEST_F(ShowCommand, ProtocolWithDefaults) {
  EXPECT_EQ(run_output("show protocol"),
            "\n"
            "  Send packet size: 9024                Receive packet size: 9024\n"
            "  Send timeout (seconds): 8             Receive timeout (seconds): 13\n"
            "  # of send padding chars: 0            # of receive padding chars: 0\n"
            "  Padding char: ^@                      Padding char: ^@\n"
            "  Send start-of-packet char: ^A         Receive start-of-packet char: ^A\n"
            "  Send control char prefix: #           Receive control char prefix: #\n"
            "  End-of-Line char  S: ^M  R: ^M        Retry send/receive packet limit: 5\n"
            "  Send Delay: 0 sec, Pause: 0 ms        Block check used: 3-character-CRC-CCITT\n"
            "  Attributes pkts: on                   Handshake used: none\n"
            "  Timer: on                             Logging: off\n"
            "  Debug: off                            Window size: 31\n"
            "  Control prefixing: All");
}

TEST_F(ShowCommand, StatusClearsTheScreenAndPairsThirtyFiveItems) {
  const std::filesystem::path start = std::filesystem::current_path();
  std::filesystem::current_path("/tmp");
  const std::string out = run_output("status");
  std::filesystem::current_path(start);
  EXPECT_EQ(out,
            "\n\x1b[H\x1b[J\x1b[1;1H"
            "  Baud rate is unknown                  Terminal emulation: none\n"
            "  Communications port: 1                Mode line: on\n"
            "  Parity: none                          Send Delay: 0 sec, Pause: 0 ms\n"
            "  Local echo: off                       Send timeout (seconds): 8\n"
            "  Flow control: xon/xoff                Send start-of-packet char: ^A\n"
            "  Handshake used: none                  Send packet size: 9024\n"
            "  Path: /tmp                            # of send padding chars: 0\n"
            "  File destination: Disk                Send control char prefix: #\n"
            "  Warning (filename change): on         Receive timeout (seconds): 13\n"
            "  Discard incomplete file               Receive start-of-packet char: ^A\n"
            "  EOF mode: NoCtrl-Z                    Receive packet size: 9024\n"
            "  Ring bell after transfer              # of receive padding chars: 0\n"
            "  Logging: off                          Receive control char prefix: #\n"
            "  Timer: on                             End-of-Line char  S: ^M  R: ^M\n"
            "  Debug: off                            Retry send/receive packet limit: 5\n"
            "  Escape character: ^]                  Block check used: 3-character-CRC-CCITT\n"
            "  Display (vs Remote):Regular, 8-bit    Dump screen: BRIVET.SCN\n"
            "  Window size: 31                     ");
}

TEST_F(ShowCommand, CommunicationsNamesTheDeviceAndEndsWithReadiness) {
  EXPECT_EQ(run_output("show communications"),
            "\n"
            "  Communications port: 1 (/dev/ttyS0)   Baud rate is unknown\n"
            "  Local echo: off                       Parity: none\n"
            "  Handshake used: none                  Flow control: xon/xoff \n"
            "  Stop bits: 1                          Display (vs Remote):Regular, 8-bit\n"
            "  Debug: off\n"
            " Modem lines: none (a pseudo-terminal has none)\n"
            " Communications port is ready.");
  EXPECT_EQ(port_.opened_paths.back(), "/dev/ttyS0");
}

TEST_F(ShowCommand, SerialDevicesOneALineWithTargetAndHolder) {
  EXPECT_EQ(serial_devices_text({}, "\n"), "no serial devices found");
  const std::vector<SerialDevice> devices = {
      {"/dev/serial/by-id/usb-FTDI-if00-port0", "/dev/ttyUSB0", 0},
      {"/dev/ttyUSB0", "", 4242},
      {"/dev/ttyS0", "", 0},
  };
  EXPECT_EQ(serial_devices_text(devices, "\n"),
            "/dev/serial/by-id/usb-FTDI-if00-port0 -> /dev/ttyUSB0\n"
            "/dev/ttyUSB0  (in use by process 4242)\n"
            "/dev/ttyS0");
}

TEST_F(ShowCommand, ModemLinesAsTheDeviceReportsThem) {
  port_.has_modem_lines = true;
  port_.dtr = true;
  port_.rts = false;
  port_.modem_inputs = kModemCarrierDetect | kModemClearToSend | kModemRingIndicator;
  EXPECT_EQ(run_output("show modem"),
            "\n Modem lines: DTR on, RTS off, CD on, DSR off, CTS on, RI on"
            "\n Communications port is ready.");
  ASSERT_TRUE(run("set flow-control rts/cts"));
  ASSERT_TRUE(run("set stop-bits 2"));
  const std::string out = run_output("show communications");
  EXPECT_NE(out.find("Flow control: rts/cts"), std::string::npos) << out;
  EXPECT_NE(out.find("Stop bits: 2"), std::string::npos) << out;
  EXPECT_EQ(port_.flow_control_set.back(), FlowControl::kRtsCts) << "applied to the open device";
  EXPECT_EQ(port_.stop_bits_set.back(), 2);
}

TEST_F(ShowCommand, ModemReportsReadinessOfTheCurrentPort) {
  port_.ready = false;
  EXPECT_EQ(
      run_output("show modem"),
      "\n Modem lines: none (a pseudo-terminal has none)\n Communications port is not ready.");
  reset_port_state(link.port);
  port_.ready = true;
  port_.refuse_open = true;
  port_.open_failure.error_number = ENOENT;
  EXPECT_EQ(run_output("show modem"),
            "\n?Cannot open /dev/ttyS0: No such file or directory\n"
            " Communications port is not ready.");
}

TEST_F(ShowCommand, SpeedIsRefreshedFromTheOpenDevice) {
  ASSERT_TRUE(run("show modem"));  // opens the device
  port_.speed = 19200;
  EXPECT_NE(run_output("show communications").find("Baud rate is 19200"), std::string::npos);
  port_.speed = 250000;
  EXPECT_NE(run_output("status").find("Baud rate is 250000"), std::string::npos);
  port_.speed = 0;
  EXPECT_NE(run_output("status").find("Baud rate is unknown"), std::string::npos);
}

TEST_F(ShowCommand, LoggingPutsEachFileNameOnItsOwnLine) {
  EXPECT_EQ(run_output("show logging"),
            "\n"
            "  Logging of Packets, Session, Transaction, plus screen dump file -\n"
            "  Logging: off                              \n"
            "  Session log:     BRIVET.LOG               \n"
            "  Packet log:      PACKET.LOG               \n"
            "  Transaction log: TRANSACT.LOG             \n"
            "  Dump screen:     BRIVET.SCN");
}

TEST_F(ShowCommand, ScriptsWithDefaults) {
  EXPECT_EQ(run_output("show scripts"),
            "\n"
            "  Script commands Echo, If, Input, Output, Pause, Reinput, Transmit, Wait\n"
            "  Input echoing: on                     Case sensitivity: Ignore\n"
            "  Timeout (seconds): 1                  Timeout-action: Proceed\n"
            "  Alarm time: 00:00:00                  Errorlevel: 0\n"
            "  Take/Macro COUNT: no active Take/Macro");
}

TEST_F(ShowCommand, ServerShowsOnlyTheDisabledCommand) {
  settings.server_disabled = 64;  // DISABLE GET
  EXPECT_EQ(run_output("show server"),
            "\n"
            "  Timeout (sec) waiting for a transaction: 8\n"
            "  Server commands available to remote user: \n"
            "  CD/CWD: enabled                       HOST:   enabled\n"
            "  DELETE: enabled                       MESSAGE:enabled\n"
            "  DIR:    enabled                       SPACE:  enabled\n"
            "  FINISH: enabled                       TYPE:   enabled\n"
            "  GET:    disabled");
}

TEST_F(ShowCommand, TerminalShowsTek4010BitAndEndsWithTheEmptySystemItem) {
  settings.server_disabled = 512;
  settings.mode_line = 2;
  EXPECT_EQ(run_output("show terminal"),
            "\n"
            "  Terminal emulation: none              Tek4010: disabled\n"
            "  Escape character: ^]                  Mode line: on (owned by host)\n");
}

TEST_F(ShowCommand, StatisticsBeforeAnyTransferAreZeros) {
  const std::string period =
      "\n  Serial port characters received 0"
      "\n  Serial port characters sent     0"
      "\n  File characters received        0"
      "\n  File characters sent            0"
      "\n  Packets received                0"
      "\n  Packets sent                    0"
      "\n  NAKs received                   0"
      "\n  NAKs sent                       0"
      "\n  Files checked                   0"
      "\n  File checks failed              0"
      "\n  Effective baud rate             0";
  EXPECT_EQ(run_output("show statistics"), "\n\n Totals for the last transfer    (0 sec)" + period +
                                               "\n\n Totals since Brivet was started (0 sec)" +
                                               period);
}

TEST_F(ShowCommand, MacrosHandsOverToTheMacroListing) {
  EXPECT_NE(run_output("show macros").find(" Free space (bytes) for names: "), std::string::npos);
}

TEST_F(ShowCommand, UnknownGroupFailsAndShowsNothing) {
  EXPECT_FALSE(run("show everything"));
  EXPECT_EQ(output().find("Send packet size"), std::string::npos);
  EXPECT_FALSE(run("show s"));
  EXPECT_NE(output().find("?Word \"s\" is ambiguous"), std::string::npos);
}

TEST_F(ShowCommand, ExtraWordsAreReportedAndTheGroupStillShown) {
  const std::string out = run_output("show file now");
  EXPECT_NE(out.find("?Ignoring extra characters \"now\""), std::string::npos);
  EXPECT_NE(out.find("File destination: Disk"), std::string::npos);
}

struct ItemCase {
  const char* name;
  DisplayItem item;
  const char* text;
};

std::uint32_t v0(const Session&) {
  return 0;
}
std::uint32_t v3(const Session&) {
  return 3;
}
std::uint32_t v13(const Session&) {
  return 13;
}
std::uint32_t v127(const Session&) {
  return 127;
}
std::uint32_t v300(const Session&) {
  return 300;
}
std::uint32_t v65535(const Session&) {
  return 65535;
}
std::string name_text(const Session&) {
  return "A.LOG";
}

constexpr KeywordSpec kFirstWins[] = {{"1", 1}, {"2", 2}, {"COM1", 1}};
constexpr auto kFirstWinsTable = build_keyword_table<kFirstWins>();

class FormatItem : public ShowCommand, public ::testing::WithParamInterface<ItemCase> {};

TEST_P(FormatItem, GivesTheTextShownForTheValue) {
  EXPECT_EQ(format_display_item(test_session(), GetParam().item), GetParam().text)
      << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Formatters, FormatItem,
    ::testing::Values(
        ItemCase{"control", {Formatter::kControlChar, "C: ", v13}, "C: ^M"},
        ItemCase{"del", {Formatter::kControlChar, "C: ", v127}, "C: \x7f"},
        ItemCase{"byte", {Formatter::kByte, "B: ", v300}, "B: 44"},
        ItemCase{"word", {Formatter::kWord, "W: ", v65535}, "W: 65535"},
        ItemCase{"on", {Formatter::kOnOff, "O: ", v3}, "O: on"},
        ItemCase{"off", {Formatter::kOnOff, "O: ", v0}, "O: off"},
        ItemCase{"zero text", {Formatter::kTwoTexts, "zero", v0, {}, "set"}, "zero"},
        ItemCase{"set text", {Formatter::kTwoTexts, "zero", v3, {}, "set"}, "set"},
        ItemCase{"first name",
                 {Formatter::kKeyword, "K: ", [](const Session&) -> std::uint32_t { return 1; },
                  KeywordTable(kFirstWinsTable)},
                 "K: 1"},
        ItemCase{"no name",
                 {Formatter::kKeyword, "K: ", v3, KeywordTable(kFirstWinsTable)},
                 "K: ?Unrecognized value"},
        ItemCase{"file", {Formatter::kFileName, "F: ", nullptr, {}, "", name_text}, "F: A.LOG"},
        ItemCase{"system", {Formatter::kSystemItem}, ""}),
    [](const ::testing::TestParamInfo<ItemCase>& param_info) {
      std::string n = param_info.param.name;
      for (char& c : n)
        if (c == ' ') c = '_';
      return n;
    });

TEST_F(ShowCommand, HandshakeAndSpeedFormatsFollowThePort) {
  current_port_info().handshake_on = 1;
  current_port_info().handshake_char = 19;
  EXPECT_EQ(format_display_item(test_session(), {Formatter::kHandshake}), "Handshake used: ^S");
  current_port_info().speed_index = 17;
  EXPECT_EQ(format_display_item(test_session(), {Formatter::kSpeed}), "Baud rate is 115200");
  current_port_info().speed_index = 18;
  EXPECT_EQ(format_display_item(test_session(), {Formatter::kSpeed}), "Baud rate is 230400");
  current_port_info().speed_index = kSpeedUnknown;
  EXPECT_EQ(format_display_item(test_session(), {Formatter::kSpeed}), "Baud rate is unknown");
}

TEST_F(ShowCommand, LongPathShowsItsLastTwoComponents) {
  const std::filesystem::path start = std::filesystem::current_path();
  const std::filesystem::path deep =
      std::filesystem::temp_directory_path() / "brivet_show_path_test" / "second_level" / "leaf";
  std::filesystem::create_directories(deep);
  std::filesystem::current_path(deep);
  const std::string text = format_display_item(test_session(), {Formatter::kPath, "Path: "});
  std::filesystem::current_path(start);
  EXPECT_EQ(text, "Path: ---/second_level/leaf");
}

constexpr DisplayItem kWideThenNarrow[] = {
    {Formatter::kLabel, "a label that is much wider than thirty-eight columns"},
    {Formatter::kLabel, "next"},
    {Formatter::kLabel, "right"},
};

TEST_F(ShowCommand, WideItemPushesItsPartnerToTheLeftOfTheNextLine) {
  show_table(test_session(), kWideThenNarrow);
  EXPECT_EQ(output(),
            "  a label that is much wider than thirty-eight columns\n"
            "  next" +
                std::string(32, ' ') + "  right");
}

constexpr DisplayItem kEmptyItems[] = {
    {Formatter::kSystemItem},
    {Formatter::kLabel, "after"},
    {Formatter::kSystemItem},
    {Formatter::kLabel, "last"},
};

TEST_F(ShowCommand, EmptyItemCountsTwoColumnsButPrintsNothing) {
  show_table(test_session(), kEmptyItems);
  EXPECT_EQ(output(), std::string(36, ' ') + "  after\n" + std::string(36, ' ') + "  last");
}

}  // namespace
}  // namespace brivet
