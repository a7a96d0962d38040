#include "settings/backslash.h"

#include <gtest/gtest.h>

#include <string>

namespace brivet {
namespace {

struct NumberCase {
  const char* text;
  bool ok;
  std::uint16_t value;
  std::size_t next;
};

class BackslashNumberCases : public ::testing::TestWithParam<NumberCase> {};

TEST_P(BackslashNumberCases, ParseAsWritten) {
  const NumberCase& c = GetParam();
  const BackslashNumber n = parse_backslash_number(c.text, 0);
  EXPECT_EQ(n.ok, c.ok) << c.text;
  if (c.ok) {
    EXPECT_EQ(n.value, c.value) << c.text;
  }
  EXPECT_EQ(n.next, c.next) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BackslashNumberCases,
    ::testing::Values(NumberCase{"\\X3F", true, 63, 4}, NumberCase{"\\x3f", true, 63, 4},
                      NumberCase{"\\{O77}", true, 63, 6}, NumberCase{"\\D12", true, 12, 4},
                      NumberCase{"\\12", true, 12, 3}, NumberCase{"\\12ab", true, 12, 3},
                      NumberCase{"\\{12", true, 12, 4}, NumberCase{"\\{1Z}", false, 0, 1},
                      NumberCase{"\\b", false, 0, 1}, NumberCase{"\\65535", true, 65535, 6},
                      NumberCase{"\\65536", false, 0, 1}, NumberCase{"\\o8", false, 0, 1},
                      NumberCase{"\\", false, 0, 1}, NumberCase{"27", false, 0, 1},
                      NumberCase{"\\{}", false, 0, 1}));

struct TextCase {
  const char* text;
  std::string bytes;
};

class ConvertTextCases : public ::testing::TestWithParam<TextCase> {};

TEST_P(ConvertTextCases, ConvertAsWritten) {
  EXPECT_EQ(convert_backslash_text(GetParam().text), GetParam().bytes) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Cases, ConvertTextCases,
                         ::testing::Values(TextCase{"{abc}def", "abc"},
                                           TextCase{"A\\27B",
                                                    "A\x1b"
                                                    "B"},
                                           TextCase{"\\300", std::string("\x2c\x01", 2)},
                                           TextCase{"abc   ", "abc"}, TextCase{"{a{b}c}d", "a{b}c"},
                                           TextCase{"{abc", "{abc"}, TextCase{"\\b", "\\b"},
                                           TextCase{"x\\{1Z}", "x\\{1Z}"},
                                           TextCase{"\\0", std::string(1, '\0')}));

}  // namespace
}  // namespace brivet
