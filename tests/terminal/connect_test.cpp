// Connect mode against the fakes: what reaches the line for each kind of key and escape
// command, and what the screen and the session log show of what arrives.
#include "terminal/connect.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fake_port.h"
#include "logs/logs.h"
#include "parser/parser.h"
#include "parser_fixture.h"
#include "platform/files.h"
#include "platform/key_decoder.h"
#include "platform/system.h"
#include "protocol/link.h"
#include "protocol/port.h"
#include "settings/port_info.h"
#include "settings/settings.h"
#include "terminal/key_table.h"
#include "terminal/translation.h"
#include "test_program_state.h"

namespace brivet {
namespace {

using namespace std::string_literals;

TEST(ConnectForms, EscapeCommandLetters) {
  const struct {
    KeyCode key;
    char letter;
  } cases[] = {{'c', 'C'}, {'C', 'C'}, {3, 'C'},   {2, 'B'},  {'?', '?'}, {'0', '0'},
               {'q', 'Q'}, {'`', '@'}, {'s', 'S'}, {19, 'S'}, {'x', 'X'}};
  for (const auto& c : cases) EXPECT_EQ(escape_command_letter(c.key), c.letter) << c.key;
}

TEST(ConnectForms, ShownCharacters) {
  const struct {
    std::uint8_t ch;
    bool debug;
    const char* shown;
  } cases[] = {{'A', true, "A"},   {1, true, "^A"},      {127, true, "^?"},
               {129, true, "~^A"}, {255, true, "~^?"},   {193, true, "~A"},
               {7, false, "\a"},   {200, false, "\xc8"}, {27, true, "^["}};
  for (const auto& c : cases) {
    std::string out;
    append_shown_char(out, c.ch, c.debug);
    EXPECT_EQ(out, c.shown) << int(c.ch);
  }
  EXPECT_EQ(escape_char_name(29), "Control-]");
  EXPECT_EQ(escape_char_name(1), "Control-A");
}

class FakeHost : public ConnectHost {
 public:
  int statuses = 0;
  int shells = 0;
  void show_status() override {
    ++statuses;
    sys().console->write("[status]");
  }
  void run_command_interpreter() override { ++shells; }
};

// Redirected input: CONNECT runs through the typed keys and ends when they run out.
class Connect : public ParserFixture {
 protected:
  static inline Link& link = program_link();
  void SetUp() override {
    ParserFixture::SetUp();
    console_.device = false;
    reset_port_state(link.port);
    program_logs().reset(settings.log_files);
    program_link().port.device = &port_;
    sys().files = &files_;
    key_definitions.load_initial();
    input_translation = InputTranslation{};
  }
  void TearDown() override {
    program_logs().reset(settings.log_files);
    reset_port_state(link.port);
    key_definitions.load_initial();
    input_translation = InputTranslation{};
    program_link().port.device = nullptr;
    sys().files = nullptr;
    ParserFixture::TearDown();
  }

  // Runs CONNECT with the keys typed and the bytes waiting on the line; gives the screen.
  std::string connect(std::string_view keys, std::string_view arriving = "") {
    type(keys);
    port_.deliver(arriving);
    take_output();
    static_cast<void>(
        run_connect(host_, ConnectParts{program_link(), *sys().console, key_definitions,
                                        input_translation, program_logs()}));
    return take_output();
  }
  // What the session showed after the connect line and its breaks.
  static std::string shown(const std::string& screen) {
    const std::string line = "to return to PC)\n\n\n\n";
    const std::size_t at = screen.find(line);
    return at == std::string::npos ? screen : screen.substr(at + line.size());
  }

  FakePort port_{&clock_};
  LinuxFiles files_;
  FakeHost host_;
};

TEST_F(Connect, ShowsTheConnectLineAndWhatArrives) {
  const std::string screen = connect("", "login: ");
  EXPECT_EQ(screen.find("\n\n(Connecting to host, type Control-] C to return to PC)\n\n\n\n"), 0u)
      << screen;
  EXPECT_EQ(shown(screen), "login: ");
  EXPECT_EQ(port_.opened_paths.size(), 1u);
}

TEST_F(Connect, KeysGoToTheLine) {
  key_definitions.define_string('a', std::string("x\x1dy"));
  key_definitions.define_character('b', 'B');
  const KeyCode up = kExtendedKey + 72;
  const KeyCode undefined_f = kExtendedKey + 100;
  type("\x03");
  console_.type_key(up);
  console_.type_key(undefined_f);
  const std::string screen = connect("ab\r");
  // Control-C goes to the host; a string is sent whole, its escape byte included.
  EXPECT_EQ(port_.written(), "\x03\x1b[Ax\x1dyB\r");
  EXPECT_NE(shown(screen).find('\a'), std::string::npos) << "undefined function key beeps";
}

// On a terminal every key without a definition of its own goes out as the terminal sent
// it; keys that keep their built-in definition too, and SET KEY still redefines them.
TEST_F(Connect, KeysWithoutADefinitionGoOutAsTheTerminalSentThem) {
  console_.device = true;
  key_definitions.define_string(kKeyDown, "down");
  const struct {
    KeyCode key;
    std::string bytes;
    std::string sent;
  } keys[] = {
      {kControlKey + kKeyLeft, "\x1b[1;5D", "\x1b[1;5D"},
      {kShiftKey + kKeyUp, "\x1b[1;2A", "\x1b[1;2A"},
      {kAltKey + 'x', "\x1bx", "\x1bx"},
      {kKeySequence, "\x1b[200~", "\x1b[200~"},
      {'p', "p", "p"},
      {kKeySequence, "\x1b[201~", "\x1b[201~"},
      {kKeySequence, "\x1b[<0;3;4M", "\x1b[<0;3;4M"},
      {kKeySequence, "\x1b[I", "\x1b[I"},
      {kKeyUp, "\x1bOA", "\x1bOA"},  // application cursor mode, built-in definition
      {kKeyDown, "\x1b[B", "down"},  // redefined
      {kKeyF1, "\x1bOP", "\x1bOP"},
  };
  std::string expected;
  for (const auto& k : keys) {
    console_.type_key(k.key, k.bytes);
    expected += k.sent;
  }
  // Alt with the escape character: the ESC goes out and the session leaves for a command.
  console_.type_key(kAltKey + 0x1d, "\x1b\x1d");
  connect("c");
  EXPECT_EQ(port_.written(), expected + "\x1b");
}

struct EscapeCase {
  std::string keys;
  std::string written;
  int breaks;
  int long_breaks;
  int opens;
};

class EscapeCommand : public Connect, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(EscapeCommand, ActsOnTheLine) {
  const EscapeCase& c = GetParam();
  connect(c.keys);
  EXPECT_EQ(port_.written(), c.written);
  EXPECT_EQ(port_.breaks, c.breaks);
  ASSERT_EQ(port_.long_break_ms.size(), static_cast<std::size_t>(c.long_breaks));
  if (c.long_breaks) {
    EXPECT_EQ(port_.long_break_ms[0], 1800);
  }
  EXPECT_EQ(port_.opened_paths.size(), static_cast<std::size_t>(c.opens));
}

INSTANTIATE_TEST_SUITE_P(Letters, EscapeCommand,
                         ::testing::Values(EscapeCase{"\x1d\x1d"
                                                      "a",
                                                      "\x1d"
                                                      "a",
                                                      0, 0, 1},  // escape sent itself
                                           EscapeCase{"\x1d\x02"
                                                      "a",
                                                      "a", 1, 0, 1},  // Control-B: a BREAK
                                           EscapeCase{"\x1d"
                                                      "b",
                                                      "", 1, 0, 1},
                                           EscapeCase{"\x1dl", "", 0, 1, 1},
                                           EscapeCase{"\x1d"
                                                      "0",
                                                      "\0"s, 0, 0, 1},
                                           EscapeCase{"\x1dXz a", "a", 0, 0,
                                                      1},  // X and z beep; space resumes
                                           EscapeCase{"\x1d\r"
                                                      "a",
                                                      "a", 0, 0, 1},
                                           EscapeCase{"\x1dh"
                                                      "a",
                                                      "a", 0, 0, 2},  // H closes; resuming reopens
                                           EscapeCase{"\x1dm\x1d"
                                                      "f"
                                                      "a",
                                                      "a", 0, 0, 1}));

// What a pseudo-terminal cannot show: H drops DTR and RTS on a device that has them, and
// P hands the line to the shell without closing it (a close would drop DTR too).
TEST_F(Connect, HangupDropsTheModemLinesAndPushKeepsTheLineUp) {
  port_.has_modem_lines = true;
  connect(
      "\x1dh"
      "a\x1dp"
      " b");
  EXPECT_EQ(port_.lines_dropped, 1);
  EXPECT_EQ(port_.closes, 1) << "only H closes";
  EXPECT_EQ(port_.releases, 1);
  EXPECT_EQ(port_.take_backs, 1);
  EXPECT_EQ(port_.opened_paths.size(), 2u);
  EXPECT_EQ(port_.written(),
            "a\x13\x11"
            "b");
}

TEST_F(Connect, UnknownCommandBeepsAndWaitsForAnother) {
  const std::string screen = connect(
      "\x1dxc"
      "a");
  // c ended CONNECT: the a after it was never read by the session.
  EXPECT_EQ(port_.written(), "");
  EXPECT_NE(shown(screen).find('\a'), std::string::npos);
  EXPECT_EQ(console_.keys_left(), 1u);
}

TEST_F(Connect, HelpStatusAndShell) {
  const std::string screen = connect(
      "\x1d?"
      " \x1ds \x1dp"
      "x ");
  EXPECT_NE(screen.find("  C  Close the connection            P  Push to DOS"), std::string::npos);
  EXPECT_NE(screen.find("Command> "), std::string::npos);
  EXPECT_EQ(host_.statuses, 1);
  EXPECT_EQ(host_.shells, 1);
  EXPECT_NE(screen.find("[status]\nType space to continue ..."), std::string::npos) << screen;
  // P: XOFF before the shell, XON after it; the x while waiting for a space is dropped.
  EXPECT_EQ(port_.written(), "\x13\x11");
}

TEST_F(Connect, EscapeCarriageReturnEntersAndLeavesCommandMode) {
  settings.escape_char = 13;
  connect("a\r\rb");
  EXPECT_EQ(port_.written(), "ab");
}

TEST_F(Connect, KeyVerbs) {
  key_definitions.define_verb(kExtendedKey + 59, kVerbBreak);
  key_definitions.define_verb('s', kVerbStatus);
  key_definitions.define_verb('e', kVerbExit);
  console_.type_key(kExtendedKey + 59);
  const std::string screen = connect(
      "s e"
      "a");
  EXPECT_EQ(port_.breaks, 1);
  EXPECT_EQ(host_.statuses, 1);
  EXPECT_EQ(port_.written(), "");
  EXPECT_EQ(console_.keys_left(), 1u);
}

struct DisplayCase {
  std::uint8_t parity;
  std::uint8_t display;
  std::uint8_t debug;
  std::string arriving;
  std::string shown;
};

TEST_F(Connect, DisplayStep) {
  const DisplayCase cases[] = {
      {kParityEven, 2, 0,
       "\xc1\x00\x7f"
       "b"s,
       "Ab"},                                               // parity removed, NUL and DEL dropped
      {kParityNone, 2 + kDisplaySevenBit, 0, "\xc1", "A"},  // 7-bit display chosen
      {kParityNone, 10, 4, "\x81", "~^A"},                  // 8-bit display, debug
      {kParityNone, 2 + kDisplaySevenBit, 4, "\x81\x1b", "^A^["},
      {kParityNone, 10, 0, "\xe9", "\xe9"},
      // Without a choice, UTF-8 on a line without parity is shown as it came.
      {kParityNone, 2, 0, "x\xc3\xa9y", "x\xc3\xa9y"},
  };
  for (const DisplayCase& c : cases) {
    current_port_info().parity = c.parity;
    settings.display = c.display;
    settings.debug = c.debug;
    EXPECT_EQ(shown(connect("", c.arriving)), c.shown);
  }
}

TEST_F(Connect, WhatArrivesTogetherIsShownInOneWrite) {
  type("\x1d");  // the escape character ends the session once the text is shown
  port_.deliver(std::string(1000, 'x'));
  take_output();
  const int writes_before = console_.writes();
  // Fed straight into the session loop: its first round shows all 1000 bytes.
  static_cast<void>(run_connect(host_, ConnectParts{program_link(), *sys().console, key_definitions,
                                                    input_translation, program_logs()}));
  const std::string screen = take_output();
  EXPECT_NE(screen.find(std::string(1000, 'x')), std::string::npos);
  EXPECT_LT(console_.writes() - writes_before, 20) << "one write per round, not per character";
}

TEST_F(Connect, InputTranslationAndLocalEcho) {
  input_translation.input_translation_table[27] = '#';
  input_translation.input_translation_table['x'] = 'y';
  input_translation.input_translation_on = true;
  current_port_info().local_echo = 1;
  EXPECT_EQ(shown(connect("x", "\x1b[1m")), "#[1my");
  EXPECT_EQ(port_.written(), "x");
}

TEST_F(Connect, SessionLogHoldsWhatWasShownWithQuitAndResume) {
  const auto dir = std::filesystem::temp_directory_path() / "brivet_connect_log";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "session.log").string();
  std::filesystem::remove(path);
  ASSERT_EQ(program_logs().open(kSessionLogBit, path, files_, settings.log_files),
            Logs::OpenOutcome::kOpened);
  current_port_info().local_echo = 1;
  port_.peer = [step = 0](FakePort& p) mutable {
    if (p.written().size() == 1 && step == 0) {
      step = 1;
      p.deliver("one ");
    }
  };
  connect("k");
  port_.peer = nullptr;
  // A new CONNECT captures again; Q suspends capture (the echoed a is not logged), R resumes.
  connect(
      "\x1dq"
      "a"
      "\x1dr"
      "b",
      "two ");
  program_logs().close_logs(kAllLogBits, console_, settings.log_files);
  std::ifstream in(path);
  std::stringstream log;
  log << in.rdbuf();
  EXPECT_EQ(log.str(), "kone two b");
  std::filesystem::remove_all(dir);
}

TEST_F(Connect, ResumingWithoutAnOpenLogCapturesNothing) {
  connect(
      "\x1dq\x1dr"
      "a");
  EXPECT_EQ(port_.written(), "a");
  EXPECT_EQ(settings.log_files, 0);
}

TEST_F(Connect, AVanishedDeviceIsReportedAndReopened) {
  console_.device = true;
  // The device fails at the first wait; once it is open again the user leaves.
  port_.peer = [this, step = 0](FakePort& p) mutable {
    if (step == 0) {
      step = 1;
      p.vanish();
    } else if (step == 1 && p.is_open() && p.failure().fault == PortFault::kNone) {
      step = 2;
      console_.type_text(
          "\x1d"
          "c");
    }
  };
  const std::string screen = connect("");
  EXPECT_EQ(port_.opened_paths.size(), 2u);
  EXPECT_NE(screen.find("?Communications port /dev/ttyS0 was disconnected; waiting for it to come "
                        "back"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find(" Communications port /dev/ttyS0 is open"), std::string::npos) << screen;
}

// Waiting is for a device that was open and went away; one that never opened (a wrong
// name, a permission the user lacks) may never come, so CONNECT ends at once.
TEST_F(Connect, ADeviceThatCannotBeOpenedEndsTheCommandWithOneMessage) {
  console_.device = true;
  port_.refuse_open = true;
  port_.open_failure.error_number = EACCES;
  const std::string screen = connect("");
  EXPECT_EQ(screen, "\n\n?Cannot open /dev/ttyS0: Permission denied") << screen;
  EXPECT_EQ(port_.waits, 0);
}

// A failure that a read finds (not a wait) is reported before the session sleeps, which it
// would otherwise do with nothing to wake it.
TEST_F(Connect, AFailureFoundByAReadIsReportedBeforeTheNextWait) {
  console_.device = true;
  bool reported_before_waiting = false;
  port_.peer = [&, step = 0](FakePort& p) mutable {
    if (step == 0) {
      step = 1;
      p.vanish();  // just after the typed a went out
    } else if (step == 1) {
      step = 2;
      reported_before_waiting = console_.output().find("was disconnected") != std::string::npos;
      console_.type_text(
          "\x1d"
          "c");
    }
  };
  connect("a");
  EXPECT_TRUE(reported_before_waiting) << console_.output();
}

}  // namespace
}  // namespace brivet
