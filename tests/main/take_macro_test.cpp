// Command files, macros and variables through the command loop: TAKE, POP, STOP, DO (also
// by a macro's name), DEFINE, ASSIGN and ASK, against in-memory files and a fake console.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fake_files.h"
#include "main/command_loop.h"
#include "parser/input_stack.h"
#include "parser/macro_store.h"
#include "parser_fixture.h"
#include "platform/print.h"
#include "platform/system.h"
#include "settings/settings.h"
#include "test_program_state.h"

namespace brivet {
namespace {

class CommandFiles : public ParserFixture {
 protected:
  void SetUp() override {
    ParserFixture::SetUp();
    reset_macro_store(parser);
    set_take_search_path(parser, "");
    sys().files = &files_;
  }
  void TearDown() override {
    pop_all_input_sources(parser);
    sys().files = nullptr;
    reset_macro_store(parser);
    ParserFixture::TearDown();
  }
  // Runs commands until the typed keys are used up (which ends the program).
  void run_commands() {
    for (int i = 0; i < 500 && !command.exit_requested; ++i) run_one_command(test_session());
    ASSERT_TRUE(command.exit_requested) << "the commands did not end";
  }
  static std::string body_of(std::string_view name) {
    const auto at = find_macro(parser, name);
    if (!at) return "<undefined>";
    return std::string(reinterpret_cast<const char*>(macro_store(parser) + *at + 1),
                       macro_store(parser)[*at]);
  }
  bool printed(std::string_view text) const { return output().find(text) != std::string::npos; }
  std::size_t times_printed(std::string_view text) const {
    std::size_t n = 0;
    for (std::size_t at = output().find(text); at != std::string::npos;
         at = output().find(text, at + 1))
      ++n;
    return n;
  }

  FakeFiles files_;
};

TEST_F(CommandFiles, TakeFileWithCommentsContinuationAndLabel) {
  files_.add_file("cmd.txt",
                  "; a comment line\r\n"
                  ":label\r\n"
                  "define a 1 ; trailing comment\r\n"
                  "define b x\\;y\r\n"
                  "define c con-\r\n"
                  "tinued\r"         // carriage returns alone end lines too
                  "define d last");  // no final line end
  type("take cmd.txt\r");
  run_commands();
  EXPECT_EQ(body_of("A"), "1");
  EXPECT_EQ(body_of("B"), "x;y");
  EXPECT_EQ(body_of("C"), "continued");
  EXPECT_EQ(body_of("D"), "last");
  EXPECT_EQ(files_.open_handles(), 0);
  EXPECT_EQ(free_definition_space(parser), 2920u - 2 - 4 - 10 - 5);
}

TEST_F(CommandFiles, ControlZEndsTheFile) {
  files_.add_file("z",
                  "define a 1\r\n\x1a"
                  "define b 2\r\n");
  type("take z\r");
  run_commands();
  EXPECT_EQ(body_of("A"), "1");
  EXPECT_EQ(body_of("B"), "<undefined>");
}

TEST_F(CommandFiles, FileOfExactly128BytesEndsAfterItsOneBlock) {
  std::string content = "define a " + std::string(117, 'x') + "\r\n";
  ASSERT_EQ(content.size(), 128u);
  files_.add_file("f", content);
  type("take f\r");
  run_commands();
  EXPECT_EQ(body_of("A"), std::string(117, 'x'));
  EXPECT_EQ(input_depth(parser), 0);
  EXPECT_EQ(files_.open_handles(), 0);
}

TEST_F(CommandFiles, ReadErrorEndsTheFileThere) {
  files_.add_file("e", "define a 1\r\n" + std::string(200, ' ') + "\r\ndefine b 2\r\n");
  files_.fail_reads("e");
  type("take e\r");
  run_commands();
  EXPECT_EQ(body_of("A"), "1");
  EXPECT_EQ(body_of("B"), "<undefined>");
  EXPECT_EQ(files_.open_handles(), 0);
}

TEST_F(CommandFiles, MissingFileIsReportedAndFails) {
  files_.add_file("/p/name.cmd", "define a 1\r");
  set_take_search_path(parser, "/q:/p");
  type("take sub\\name.cmd\r");
  run_one_command(test_session());
  EXPECT_TRUE(printed(std::string(kLineBreak) + "?Cannot find Take-file: sub\\name.cmd"));
  EXPECT_EQ(command.command_status, 8);
  type("take name.cmd\r");  // a bare name is found in PATH
  run_commands();
  EXPECT_EQ(body_of("A"), "1");
}

TEST_F(CommandFiles, UnreadableFileSaysWhyInsteadOfMissing) {
  files_.add_file("/p/locked.cmd", "define a 1\r");
  files_.deny_opening("/p/locked.cmd");
  set_take_search_path(parser, "/p");
  type("take locked.cmd\r");
  run_one_command(test_session());
  EXPECT_TRUE(printed(std::string(kLineBreak) +
                      "?Cannot read Take-file: /p/locked.cmd: Permission denied"));
  EXPECT_FALSE(printed("?Cannot find"));
  EXPECT_EQ(command.command_status, 8);
  EXPECT_EQ(input_depth(parser), 0);
}

TEST_F(CommandFiles, TakeWithoutANameNeedsMoreParameters) {
  type("take\r");
  run_one_command(test_session());
  EXPECT_TRUE(printed("?More parameters are needed"));
  EXPECT_EQ(command.command_status, 0);
}

TEST_F(CommandFiles, NameLongerThanTheWorkBufferIsRejected) {
  type("take " + std::string(128, 'n') + "\r");
  run_one_command(test_session());
  EXPECT_TRUE(printed("?Name too long, the limit is 127 characters"));
  EXPECT_EQ(command.command_status, 8);
  EXPECT_EQ(input_depth(parser), 0);
}

TEST_F(CommandFiles, FileThatTakesItselfNestsUntilTheStoreIsFull) {
  files_.add_file("self", "take self\r\nversion\r\n");
  type("take self\r");
  run_commands();
  // 2920 free bytes hold 22 buffers of 129 bytes with more than 129 left before each.
  EXPECT_EQ(times_printed("?No room for Take file buffer or Macro definition"), 1u);
  EXPECT_EQ(times_printed("Brivet-MS: 2.32/A"), 22u);
  EXPECT_EQ(files_.open_handles(), 0);
  EXPECT_EQ(free_definition_space(parser), 2920u);
}

TEST_F(CommandFiles, MacroCallingItselfStopsAtTheStackLimit) {
  type("define r do r, version\rdo r\r");
  run_commands();
  EXPECT_EQ(times_printed("?Too many active Take files and Macros"), 1u);
  EXPECT_EQ(input_depth(parser), 0);
}

TEST_F(CommandFiles, TakeAtDepth25FailsWithTheNestingMessage) {
  files_.add_file("t", "define t 1\r");
  type("define r do r, version\r");
  run_one_command(test_session());
  type("do r\r");
  for (int i = 0; i < 30 && input_depth(parser) < kMaxInputDepth; ++i)
    run_one_command(test_session());
  ASSERT_EQ(input_depth(parser), kMaxInputDepth);
  pop_input_source(parser);
  push_text_source(parser, "take t\r");
  run_one_command(test_session());
  EXPECT_TRUE(printed("?Passed maximum nesting level for TAKE command"));
  EXPECT_EQ(command.command_status, 8);
}

TEST_F(CommandFiles, PopAtTheKeyboardDoesNothingButFails) {
  type("pop\r");
  run_one_command(test_session());
  EXPECT_EQ(command.command_status, 8);
}

TEST_F(CommandFiles, PopOnALastLineWithoutLineEndEndsOnlyItsOwnFile) {
  files_.add_file("outer", "take inner\r\ndefine after 1\r\n");
  files_.add_file("inner", "define in 1\r\npop");
  type("take outer\r");
  run_commands();
  EXPECT_EQ(body_of("IN"), "1");
  EXPECT_EQ(body_of("AFTER"), "1");
}

TEST_F(CommandFiles, PopEndsTheRestOfTheFile) {
  files_.add_file("p", "define a 1\r\npop\r\ndefine b 1\r\n");
  type("take p\rdefine kb 1\r");
  run_commands();
  EXPECT_EQ(body_of("A"), "1");
  EXPECT_EQ(body_of("B"), "<undefined>");
  EXPECT_EQ(body_of("KB"), "1");
}

TEST_F(CommandFiles, StopInsideAMacroEndsTheTakeFileToo) {
  files_.add_file("s", "do m\r\ndefine after 1\r\n");
  type("define m stop, define inm 1\rtake s\rdefine kb 1\r");
  run_commands();
  EXPECT_EQ(body_of("INM"), "<undefined>");
  EXPECT_EQ(body_of("AFTER"), "<undefined>");
  EXPECT_EQ(body_of("KB"), "1");
}

TEST_F(CommandFiles, ControlCAbandonsEverySource) {
  files_.add_file("c", "ask \\%1 Q?\r\ndefine after 1\r\n");
  type("take c\r\x03");
  run_commands();
  EXPECT_TRUE(printed("?Command canceled"));
  EXPECT_EQ(body_of("AFTER"), "<undefined>");
  EXPECT_EQ(input_depth(parser), 0);
}

TEST_F(CommandFiles, DoHandsItsArgumentsToTheMacro) {
  type("define greet assign r1 \\%1, assign r2 \\%2, assign r3 \\%3\r");
  type("define \\%3 old\r");
  type("do greet {a b} c\r");
  run_one_command(test_session());
  run_one_command(test_session());
  run_one_command(test_session());
  run_one_command(test_session());  // the macro's three lines
  run_one_command(test_session());
  run_one_command(test_session());
  EXPECT_EQ(body_of("\\%1"), "a b");
  EXPECT_EQ(body_of("R1"), "a b");
  EXPECT_EQ(body_of("R2"), "c");
  EXPECT_EQ(body_of("R3"), "old");
  EXPECT_EQ(body_of("GREET"), "assign r1 \\%1\r assign r2 \\%2\r assign r3 \\%3");
}

TEST_F(CommandFiles, MacroNameTypedAsACommandRunsTheMacro) {
  type("define greet assign r1 \\%1\rgr x\r");
  run_commands();
  EXPECT_EQ(body_of("R1"), "x");
  const std::string shown = output();
  EXPECT_EQ(std::count(shown.begin(), shown.end(), 'x'), 1) << "echoed once: " << shown;
}

TEST_F(CommandFiles, UnknownWordIsNeitherCommandNorMacro) {
  type("xyz\r");
  run_one_command(test_session());
  EXPECT_TRUE(printed("?Word \"xyz\" is not usable here"));
  EXPECT_EQ(command.command_status, 8);
}

TEST_F(CommandFiles, AssignExpandsNowDefineLater) {
  type("define \\%2 two\rassign \\%1 \\%2\rdefine \\%3 \\%2\r");
  run_commands();
  EXPECT_EQ(body_of("\\%1"), "two");
  EXPECT_EQ(body_of("\\%3"), "\\%2");
}

TEST_F(CommandFiles, AskReadsTheKeyboardEvenInATakeFile) {
  files_.add_file("a", "ask \\%n Your name?\r\ndefine after \\%n\r\n");
  type("take a\rSmith, John\r");
  run_commands();
  EXPECT_EQ(body_of("\\%N"), "Smith\\{44} John");
  EXPECT_TRUE(printed(std::string(kLineBreak) + "Your name? Smith, John"));
  EXPECT_EQ(input_depth(parser), 0);
}

TEST_F(CommandFiles, AskWithoutAPromptNeedsMoreParameters) {
  type("ask \\%1\r");
  run_one_command(test_session());
  EXPECT_TRUE(printed("?More parameters are needed"));
}

TEST_F(CommandFiles, TakeEchoShowsTheFilesCommands) {
  settings.take_echo = 1;
  files_.add_file("e", "define a 1\r\n");
  type("take e\r");
  run_commands();
  EXPECT_TRUE(printed("Brivet-MS>define a 1")) << output();
}

TEST_F(CommandFiles, EmptyLineInATakeFileFails) {
  files_.add_file("e", "define a 1\r\n\r\n");
  type("take e\r");
  run_one_command(test_session());
  run_one_command(test_session());
  EXPECT_EQ(command.command_status, 0);
  run_one_command(test_session());
  EXPECT_EQ(command.command_status, 8);
}

}  // namespace
}  // namespace brivet
