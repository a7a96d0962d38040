// The real program with command files, macros and its own command line: comments,
// continuation and labels in a take file, a macro with arguments, nesting to the limits,
// commands on the command line with and without STAY, and the start-up file on PATH.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "e2e_fixture.h"
#include "pty_session.h"

namespace brivet {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPrompt = "Brivet-MS>";

class TakeMacroE2e : public E2eFixture {
 protected:
  TakeMacroE2e() : E2eFixture("brivet_take_") {}

  void write(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  ProgramOptions options(std::vector<std::string> args = {}) {
    ProgramOptions o;
    o.working_dir = dir_.string();
    o.args = std::move(args);
    o.env = {"PATH=/usr/bin:/bin"};
    return o;
  }
  static std::size_t count(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

TEST_F(TakeMacroE2e, TakeFileWithCommentsContinuationAndLabel) {
  write(dir_ / "t.cmd",
        "; set up two macros\r\n"
        ":start\r\n"
        "define a 1 ; the first\r\n"
        "define b con-\r\n"
        "tinued\r\n"
        "set errorlevel 4\r\n"
        "define c x\\;y");
  const RunResult r = run_with_input(options({"take t.cmd, show macros"}), "");
  ASSERT_TRUE(r.status.has_exited);
  EXPECT_EQ(r.status.code, 4) << "the automatic EXIT after the command-line commands";
  EXPECT_NE(r.output.find("  A = 1\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("  B = continued\n"), std::string::npos);
  EXPECT_NE(r.output.find("  C = x;y\n"), std::string::npos);
  EXPECT_EQ(r.output.find("?Word"), std::string::npos) << "no line failed: " << r.output;
}

TEST_F(TakeMacroE2e, TakeFileWithLinuxLineEndsRunsEachLine) {
  write(dir_ / "unix.cmd", "xyz abc\nset errorlevel 5\ndefine d two words\n");
  const RunResult r = run_with_input(options({"take unix.cmd, show macros d"}), "");
  ASSERT_TRUE(r.status.has_exited);
  EXPECT_EQ(r.status.code, 5) << r.output;
  EXPECT_EQ(count(r.output, "?Word \"xyz\" is not usable here"), 1u) << r.output;
  EXPECT_NE(r.output.find("  D = two words\n"), std::string::npos) << r.output;
}

TEST_F(TakeMacroE2e, MacroWithArgumentsAndItsNameAsACommand) {
  const RunResult r = run_with_input(options(),
                                     "define greet assign r1 \\%1, assign r2 \\%2\n"
                                     "do greet {a b} c\n"
                                     "greet x\n"
                                     "show macros r\n");
  EXPECT_NE(r.output.find("  R1 = x\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("  R2 = c\n"), std::string::npos);
  EXPECT_EQ(r.status.code, 0);
}

TEST_F(TakeMacroE2e, CircularDefinitionIsReported) {
  const RunResult r = run_with_input(options(), "define \\%1 \\%1\nassign x \\%1\n");
  EXPECT_NE(r.output.find("\a?Exhausted work space! Circular definition?"), std::string::npos)
      << r.output;
}

TEST_F(TakeMacroE2e, NestingStopsAtTheStackAndTheStoreLimits) {
  write(dir_ / "self.cmd", "take self.cmd\r\nversion\r\n");
  const RunResult macros = run_with_input(options(), "define r do r, version\ndo r\nshow macros\n");
  EXPECT_EQ(count(macros.output, "?Too many active Take files and Macros"), 1u) << macros.output;
  EXPECT_EQ(count(macros.output, "Brivet-MS: 2.32/A  21 Jan 1989"), 1u + 25u);
  const RunResult files = run_with_input(options(), "take self.cmd\nshow macros\n");
  EXPECT_EQ(count(files.output, "?No room for Take file buffer or Macro definition"), 1u)
      << files.output;
  EXPECT_EQ(count(files.output, "Brivet-MS: 2.32/A  21 Jan 1989"), 1u + 22u);
  EXPECT_NE(files.output.find("Free space (bytes) for names: 493, for definitions: 2920"),
            std::string::npos)
      << "every buffer is back";
}

TEST_F(TakeMacroE2e, CommandLineCommandsExitUnlessStay) {
  PtySession once;
  ASSERT_TRUE(once.start(options({"set errorlevel 2, version"})));
  EXPECT_TRUE(once.wait_for("Brivet-MS: 2.32/A  21 Jan 1989"));
  const ExitStatus status = once.wait_exit();
  ASSERT_TRUE(status.has_exited) << once.transcript();
  EXPECT_EQ(status.code, 2);
  EXPECT_EQ(once.transcript().find("Type ? or HELP for help"), std::string::npos);

  PtySession staying;
  ASSERT_TRUE(staying.start(options({"set errorlevel 3,", "STAY"})));
  ASSERT_TRUE(staying.wait_for(kPrompt)) << staying.transcript();
  staying.drain(200);
  EXPECT_TRUE(staying.is_running());
  staying.send("exit\r");
  EXPECT_EQ(staying.wait_exit().code, 3);
}

TEST_F(TakeMacroE2e, StartupFileFoundOnPath) {
  write(dir_ / "bin" / "DUVARIRE.INI", "define fromini 1\r\nset errorlevel 6\r\n");
  fs::create_directories(dir_ / "work");
  ProgramOptions o = options();
  o.working_dir = (dir_ / "work").string();
  o.env = {"PATH=" + (dir_ / "bin").string() + ":/usr/bin:/bin"};
  const RunResult r = run_with_input(o, "show macros fromini\n");
  EXPECT_NE(r.output.find("  FROMINI = 1\n"), std::string::npos) << r.output;
  EXPECT_EQ(r.status.code, 6);
}

TEST_F(TakeMacroE2e, StartupFileRunsBeforeTheCommandLine) {
  write(dir_ / "DUVARIRE.INI", "define order ini\r\n");
  const RunResult r = run_with_input(options({"define order cmdline, show macros order"}), "");
  EXPECT_NE(r.output.find("  ORDER = cmdline\n"), std::string::npos) << r.output;
}

TEST_F(TakeMacroE2e, MissingFileGivenWithDashFIsReported) {
  write(dir_ / "DUVARIRE.INI", "set errorlevel 9\r\n");
  const RunResult r = run_with_input(options({"-f", "nope.ini"}), "set errorlevel 1\n");
  const auto hint = r.output.find("Type ? or HELP for help");
  const auto missing = r.output.find("?Cannot find Take-file: nope.ini");
  ASSERT_NE(hint, std::string::npos) << r.output;
  ASSERT_NE(missing, std::string::npos) << r.output;
  EXPECT_LT(hint, missing);
  EXPECT_EQ(r.status.code, 1) << "the default start-up file is not tried";
}

TEST_F(TakeMacroE2e, StartupFileInTheHomeDirectoryComesAfterTheDescribedPlaces) {
  write(dir_ / "home" / "DUVARIRE.INI", "set errorlevel 4\r\n");
  fs::create_directories(dir_ / "work");
  ProgramOptions o = options();
  o.working_dir = (dir_ / "work").string();
  o.env = {"PATH=/usr/bin:/bin", "HOME=" + (dir_ / "home").string()};
  EXPECT_EQ(run_with_input(o, "").status.code, 4);
  write(dir_ / "work" / "DUVARIRE.INI", "set errorlevel 7\r\n");
  EXPECT_EQ(run_with_input(o, "").status.code, 7) << "the current directory comes first";
}

// A line too long for the line buffer or for its text field is refused whole: what follows
// the overflow is never read as a command of its own, whatever the line came from.
TEST_F(TakeMacroE2e, OverlongLineIsDiscardedWholeFromEverySource) {
  const std::string over_text = "comment " + std::string(128, 'A') + "delete victim.txt";
  const std::string over_line = std::string(255, 'x') + "delete victim.txt";
  write(dir_ / "long.cmd", over_text + "\r\n" + over_line + "\r\necho after take\r\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    const char* after;
  };
  const Case cases[] = {
      {"pipe, text field", {}, over_text + "\necho next\n", "next"},
      {"pipe, line buffer", {}, over_line + "\necho next\n", "next"},
      {"command line", {over_text + ",echo next"}, "", "next"},
      {"take file", {}, "take long.cmd\necho end\n", "after take"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(dir_ / "victim.txt", "still here");
    const RunResult r = run_with_input(options(c.args), c.input);
    EXPECT_TRUE(fs::exists(dir_ / "victim.txt")) << r.output;
    EXPECT_NE(r.output.find("?Text exceeded available buffer capacity"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find(std::string("\n") + c.after), std::string::npos) << r.output;
  }

  write(dir_ / "victim.txt", "still here");
  PtySession typed;
  ASSERT_TRUE(typed.start(options()));
  ASSERT_TRUE(typed.wait_for(kPrompt)) << typed.transcript();
  typed.send(over_text + "\r");  // pasted at once
  ASSERT_TRUE(typed.wait_for("?Text exceeded available buffer capacity")) << typed.transcript();
  typed.send("echo typed\r");
  ASSERT_TRUE(typed.wait_for("\ntyped")) << typed.transcript();
  EXPECT_TRUE(fs::exists(dir_ / "victim.txt")) << typed.transcript();
  typed.send("exit\r");
  typed.wait_exit();
}

// A FIFO that no one writes to is waited on asleep, and Control-C ends the wait as it ends
// every other one; a FIFO with a writer is read like a file.
TEST_F(TakeMacroE2e, FifoWithoutAWriterIsWaitedOnUntilControlC) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const char* command : {"take fifo", "output @fifo", "transmit fifo"}) {
    SCOPED_TRACE(command);
    PtySession session;
    ASSERT_TRUE(session.start(options()));
    ASSERT_TRUE(session.wait_for(kPrompt)) << session.transcript();
    session.send(std::string(command) + "\r");
    session.drain(300);
    session.send("\x03");
    ASSERT_TRUE(session.wait_for("?Command canceled")) << session.transcript();
    ASSERT_TRUE(session.wait_for(kPrompt)) << session.transcript();
    EXPECT_EQ(session.transcript().find("not found"), std::string::npos);
    session.send("exit\r");
    EXPECT_TRUE(session.wait_exit().has_exited);
  }

  PtySession startup;
  ASSERT_TRUE(startup.start(options({"-f", "fifo"})));
  startup.drain(300);
  startup.send("\x03");
  ASSERT_TRUE(startup.wait_for(kPrompt)) << startup.transcript();
  startup.send("exit\r");
  EXPECT_TRUE(startup.wait_exit().has_exited);

  std::thread writer([&] { std::ofstream(fifo) << "set errorlevel 5\n"; });
  const RunResult r = run_with_input(options(), "take fifo\nexit\n");
  writer.join();
  EXPECT_EQ(r.status.code, 5) << r.output;
}

// A start-up file found by searching that another user could have planted is skipped with
// a line saying why; one named with -f runs as it is.
TEST_F(TakeMacroE2e, PlantedStartupFileIsNotTaken) {
  const auto owner_rw = fs::perms::owner_read | fs::perms::owner_write;
  fs::create_directories(dir_ / "work");
  fs::create_directories(dir_ / "bin");
  ProgramOptions o = options();
  o.working_dir = (dir_ / "work").string();
  o.env = {"PATH=" + (dir_ / "bin").string() + ":/usr/bin:/bin", "HOME=/nonexistent"};
  const fs::path here = dir_ / "work" / "DUVARIRE.INI";
  const fs::path on_path = dir_ / "bin" / "DUVARIRE.INI";

  write(here, "set errorlevel 7\r\n");
  fs::permissions(here, owner_rw | fs::perms::group_write | fs::perms::group_read);
  RunResult r = run_with_input(o, "");
  EXPECT_EQ(r.status.code, 0) << r.output;
  EXPECT_NE(r.output.find("?Start-up file DUVARIRE.INI not taken: group or others may write it"),
            std::string::npos)
      << r.output;

  // -f is the user's own choice.
  ProgramOptions with_f = o;
  with_f.args = {"-f", "DUVARIRE.INI"};
  EXPECT_EQ(run_with_input(with_f, "").status.code, 7);

  fs::remove(here);
  write(on_path, "set errorlevel 5\r\n");
  fs::permissions(on_path, owner_rw | fs::perms::others_write);
  r = run_with_input(o, "");
  EXPECT_EQ(r.status.code, 0) << r.output;
  EXPECT_NE(r.output.find("?Start-up file " + on_path.string() +
                          " not taken: group or others may write it"),
            std::string::npos)
      << r.output;

  fs::permissions(on_path, owner_rw);
  EXPECT_EQ(run_with_input(o, "").status.code, 5) << "the user's own file runs";

  if (::geteuid() == 0) {
    // Root may give the file away: owned by another user, it is not taken.
    ASSERT_EQ(::chown(on_path.c_str(), 65534, 65534), 0);
    r = run_with_input(o, "");
    EXPECT_EQ(r.status.code, 0) << r.output;
    EXPECT_NE(r.output.find("not taken: it belongs to user"), std::string::npos) << r.output;
    // A FIFO planted by another user is not even opened (an open would wait for a writer).
    ASSERT_EQ(::mkfifo(here.c_str(), 0644), 0);
    ASSERT_EQ(::chown(here.c_str(), 65534, 65534), 0);
    r = run_with_input(o, "", 5000);
    EXPECT_TRUE(r.status.has_exited) << "start-up waited on the FIFO";
    EXPECT_NE(r.output.find("?Start-up file DUVARIRE.INI not taken: it belongs to user"),
              std::string::npos)
        << r.output;
  }
}

TEST_F(TakeMacroE2e, UnreadableCommandFileSaysWhy) {
  // A socket: no one, not even root, can open it for reading.
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (dir_ / "sock.cmd").string();
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const RunResult r = run_with_input(options({"-f", "sock.cmd"}), "take sock.cmd\n");
  ::close(sock);
  EXPECT_EQ(count(r.output, "?Cannot read Take-file: sock.cmd: No such device or address"), 2)
      << r.output;
  EXPECT_EQ(r.output.find("?Cannot find"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace brivet
