// Wildcard matching, the directory search in byte order and the PATH search for command
// files, over in-memory files.
#include "platform/files.h"

#include <gtest/gtest.h>

#include "fake_files.h"

namespace brivet {
namespace {

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

class WildcardMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(WildcardMatch, MatchesTheNamePart) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(wildcard_match(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WildcardMatch,
    ::testing::Values(MatchCase{"*.*", "noext", true}, MatchCase{"*.*", "a.b.c", true},
                      MatchCase{"x.*", "x", true}, MatchCase{"x.*", "xy", false},
                      MatchCase{"*.txt", "a.txt", true}, MatchCase{"*.txt", "a.TXT", false},
                      MatchCase{"a?c", "abc", true}, MatchCase{"a?c", "ac", false},
                      MatchCase{"*a*b", "xaab", true}, MatchCase{"*a*b", "xaba", false},
                      MatchCase{"*", "", true}, MatchCase{"abc", "abc", true}));

TEST(FindFiles, GivesMatchesInByteOrderWithTheirDirectory) {
  FakeFiles files;
  for (const char* n : {"d/b.c", "d/B.c", "d/a.c", "d/a.h"}) files.add_file(n, "");
  files.add_directory("d");
  const auto found = find_files(files, "d\\*.c");
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].path, "d/B.c");
  EXPECT_EQ(found[1].path, "d/a.c");
  EXPECT_EQ(found[2].name, "b.c");
  EXPECT_TRUE(find_files(files, "d/none").empty());
  EXPECT_EQ(find_files(files, "d").front().kind, FileKind::kDirectory);
}

TEST(FindOnPath, SearchesPathOnlyForBareNames) {
  FakeFiles files;
  files.add_file("/p/x.cmd", "");
  files.add_directory("/q/x.cmd");
  files.add_file("/p/sub/y.cmd", "");
  EXPECT_EQ(find_on_path(files, "x.cmd", "/q:/p"), "/p/x.cmd") << "a directory is passed over";
  EXPECT_EQ(find_on_path(files, "x.cmd", "/q:/p/"), "/p/x.cmd");
  EXPECT_EQ(find_on_path(files, "sub\\y.cmd", "/p"), std::nullopt);
  EXPECT_EQ(find_on_path(files, "/p/sub\\y.cmd", ""), "/p/sub/y.cmd");
  EXPECT_EQ(find_on_path(files, "x.cmd", ""), std::nullopt);
}

}  // namespace
}  // namespace brivet
