#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/command_table.h"
#include "parser/input_stack.h"
#include "parser/parser.h"
#include "parser_fixture.h"
#include "platform/key_decoder.h"
#include "screen_model.h"
#include "settings/settings.h"
#include "test_program_state.h"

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
    return at_prompt_point(parser, "P>", [&] {
      KeywordAndWord r;
      r.keyword = parse_keyword(parser, main_command_table(), nullptr);
      if (!r.keyword) return r;
      if (!parse_word(parser, r.word, " Filename")) return r;
      r.confirmed = parse_confirm(parser);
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
  const bool confirmed = at_prompt_point(parser, "P>", [&] {
    return parse_keyword(parser, main_command_table(), nullptr) && parse_confirm(parser);
  });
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
      {"send " + std::string(12, 'a') + "\x02", "\r\x1b[1A\x1b[JP>send " + std::string(12, 'a')},
  };
  for (const Case& c : cases) {
    type(c.typed + "\b\r");
    read_command();
    EXPECT_NE(take_output().find(c.redraw), std::string::npos) << c.typed;
  }
}

// Keys typed at the cursor: text, or an extended or modified key.
struct Key {
  Key(const char* typed) : text(typed) {}  // NOLINT: a table reads best with plain strings
  Key(std::string typed) : text(std::move(typed)) {}  // NOLINT
  Key(KeyCode key) : code(key) {}                     // NOLINT
  std::string text;
  KeyCode code = 0;
};

class CursorEditing : public LineEditor {
 protected:
  void press(const std::vector<Key>& keys) {
    for (const Key& k : keys) {
      if (k.text.empty()) {
        console_.type_key(k.code);
      } else {
        type(k.text);
      }
    }
  }
};

TEST_F(CursorEditing, KeysEditTheLineAtTheCursor) {
  constexpr KeyCode kAltBackSpace = kAltKey + 127;
  struct Case {
    const char* name;
    std::vector<Key> keys;
    std::string word;
  };
  const Case cases[] = {
      {"Left then a character inserts it", {"send abd", kKeyLeft, "c\r"}, "abcd"},
      {"Left at the start does nothing", {"send x", kKeyHome, kKeyLeft, "\r"}, "x"},
      {"Delete under the cursor",
       {"send xfoo", kKeyLeft, kKeyLeft, kKeyLeft, kKeyLeft, kKeyDelete, kKeyHome, "\r"},
       "foo"},
      {"Control-A and Control-E", {"foo", "\x01", "send ", "\x05", "x\r"}, "foox"},
      {"Right passes one character",
       {"send ac", kKeyHome, kKeyRight, kKeyRight, kKeyRight, kKeyRight, kKeyRight, kKeyRight, "b",
        "\r"},
       "abc"},
      {"Right at the end does nothing", {"send ab", kKeyRight, "c\r"}, "abc"},
      {"Control-K cuts to the end",
       {"send foo bar", kKeyLeft, kKeyLeft, kKeyLeft, kKeyLeft, "\x0b", "\r"},
       "foo"},
      {"Control-D in mid-line deletes forward", {"send abxc", kKeyLeft, kKeyLeft, "\x04\r"}, "abc"},
      {"Delete at the end does nothing", {"send ab", kKeyDelete, "\r"}, "ab"},
      {"Alt-BackSpace deletes a word", {"send foo.bar", kAltBackSpace, "\r"}, "foo."},
      {"Alt-BackSpace before the cursor",
       {"send foo.bar", kKeyLeft, kKeyLeft, kKeyLeft, kKeyLeft, kAltBackSpace, "\r"},
       ".bar"},
      {"Control-W before the cursor",
       {"send foo bar", kKeyLeft, kKeyLeft, kKeyLeft, "\x17", "\r"},
       "bar"},
      {"BackSpace before the cursor", {"send abxc", kKeyLeft, "\x7f\r"}, "abc"},
      {"Control-U keeps what follows the cursor",
       {"send bar foo", kKeyLeft, kKeyLeft, kKeyLeft, "\x15send \r"},
       "foo"},
      {"UTF-8 is one character for Left, Right and Delete",
       {"send \xc3\xa9z", kKeyLeft, kKeyLeft, kKeyDelete, kKeyHome, kKeyRight, kKeyRight, kKeyRight,
        kKeyRight, kKeyRight, kKeyRight, "y\r"},
       "zy"},
      {"Control-Left and Control-Right go by words",
       {"send foo bar", kControlKey + kKeyLeft, kControlKey + kKeyLeft, "x",
        kControlKey + kKeyRight, "y", kKeyEnd, kAltBackSpace, "\r"},
       "xfooy"},
      {"Control-V types the next key",
       {"send a", "\x16\x01", "b\r"},
       "a\x01"
       "b"},
      {"Esc completes the word before the cursor",
       {"sen foo", kKeyLeft, kKeyLeft, kKeyLeft, kKeyLeft, "\x1b", "\r"},
       "foo"},
      {"Alt and a character are Esc then the character",
       {"sen", static_cast<KeyCode>(kAltKey + 'x'), "\r"},
       "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    press(c.keys);
    const KeywordAndWord r = read_command();
    EXPECT_EQ(r.keyword, command_value("Send"));
    EXPECT_EQ(r.word, c.word);
    EXPECT_EQ(console_.keys_left(), 0u);
    EXPECT_EQ(console_.empty_waits(), 0);
  }
}

TEST_F(CursorEditing, QuestionMarkShowsHelpForTheWordAtTheCursor) {
  press({"sen foo", kKeyLeft, kKeyLeft, kKeyLeft, kKeyLeft, kKeyLeft, "?\r"});
  const KeywordAndWord r = read_command();
  EXPECT_EQ(r.keyword, command_value("Send"));
  EXPECT_EQ(r.word, "foo");
  const std::string out = output();
  EXPECT_NE(out.find("? One of the following:\n  Send  Server  Set"), std::string::npos) << out;
}

// A mistyped keyword stops the cursor after it; the rest of the line is kept after the
// cursor, and Return then runs into the same word and drops what follows.
TEST_F(CursorEditing, UnknownWordInMidLineKeepsTheRestAfterTheCursor) {
  press({"send foo", kKeyHome, kKeyRight, kKeyDelete, "x\r", "\x7f\x7f\x7f", "end foo\r"});
  const KeywordAndWord r = read_command();
  EXPECT_EQ(r.keyword, command_value("Send"));
  EXPECT_EQ(r.word, "foo");
  EXPECT_NE(output().find("?Word \"sxnd\" is not usable here"), std::string::npos) << output();
}

// What the screen shows after each edit: the whole line once, with the cursor where the
// next character goes, also when the line wraps at the cursor.
TEST_F(CursorEditing, ScreenShowsTheLineWithTheCursorInIt) {
  console_.columns = 20;
  struct Case {
    const char* name;
    std::vector<Key> keys;
    std::string shown;
    int row;
    int column;
  };
  const std::string a18(18, 'a');
  const Case cases[] = {
      {"one row", {"send abc", kKeyLeft, kKeyLeft}, "P>send abc", 0, 8},
      {"insert in a wrapped line",
       {"send " + a18 + "b", kControlKey + kKeyLeft, "x"},
       "P>send x" + a18 + "b",
       0,
       8},
      {"cursor at the last column waits on the next row",
       {"send " + a18 + "b", kKeyLeft},
       "P>send " + a18 + "b",
       1,
       5},
      {"Control-K clears what is left over",
       {"send abcdef", kKeyLeft, kKeyLeft, kKeyLeft, "\x0b"},
       "P>send abc",
       0,
       10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    press(c.keys);
    read_command();
    std::string out = take_output();
    ASSERT_FALSE(out.empty());
    ASSERT_EQ(out.back(), '\r');  // the end of the keys ends the line
    out.pop_back();
    ScreenModel screen(10, 20);
    screen.feed(out);
    // The line break before the prompt leaves row 0 empty.
    EXPECT_EQ(screen.row(1) + screen.row(2), c.shown) << screen.dump();
    // The prompt is on the row below the line break that began it.
    EXPECT_EQ(screen.cursor_row() - 1, c.row) << screen.dump();
    EXPECT_EQ(screen.cursor_column(), c.column) << screen.dump();
    EXPECT_EQ(screen.row(3), "") << screen.dump();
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
    return at_prompt_point(parser, "P>", [&] {
      parser.options.text_limit = limit;
      return parse_text(parser, text, nullptr);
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
    at_prompt_point(parser, "P>", [&] { return parse_text(parser, text, nullptr); });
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
  push_text_source(parser, "unix\ndos\r\nold mac\rlast\n\nafter empty\r\n");
  EXPECT_EQ(read_text_line(), "unix");
  EXPECT_EQ(read_text_line(), "dos");
  EXPECT_EQ(read_text_line(), "old mac");
  EXPECT_EQ(read_text_line(), "last");
  EXPECT_EQ(read_text_line(), "");
  EXPECT_EQ(read_text_line(), "after empty");
}

TEST_F(FileLikeInput, InterruptSignalWhileATakeSourceIsReadCancelsTheRequest) {
  push_text_source(parser, std::string(200, 'x') + "\r");
  command.interrupt_key = kInterruptCancel;  // what the interrupt signal's handler does
  std::string text;
  const auto result =
      at_prompt_point(parser, "P>", [&] { return parse_text(parser, text, nullptr); });
  EXPECT_FALSE(result);
  EXPECT_EQ(output(), "^C");
}

TEST_F(FileLikeInput, TakeSourceIsNotEchoedWithoutTakeEcho) {
  push_text_source(parser, "echo hi\r");
  EXPECT_EQ(read_text_line(), "echo hi");
  EXPECT_EQ(output(), "");
}

}  // namespace
}  // namespace brivet
