#include <gtest/gtest.h>

#include <string>

#include "commands/command_table.h"
#include "parser/input_stack.h"
#include "parser/parser.h"
#include "parser_fixture.h"
#include "settings/settings.h"

namespace brivet {
namespace {

// A command of a keyword, a word and a confirmation, like "SEND name".
struct KeywordAndWord {
  std::optional<std::uint16_t> keyword;
  std::string word;
  bool confirmed = false;
};

class LineEditor : public ParserFixture {
 protected:
  KeywordAndWord read_command() {
    return at_prompt_point("P>", [&] {
      KeywordAndWord r;
      r.keyword = parse_keyword(main_command_table(), nullptr);
      if (!r.keyword) return r;
      if (!parse_word(r.word, " Filename")) return r;
      r.confirmed = parse_confirm();
      return r;
    });
  }
};

TEST_F(LineEditor, ControlWDeletesTheLastWordThenTheOneBefore) {
  type("send abc\x17");
  type(
      "\x17"
      "exit\r");
  const KeywordAndWord r = read_command();
  EXPECT_EQ(r.keyword, command_value("Exit"));
  EXPECT_EQ(output(), "\nP>send abc\r\x1b[KP>send \r\x1b[KP>exit\r");
}

TEST_F(LineEditor, BackSpaceRedrawsTheShortenedLine) {
  type(
      "send 96\b\x7f"
      "1200\r");
  const KeywordAndWord r = read_command();
  EXPECT_EQ(r.word, "1200");
  EXPECT_EQ(output(), "\nP>send 96\r\x1b[KP>send 9\r\x1b[KP>send 1200\r");
}

TEST_F(LineEditor, BackSpaceOnAnEmptyLineDoesNothing) {
  type(
      "\b"
      "exit\r");
  read_command();
  EXPECT_EQ(output(), "\nP>exit\r");
}

TEST_F(LineEditor, ControlUEmptiesTheLine) {
  type(
      "send abc\x15"
      "exit\r");
  EXPECT_EQ(read_command().keyword, command_value("Exit"));
  EXPECT_EQ(output(), "\nP>send abc\r\x1b[KP>exit\r");
}

TEST_F(LineEditor, DashBeforeReturnContinuesTheLine) {
  type("send -\rabc\r");
  const KeywordAndWord r = read_command();
  EXPECT_EQ(r.word, "abc");
  EXPECT_TRUE(r.confirmed);
}

TEST_F(LineEditor, ControlLClearsTheScreenAndEndsTheLine) {
  type("send x\x0c");
  const KeywordAndWord r = read_command();
  EXPECT_EQ(r.word, "x");
  EXPECT_TRUE(r.confirmed);
  EXPECT_EQ(output(), "\nP>send x^L\x1b[H\x1b[J");
}

TEST_F(LineEditor, TabActsAsABlankAndFunctionKeysDoNothing) {
  type("send\tab");
  console_.type_key(kExtendedKey + 59);
  type("c\r");
  const KeywordAndWord r = read_command();
  EXPECT_EQ(r.keyword, command_value("Send"));
  EXPECT_EQ(r.word, "abc");
}

TEST_F(LineEditor, QuestionMarkAfterTheFirstCharacterBelongsToTheWord) {
  type("send A?C.DOC\r");
  EXPECT_EQ(read_command().word, "A?C.DOC");
}

TEST_F(LineEditor, QuestionMarkOnAnEmptyWordShowsItsHelp) {
  type("send ?x\r");
  EXPECT_EQ(read_command().word, "x");
  EXPECT_EQ(output(), "\nP>send ? Filename\n\r\x1b[KP>send x\r");
}

TEST_F(LineEditor, ExtraCharactersAreReportedButConfirmed) {
  type("exit now  \r");
  const bool confirmed = at_prompt_point(
      "P>", [&] { return parse_keyword(main_command_table(), nullptr) && parse_confirm(); });
  EXPECT_TRUE(confirmed);
  EXPECT_NE(output().find("\n?Ignoring extra characters \"now  \""), std::string::npos);
}

TEST_F(LineEditor, ControlCInAWordFailsIt) {
  type("send ab\x03");
  const KeywordAndWord r = read_command();
  EXPECT_EQ(r.keyword, command_value("Send"));
  EXPECT_FALSE(r.confirmed);
  EXPECT_EQ(command.interrupt_key, 'C');
}

TEST_F(LineEditor, BellNearTheLimitAndRestartPastIt) {
  std::string word(250, 'a');
  // The line fills at 255 characters; the prompt starts afresh and what was typed ahead of
  // the Return (a paste) goes with the line: no part of it runs as a command.
  type("send " + word + "delete x\rexit\r");
  const KeywordAndWord r = read_command();
  EXPECT_EQ(r.keyword, command_value("Exit"));
  const std::string out = output();
  EXPECT_NE(out.find("?Text exceeded available buffer capacity"), std::string::npos);
  EXPECT_GE(std::count(out.begin(), out.end(), '\a'), 3);
}

TEST_F(LineEditor, RedrawOfAWrappedLineStartsAtThePromptsRow) {
  console_.columns = 20;
  struct Case {
    std::string typed;  // then BackSpace
    std::string redraw;
  };
  const Case cases[] = {
      // 2 + 21 columns end on the second row: up one row, clear to the end of the screen.
      {"send " + std::string(16, 'a'), "\r\x1b[1A\x1b[JP>send " + std::string(15, 'a')},
      // Exactly one full row: the cursor is still on it.
      {"send " + std::string(13, 'a'), "\r\x1b[KP>send " + std::string(12, 'a')},
      // Two UTF-8 characters of two bytes each take two columns, not four.
      {"send " + std::string(11, 'a') + "\xc3\xa9\xc3\xa9",
       "\r\x1b[KP>send " + std::string(11, 'a') + "\xc3\xa9"},
      // A control character shows as two columns.
      {"send " + std::string(12, 'a') + "\x01", "\r\x1b[1A\x1b[JP>send " + std::string(12, 'a')},
  };
  for (const Case& c : cases) {
    type(c.typed + "\b\r");
    read_command();
    EXPECT_NE(take_output().find(c.redraw), std::string::npos) << c.typed;
  }
}

TEST_F(LineEditor, BackSpaceRemovesAWholeUtfEightCharacter) {
  type(
      "send caf\xc3\xa9\x7f"
      "e\xe2\x82\xac\x7f\xf0\x9f\x98\x80\x7f"
      "\xa9\x7f"
      "x\r");
  EXPECT_EQ(read_command().word, "cafex");
}

class TextRequest : public ParserFixture {
 protected:
  std::optional<std::size_t> read_text(std::string& text, int limit) {
    return at_prompt_point("P>", [&] {
      parser.options.text_limit = limit;
      return parse_text(text, nullptr);
    });
  }
};

TEST_F(TextRequest, KeepsInnerAndTrailingBlanks) {
  std::string text;
  type("  a  b c  \r");
  EXPECT_EQ(read_text(text, 0), 10u - 2u);
  EXPECT_EQ(text, "a  b c  ");
}

TEST_F(TextRequest, RingsAtTheLimitAndRestartsPastIt) {
  std::string text;
  type(std::string(20, 'x'));
  type("y");
  type("dropped with the line\rok\r");
  EXPECT_EQ(read_text(text, 20), 2u);
  EXPECT_EQ(text, "ok");
  const std::string out = output();
  EXPECT_NE(out.find(std::string(20, 'x') + "\ay\n?Text exceeded available buffer capacity"),
            std::string::npos)
      << out;
}

// Redirected input and take files share the comment and backslash rules.
class FileLikeInput : public ParserFixture {
 protected:
  std::string read_text_line() {
    std::string text;
    at_prompt_point("P>", [&] { return parse_text(text, nullptr); });
    return text;
  }
};

TEST_F(FileLikeInput, SemicolonStartsACommentAndBackslashKeepsIt) {
  console_.device = false;
  type("A;B\nA\\;B\nX.TXT ; THE REPORT\n");
  EXPECT_EQ(read_text_line(), "A");
  EXPECT_EQ(read_text_line(), "A;B");
  EXPECT_EQ(read_text_line(), "X.TXT ");
}

TEST_F(FileLikeInput, EndOfRedirectedInputEndsTheLineAndRequestsExit) {
  console_.device = false;
  type("last line");
  EXPECT_EQ(read_text_line(), "last line");
  EXPECT_TRUE(command.exit_requested);
}

TEST_F(FileLikeInput, TakeSourcesEndLinesWithLineFeedsReturnsOrBoth) {
  push_text_source("unix\ndos\r\nold mac\rlast\n\nafter empty\r\n");
  EXPECT_EQ(read_text_line(), "unix");
  EXPECT_EQ(read_text_line(), "dos");
  EXPECT_EQ(read_text_line(), "old mac");
  EXPECT_EQ(read_text_line(), "last");
  EXPECT_EQ(read_text_line(), "");
  EXPECT_EQ(read_text_line(), "after empty");
}

TEST_F(FileLikeInput, InterruptSignalWhileATakeSourceIsReadCancelsTheRequest) {
  push_text_source(std::string(200, 'x') + "\r");
  command.interrupt_key = kInterruptCancel;  // what the interrupt signal's handler does
  std::string text;
  const auto result = at_prompt_point("P>", [&] { return parse_text(text, nullptr); });
  EXPECT_FALSE(result);
  EXPECT_EQ(output(), "^C");
}

TEST_F(FileLikeInput, TakeSourceIsNotEchoedWithoutTakeEcho) {
  push_text_source("echo hi\r");
  EXPECT_EQ(read_text_line(), "echo hi");
  EXPECT_EQ(output(), "");
}

}  // namespace
}  // namespace brivet
