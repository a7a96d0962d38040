// A fresh program state with a fake console and clock installed, for tests that drive the
// parser or the command loop with typed keys. Used by the parser, main and settings tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "fake_clock.h"
#include "fake_console.h"
#include "test_session.h"

namespace brivet {

class ParserFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Types keys on the fake terminal (or feeds redirected input when `device` is false).
  void type(std::string_view keys) { console_.type_text(keys); }
  std::string output() const { return console_.output(); }
  std::string take_output() { return console_.take_output(); }

  FakeConsole console_;
  FakeClock clock_;
};

}  // namespace brivet
