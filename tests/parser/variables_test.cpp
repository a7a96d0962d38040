// Variable references expanded as a line is read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/macro_store.h"
#include "parser/parser.h"
#include "parser_fixture.h"
#include "platform/print.h"

namespace brivet {
namespace {

struct ExpansionCase {
  std::vector<const char*> definitions;
  const char* typed;
  const char* expected;
};

class Expansion : public ParserFixture, public ::testing::WithParamInterface<ExpansionCase> {
 protected:
  void SetUp() override {
    ParserFixture::SetUp();
    reset_macro_store(parser);
  }
  void TearDown() override {
    reset_macro_store(parser);
    ParserFixture::TearDown();
  }
  std::string read_line() {
    std::string text;
    at_prompt_point(parser, "P>", [&] { return parse_text(parser, text, nullptr); });
    return text;
  }
};

TEST_P(Expansion, ReplacesReferencesAsTheyAreTyped) {
  const ExpansionCase& c = GetParam();
  for (const char* d : c.definitions) define_macro(parser, d);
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
  define_macro(parser, "\\%1 \\%1");
  type("\\%1ok\rnext\r");
  EXPECT_EQ(read_line(), "next") << "no part of the line is read as the next one";
  EXPECT_NE(
      output().find(std::string(kLineBreak) + "\a?Exhausted work space! Circular definition?"),
      std::string::npos);
}

TEST_F(Expansion, GrowingValueOverflowsTheLineWithTheSameMessage) {
  define_macro(parser, "\\%1 ab\\%1");
  type("\\%1ok\rnext\r");
  EXPECT_EQ(read_line(), "next");
  EXPECT_NE(output().find("?Exhausted work space! Circular definition?"), std::string::npos);
}

TEST_F(Expansion, TypedReferenceIsRedrawnAsItsValue) {
  define_macro(parser, "\\%1 xyz");
  type("a\\%1\r");
  EXPECT_EQ(read_line(), "axyz");
  EXPECT_NE(output().find("P>a\\%1"), std::string::npos);
  EXPECT_NE(output().find("P>axyz"), std::string::npos);
}

TEST_F(Expansion, NothingIsExpandedWhileSubstitutionIsOff) {
  define_macro(parser, "\\%1 xyz");
  type("\\%1\r");
  std::string text;
  at_prompt_point(parser, "P>", [&] {
    parser.options.no_substitution = true;
    return parse_text(parser, text, nullptr);
  });
  EXPECT_EQ(text, "\\%1");
}

}  // namespace
}  // namespace brivet
