// Variable references expanded as a line is read, and the argument extraction of DO.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/macro_commands.h"
#include "parser/macro_store.h"
#include "parser/parser.h"
#include "parser_fixture.h"
#include "platform/print.h"

namespace brivet {
namespace {

struct ArgumentCase {
  const char* text;
  int n;
  const char* expected;
};

class ExtractArgument : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(ExtractArgument, GivesTheNthWordOrBraceGroup) {
  const ArgumentCase& c = GetParam();
  EXPECT_EQ(extract_argument(c.text, c.n), c.expected) << c.text << " #" << c.n;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractArgument,
    ::testing::Values(ArgumentCase{"a b c", 1, "a"}, ArgumentCase{"a b c", 3, "c"},
                      ArgumentCase{"a b c", 4, ""}, ArgumentCase{"  x   y", 2, "y"},
                      ArgumentCase{"{a b} c", 1, "a b"}, ArgumentCase{"{a b} c", 2, "c"},
                      ArgumentCase{"{a {b} c}", 1, "a {b} c"},
                      ArgumentCase{"{a {b}", 1, "a {b"},  // a final "}" always closes
                      ArgumentCase{"{abc", 1, "abc"}, ArgumentCase{"{} x", 1, ""},
                      ArgumentCase{"{a}{b}", 2, "b"}, ArgumentCase{"", 1, ""}));

struct ExpansionCase {
  std::vector<const char*> definitions;
  const char* typed;
  const char* expected;
};

class Expansion : public ParserFixture, public ::testing::WithParamInterface<ExpansionCase> {
 protected:
  void SetUp() override {
    ParserFixture::SetUp();
    reset_macro_store();
  }
  void TearDown() override {
    reset_macro_store();
    ParserFixture::TearDown();
  }
  std::string read_line() {
    std::string text;
    at_prompt_point("P>", [&] { return parse_text(text, nullptr); });
    return text;
  }
};

TEST_P(Expansion, ReplacesReferencesAsTheyAreTyped) {
  const ExpansionCase& c = GetParam();
  for (const char* d : c.definitions) define_macro(d);
  type(c.typed);
  EXPECT_EQ(read_line(), c.expected) << c.typed;
}

INSTANTIATE_TEST_SUITE_P(Cases, Expansion,
                         ::testing::Values(ExpansionCase{{"\\%5 x"}, "[\\%5]\r", "[x]"},
                                           ExpansionCase{{}, "[\\%7]\r", "[]"},
                                           ExpansionCase{
                                               {"\\%1 a\\%2", "\\%2 b"}, "\\%1!\r", "ab!"},
                                           ExpansionCase{{"\\%A up"}, "\\%a\r", "up"},
                                           ExpansionCase{{"\\%1 v"}, "\\\\%1\r", "\\v"},
                                           ExpansionCase{{"\\%1 v"}, "%1 \\% 1\r", "%1 \\% 1"},
                                           ExpansionCase{{"\\%1 a,b"}, "<\\%1>\r", "<a"},
                                           // The backslash came before the re-parse: no reference.
                                           ExpansionCase{{"\\%1 v"}, "\\x\b%1\r", "\\%1"}));

TEST_F(Expansion, SelfReferenceIsReportedAndTheLineDiscarded) {
  define_macro("\\%1 \\%1");
  type("\\%1ok\r");
  EXPECT_EQ(read_line(), "ok");
  EXPECT_NE(
      output().find(std::string(kLineBreak) + "\a?Exhausted work space! Circular definition?"),
      std::string::npos);
}

TEST_F(Expansion, GrowingValueOverflowsTheLineWithTheSameMessage) {
  define_macro("\\%1 ab\\%1");
  type("\\%1ok\r");
  EXPECT_EQ(read_line(), "ok");
  EXPECT_NE(output().find("?Exhausted work space! Circular definition?"), std::string::npos);
}

TEST_F(Expansion, TypedReferenceIsRedrawnAsItsValue) {
  define_macro("\\%1 xyz");
  type("a\\%1\r");
  EXPECT_EQ(read_line(), "axyz");
  EXPECT_NE(output().find("P>a\\%1"), std::string::npos);
  EXPECT_NE(output().find("P>axyz"), std::string::npos);
}

TEST_F(Expansion, NothingIsExpandedWhileSubstitutionIsOff) {
  define_macro("\\%1 xyz");
  type("\\%1\r");
  std::string text;
  at_prompt_point("P>", [&] {
    parser.options.no_substitution = true;
    return parse_text(text, nullptr);
  });
  EXPECT_EQ(text, "\\%1");
}

}  // namespace
}  // namespace brivet
