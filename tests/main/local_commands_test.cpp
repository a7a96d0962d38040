// The local commands against in-memory files and recorded child programs: the checks
// before DELETE, wildcard expansion by the program, argument vectors that never reach a
// shell, CD's drive rule, SPACE's 64-bit figure and HELP's pages.
#include "commands/local_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_children.h"
#include "fake_files.h"
#include "main/command_loop.h"
#include "main/startup.h"
#include "parser/input_stack.h"
#include "parser/macro_store.h"
#include "parser_fixture.h"
#include "platform/print.h"
#include "platform/system.h"
#include "settings/settings.h"
#include "test_program_state.h"

namespace brivet {
namespace {

using Argv = std::vector<std::string>;

class LocalCommands : public ParserFixture {
 protected:
  void SetUp() override {
    ParserFixture::SetUp();
    reset_macro_store(parser);
    sys().files = &files_;
    sys().children = &children_;
    test_session().startup.command_processor_path = "/bin/testsh";
  }
  void TearDown() override {
    sys().files = nullptr;
    sys().children = nullptr;
    ParserFixture::TearDown();
  }
  void run(std::string_view line) {
    type(line);
    run_one_command(test_session());
  }
  Argv last_argv() const { return children_.runs.empty() ? Argv{} : children_.runs.back().argv; }
  bool printed(std::string_view text) const { return output().find(text) != std::string::npos; }

  FakeFiles files_;
  FakeChildren children_;
};

TEST_F(LocalCommands, DeleteHandsHostileNamesOverAsArguments) {
  files_.add_file("x;rm", "");
  files_.add_file("$(id)", "");
  files_.add_file("-rf", "");
  files_.add_file("`id`", "");
  for (const char* name : {"x;rm", "$(id)", "-rf", "`id`"}) {
    run(std::string("delete ") + name + "\r");
    EXPECT_EQ(last_argv(), (Argv{"rm", "--", name}));
  }
  EXPECT_EQ(command.command_status, 0);
}

TEST_F(LocalCommands, DeleteExpandsWildcardsToOrdinaryFilesInByteOrder) {
  files_.add_file("b.bak", "");
  files_.add_file("a.bak", "");
  files_.add_file("B.bak", "");
  files_.add_file(".h.bak", "");
  files_.add_directory("z.bak");
  files_.add_file("a.txt", "");
  run("delete *.bak\r");
  EXPECT_EQ(last_argv(), (Argv{"rm", "--", "B.bak", "a.bak", "b.bak"}));
}

struct ProtectedCase {
  const char* name;
  const char* why;
};

class DeleteRefuses : public LocalCommands, public ::testing::WithParamInterface<ProtectedCase> {};

TEST_P(DeleteRefuses, WhenTheFirstMatchIsNotAnOrdinaryFile) {
  files_.add_directory("dir.bak");
  files_.add_file("e.bak", "");
  files_.add_file(".hidden", "");
  run(std::string("delete ") + GetParam().name + "\r");
  EXPECT_TRUE(printed(std::string(kLineBreak) + "?Protected or no such file(s)")) << GetParam().why;
  EXPECT_EQ(command.command_status, 8);
  EXPECT_TRUE(children_.runs.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, DeleteRefuses,
                         ::testing::Values(ProtectedCase{"*.bak", "first match a directory"},
                                           ProtectedCase{"missing", "no match"},
                                           ProtectedCase{".hidden", "hidden"},
                                           ProtectedCase{".*", "hidden file asked for"}));

TEST_F(LocalCommands, DeleteWithoutANameNeedsMoreParameters) {
  run("delete\r");
  EXPECT_TRUE(printed("?More parameters are needed"));
  EXPECT_EQ(command.command_status, 0);
}

TEST_F(LocalCommands, DeleteRejectsANameTooLongForTheWorkBuffer) {
  const std::string name(123, 'n');
  files_.add_file(name, "");
  run("delete " + name + "\r");
  EXPECT_TRUE(printed("?Name too long, the limit is 122 characters"));
  EXPECT_EQ(command.command_status, 8);
  EXPECT_TRUE(children_.runs.empty());
}

TEST_F(LocalCommands, DirectoryListsWithAnArgumentVector) {
  files_.add_file("README", "");
  files_.add_file("a.c", "");
  files_.add_file(".profile", "");
  files_.add_directory("sub");
  files_.add_file("sub/x.txt", "");
  struct Case {
    const char* typed;
    Argv argv;
  } cases[] = {
      {"directory\r", {"ls", "-l", "--"}},
      {"directory *.*\r", {"ls", "-l", "--", "README", "a.c", "sub"}},
      {"directory .*\r", {"ls", "-l", "--", ".profile"}},
      {"directory sub\\*.txt a.c\r", {"ls", "-l", "--", "sub/x.txt", "a.c"}},
      {"directory $(id) `id`\r", {"ls", "-l", "--", "$(id)", "`id`"}},
      {"directory *.none\r", {"ls", "-l", "--", "*.none"}},
  };
  for (const Case& c : cases) {
    run(c.typed);
    EXPECT_EQ(last_argv(), c.argv) << c.typed;
  }
}

TEST_F(LocalCommands, TypeShowsFilesWithCat) {
  run("type a;b\r");
  EXPECT_EQ(last_argv(), (Argv{"cat", "--", "a;b"}));
  run("type\r");
  EXPECT_TRUE(printed("?More parameters are needed"));
  EXPECT_EQ(children_.runs.size(), 1u);
}

TEST_F(LocalCommands, RunUsesTheShellWithTheTerminalRestored) {
  command.command_status = 5;
  run("run exit 3\r");
  EXPECT_EQ(last_argv(), (Argv{"/bin/testsh", "-c", "exit 3"}));
  EXPECT_EQ(console_.suspends(), 1);
  EXPECT_EQ(console_.resumes(), 1);
  EXPECT_EQ(command.command_status, 5) << "RUN stores nothing when the program ran";
}

TEST_F(LocalCommands, PushRunsTheShellInteractively) {
  run("push\r");
  EXPECT_EQ(last_argv(), (Argv{"/bin/testsh"}));
}

TEST_F(LocalCommands, ProgramThatCannotStartIsReported) {
  children_.result = ChildResult{false, 0};
  run("run anything\r");
  EXPECT_TRUE(printed(std::string(kLineBreak) + "?Unable to execute program"));
  EXPECT_EQ(command.command_status, 8);
  EXPECT_EQ(console_.resumes(), 1);
}

TEST_F(LocalCommands, ControlCDuringAChildAbandonsTheMacroThatRanIt) {
  struct Interrupting : Children {
    ChildResult run(const ChildRequest&) override {
      command.interrupt_key = kInterruptCancel;  // what the signal handler does
      return {true, 130};
    }
  } interrupting;
  sys().children = &interrupting;
  define_macro(parser, "ZQ run sleep 10,set errorlevel 7");
  run("zq\r");
  ASSERT_TRUE(source_active(parser));
  run_one_command(test_session());
  EXPECT_FALSE(source_active(parser)) << "the macro's next line must not run";
  EXPECT_FALSE(printed("?Command canceled")) << "RUN itself succeeded";
}

TEST_F(LocalCommands, SpaceReportsSixtyFourBitFreeSpace) {
  files_.free_space = 6144;
  run("space\r");
  EXPECT_TRUE(printed(std::string(kLineBreak) + "  6144 bytes available on disk" +
                      std::string(kLineBreak)));
  files_.free_space = 80ull * 1000 * 1000 * 1000;
  run("space\r");
  EXPECT_TRUE(printed("  80000000000 bytes available on disk"));
  EXPECT_EQ(command.command_status, 0);
  files_.free_space.reset();
  run("space\r");
  EXPECT_TRUE(printed(" Drive not ready"));
  EXPECT_EQ(command.command_status, 8);
}

TEST_F(LocalCommands, CdChangesDirectoryAndOnlyDriveCExists) {
  files_.add_directory("/tmp");
  struct Case {
    const char* typed;
    bool ok;
    const char* current;
  } cases[] = {
      {"cd c:\r", true, "/home/user"},
      {"cwd \\tmp\r", true, "/tmp"},
      {"cd a:\r", false, "/tmp"},
      {"cd C:/nowhere\r", false, "/tmp"},
  };
  for (const Case& c : cases) {
    take_output();
    run(c.typed);
    EXPECT_EQ(command.command_status, c.ok ? 0 : 8) << c.typed;
    EXPECT_EQ(take_output().find("?Unable to change directory") != std::string::npos, !c.ok);
    EXPECT_EQ(files_.current(), c.current) << c.typed;
  }
}

TEST_F(LocalCommands, HelpShowsTheEscapeLetterAndTheSummaryOnQuestionMark) {
  settings.escape_char = 1;
  type("help\r?");
  run_one_command(test_session());
  EXPECT_TRUE(printed("  Control-A C    (Control A  followed by \"C\")  Exit CONNECT mode."));
  EXPECT_TRUE(printed("escape back with Control-A C, transfer files with"));
  const std::string nl(kLineBreak);
  EXPECT_TRUE(printed("Press the \"?\" key for a summary of Brivet commands: " + nl + nl + nl));
  EXPECT_TRUE(printed("Version  (show Brivet's id)"));
}

TEST_F(LocalCommands, HelpEndsOnAnyOtherKey) {
  type("help\rx");
  run_one_command(test_session());
  EXPECT_TRUE(printed(std::string(26, ' ') + "Introduction to Brivet"));
  EXPECT_FALSE(printed("Ask (get console input to variable)"));
}

struct CommandLineCase {
  const char* given;
  const char* text;
  const char* file_name;
};

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, BecomesCommandsWithTheAutomaticExit) {
  const CommandLineText t = convert_command_line(GetParam().given);
  EXPECT_EQ(t.text, GetParam().text) << GetParam().given;
  EXPECT_EQ(t.file_name, GetParam().file_name);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(CommandLineCase{"", "", ""}, CommandLineCase{"   ", "", ""},
                      CommandLineCase{"echo hi, exit", "echo hi\r exit\r\rexit\r", ""},
                      CommandLineCase{"send x.txt,STAY", "send x.txt\rSTAY\r", ""},
                      CommandLineCase{"echo stayed", "echo stayed\r\rexit\r", ""},
                      CommandLineCase{"-f my.ini", "", "my.ini"},
                      CommandLineCase{"-F  my.ini  , version", " version\r\rexit\r", "my.ini"},
                      CommandLineCase{"-FAST", "-FAST\r\rexit\r", ""}));

}  // namespace
}  // namespace brivet
