// The leading options of the command line: what is an option, what stays command text,
// and the commands that -l and -b become.
#include "main/program_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brivet {
namespace {

using Action = CommandLineOptions::Action;

struct OptionCase {
  std::vector<std::string> words;
  Action action;
  std::string commands;  // for kRun; the error's start for kUsageError
  std::string line_device = "";
  std::string speed = "";
};

class ReadOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(ReadOptions, LeadingWordsOnly) {
  const OptionCase& c = GetParam();
  const CommandLineOptions o = read_command_line_options(c.words);
  EXPECT_EQ(o.action, c.action);
  if (c.action == Action::kUsageError) {
    EXPECT_EQ(o.error.compare(0, c.commands.size(), c.commands), 0) << o.error;
    return;
  }
  EXPECT_EQ(o.commands, c.commands);
  EXPECT_EQ(o.line_device, c.line_device);
  EXPECT_EQ(o.speed, c.speed);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, ReadOptions,
    ::testing::Values(
        OptionCase{{}, Action::kRun, ""},
        OptionCase{{"set speed 9600,", "connect"}, Action::kRun, "set speed 9600, connect"},
        OptionCase{{"-h", "connect"}, Action::kHelp, ""},
        OptionCase{{"-l", "/dev/ttyS1", "--help"}, Action::kHelp, ""},
        OptionCase{{"--version"}, Action::kVersion, ""},
        OptionCase{{"-l", "/dev/ttyUSB0", "-b", "115200", "connect"},
                   Action::kRun,
                   "connect",
                   "/dev/ttyUSB0",
                   "115200"},
        OptionCase{{"--line=/dev/x", "--speed", "45.5"}, Action::kRun, "", "/dev/x", "45.5"},
        // -f stays with the commands, wherever it stands among the options.
        OptionCase{
            {"-f", "my.ini", "-l", "/dev/x", "stay"}, Action::kRun, "-f my.ini stay", "/dev/x"},
        OptionCase{{"send", "x", "-f", "my.ini"}, Action::kRun, "send x -f my.ini"},
        // Only leading words are options; "--" ends them; a longer "-" word is text.
        OptionCase{{"echo", "-h"}, Action::kRun, "echo -h"},
        OptionCase{{"--", "-h"}, Action::kRun, "-h"}, OptionCase{{"-FAST"}, Action::kRun, "-FAST"},
        OptionCase{{"-FAST", "-x"}, Action::kRun, "-FAST -x"},
        OptionCase{{"-x"}, Action::kUsageError, "unknown option -x"},
        OptionCase{{"--verbose", "stay"}, Action::kUsageError, "unknown option --verbose"},
        OptionCase{{"-l"}, Action::kUsageError, "option -l needs a device"},
        OptionCase{{"-b"}, Action::kUsageError, "option -b needs a speed"},
        OptionCase{{"-b", "250000"}, Action::kRun, "", "", "250000"},
        OptionCase{{"--list", "connect"}, Action::kList, ""},
        OptionCase{{"-b", "12k"}, Action::kUsageError, "unknown speed 12k"},
        OptionCase{{"-b", "49"}, Action::kUsageError, "unknown speed 49"},
        OptionCase{{"-l", "/dev/a b"}, Action::kUsageError, "device path"},
        OptionCase{{"-l", "/dev/a,connect"}, Action::kUsageError, "device path"},
        OptionCase{{"--line="}, Action::kUsageError, "device path"}));

TEST(OptionCommands, LineAndSpeedBecomeSetCommandsEachOnItsLine) {
  CommandLineOptions o;
  EXPECT_EQ(option_commands(o), "");
  o.line_device = "/dev/ttyUSB0";
  o.speed = "115200";
  EXPECT_EQ(option_commands(o), "set port 1 /dev/ttyUSB0\rset speed 115200\r");
}

}  // namespace
}  // namespace brivet
