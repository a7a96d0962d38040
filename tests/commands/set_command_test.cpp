// SET: every keyword changes what SHOW shows; rejected values are reported and change
// nothing; the derived fields (retry limits, packet sizes, 8-bit prefix) follow the rules.
#include "commands/set_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "parser/input_stack.h"
#include "settings/settings.h"
#include "settings_command_fixture.h"
#include "test_program_state.h"
#include "test_session.h"

namespace brivet {
namespace {

struct SetShowCase {
  const char* set_line;
  const char* show_line;
  const char* shown;  // a fragment the SHOW screen holds afterwards
};

class SetThenShow : public SettingsCommandTest,
                    public ::testing::WithParamInterface<SetShowCase> {};

TEST_P(SetThenShow, ShowReflectsTheNewValue) {
  const SetShowCase& c = GetParam();
  const std::string before = run_output(c.show_line);
  ASSERT_EQ(before.find(c.shown), std::string::npos) << "already shown before SET: " << c.shown;
  EXPECT_TRUE(run(c.set_line));
  EXPECT_EQ(command.command_status, 0);
  const std::string after = run_output(c.show_line);
  EXPECT_NE(after.find(c.shown), std::string::npos) << c.set_line << "\n" << after;
}

INSTANTIATE_TEST_SUITE_P(
    EveryKeyword, SetThenShow,
    ::testing::Values(
        SetShowCase{"set alarm 10:20:30", "show scripts", "Alarm time: 10:20:30"},
        SetShowCase{"set alarm :5", "show scripts", "Alarm time: 00:05:00"},
        SetShowCase{"set attributes off", "show file", "Attributes pkts: off"},
        SetShowCase{"set baud 9600", "show communications", "Baud rate is 9600"},
        SetShowCase{"set speed 115200", "status", "Baud rate is 115200"},
        SetShowCase{"set bell off", "status", "No bell after transfer"},
        SetShowCase{"set block-check-type 1", "show protocol",
                    "Block check used: 1-character-checksum"},
        SetShowCase{"set block 2", "status", "Block check used: 2-character-checksum"},
        SetShowCase{"set debug packets", "show communications", "Debug: Packet"},
        SetShowCase{"set debug on", "show protocol", "Debug: Packet+Session"},
        SetShowCase{"set delay 5", "show protocol", "Send Delay: 5 sec, Pause: 0 ms"},
        SetShowCase{"set destination screen", "show file", "File destination: Screen"},
        SetShowCase{"set destination printer", "status", "File destination: Printer"},
        SetShowCase{"set display serial 8-bit", "show file", "Display (vs Remote):Serial, 8-bit"},
        SetShowCase{"set display quiet", "show communications", "Display (vs Remote):Quiet, 8-bit"},
        SetShowCase{"set dump screen.txt", "show logging", "Dump screen:     screen.txt"},
        SetShowCase{"set end-of-line 10", "show protocol", "End-of-Line char  S: ^J  R: ^M"},
        SetShowCase{"set eof ctrl-z", "show file", "EOF mode: Ctrl-Z"},
        SetShowCase{"set errorlevel 7", "show scripts", "Errorlevel: 7"},
        SetShowCase{"set escape \\1", "show terminal", "Escape character: ^A"},
        SetShowCase{"set escape \\x1c", "status", "Escape character: ^\\"},
        SetShowCase{"set flow-control none", "show communications", "No flow control used"},
        SetShowCase{"set handshake xon", "show communications", "Handshake used: ^Q"},
        SetShowCase{"set handshake code 5", "show protocol", "Handshake used: ^E"},
        SetShowCase{"set incomplete keep", "show file", "Keep incomplete file"},
        SetShowCase{"set input case observe", "show scripts", "Case sensitivity: Observe"},
        SetShowCase{"set input default-timeout 300", "show scripts", "Timeout (seconds): 300"},
        SetShowCase{"set input echo off", "show scripts", "Input echoing: off"},
        SetShowCase{"set input timeout-action quit", "show scripts", "Timeout-action: Quit"},
        SetShowCase{"set local-echo on", "show communications", "Local echo: on"},
        SetShowCase{"set mode-line off", "show terminal", "Mode line: off"},
        SetShowCase{"set parity even", "show communications", "Parity: even"},
        SetShowCase{"set parity space", "status", "Parity: space"},
        SetShowCase{"set port com2", "show communications", "Communications port: 2 (/dev/ttyS1)"},
        SetShowCase{"set port 2", "status", "Communications port: 2"},
        SetShowCase{"set port 1 /dev/pts/9", "show communications",
                    "Communications port: 1 (/dev/pts/9)"},
        SetShowCase{"set port 2 \\dev\\ttyUSB0", "show communications",
                    "Communications port: 2 (/dev/ttyUSB0)"},
        SetShowCase{"set receive end-of-line 10", "show protocol", "S: ^M  R: ^J"},
        SetShowCase{"set receive packet-length 500", "show protocol", "Receive packet size: 500"},
        SetShowCase{"set receive padchar 127", "show protocol", "Padding char: \x7f"},
        SetShowCase{"set receive padding 3", "show protocol", "# of receive padding chars: 3"},
        SetShowCase{"set receive quote 38", "show protocol", "Receive control char prefix: &"},
        SetShowCase{"set receive start-of-packet 2", "show protocol",
                    "Receive start-of-packet char: ^B"},
        SetShowCase{"set receive timeout 20", "show protocol", "Receive timeout (seconds): 20"},
        SetShowCase{"set remote on", "show file", "Display (vs Remote):Quiet, 8-bit"},
        SetShowCase{"set retry 10", "show protocol", "Retry send/receive packet limit: 10"},
        SetShowCase{"set send end-of-line 12", "status", "End-of-Line char  S: ^L"},
        SetShowCase{"set send packet-length 500", "show protocol", "Send packet size: 500"},
        SetShowCase{"set send padchar 1", "show protocol", "Padding char: ^A"},
        SetShowCase{"set send padding 4", "show protocol", "# of send padding chars: 4"},
        SetShowCase{"set send pause 50", "show protocol", "Pause: 50 ms"},
        SetShowCase{"set send quote 36", "show protocol", "Send control char prefix: $"},
        SetShowCase{"set send start-of-packet 3", "show protocol", "Send start-of-packet char: ^C"},
        SetShowCase{"set send timeout 20", "show protocol", "Send timeout (seconds): 20"},
        SetShowCase{"set server timeout 30", "show server",
                    "Timeout (sec) waiting for a transaction: 30"},
        SetShowCase{"set take-echo on", "show file", "Take-echo: on"},
        SetShowCase{"set timer off", "show protocol", "Timer: off"},
        SetShowCase{"set warning off", "show file", "Warning (filename change): off"},
        SetShowCase{"set window-size 8", "show protocol", "Window size: 8"},
        SetShowCase{"set window-size 1", "status", "Window size: 1 "},
        SetShowCase{"set control-prefixing minimal", "show protocol", "Control prefixing: Minimal"},
        SetShowCase{"set end-of-line \\{x0B}", "show protocol", "S: ^K"}));

struct RejectCase {
  const char* set_line;
  const char* message;
  const char* show_line;
  const char* still_shown;
};

class SetRejects : public SettingsCommandTest, public ::testing::WithParamInterface<RejectCase> {};

TEST_P(SetRejects, ReportsAndKeepsTheValue) {
  const RejectCase& c = GetParam();
  const std::string out = run_output(c.set_line);
  EXPECT_NE(out.find(std::string("\n") + c.message), std::string::npos) << c.set_line << "\n"
                                                                        << out;
  EXPECT_EQ(command.command_status, 0);
  const std::string shown = run_output(c.show_line);
  EXPECT_NE(shown.find(c.still_shown), std::string::npos) << c.set_line << "\n" << shown;
}

// A line with parity strips the eighth bit, so a byte could arrive as a control character.
TEST_F(SetRejects, MinimalControlPrefixingNeedsParityNone) {
  run_output("set parity even");
  const std::string out = run_output("set control-prefixing minimal");
  EXPECT_NE(out.find("?Minimal control prefixing needs parity none"), std::string::npos) << out;
  EXPECT_NE(run_output("show protocol").find("Control prefixing: All"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    OutOfRangeAndMalformed, SetRejects,
    ::testing::Values(
        RejectCase{"set retry 0", "?Use a number between 1 and 63", "show protocol", "limit: 5"},
        RejectCase{"set window-size 32", "?Use a number between 1 and 31", "show protocol",
                   "Window size: 31"},
        RejectCase{"set window-size 0", "?Use a number between 1 and 31", "status",
                   "Window size: 31"},
        RejectCase{"set retry 64", "?Use a number between 1 and 63", "show protocol", "limit: 5"},
        RejectCase{"set retry abc", "?Use a number between 1 and 63", "show protocol", "limit: 5"},
        RejectCase{"set retry -1", "?Use a number between 1 and 63", "show protocol", "limit: 5"},
        RejectCase{"set delay 64", "?Use a number between 0 and 63", "show protocol",
                   "Send Delay: 0 sec"},
        RejectCase{"set errorlevel 256", "?Use a number between 0 and 255", "show scripts",
                   "Errorlevel: 0"},
        RejectCase{"set errorlevel 99999", "?Use a number between 0 and 255", "show scripts",
                   "Errorlevel: 0"},
        RejectCase{"set end-of-line 32", "?Use a number between 0 and 31", "show protocol",
                   "S: ^M"},
        RejectCase{"set send packet-length 19",
                   "?Choose a decimal number from 20 to 94 (normal) or to 9024 (long)",
                   "show protocol", "Send packet size: 9024"},
        RejectCase{"set receive packet-length 9025",
                   "?Choose a decimal number from 20 to 94 (normal) or to 9024 (long)",
                   "show protocol", "Receive packet size: 9024"},
        RejectCase{"set send padchar 128", " Decimal number between 0 and 31 or 127",
                   "show protocol", "Padding char: ^@"},
        RejectCase{"set receive padding 100", "?Use a number between 0 and 99", "show protocol",
                   "# of receive padding chars: 0"},
        RejectCase{"set send quote 32", "?Use a number between 33 and 126", "show protocol",
                   "Send control char prefix: #"},
        RejectCase{"set receive quote 127", "?Use a number between 33 and 126", "show protocol",
                   "Receive control char prefix: #"},
        RejectCase{"set send timeout 95", "?Use a number between 0 and 94", "show protocol",
                   "Send timeout (seconds): 8"},
        RejectCase{"set send start-of-packet \\x20", "?Use a number between 0 and 31",
                   "show protocol", "Send start-of-packet char: ^A"},
        RejectCase{"set send pause 128", "?Use a number between 0 and 127", "show protocol",
                   "Pause: 0 ms"},
        RejectCase{"set receive pause 5", "?Not implemented", "show protocol", "Pause: 0 ms"},
        RejectCase{"set input default-timeout 65536", "?Use a number between 0 and 65535",
                   "show scripts", "Timeout (seconds): 1"},
        RejectCase{"set server timeout 256", "?Use a number between 0 and 255", "show server",
                   "transaction: 8"},
        RejectCase{"set handshake code 32", "?Use a number between 0 and 31", "show communications",
                   "Handshake used: none"},
        RejectCase{"set escape \\32", "?Not a control code", "show terminal",
                   "Escape character: ^]"},
        RejectCase{"set escape \\0", "?Not a control code", "show terminal",
                   "Escape character: ^]"},
        RejectCase{"set escape a", "?Not a control code", "show terminal", "Escape character: ^]"},
        RejectCase{"set escape \\b", "?Not a control code", "show terminal",
                   "Escape character: ^]"},
        RejectCase{"set escape", "?More parameters are needed", "show terminal",
                   "Escape character: ^]"},
        RejectCase{"set count 3", "?Note: command is valid only in Take files and Macros",
                   "show scripts", "Take/Macro COUNT: no active Take/Macro"}));

// Parser failures fail the command and store nothing.
TEST_F(SettingsCommandTest, UnknownOrAmbiguousKeywordFailsWithoutStoring) {
  EXPECT_FALSE(run("set parity purple"));
  EXPECT_NE(output().find("?Word \"purple\" is not usable here"), std::string::npos);
  EXPECT_EQ(current_port_info().parity, kParityNone);
  EXPECT_FALSE(run("set d 5"));
  EXPECT_NE(output().find("?Word \"d\" is ambiguous"), std::string::npos);
  EXPECT_EQ(settings.delay, 0);
  EXPECT_FALSE(run("set bell"));
  EXPECT_NE(output().find("?More parameters are needed"), std::string::npos);
  EXPECT_EQ(settings.bell, 1);
}

TEST_F(SettingsCommandTest, CommandStatusIsClearedWhenSetStarts) {
  command.command_status = 8;
  EXPECT_TRUE(run("set retry 0"));
  EXPECT_EQ(command.command_status, 0);
}

TEST_F(SettingsCommandTest, RetryDerivesTheInitialExchangeLimit) {
  ASSERT_TRUE(run("set retry 42"));
  EXPECT_EQ(settings.init_retry_limit, 126);
  ASSERT_TRUE(run("set retry 43"));
  EXPECT_EQ(settings.retry_limit, 43);
  EXPECT_EQ(settings.init_retry_limit, 86);
}

TEST_F(SettingsCommandTest, SendPacketLengthSetsNormalSizeOnlyUpTo94) {
  ASSERT_TRUE(run("set send packet-length 500"));
  EXPECT_EQ(link.params.send_long_size, 500);
  EXPECT_EQ(link.params.send_long_limit, 500);
  EXPECT_EQ(link.params.send_packet_size, 94);
  ASSERT_TRUE(run("set send packet-length 80"));
  EXPECT_EQ(link.params.send_long_size, 80);
  EXPECT_EQ(link.params.send_packet_size, 80);
  ASSERT_TRUE(run("set receive packet-length 60"));
  EXPECT_EQ(link.params.receive_long_size, 60);
  EXPECT_EQ(link.params.receive_packet_size, 60);
}

TEST_F(SettingsCommandTest, SendFieldsReachBothRecordsReceiveFieldsOnlyTheWorkingOne) {
  ASSERT_TRUE(run("set send timeout 20"));
  ASSERT_TRUE(run("set send quote 36"));
  ASSERT_TRUE(run("set send padding 2"));
  ASSERT_TRUE(run("set send padchar 127"));
  ASSERT_TRUE(run("set send end-of-line 10"));
  for (const ProtocolParams* p : {&link.params, &link.send_defaults}) {
    EXPECT_EQ(p->send_timeout, 20);
    EXPECT_EQ(p->send_quote, '$');
    EXPECT_EQ(p->send_padding, 2);
    EXPECT_EQ(p->send_padchar, 127);
    EXPECT_EQ(p->send_eol, 10);
  }
  ASSERT_TRUE(run("set receive timeout 30"));
  EXPECT_EQ(link.params.receive_timeout, 30);
  EXPECT_EQ(link.send_defaults.receive_timeout, 13);
}

TEST_F(SettingsCommandTest, PadcharOutsideControlRangeIsStoredWithAWarning) {
  const std::string out = run_output("set receive padchar 65");
  EXPECT_EQ(out, "\n Decimal number between 0 and 31 or 127");
  EXPECT_EQ(link.params.receive_padchar, 65);
}

TEST_F(SettingsCommandTest, ParityChoosesTheEightBitPrefixRequest) {
  ASSERT_TRUE(run("set parity even"));
  EXPECT_EQ(link.params.eight_bit_prefix, '&');
  EXPECT_EQ(link.send_defaults.eight_bit_prefix, '&');
  ASSERT_TRUE(run("set parity none"));
  EXPECT_EQ(link.params.eight_bit_prefix, 'Y');
  EXPECT_EQ(link.send_defaults.eight_bit_prefix, 'Y');
}

TEST_F(SettingsCommandTest, DebugBitsAccumulateUntilOff) {
  ASSERT_TRUE(run("set debug packets"));
  ASSERT_TRUE(run("set debug session"));
  EXPECT_EQ(settings.debug, 6);
  ASSERT_TRUE(run("set debug off"));
  EXPECT_EQ(settings.debug, 0);
}

TEST_F(SettingsCommandTest, DisplayTakesOneOrTwoChoices) {
  ASSERT_TRUE(run("set display serial 8-bit"));
  EXPECT_EQ(settings.display, 12);
  ASSERT_TRUE(run("set display quiet"));
  EXPECT_EQ(settings.display, 9);
  ASSERT_TRUE(run("set display 7-bit"));
  EXPECT_EQ(settings.display, 1 + kDisplaySevenBit);
  ASSERT_TRUE(run("set remote off"));
  EXPECT_EQ(settings.display, 2 + kDisplaySevenBit);
  EXPECT_FALSE(run("set display regular loud"));
  EXPECT_EQ(settings.display, 2 + kDisplaySevenBit);
}

// Without a choice the width follows the parity: 8-bit text on a line without parity,
// 7-bit with parity; a choice holds whatever the parity.
TEST_F(SettingsCommandTest, DisplayWidthFollowsTheParityUntilChosen) {
  const struct {
    const char* commands;
    const char* shown;
  } cases[] = {
      {"set parity none", "Regular, 8-bit"},
      {"set parity even", "Regular, 7-bit"},
      {"set parity none, set display 7-bit", "Regular, 7-bit"},
      {"set parity mark, set display 8-bit", "Regular, 8-bit"},
  };
  for (const auto& c : cases) {
    settings.display = 2;
    std::string commands = c.commands;
    for (std::size_t at = 0, next; at < commands.size(); at = next + 2) {
      next = commands.find(", ", at);
      if (next == std::string::npos) next = commands.size();
      ASSERT_TRUE(run(commands.substr(at, next - at))) << c.commands;
    }
    EXPECT_NE(run_output("show communications").find(c.shown), std::string::npos) << c.commands;
  }
}

TEST_F(SettingsCommandTest, FlowControlSetsOrClearsAllThreeFields) {
  ASSERT_TRUE(run("set flow-control none"));
  EXPECT_EQ(current_port_info().flow_control, 0);
  EXPECT_EQ(current_port_info().xoff_char, 0);
  EXPECT_EQ(current_port_info().xon_char, 0);
  ASSERT_TRUE(run("set flow xon/xoff"));
  EXPECT_EQ(current_port_info().flow_control, 19);
  EXPECT_EQ(current_port_info().xoff_char, 19);
  EXPECT_EQ(current_port_info().xon_char, 17);
}

TEST_F(SettingsCommandTest, HandshakeNoneTurnsItOffAndPortsKeepTheirOwnSettings) {
  ASSERT_TRUE(run("set handshake cr"));
  EXPECT_EQ(current_port_info().handshake_on, 1);
  EXPECT_EQ(current_port_info().handshake_char, 13);
  ASSERT_TRUE(run("set port 2"));
  EXPECT_EQ(current_port_info().handshake_on, 0);
  ASSERT_TRUE(run("set port com1"));
  ASSERT_TRUE(run("set handshake none"));
  EXPECT_EQ(current_port_info().handshake_on, 0);
}

TEST_F(SettingsCommandTest, SpeedWithoutALinuxRateIsReportedAndUnknown) {
  const std::string out = run_output("set speed 45.5");
  EXPECT_NE(out.find("\nCommand not implemented."), std::string::npos) << out;
  EXPECT_NE(run_output("show communications").find("Baud rate is unknown"), std::string::npos);
}

TEST_F(SettingsCommandTest, EscapeTypedAsALiteralControlKey) {
  // Control-A moves the cursor at the keyboard; Control-V before it types it.
  ASSERT_TRUE(run("set escape \x16\x01"));
  EXPECT_EQ(settings.escape_char, 1);
  ASSERT_TRUE(run("set escape \x02"));
  EXPECT_EQ(settings.escape_char, 2);
}

TEST_F(SettingsCommandTest, PromptIsConvertedAndEmptyRestoresTheDefault) {
  ASSERT_TRUE(run("set prompt {My \\27prompt> }  "));
  EXPECT_EQ(settings.prompt, "My \x1bprompt> ");
  ASSERT_TRUE(run("set prompt"));
  EXPECT_EQ(settings.prompt, "Brivet-MS>");
}

TEST_F(SettingsCommandTest, DumpWithoutNameRestoresTheDefault) {
  ASSERT_TRUE(run("set dump other.scn"));
  EXPECT_EQ(settings.dump_file, "other.scn");
  ASSERT_TRUE(run("set dump"));
  EXPECT_EQ(settings.dump_file, "BRIVET.SCN");
}

TEST_F(SettingsCommandTest, AlarmInSecondsCountsFromNowAcrossMidnight) {
  clock_.set_time_cs(((23 * 60 + 59) * 60 + 50) * 100 + 25);
  ASSERT_TRUE(run("set alarm 40"));
  EXPECT_EQ(alarm_time.hour, 0);
  EXPECT_EQ(alarm_time.minute, 0);
  EXPECT_EQ(alarm_time.second, 30);
  EXPECT_EQ(alarm_time.hundredth, 25);
}

TEST_F(SettingsCommandTest, InvalidAlarmFailsSilentlyAndKeepsTheTime) {
  ASSERT_TRUE(run("set alarm 1:2:3"));
  for (const char* line : {"set alarm 99:00:00", "set alarm 12:60", "set alarm 43200"}) {
    const std::string out = run_output(line);
    EXPECT_EQ(out, "") << line;
    EXPECT_EQ(alarm_time.hour, 1) << line;
    EXPECT_EQ(alarm_time.minute, 2) << line;
    EXPECT_EQ(alarm_time.second, 3) << line;
  }
  EXPECT_FALSE(run("set alarm 24:00"));
}

TEST_F(SettingsCommandTest, CountGoesToTheInnermostSource) {
  ASSERT_TRUE(push_text_source(parser, "set count 3\rshow scripts\r"));
  ASSERT_TRUE(at_prompt_point(parser, "P>", read_and_run));
  EXPECT_EQ(top_source(parser).count, 3);
  take_output();
  ASSERT_TRUE(at_prompt_point(parser, "P>", read_and_run));
  EXPECT_NE(output().find("Take/Macro COUNT: 3"), std::string::npos) << output();
}

TEST_F(SettingsCommandTest, TerminalAbandonsTheLine) {
  // The message comes as soon as the keyword is complete; the next line is a new command.
  type("set terminal\rshow terminal\r");
  EXPECT_TRUE(at_prompt_point(parser, "P>", read_and_run));
  EXPECT_NE(output().find("\nCommand not implemented."), std::string::npos) << output();
  EXPECT_NE(output().find("Terminal emulation: none"), std::string::npos);
  EXPECT_EQ(settings.terminal_type, 0);
}

TEST_F(SettingsCommandTest, TerminalInACommandFileSkipsTheRestOfItsLine) {
  ASSERT_TRUE(push_text_source(parser, "set terminal vt102\rshow terminal\r"));
  EXPECT_TRUE(at_prompt_point(parser, "P>", read_and_run));
  EXPECT_NE(output().find("\nCommand not implemented."), std::string::npos) << output();
  EXPECT_EQ(output().find("vt102"), std::string::npos) << output();
  EXPECT_NE(output().find("Terminal emulation: none"), std::string::npos);
}

TEST_F(SettingsCommandTest, DefaultDiskChangesDirectoryOrReports) {
  const std::filesystem::path start = std::filesystem::current_path();
  const std::filesystem::path target = std::filesystem::temp_directory_path();
  EXPECT_TRUE(run("set default-disk c:" + target.string()));
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(target));
  EXPECT_TRUE(run("set default-disk d:"));
  EXPECT_NE(output().find("\n?Unable to change directory"), std::string::npos);
  EXPECT_EQ(command.command_status, 8);
  EXPECT_TRUE(run("set default-disk /no/such/directory/here"));
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(target));
  std::filesystem::current_path(start);
}

TEST_F(SettingsCommandTest, HangupReadsItsLineAndReportsAPseudoTerminal) {
  const std::string out = run_output("hangup now please");
  EXPECT_EQ(out, "\nCommand not implemented.");
  EXPECT_EQ(port_.hangups, 1);
  port_.hangup_result = HangupResult::kDone;
  EXPECT_EQ(run_output("hangup"), "");
  EXPECT_EQ(port_.hangups, 2);
}

TEST_F(SettingsCommandTest, QuestionMarkShowsTheSetHelpWithEveryKeyword) {
  type("set ?bell off\r");
  ASSERT_TRUE(at_prompt_point(parser, "P>", read_and_run));
  const std::string out = output();
  EXPECT_NE(out.find("set ?\n Alarm sec from now or HH:MM:SS"), std::string::npos) << out;
  for (const KeywordEntry entry : set_keyword_table())
    EXPECT_NE(out.find(std::string(entry.text)), std::string::npos) << entry.text;
  EXPECT_NE(out.find("Translation IN  Connect mode rcv'd char"), std::string::npos);
  EXPECT_EQ(settings.bell, 0);
}

TEST_F(SettingsCommandTest, NumberHelpTextIsShownOnQuestionMark) {
  type("set send packet-length ?80\r");
  ASSERT_TRUE(at_prompt_point(parser, "P>", read_and_run));
  EXPECT_NE(output().find("?Decimal number between 20 and 94 (normal) or 9024 (long)"),
            std::string::npos)
      << output();
  EXPECT_EQ(link.params.send_long_size, 80);
}

}  // namespace
}  // namespace brivet
