#include "support/e2e_fixture.h"

#include <stdlib.h>

namespace brivet {

void E2eFixture::SetUp() {
  ASSERT_FALSE(brivet_binary().empty()) << "BRIVET_BINARY is not set";
  std::string pattern = ::testing::TempDir() + prefix_ + "XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr) << pattern;
  dir_ = pattern;
}

void E2eFixture::TearDown() {
  if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

void E2eFixture::make_directories(std::initializer_list<const char*> names) const {
  for (const char* name : names) std::filesystem::create_directories(dir_ / name);
}

ProgramOptions E2eFixture::program_at_home(const std::filesystem::path& home,
                                           std::vector<std::string> args,
                                           std::vector<std::string> env) {
  ProgramOptions o;
  o.working_dir = home.string();
  o.args = std::move(args);
  o.env = {"PATH=/usr/bin:/bin", "HOME=" + home.string()};
  o.env.insert(o.env.end(), env.begin(), env.end());
  return o;
}

::testing::AssertionResult E2eFixture::start_at_prompt(PtySession& session,
                                                       const ProgramOptions& options,
                                                       int timeout_ms, int rows, int columns) {
  if (!session.start(options, rows, columns))
    return ::testing::AssertionFailure() << "the program did not start";
  if (!session.wait_for("Brivet-MS>", timeout_ms)) {
    return ::testing::AssertionFailure() << "no prompt:\n" << session.transcript();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace brivet
