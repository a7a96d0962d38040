#include <gtest/gtest.h>

#include <string>

#include "commands/command_table.h"
#include "commands/settings_tables.h"
#include "parser/keyword_table.h"
#include "parser/parser.h"
#include "parser_fixture.h"
#include "settings/settings.h"
#include "test_program_state.h"

namespace brivet {
namespace {

constexpr KeywordSpec kSmall[] = {{"Send", 1}, {"S", 2}, {"xon/xoff", 3}, {"Set", 4}};
constexpr auto kSmallBytes = build_keyword_table<kSmall>();

TEST(KeywordTable, KeepsTheCountedByteLayout) {
  // count, then per entry: length, text, "$", value low, value high.
  const std::uint8_t expected_start[] = {4, 4, 'S', 'e', 'n', 'd', '$', 1, 0, 1, 'S', '$', 2, 0};
  ASSERT_EQ(kSmallBytes.size(), 1u + (4 + 4) + (1 + 4) + (8 + 4) + (3 + 4));
  for (std::size_t i = 0; i < sizeof expected_start; ++i)
    EXPECT_EQ(kSmallBytes[i], expected_start[i]) << "byte " << i;
}

struct Row {
  std::string_view name;
  int payload;
};
constexpr Row kRows[] = {{"Send", 10}, {"S", 20}, {"xon/xoff", 30}, {"Set", 40}};
constexpr auto kRowBytesFromOne = build_row_keyword_table<kRows>();
constexpr KeywordSpec kSmallFromZero[] = {{"Send", 0}, {"S", 1}, {"xon/xoff", 2}, {"Set", 3}};
constexpr auto kSmallFromZeroBytes = build_keyword_table<kSmallFromZero>();
constexpr auto kRowBytesFromZero = build_row_keyword_table<kRows, 0>();

TEST(KeywordTable, RowsGiveTheSameBytesAsAListWithTheirPositionsAsValues) {
  EXPECT_EQ(kRowBytesFromOne, kSmallBytes);
  EXPECT_EQ(kRowBytesFromZero, kSmallFromZeroBytes);
  ASSERT_NE(row_of_value(kRows, 4), nullptr);
  EXPECT_EQ(row_of_value(kRows, 4)->payload, 40);
  EXPECT_EQ(row_of_value<0>(kRows, 0)->payload, 10);
  EXPECT_EQ(row_of_value(kRows, 0), nullptr) << "below the first value";
  EXPECT_EQ(row_of_value(kRows, 5), nullptr) << "past the last row";
  EXPECT_EQ(value_of_row(kRows, "S"), 2);
  EXPECT_EQ(value_of_row(kRows, "s"), 0) << "the name is matched exactly";
}

TEST(MainCommandTable, EveryKeywordSelectsItsOwnHandler) {
  int entries = 0;
  for (const KeywordEntry e : main_command_table()) {
    ++entries;
    EXPECT_EQ(command_value(e.text), e.value) << e.text;
    EXPECT_NE(command_handler(e.value), nullptr) << e.text;
  }
  EXPECT_EQ(entries, 55);
  EXPECT_EQ(command_handler(0), nullptr);
  EXPECT_EQ(command_handler(56), nullptr);
  EXPECT_EQ(command_handler(command_value("S")), command_handler(command_value("Send")));
}

struct LookupCase {
  const char* word;
  MatchResult result;
  std::uint16_t value;
};

class MainTableLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(MainTableLookup, MatchesByExactAbbreviationAndAmbiguity) {
  const LookupCase& c = GetParam();
  const KeywordMatch m = lookup_keyword(main_command_table(), c.word);
  EXPECT_EQ(m.result, c.result) << c.word;
  if (c.result == MatchResult::kFound) {
    EXPECT_EQ(m.entry.value, c.value) << c.word;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MainTableLookup,
    ::testing::Values(LookupCase{"S", MatchResult::kFound, command_value("S")},
                      LookupCase{"s", MatchResult::kFound, command_value("S")},
                      LookupCase{"SE", MatchResult::kAmbiguous, 0},
                      LookupCase{"SEN", MatchResult::kFound, command_value("Send")},
                      LookupCase{"sEnD", MatchResult::kFound, command_value("Send")},
                      LookupCase{"C", MatchResult::kFound, command_value("C")},
                      LookupCase{"CO", MatchResult::kAmbiguous, 0},
                      LookupCase{"CON", MatchResult::kFound, command_value("Connect")},
                      LookupCase{"H", MatchResult::kFound, command_value("H")},
                      LookupCase{"I", MatchResult::kFound, command_value("I")},
                      LookupCase{"R", MatchResult::kFound, command_value("R")},
                      LookupCase{"EX", MatchResult::kFound, command_value("Exit")},
                      LookupCase{"GOTO", MatchResult::kFound, command_value("goto")},
                      LookupCase{":", MatchResult::kFound, command_value(":")},
                      LookupCase{"Sends", MatchResult::kUnknown, 0},
                      LookupCase{"XYZ", MatchResult::kUnknown, 0}));

TEST(KeywordLookup, ExactEntryLaterInTableWinsOverEarlierAbbreviation) {
  const KeywordMatch m = lookup_keyword(KeywordTable(kSmallBytes), "s");
  ASSERT_EQ(m.result, MatchResult::kFound);
  EXPECT_EQ(m.entry.value, 2);
}

class KeywordRequest : public ParserFixture {
 protected:
  std::optional<std::uint16_t> read(KeywordTable table, const char* help = nullptr) {
    return at_prompt_point(parser, "P>", [&] { return parse_keyword(parser, table, help); });
  }
};

TEST_F(KeywordRequest, QuestionMarkListsMatchesAndReparses) {
  type("S?\r");
  EXPECT_EQ(read(main_command_table()), command_value("S"));
  EXPECT_EQ(output(),
            "\nP>S? One of the following:\n"
            "  S  Send  Server  Set  Show  Space  Status  Stay  Stop\n"
            "\r\x1b[KP>S\r");
}

TEST_F(KeywordRequest, LoneQuestionMarkShowsTheHelpText) {
  type("?exit\r");
  EXPECT_EQ(read(main_command_table(), " Some help"), command_value("Exit"));
  EXPECT_EQ(output(), "\nP>? Some help\n\r\x1b[KP>exit\r");
}

constexpr KeywordSpec kLong[] = {{"aaaaaaaaa1", 1}, {"aaaaaaaaa2", 2}, {"aaaaaaaaa3", 3},
                                 {"aaaaaaaaa4", 4}, {"aaaaaaaaa5", 5}, {"aaaaaaaaa6", 6},
                                 {"aaaaaaaaa7", 7}, {"aaaaaaaaa8", 8}};
constexpr auto kLongBytes = build_keyword_table<kLong>();

TEST_F(KeywordRequest, ListingBreaksWhenTheRunningCountPasses76) {
  type("?aaaaaaaaa8\r");
  EXPECT_EQ(read(KeywordTable(kLongBytes)), 8);
  // 10 + 2 per entry: after six entries the count is 72, and the seventh makes it 82 > 76.
  const std::string first_line =
      "  aaaaaaaaa1  aaaaaaaaa2  aaaaaaaaa3  aaaaaaaaa4  aaaaaaaaa5  aaaaaaaaa6";
  EXPECT_NE(output().find(" One of the following:\n" + first_line + "\n  aaaaaaaaa7  aaaaaaaaa8\n"),
            std::string::npos)
      << output();
}

TEST_F(KeywordRequest, EscCompletesInLowerCaseWithABlank) {
  type("SEN\x1b");
  EXPECT_EQ(read(main_command_table()), command_value("Send"));
  EXPECT_EQ(std::string(parser.line.data(), parser.fill), "SENd ");
  EXPECT_EQ(output(), "\nP>SENd ");
}

TEST_F(KeywordRequest, EscOnExactOneLetterEntryAddsOnlyABlank) {
  type("S\x1b");
  EXPECT_EQ(read(main_command_table()), command_value("S"));
  EXPECT_EQ(output(), "\nP>S ");
}

TEST_F(KeywordRequest, EscOnAmbiguousWordRingsAndLists) {
  type("SE\x1bt\r");
  EXPECT_EQ(read(main_command_table()), command_value("Set"));
  EXPECT_EQ(output(), "\nP>SE\a One of the following:\n  Send  Server  Set\n\r\x1b[KP>SEt\r");
}

TEST_F(KeywordRequest, UnknownWordEndedByBlankIsReportedAndTakenBack) {
  type(
      "XYZ \x15"
      "exit\r");
  EXPECT_EQ(read(main_command_table()), command_value("Exit"));
  EXPECT_EQ(output(), "\nP>XYZ \n?Word \"XYZ\" is not usable here\n\r\x1b[KP>XYZ\r\x1b[KP>exit\r");
}

TEST_F(KeywordRequest, UnknownWordEndedByReturnFails) {
  type("XYZ\r");
  EXPECT_FALSE(read(main_command_table()).has_value());
  EXPECT_NE(output().find("?Word \"XYZ\" is not usable here"), std::string::npos);
}

TEST_F(KeywordRequest, AmbiguousWordSaysSo) {
  type("SE\r");
  EXPECT_FALSE(read(main_command_table()).has_value());
  EXPECT_NE(output().find("?Word \"SE\" is ambiguous"), std::string::npos);
}

TEST_F(KeywordRequest, EmptyFieldNeedsMoreParameters) {
  type("\r");
  EXPECT_FALSE(read(main_command_table()).has_value());
  EXPECT_EQ(output(), "\nP>\r\n?More parameters are needed");
}

TEST_F(KeywordRequest, EmptyTableFailsAtOnceWithoutReading) {
  static constexpr std::uint8_t kEmpty[] = {0};
  type("x\r");
  EXPECT_FALSE(read(KeywordTable(kEmpty)).has_value());
  EXPECT_EQ(console_.keys_left(), 2u);
  EXPECT_NE(output().find("?More parameters are needed"), std::string::npos);
}

TEST_F(KeywordRequest, ColonWordIsLookedUpAsTheColon) {
  type("::LOOP\r");
  EXPECT_EQ(read(main_command_table()), command_value(":"));
}

// A field of the speed keywords that also takes any word of digits in place of one.
struct OtherWordCase {
  const char* keys;
  std::optional<std::uint16_t> value;
  const char* word;     // the word handed back with kOther
  const char* message;  // printed, or ""
};

constexpr std::uint16_t kOther = 999;

bool all_digits(std::string_view word) {
  return word.find_first_not_of("0123456789") == std::string_view::npos;
}

TEST_F(KeywordRequest, OtherWordIsTakenOnlyWhereNoEntryBeginsWithIt) {
  const OtherWordCase cases[] = {
      {"96\r", 13, "", ""},  // an abbreviated entry still wins
      {"250000\r", kOther, "250000", ""},
      {"250000\x1b", kOther, "250000", ""},  // Esc takes it as typed, with a blank
      {"1\r", std::nullopt, "", "?Word \"1\" is ambiguous"},
      {"fast\r", std::nullopt, "", "?Word \"fast\" is not usable here"},
  };
  for (const OtherWordCase& c : cases) {
    SCOPED_TRACE(c.keys);
    take_output();
    type(c.keys);
    std::string word;
    const auto value = at_prompt_point(parser, "P>", [&] {
      return parse_keyword_or_word(parser, KeywordTable(kSpeedKeywordTable), nullptr,
                                   {all_digits, kOther, &word});
    });
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(word, c.word);
    const std::string out = take_output();
    if (*c.message != '\0') {
      EXPECT_NE(out.find(c.message), std::string::npos) << out;
    } else {
      EXPECT_EQ(out.find("?Word"), std::string::npos) << out;
    }
    if (std::string_view(c.keys).back() == '\x1b') {
      EXPECT_EQ(std::string(parser.line.data(), parser.fill), "250000 ");
    }
  }
}

TEST_F(KeywordRequest, ControlCancelsTheRequest) {
  type("SEN\x03");
  EXPECT_FALSE(read(main_command_table()).has_value());
  EXPECT_EQ(command.interrupt_key, 'C');
  EXPECT_EQ(output(), "\nP>SEN^C");
}

}  // namespace
}  // namespace brivet
