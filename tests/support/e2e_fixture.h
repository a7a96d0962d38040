// The set-up every end-to-end test shares: the program under test is known, each test has
// a fresh directory of its own that is removed afterwards, and programs start in it. The
// base of the end-to-end fixtures.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "pty_session.h"

namespace brivet {

class E2eFixture : public ::testing::Test {
 protected:
  // The directory's name begins with `prefix`; the rest is made unique. Kept short, since
  // some tests read paths from screens laid out in columns.
  explicit E2eFixture(std::string prefix = "brivet-e2e-") : prefix_(std::move(prefix)) {}

  // A derived fixture calls these first, as ASSERT_NO_FATAL_FAILURE(E2eFixture::SetUp()).
  void SetUp() override;
  void TearDown() override;

  void make_directories(std::initializer_list<const char*> names) const;
  // A program working in `home` with its home there, the system's PATH and what `env` adds.
  static ProgramOptions program_at_home(const std::filesystem::path& home,
                                        std::vector<std::string> args = {},
                                        std::vector<std::string> env = {});
  // Starts the program on a terminal of its own and waits for its first prompt.
  static ::testing::AssertionResult start_at_prompt(PtySession& session,
                                                    const ProgramOptions& options,
                                                    int timeout_ms = 5000,
                                                    int rows = PtySession::kRows,
                                                    int columns = PtySession::kColumns);

  std::filesystem::path dir_;

 private:
  std::string prefix_;
};

}  // namespace brivet
