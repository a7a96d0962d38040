// The argument extraction of DO: the nth word or brace group of the argument text.
#include <gtest/gtest.h>

#include "commands/macro_commands.h"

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

}  // namespace
}  // namespace brivet
