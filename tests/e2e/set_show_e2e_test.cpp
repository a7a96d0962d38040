// The real program reads a command file of SET lines on its standard input; the SHOW and
// STATUS screens that follow show every changed value in the described layout.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e_fixture.h"
#include "pty_pair.h"
#include "pty_session.h"

namespace brivet {
namespace {

constexpr const char* kSetLines =
    "set retry 42\n"
    "set window-size 12\n"
    "set control-prefixing minimal\n"
    "set parity even\n"
    "set port 1 line\n"
    "set speed 9600\n"
    "set local-echo on\n"
    "set handshake code 5\n"
    "set flow-control none\n"
    "set debug packets\n"
    "set display serial 8-bit\n"
    "set send packet-length 500\n"
    "set receive packet-length 80\n"
    "set send timeout 20\n"
    "set send padding 2\n"
    "set receive padchar \\x7f\n"
    "set receive quote 38\n"
    "set end-of-line 10\n"
    "set block-check-type 3\n"
    "set delay 3\n"
    "set send pause 20\n"
    "set escape \\1\n"
    "set mode-line off\n"
    "set input case observe\n"
    "set input default-timeout 30\n"
    "set input echo off\n"
    "set input timeout-action quit\n"
    "set errorlevel 2\n"
    "set alarm 12:34:56\n"
    "set incomplete keep\n"
    "set destination screen\n"
    "set warning off\n"
    "set file-names dos\n"
    "set eof ctrl-z\n"
    "set attributes off\n"
    "set bell off\n"
    "set timer off\n"
    "set dump scr.txt\n"
    "set server timeout 30\n"
    "set retry 99\n"
    "set terminal vt102\n";

constexpr const char* kShowLines =
    "show communications\n"
    "show protocol\n"
    "show file\n"
    "show scripts\n"
    "show server\n"
    "show terminal\n"
    "status\n"
    "exit\n";

class SetShowEndToEnd : public E2eFixture {
 protected:
  SetShowEndToEnd() : E2eFixture("bvss_") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(E2eFixture::SetUp());
    dir_ = E2eFixture::dir_.string();
    ASSERT_TRUE(line_.open(dir_ + "/line"));
  }

  // What one command printed: after its echoed line, up to the next prompt.
  static std::string screen_of(const std::string& out, const std::string& command) {
    const std::string echo = "Brivet-MS>" + command + "\r\n";
    const std::size_t start = out.find(echo);
    if (start == std::string::npos) return "(no " + command + ")";
    const std::size_t from = start + echo.size();
    return out.substr(from, out.find("\nBrivet-MS>", from) - from);
  }

  // The test's directory as text, to which the tests join names.
  std::string dir_;
  PtyPair line_;
};

TEST_F(SetShowEndToEnd, ShowAndStatusScreensShowEverySetting) {
  ProgramOptions options;
  options.working_dir = dir_;
  const RunResult r = run_with_input(options, std::string(kSetLines) + kShowLines);
  ASSERT_TRUE(r.status.has_exited) << r.output;
  EXPECT_EQ(r.status.code, 2) << "the exit code is the errorlevel";
  const std::string& out = r.output;

  EXPECT_NE(out.find("Brivet-MS>set retry 99\r\n?Use a number between 1 and 63"), std::string::npos)
      << out;
  EXPECT_NE(out.find("Brivet-MS>set terminal vt102\r\nCommand not implemented."),
            std::string::npos);
  EXPECT_EQ(out.find("?Word"), std::string::npos) << out;

  // The last line is the port layer's readiness report for the device "line".
  const std::string communications = screen_of(out, "show communications");
  const std::size_t last_line = communications.rfind('\n');
  EXPECT_EQ(communications.substr(0, last_line + 1),
            "  Communications port: 1 (line)         Baud rate is 9600\n"
            "  Local echo: on                        Parity: even\n"
            "  Handshake used: ^E                    No flow control used\n"
            "  Stop bits: 1                          Display (vs Remote):Serial, 8-bit\n"
            "  Debug: Packet\n"
            " Modem lines: none (a pseudo-terminal has none)\n");
  EXPECT_EQ(communications.rfind(" Communications port is ", last_line + 1), last_line + 1)
      << communications;
  EXPECT_EQ(screen_of(out, "show protocol"),
            "  Send packet size: 500                 Receive packet size: 80\n"
            "  Send timeout (seconds): 20            Receive timeout (seconds): 13\n"
            "  # of send padding chars: 2            # of receive padding chars: 0\n"
            "  Padding char: ^@                      Padding char: \x7f\n"
            "  Send start-of-packet char: ^A         Receive start-of-packet char: ^A\n"
            "  Send control char prefix: #           Receive control char prefix: &\n"
            "  End-of-Line char  S: ^J  R: ^M        Retry send/receive packet limit: 42\n"
            "  Send Delay: 3 sec, Pause: 20 ms       Block check used: 3-character-CRC-CCITT\n"
            "  Attributes pkts: off                  Handshake used: ^E\n"
            "  Timer: off                            Logging: off\n"
            "  Debug: Packet                         Window size: 12\n"
            "  Control prefixing: Minimal");
  const std::string path = "Path: " + dir_;
  EXPECT_EQ(screen_of(out, "show file"),
            "  " + path + std::string(36 - path.size(), ' ') + "  Keep incomplete file\n" +
                "  File destination: Screen              Warning (filename change): off\n"
                "  File names: DOS 8.3                   EOF mode: Ctrl-Z\n"
                "  Take-echo: off                        Display (vs Remote):Serial, 8-bit\n"
                "  Attributes pkts: off");
  EXPECT_EQ(screen_of(out, "show scripts"),
            "  Script commands Echo, If, Input, Output, Pause, Reinput, Transmit, Wait\n"
            "  Input echoing: off                    Case sensitivity: Observe\n"
            "  Timeout (seconds): 30                 Timeout-action: Quit\n"
            "  Alarm time: 12:34:56                  Errorlevel: 2\n"
            "  Take/Macro COUNT: no active Take/Macro");
  EXPECT_EQ(screen_of(out, "show server"),
            "  Timeout (sec) waiting for a transaction: 30\n"
            "  Server commands available to remote user: \n"
            "  CD/CWD: enabled                       HOST:   enabled\n"
            "  DELETE: enabled                       MESSAGE:enabled\n"
            "  DIR:    enabled                       SPACE:  enabled\n"
            "  FINISH: enabled                       TYPE:   enabled\n"
            "  GET:    enabled");
  EXPECT_EQ(screen_of(out, "show terminal"),
            "  Terminal emulation: none              Tek4010: enabled\n"
            "  Escape character: ^A                  Mode line: off\n");
  EXPECT_EQ(screen_of(out, "status"),
            "\x1b[H\x1b[J\x1b[1;1H"
            "  Baud rate is 9600                     Terminal emulation: none\n"
            "  Communications port: 1                Mode line: off\n"
            "  Parity: even                          Send Delay: 3 sec, Pause: 20 ms\n"
            "  Local echo: on                        Send timeout (seconds): 20\n"
            "  No flow control used                  Send start-of-packet char: ^A\n"
            "  Handshake used: ^E                    Send packet size: 500\n"
            "  " +
                path + std::string(36 - path.size(), ' ') + "  # of send padding chars: 2\n" +
                "  File destination: Screen              Send control char prefix: #\n"
                "  Warning (filename change): off        Receive timeout (seconds): 13\n"
                "  Keep incomplete file                  Receive start-of-packet char: ^A\n"
                "  EOF mode: Ctrl-Z                      Receive packet size: 80\n"
                "  No bell after transfer                # of receive padding chars: 0\n"
                "  Logging: off                          Receive control char prefix: &\n"
                "  Timer: off                            End-of-Line char  S: ^J  R: ^M\n"
                "  Debug: Packet                         Retry send/receive packet limit: 42\n"
                "  Escape character: ^A                  Block check used: 3-character-CRC-CCITT\n"
                "  Display (vs Remote):Serial, 8-bit     Dump screen: scr.txt\n"
                "  Window size: 12                     ");
}

// SET SPEED takes a speed keyword or a whole rate. A word that is neither fails as an
// unknown keyword does: the rest of its line is read with it, so nothing after the bad
// word runs as a command of its own.
TEST_F(SetShowEndToEnd, SpeedWordThatIsNoSpeedFailsWithTheRestOfItsLine) {
  struct Case {
    const char* line;
    const char* message;
  };
  const Case cases[] = {
      {"set speed fast echo RAN-ECHO", "?Word \"fast\" is not usable here"},
      {"set speed 9600x echo RAN-ECHO", "?Word \"9600x\" is not usable here"},
      {"set speed 1 echo RAN-ECHO", "?Word \"1\" is ambiguous"},
      {"set speed", "?More parameters are needed"},
  };
  std::string input = "set port 1 line\nset speed 96\n";
  for (const Case& c : cases) input += std::string(c.line) + "\nif failure echo FAILED\n";
  input += "set speed 250000\nshow communications\nexit\n";
  ProgramOptions options;
  options.working_dir = dir_;
  const RunResult r = run_with_input(options, input);
  ASSERT_TRUE(r.status.has_exited) << r.output;
  const std::string& out = r.output;
  EXPECT_EQ(out.find("\nRAN-ECHO"), std::string::npos) << out;
  for (const Case& c : cases) EXPECT_EQ(screen_of(out, c.line), c.message) << out;
  // Each failed as a command: IF FAILURE after it echoed.
  std::size_t failures = 0;
  for (std::size_t at = out.find("\nFAILED\n"); at != std::string::npos;
       at = out.find("\nFAILED\n", at + 1))
    ++failures;
  EXPECT_EQ(failures, std::size(cases)) << out;
  EXPECT_NE(screen_of(out, "show communications").find("Baud rate is 250000"), std::string::npos)
      << out;
}

// A one-letter keyword keeps the one meaning it has always had where a longer keyword of
// the same letter stands beside it; the longer words still reach both.
TEST_F(SetShowEndToEnd, OneLetterKeywordsKeepTheirMeaning) {
  struct Case {
    const char* command;
    const char* shown_by;  // the command whose screen shows the effect
    const char* expected;
  };
  const Case cases[] = {
      {"set f none", "show communications", "No flow control used"},
      {"set w off", "show file", "Warning (filename change): off"},
      {"set c 3", "set c 3", "?Note: command is valid only in Take files and Macros"},
      {"show p", "show p", "  Send packet size: 9024"},
      {"show po", "show po", ""},  // PORTS: what it lists depends on the machine
  };
  std::string input = "set port 1 line\n";
  for (const Case& c : cases) {
    input += std::string(c.command) + "\n";
    if (std::string_view(c.shown_by) != c.command) input += std::string(c.shown_by) + "\n";
  }
  ProgramOptions options;
  options.working_dir = dir_;
  const RunResult r = run_with_input(options, input + "exit\n");
  ASSERT_TRUE(r.status.has_exited) << r.output;
  EXPECT_EQ(r.output.find("?Word"), std::string::npos) << r.output;
  for (const Case& c : cases)
    EXPECT_NE(screen_of(r.output, c.shown_by).find(c.expected), std::string::npos)
        << c.command << ":\n"
        << r.output;
}

}  // namespace
}  // namespace brivet
