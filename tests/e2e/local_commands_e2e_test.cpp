// The real program's local commands: DELETE, DIRECTORY and TYPE with names that a shell
// would run, RUN with the shell and its exit status, SPACE, and PUSH giving the terminal
// to the shell in its normal mode and taking it back raw.
#include <gtest/gtest.h>
#include <termios.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "e2e_fixture.h"
#include "pty_session.h"

namespace brivet {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPrompt = "Brivet-MS>";

class LocalCommandsE2e : public E2eFixture {
 protected:
  LocalCommandsE2e() : E2eFixture("brivet_local_") {}

  void touch(const std::string& name, const std::string& content = "") {
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }
  bool exists(const std::string& name) const { return fs::exists(dir_ / name); }
  ProgramOptions options(const std::string& shell = "/bin/sh") {
    ProgramOptions o;
    o.working_dir = dir_.string();
    o.env = {"PATH=/usr/bin:/bin", "SHELL=" + shell};
    return o;
  }
};

// Each of these names runs "touch pwned" when a shell reads it.
constexpr const char* kHostileNames[] = {"`touch${IFS}pwned`", "x;touch${IFS}pwned",
                                         "$(touch${IFS}pwned)", "a|touch${IFS}pwned"};

// In redirected input ";" starts a comment; a backslash makes it a character of the name.
std::string as_typed(std::string_view name) {
  std::string typed;
  for (char c : name) {
    if (c == ';') typed += '\\';
    typed += c;
  }
  return typed;
}

TEST_F(LocalCommandsE2e, DeleteTakesHostileNamesAsNames) {
  std::string input;
  for (const char* name : kHostileNames) {
    touch(name);
    input += "delete " + as_typed(name) + "\n";
  }
  const RunResult r = run_with_input(options(), input);
  for (const char* name : kHostileNames) EXPECT_FALSE(exists(name)) << name << r.output;
  EXPECT_FALSE(exists("pwned")) << r.output;
  EXPECT_EQ(r.output.find("?Protected"), std::string::npos) << r.output;
}

TEST_F(LocalCommandsE2e, DeleteWithWildcardsRemovesOnlyOrdinaryMatches) {
  touch("a.bak");
  touch("b.bak");
  touch(".h.bak");
  touch("keep.txt");
  fs::create_directories(dir_ / "d.bak");
  const RunResult r = run_with_input(options(), "delete *.bak\ndelete none.*\n");
  EXPECT_FALSE(exists("a.bak"));
  EXPECT_FALSE(exists("b.bak"));
  EXPECT_TRUE(exists(".h.bak"));
  EXPECT_TRUE(exists("keep.txt"));
  EXPECT_TRUE(exists("d.bak"));
  EXPECT_NE(r.output.find("?Protected or no such file(s)"), std::string::npos) << r.output;
}

TEST_F(LocalCommandsE2e, DirectoryAndTypeNeverHandNamesToAShell) {
  touch("shown.txt", "the contents\n");
  touch("noext");
  std::string input = "directory *.*\ntype shown.txt\n";
  for (const char* name : kHostileNames) {
    input += "directory " + as_typed(name) + "\n";
    input += "type " + as_typed(name) + "\n";
  }
  const RunResult r = run_with_input(options(), input);
  EXPECT_NE(r.output.find("shown.txt"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("noext"), std::string::npos) << "*.* matches names without a dot";
  EXPECT_NE(r.output.find("the contents"), std::string::npos);
  EXPECT_FALSE(exists("pwned")) << r.output;
}

TEST_F(LocalCommandsE2e, RunUsesTheShellAndKeepsGoingAfterItsExitStatus) {
  const RunResult r = run_with_input(
      options(), "run echo child-ran; exit 7\nrun test -n \"$HOME\" && echo has-env\n");
  EXPECT_NE(r.output.find("child-ran"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("has-env"), std::string::npos) << "the child gets the environment";
  EXPECT_EQ(r.output.find("?Unable to execute program"), std::string::npos);
  EXPECT_EQ(r.status.code, 0) << "a child's exit status is not the program's errorlevel";
}

TEST_F(LocalCommandsE2e, RunWithoutAShellIsReported) {
  const RunResult r = run_with_input(options("/nonexistent/shell"), "run true\n");
  EXPECT_NE(r.output.find("?Unable to execute program"), std::string::npos) << r.output;
}

TEST_F(LocalCommandsE2e, SpaceReportsTheFreeBytes) {
  const RunResult r = run_with_input(options(), "space\n");
  const auto at = r.output.find(" bytes available on disk");
  ASSERT_NE(at, std::string::npos) << r.output;
  const auto start = r.output.rfind("  ", at);
  const std::string digits = r.output.substr(start + 2, at - start - 2);
  EXPECT_FALSE(digits.empty());
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << digits;
}

TEST_F(LocalCommandsE2e, CdChangesDirectoryForTheLocalCommands) {
  fs::create_directories(dir_ / "sub");
  std::ofstream(dir_ / "sub" / "inner.txt") << "inside\n";
  const RunResult r = run_with_input(options(), "cd sub\ntype inner.txt\ncd a:\ncd nowhere\n");
  EXPECT_NE(r.output.find("inside"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("?Unable to change directory"), std::string::npos);
}

TEST_F(LocalCommandsE2e, PushGivesTheShellACookedTerminalAndComesBack) {
  PtySession session;
  ProgramOptions o = options();
  o.env.push_back("PS1=child-shell$ ");
  o.env.push_back("ENV=");
  ASSERT_TRUE(session.start(o));
  ASSERT_TRUE(session.wait_for(kPrompt)) << session.transcript();
  session.send("push\r");
  ASSERT_TRUE(session.wait_for("child-shell$ ")) << session.transcript();
  termios mode{};
  ASSERT_TRUE(session.terminal_mode(mode));
  EXPECT_NE(mode.c_lflag & ICANON, 0u) << "the shell has the terminal in its normal mode";
  EXPECT_NE(mode.c_lflag & ECHO, 0u);
  session.send("exit\r");
  ASSERT_TRUE(session.wait_for(kPrompt)) << session.transcript();
  ASSERT_TRUE(session.terminal_mode(mode));
  EXPECT_EQ(mode.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw again after the shell";
  session.send("version\r");
  EXPECT_TRUE(session.wait_for("Brivet-MS: 2.32/A  21 Jan 1989"));
  session.send("exit\r");
  EXPECT_EQ(session.wait_exit().code, 0);
}

}  // namespace
}  // namespace brivet
