#include "platform/printer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace brivet {
namespace {

// Test programs of several builds may run at once: every path names its process.
std::string unique_temp_path(const std::string& name) {
  return testing::TempDir() + name + "." + std::to_string(getpid());
}

class PrinterDevice : public testing::Test {
 protected:
  void TearDown() override { ::unlink(path_.c_str()); }
  std::string path_ = unique_temp_path("brivet_printer_test.out");
};

TEST_F(PrinterDevice, MissingDeviceIsNotReadyAndRefusesOutput) {
  Printer printer(testing::TempDir() + "no_such_dir/lp0");
  EXPECT_FALSE(printer.ready());
  EXPECT_FALSE(printer.write_char('x'));
}

TEST_F(PrinterDevice, WritableDeviceIsReadyAndGetsEveryCharacter) {
  std::ofstream(path_, std::ios::trunc).close();
  Printer printer(path_);
  EXPECT_TRUE(printer.ready());
  for (char c : std::string("ab\n")) EXPECT_TRUE(printer.write_char(c));
  printer.close();
  std::ifstream in(path_);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "ab\n");
}

}  // namespace
}  // namespace brivet
