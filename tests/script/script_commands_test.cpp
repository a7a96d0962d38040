// The script commands run as the command loop runs them, against a fake line, clock,
// console and files: INPUT and REINPUT with their time-outs and keys, PAUSE and WAIT, IF,
// GOTO with COUNT loops, ECHO, OUTPUT and TRANSMIT.
#include "script/script_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "command_runner.h"
#include "fake_clock.h"
#include "fake_console.h"
#include "fake_files.h"
#include "fake_port.h"
#include "line_state.h"
#include "logs/logs.h"
#include "parser/input_stack.h"
#include "parser/macro_store.h"
#include "platform/system.h"
#include "protocol/link.h"
#include "script/script_io.h"
#include "settings/port_info.h"
#include "settings/script_settings.h"
#include "settings/script_time.h"
#include "terminal/translation.h"
#include "test_program_state.h"
#include "test_system.h"

namespace brivet {
namespace {

constexpr std::uint32_t kTenOClock = 10 * 360000;

constexpr TestCommand kScriptCommands[] = {
    {"Clear"},  {"Echo"},  {"goto"},    {"If"},       {"I"},    {"Input"},
    {"Output"}, {"Pause"}, {"Reinput"}, {"Transmit"}, {"Wait"},
};

class ScriptCommands : public ::testing::Test {
 protected:
  static inline Link& link = program_link();
  void SetUp() override {
    saved_ = sys();
    sys().console = &console_;
    sys().clock = &clock_;
    program_link().port.device = &port_;
    sys().files = &files_;
    reset_line_state();
    reset_parser(parser);
    pop_all_input_sources(parser);
    program_logs().reset(settings.log_files);
    reset_macro_store(parser);
    set_take_search_path(parser, "");
    static_cast<ScriptRecords&>(script_state()) = ScriptRecords{};
    clock_.set_time_cs(kTenOClock);
  }
  void TearDown() override {
    input_translation = InputTranslation{};
    port_.peer = nullptr;
    pop_all_input_sources(parser);
    reset_macro_store(parser);
    sys() = saved_;
    program_link().port.device = nullptr;
  }

  // Runs the command whose line (and keys) have been typed.
  static void run_typed() { run_test_command<kScriptCommands>(); }
  // Types one line at the prompt and runs it, with the command a true IF leaves on it
  // (keys typed after the line would count as keys pressed while it runs).
  void run(const std::string& line) {
    console_.type_text(line);
    console_.type_text("\r");
    for (int i = 0; i < 10 && console_.keys_left() > 0; ++i) run_typed();
  }
  // Runs the command file or macro just pushed to its end.
  static void run_source() {
    for (int i = 0; i < 1000 && source_active(parser) && !command.exit_requested; ++i) run_typed();
    ASSERT_FALSE(source_active(parser)) << "the command file did not end";
  }
  // Takes a command file, with `count` as its loop count, and runs it to its end.
  void take(const std::string& content, int count = 0) {
    files_.add_file("s.cmd", content);
    ASSERT_EQ(take_open_file(parser, "s.cmd"), TakeOpen::kOpened);
    top_source(parser).count = static_cast<std::uint16_t>(count);
    run_source();
  }
  bool printed(std::string_view text) const {
    return console_.output().find(text) != std::string::npos;
  }
  // Output from here on is what times_printed counts in.
  void mark() { mark_ = console_.output().size(); }
  std::size_t times_printed(std::string_view text) const {
    const std::string out = console_.output().substr(mark_);
    std::size_t n = 0;
    for (auto at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
  }
  std::uint32_t seconds_since_ten() { return (clock_.time_of_day_cs() - kTenOClock) / 100; }

  System saved_;
  FakeConsole console_;
  FakeClock clock_;
  FakePort port_{&clock_};
  FakeFiles files_;
  std::size_t mark_ = 0;
};

TEST_F(ScriptCommands, InputFindsTheTextAndEchoesWhatArrives) {
  port_.deliver("\r\nWelcome\r\nLOGIN: ");
  // The blank after the prompt is left for the next INPUT of the file.
  take("input 10 login:\r\nif success input 1 \\32\r\nif failure echo [failed]\r\n");
  EXPECT_TRUE(printed("Welcome")) << console_.output();
  EXPECT_FALSE(printed("[failed]"));
  EXPECT_EQ(settings.errorlevel, 0);
}

TEST_F(ScriptCommands, InputTimesOutSleepingOnTheLine) {
  run("input 10 login:");
  EXPECT_TRUE(printed("\n?Timeout\r")) << console_.output();
  EXPECT_EQ(command.command_status, 2) << "Proceed: the command ended normally";
  EXPECT_EQ(settings.errorlevel, 2);
  EXPECT_EQ(seconds_since_ten(), 10u);
  EXPECT_LE(port_.waits, 15) << "each wait sleeps until a byte, a key or the time limit";
  run("if failure echo [failed]");
  EXPECT_TRUE(printed("\n[failed]"));
}

TEST_F(ScriptCommands, InvalidTimesFailWithoutAMessage) {
  for (const char* line : {"input 43200 x", "input 25:00:00 x", "pause 99:00", "wait 43200"}) {
    SCOPED_TRACE(line);
    console_.take_output();
    run(line);
    EXPECT_EQ(command.command_status, 8);
    EXPECT_FALSE(printed("?")) << console_.output();
  }
  script_settings.script_default_timeout = 50000;
  run("input login:");
  EXPECT_EQ(command.command_status, 8);
}

TEST_F(ScriptCommands, InputWithTimeZeroTimesOutAtOnce) {
  port_.deliver("x");
  run("input 0 x");
  EXPECT_TRUE(printed("?Timeout"));
  EXPECT_EQ(port_.incoming_left(), 1u) << "nothing was read";
}

TEST_F(ScriptCommands, KeysDuringInput) {
  // Return succeeds at once; any other key fails without a message; Control-C cancels.
  console_.type_text("input 10 never\r\r");
  run_typed();
  EXPECT_EQ(command.command_status, 0);
  EXPECT_EQ(seconds_since_ten(), 0u);

  console_.take_output();
  console_.type_text("input 10 never\rx");
  run_typed();
  EXPECT_EQ(command.command_status, 8);
  EXPECT_FALSE(printed("?")) << console_.output();

  console_.type_text("input 10 never\r\x03");
  run_typed();
  EXPECT_EQ(command.command_status, 8);
  EXPECT_TRUE(printed("?Command canceled"));
  EXPECT_EQ(settings.errorlevel, 2);
}

TEST_F(ScriptCommands, QuitTimeoutActionEndsTheTakeFile) {
  script_settings.script_timeout_action = 1;
  take("input 1 x\r\necho [after]\r\n");
  EXPECT_FALSE(printed("[after]")) << "the line after the INPUT did not run";
  EXPECT_FALSE(printed("?Timeout")) << "not shown inside a take file";
}

TEST_F(ScriptCommands, ReceivedCharactersAreMaskedTranslatedAndShown) {
  current_port_info().parity = kParityEven;
  input_translation.input_translation_on = true;
  input_translation.input_translation_table['x'] = 'y';
  port_.deliver("\xC1x\x01\xE9");
  run("pause 1");
  EXPECT_TRUE(printed("Ay^Ai")) << console_.output();
  run("reinput 1 AY\\1I");
  EXPECT_EQ(command.command_status, 0) << "the ring holds what was shown";
}

TEST_F(ScriptCommands, ReinputLooksAgainAtWhatArrived) {
  port_.deliver(std::string(100, '-') + "ready>" + std::string(40, '.'));
  run("pause 1");
  EXPECT_EQ(command.command_status, 0);
  run("reinput 1 READY>");
  EXPECT_EQ(command.command_status, 0) << "still among the last 128";
  run("reinput 1 " + std::string(90, '-'));
  EXPECT_EQ(command.command_status, 2) << "the oldest dashes are gone";
  EXPECT_FALSE(printed("?Timeout")) << "REINPUT never prints it";
  run("reinput 1");
  EXPECT_EQ(command.command_status, 2) << "an empty pattern fails";
}

TEST_F(ScriptCommands, PauseLastsItsTimeAndEndsOnAKey) {
  port_.deliver("hello");
  run("pause 5");
  EXPECT_EQ(command.command_status, 0);
  EXPECT_EQ(seconds_since_ten(), 5u);
  EXPECT_TRUE(printed("hello")) << "characters are received while pausing";
  console_.type_text("pause 5\rx");
  run_typed();
  EXPECT_EQ(command.command_status, 0);
  EXPECT_EQ(seconds_since_ten(), 5u);
  console_.type_text("pause 5\r\x03");
  run_typed();
  EXPECT_EQ(command.command_status, 8);
}

TEST_F(ScriptCommands, WaitForModemSignals) {
  port_.modem_inputs = kModemCarrierDetect | kModemDataSetReady;
  run("wait 5 \\cd \\DSR");
  EXPECT_EQ(command.command_status, 0);
  EXPECT_EQ(seconds_since_ten(), 0u);
  run("wait 5 \\cd\\cts");
  EXPECT_EQ(command.command_status, 2);
  EXPECT_EQ(seconds_since_ten(), 5u);
  EXPECT_TRUE(printed("?Timeout"));
  run("wait 2");
  EXPECT_EQ(command.command_status, 0) << "no signals named: a pause";
}

TEST_F(ScriptCommands, IfConditions) {
  struct Case {
    std::uint16_t status;
    std::uint8_t errorlevel;
    std::uint8_t case_mask;  // kCaseIgnore or kCaseObserve
    const char* condition;
    bool is_true;
  };
  files_.add_file("here.txt", "");
  files_.add_directory("subdir");
  define_macro(parser, "Greet hi");
  const Case cases[] = {
      {0, 0, kCaseObserve, "success", true},         {8, 0, kCaseObserve, "failure", true},
      {8, 0, kCaseObserve, "not success", true},     {8, 0, kCaseObserve, "not not success", false},
      {0, 3, kCaseObserve, "errorlevel 2", true},    {0, 1, kCaseObserve, "errorlevel 2", false},
      {0, 1, kCaseObserve, "errorlevel \\x1", true}, {0, 0, kCaseIgnore, "equal abc ABC", true},
      {0, 0, kCaseObserve, "equal abc ABC", false},  {0, 0, kCaseObserve, "equal abc abc", true},
      {0, 0, kCaseObserve, "defined greet", true},   {0, 0, kCaseObserve, "defined nothing", false},
      {0, 0, kCaseObserve, "exist here.txt", true},  {0, 0, kCaseObserve, "exist h*.txt", true},
      {0, 0, kCaseObserve, "exist subdir", true},    {0, 0, kCaseObserve, "exist gone.txt", false},
      {0, 0, kCaseObserve, "count", false},  // outside any take file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    command.command_status = c.status;
    settings.errorlevel = c.errorlevel;
    script_settings.script_case_mask = c.case_mask;
    mark();
    run(std::string("if ") + c.condition + " echo [yes]");
    EXPECT_EQ(times_printed("\n[yes]"), c.is_true ? 1u : 0u);
    EXPECT_EQ(command.command_status, c.status) << "IF leaves the status as it was";
  }
}

TEST_F(ScriptCommands, IfAlarmFollowsTheTwelveHourRule) {
  take("if alarm echo [before noon]\r\n");  // never set: 00:00:00
  EXPECT_TRUE(printed("[before noon]"));
  alarm_time = *time_from_text("3600", clock_.time_of_day_cs(), 1);
  take("if alarm echo [an hour early]\r\n");
  EXPECT_FALSE(printed("[an hour early]"));
  clock_.advance_cs(3600 * 100);
  take("if alarm echo [on time]\r\n");
  EXPECT_TRUE(printed("[on time]")) << "the alarm of 11 o'clock was kept";
}

TEST_F(ScriptCommands, IfErrorlevelWithAWordThatIsNotANumber) {
  run("if errorlevel x echo [yes]");
  EXPECT_TRUE(printed("\n?Number expected, ignoring \"x echo [yes]\"")) << console_.output();
  EXPECT_FALSE(printed("\n[yes]"));
  run("if not errorlevel x");
  EXPECT_TRUE(printed("\n?Number expected, ignoring \"x\"")) << console_.output();
}

TEST_F(ScriptCommands, NegatedEqualNeverRunsItsSecondWord) {
  run("if not equal @missing.txt echo echo [yes]");
  EXPECT_TRUE(printed("?Indirect file not found"));
  EXPECT_FALSE(printed("\necho [yes]"));
  EXPECT_TRUE(printed("\n[yes]")) << "the command after both words ran";
}

TEST_F(ScriptCommands, CountLoopRunsItsBodyTheGivenTimes) {
  for (const int count : {3, 1, 0}) {
    SCOPED_TRACE(count);
    mark();
    take(":loop\r\necho [body]\r\nif count goto loop\r\necho [done]\r\n", count);
    EXPECT_EQ(times_printed("[body]"), static_cast<std::size_t>(count < 1 ? 1 : count));
    EXPECT_EQ(times_printed("[done]"), 1u);
  }
}

TEST_F(ScriptCommands, GotoFindsWholeLabelsOnly) {
  take("goto :Loop\r\n:loops\r\necho [wrong]\r\n:loop ; the right one\r\necho [right]\r\n");
  EXPECT_FALSE(printed("[wrong]"));
  EXPECT_TRUE(printed("[right]"));
  // Linux line ends, and a label on the last line without a line end.
  take("goto end\necho [skipped]\n:end");
  EXPECT_FALSE(printed("[skipped]"));
}

TEST_F(ScriptCommands, GotoWithoutTheLabelEndsTheFile) {
  take("goto nowhere\r\necho [after]\r\n");
  EXPECT_TRUE(printed("\n?Label \"nowhere\" was not found.\n")) << console_.output();
  EXPECT_FALSE(printed("[after]"));
  EXPECT_EQ(files_.open_handles(), 0);
  run("goto anywhere");
  EXPECT_EQ(command.command_status, 0) << "typed at the prompt it does nothing";
}

TEST_F(ScriptCommands, GotoInAMacro) {
  define_macro(parser, "m :again,echo [m],if count goto again,echo [end]");
  mark();
  const auto macro = find_macro(parser, "M");
  ASSERT_TRUE(macro.has_value());
  ASSERT_TRUE(push_macro_source(parser, *macro));
  top_source(parser).count = 2;
  run_source();
  EXPECT_EQ(times_printed("[m]"), 2u) << console_.output();
  EXPECT_EQ(times_printed("[end]"), 1u);
}

TEST_F(ScriptCommands, EchoShowsControlCharactersVisibly) {
  settings.display = 2 + kDisplaySevenBit;
  run("echo a\\1b\\27c\\127d\\200");
  EXPECT_TRUE(
      printed("\na^Ab\x1b"
              "cdH"))
      << console_.output();
}

TEST_F(ScriptCommands, OutputSendsTextAndBreaks) {
  script_settings.script_echo = 0;
  run("output \\b");
  EXPECT_EQ(port_.breaks, 1);
  EXPECT_EQ(port_.take_written(), "");
  run("output Ab\\92b\\13");
  EXPECT_EQ(port_.breaks, 2) << "a backslash number followed by b is a BREAK too";
  EXPECT_EQ(port_.take_written(), "Ab\r");
}

TEST_F(ScriptCommands, OutputWaitsForTheHostEchoOfEachCharacter) {
  std::string echoed;
  port_.peer = [&echoed](FakePort& p) {
    const std::string sent = p.take_written();
    echoed += sent;
    p.deliver(sent);
  };
  run("output abc");
  EXPECT_EQ(echoed, "abc");
  EXPECT_TRUE(printed("abc"));
  EXPECT_GE(port_.waits, 6) << "a wait after each character and its echo";
  port_.peer = nullptr;
  script_settings.script_echo = 0;
  port_.waits = 0;
  run("output abc");
  EXPECT_EQ(port_.waits, 0);
}

TEST_F(ScriptCommands, TransmitSendsLinesAndWaitsForThePrompt) {
  files_.add_file("up.txt", "one\r\ntwo\r\nthree");
  std::string lines_seen;
  port_.peer = [&lines_seen](FakePort& p) {
    const std::string sent = p.take_written();
    lines_seen += sent;
    if (sent.find('\r') != std::string::npos) p.deliver("\n");
  };
  run("transmit up.txt");
  EXPECT_EQ(command.command_status, 0);
  EXPECT_EQ(lines_seen, "one\rtwo\rthree");
  EXPECT_EQ(script_state().script_buffer.count, 0);
}

TEST_F(ScriptCommands, TransmitStopsAtControlZWhenAsked) {
  files_.add_file("z.txt",
                  "a\x1a"
                  "b");
  settings.eof_ctrl_z = 1;
  run("transmit z.txt \\0");
  EXPECT_EQ(port_.take_written(), "a");
  settings.eof_ctrl_z = 0;
  run("transmit z.txt \\0");
  EXPECT_EQ(port_.take_written(),
            "a\x1a"
            "b");
  files_.add_file("empty.txt", "");
  run("transmit empty.txt");
  EXPECT_EQ(command.command_status, 0);
}

TEST_F(ScriptCommands, TransmitFailures) {
  run("transmit missing.txt");
  EXPECT_TRUE(printed("\n?Transmit file not found"));
  EXPECT_EQ(settings.errorlevel, 1);
  EXPECT_FALSE(printed("?Timeout"));

  files_.add_file("up.txt", "one\r\ntwo\r\n");
  console_.type_text("transmit up.txt\r\x03");
  run_typed();
  EXPECT_TRUE(printed("\n?Transmission canceled"));
  EXPECT_EQ(command.command_status, 8);
  EXPECT_EQ(port_.take_written(), "one\r");
  EXPECT_EQ(files_.open_handles(), 0);
}

TEST_F(ScriptCommands, APortThatCannotBeOpenedIsTriedOncePerCommand) {
  port_.refuse_open = true;
  port_.open_failure.error_number = EACCES;
  files_.add_file("up.txt", "one\r\n");
  struct Case {
    const char* line;
    std::uint16_t status;
    std::uint8_t errorlevel;
  };
  const Case cases[] = {{"output abc", 8, 1},
                        {"transmit up.txt", 8, 1},
                        {"input 3 x", 8, 2},
                        {"wait 3 \\cd", 8, 2},
                        {"pause 3", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    settings.errorlevel = 0;
    mark();
    run(c.line);
    EXPECT_EQ(command.command_status, c.status);
    EXPECT_EQ(settings.errorlevel, c.errorlevel);
    EXPECT_EQ(times_printed("?Cannot open /dev/ttyS0: "), 1u);
    EXPECT_EQ(times_printed("?Timeout"), 0u);
  }
  EXPECT_EQ(files_.open_handles(), 0);
}

TEST_F(ScriptCommands, AVanishedDeviceEndsTheCommandAtOnce) {
  files_.add_file("up.txt", "one\r\ntwo\r\n");
  struct Case {
    const char* line;
    std::uint16_t status;
  };
  const Case cases[] = {
      {"input 30 x", 8}, {"wait 30 \\cd", 8}, {"transmit up.txt", 8}, {"pause 3", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::uint32_t start = clock_.time_of_day_cs();
    mark();
    port_.peer = [](FakePort& p) { p.vanish(); };
    run(c.line);
    port_.peer = nullptr;
    EXPECT_EQ(command.command_status, c.status);
    EXPECT_EQ(times_printed("was disconnected"), 1u) << console_.output();
    EXPECT_LE(clock_.time_of_day_cs() - start, c.status == 0 ? 300u : 100u) << "no waiting on";
  }
}

TEST_F(ScriptCommands, IndirectTexts) {
  files_.add_file("pattern.txt", "ready>\nignored\n");
  files_.add_file("first.txt", "@pattern.txt rest");
  port_.deliver("READY>");
  run("input 1 @first.txt");
  EXPECT_EQ(command.command_status, 0);
  files_.add_file("self.txt", "@self.txt");
  run("echo @self.txt");
  EXPECT_TRUE(printed("\n?error reading indirect file")) << "101 indirections";
  EXPECT_EQ(command.command_status, 8);
  EXPECT_EQ(files_.open_handles(), 0);
}

TEST_F(ScriptCommands, ClearForgetsWhatArrived) {
  port_.deliver("abc");
  run("pause 1");
  run("clear");
  EXPECT_EQ(script_state().script_buffer.count, 0);
  run("reinput 1 abc");
  EXPECT_EQ(command.command_status, 2);
}

}  // namespace
}  // namespace brivet
