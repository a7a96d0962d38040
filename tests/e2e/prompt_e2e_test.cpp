// The real program at its prompt on a pseudo-terminal of a known size, as a user sees it:
// editing lines that wrap, UTF-8 characters, Control-C in take files and their children,
// recall of earlier lines, Control-D, and a suspend from the shell.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "e2e_fixture.h"
#include "pty_session.h"
#include "screen_model.h"

namespace brivet {
namespace {

namespace fs = std::filesystem;

const std::string kPrompt = "Brivet-MS>";

std::string repeat(std::string_view unit, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += unit;
  return text;
}

class PromptE2e : public E2eFixture {
 protected:
  PromptE2e() : E2eFixture("brivet_prompt_") {}

  ProgramOptions options() const {
    ProgramOptions o;
    o.working_dir = dir_.string();
    o.env = {"PATH=/usr/bin:/bin", "SHELL=/bin/sh"};
    return o;
  }
  // Starts the program on a terminal of the size and waits for its first prompt.
  void start(int rows, int columns) {
    screen_ = ScreenModel(rows, columns);
    rows_ = rows;
    ASSERT_TRUE(start_at_prompt(session_, options(), 5000, rows, columns));
    sync();
    note_prompt();
  }
  // A fresh prompt is on the cursor's row; the checks of the line start from it.
  void note_prompt() {
    prompt_row_ = screen_.cursor_row();
    prompts_ = screen_.rows_containing(kPrompt);
    scrolled_ = screen_.scrolled();
  }
  void write_file(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }
  // Brings the screen model up to date with what the program has written.
  void sync() {
    screen_.feed(std::string_view(session_.transcript()).substr(fed_));
    fed_ = session_.transcript().size();
  }
  void resize(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ASSERT_EQ(ioctl(session_.master_fd(), TIOCSWINSZ, &size), 0);
    sync();
    screen_.resize(rows, columns);
    rows_ = rows;
  }
  // Sends keys and waits until the program has drawn `shown` after them.
  void type(std::string_view keys, std::string_view shown) {
    session_.send(keys);
    ASSERT_TRUE(session_.wait_for(shown)) << session_.transcript();
    sync();
  }
  // The prompt and the line are on the screen once, from the prompt's own row, with
  // nothing left below them.
  void expect_line(std::string line) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    EXPECT_EQ(screen_.rows_containing(kPrompt), prompts_) << screen_.dump();
    const int row = prompt_row_ - (screen_.scrolled() - scrolled_);
    EXPECT_EQ(screen_.row(row).rfind(kPrompt, 0), 0u) << row << "\n" << screen_.dump();
    EXPECT_EQ(screen_.line_from_last(kPrompt), kPrompt + line) << screen_.dump();
    for (int r = screen_.cursor_row() + 1; r < rows_; ++r) {
      EXPECT_EQ(screen_.row(r), "") << "row " << r << "\n" << screen_.dump();
    }
  }

  PtySession session_;
  ScreenModel screen_{25, 80};
  std::size_t fed_ = 0;
  int rows_ = 25;
  int prompt_row_ = 0;
  int prompts_ = 0;
  int scrolled_ = 0;
};

struct TerminalSize {
  int rows;
  int columns;
};

class WrappedLine : public PromptE2e, public ::testing::WithParamInterface<TerminalSize> {};

TEST_P(WrappedLine, EveryEditRedrawsFromThePromptsRow) {
  const int columns = GetParam().columns;
  start(GetParam().rows, columns);
  // Longer than a row, within the 127 characters of COMMENT's text.
  const std::string xs = repeat("x", std::min(columns + 20, 120));
  type("comment " + xs, xs);
  type("\x7f", kPrompt + "comment " + xs.substr(1));
  expect_line("comment " + xs.substr(1));
  type("\b", kPrompt + "comment " + xs.substr(2));
  expect_line("comment " + xs.substr(2));
  type("\x17", kPrompt + "comment ");
  expect_line("comment ");
  type(xs + "\x15", kPrompt);
  expect_line("");
  // A reference to a variable that does not exist leaves the line and redraws it.
  type("comment " + xs + "\\%9", kPrompt + "comment " + xs);
  expect_line("comment " + xs);
  type("\r", kPrompt);
  EXPECT_EQ(screen_.rows_containing("comment"), 1) << screen_.dump();
}

// On a terminal of four lines the wrapped line scrolls the screen.
INSTANTIATE_TEST_SUITE_P(Sizes, WrappedLine,
                         ::testing::Values(TerminalSize{25, 40}, TerminalSize{25, 80},
                                           TerminalSize{25, 132}, TerminalSize{4, 40}));

TEST_F(PromptE2e, UtfEightCharactersAreOneUnitForBackSpaceAndTheScreen) {
  write_file("cafe.txt", "coffee-text\n");
  start(25, 40);
  type("type caf\xc3\xa9", "caf\xc3\xa9");
  type("\x7f", kPrompt + "type caf");
  expect_line("type caf");
  const std::string accents = repeat("\xc3\xa9", 40);
  type("e " + accents, accents);
  type("\x7f", kPrompt + "type cafe " + repeat("\xc3\xa9", 39));
  expect_line("type cafe " + repeat("\xc3\xa9", 39));
  type(
      "\x17"
      "\x7f"
      ".txt\r",
      "coffee-text");
}

TEST_F(PromptE2e, ResizeBetweenTwoEditsIsFollowed) {
  start(25, 80);
  type("comment abc\x7f", kPrompt + "comment ab");
  resize(25, 40);
  const std::string ys = repeat("y", 40);
  type(ys, ys);
  type("\x7f", kPrompt + "comment ab" + ys.substr(1));
  expect_line("comment ab" + ys.substr(1));
}

TEST_F(PromptE2e, ControlCStopsATakeFileWhoseLineNeverEnds) {
  start(25, 80);
  session_.send("take /dev/zero\r");
  ASSERT_TRUE(session_.wait_for("?Text exceeded available buffer capacity"));
  session_.send("\x03");
  ASSERT_TRUE(session_.wait_for("?Command canceled", 30000)) << session_.since_mark().size();
  ASSERT_TRUE(session_.wait_for(kPrompt));
  session_.send("set errorlevel 3\r");
  ASSERT_TRUE(session_.wait_for(kPrompt));
  session_.send("exit\r");
  EXPECT_EQ(session_.wait_exit().code, 3);
}

TEST_F(PromptE2e, ControlCDuringAChildOfATakeFileAbandonsTheTakeFile) {
  write_file("child.cmd",
             "run echo child-started && exec sleep 60\r\n"
             "set errorlevel 7\r\n");
  start(25, 80);
  session_.send("take child.cmd\r");
  ASSERT_TRUE(session_.wait_for("child-started")) << session_.transcript();
  session_.send("\x03");
  ASSERT_TRUE(session_.wait_for(kPrompt, 20000)) << session_.transcript();
  session_.send("exit\r");
  EXPECT_EQ(session_.wait_exit().code, 0) << "the line after RUN must not run";
}

TEST_F(PromptE2e, UpAndDownRecallLinesTypedAtTheKeyboard) {
  write_file("quiet.cmd", "set errorlevel 9\r\n");
  start(25, 80);
  type("set errorlevel 5\r", kPrompt);
  type("take quiet.cmd\r", kPrompt);
  note_prompt();
  type("\x1b[A", kPrompt + "take quiet.cmd");
  type("\x1b[A", kPrompt + "set errorlevel 5");
  expect_line("set errorlevel 5");
  type("\x1b[A", "\a");  // nothing older
  type(
      "\x7f"
      "6",
      kPrompt + "set errorlevel 6");
  type("\x1b[B", kPrompt + "take quiet.cmd");
  type("\x1b[B", kPrompt);
  expect_line("");
  type("\x1b[A\x1b[A", kPrompt + "set errorlevel 5");
  type(
      "\x7f"
      "6\r",
      kPrompt);
  type("\x1b[A", kPrompt + "set errorlevel 6");
  type("\x1b[A", kPrompt + "take quiet.cmd");
  type("\x1b[B\r", kPrompt);
  session_.send("exit\r");
  EXPECT_EQ(session_.wait_exit().code, 6) << "take-file lines are not recalled, edits are kept";
}

TEST_F(PromptE2e, ControlDOnAnEmptyLineExits) {
  start(25, 80);
  type("set errorlevel 4\r", kPrompt);
  type("comment a\x04", "comment a^D");
  type("\x15", kPrompt);
  session_.send("\x04");
  EXPECT_TRUE(session_.wait_for(kPrompt + "exit"));
  EXPECT_EQ(session_.wait_exit().code, 4);
}

// A session leader that runs the program as a job of its own in the foreground, as a shell
// with job control does, and reports the terminal's mode each time the job stops before
// continuing it.
int job_control_shell() {
  signal(SIGTTOU, SIG_IGN);
  const pid_t job = fork();
  if (job == 0) {
    setpgid(0, 0);
    tcsetpgrp(0, getpid());
    signal(SIGTTOU, SIG_DFL);
    const std::string program = brivet_binary();
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  setpgid(job, job);
  tcsetpgrp(0, job);
  std::printf("[job %d]\n", static_cast<int>(job));
  std::fflush(stdout);
  for (;;) {
    int status = 0;
    if (waitpid(job, &status, WUNTRACED) != job) return 125;
    if (!WIFSTOPPED(status)) return WIFEXITED(status) ? WEXITSTATUS(status) : 126;
    termios mode{};
    tcgetattr(0, &mode);
    std::printf("[stopped icanon=%d echo=%d]\n", (mode.c_lflag & ICANON) != 0,
                (mode.c_lflag & ECHO) != 0);
    std::fflush(stdout);
    tcsetpgrp(0, job);
    kill(-job, SIGCONT);
  }
}

TEST_F(PromptE2e, SuspendRestoresTheTerminalAndContinuingRedrawsThePrompt) {
  ASSERT_TRUE(session_.start_function(job_control_shell));
  ASSERT_TRUE(session_.wait_for("[job ")) << session_.transcript();
  ASSERT_TRUE(session_.wait_for("]"));
  const std::string& t = session_.transcript();
  const pid_t job = std::stoi(t.substr(t.find("[job ") + 5));
  ASSERT_TRUE(session_.wait_for(kPrompt)) << session_.transcript();
  session_.send("comment abc");
  ASSERT_TRUE(session_.wait_for("comment abc"));
  session_.send("\x1a");
  ASSERT_TRUE(session_.wait_for("[stopped icanon=1 echo=1]")) << session_.transcript();
  ASSERT_TRUE(session_.wait_for(kPrompt + "comment abc")) << session_.transcript();
  ASSERT_EQ(kill(job, SIGTSTP), 0);
  ASSERT_TRUE(session_.wait_for("[stopped icanon=1 echo=1]")) << session_.transcript();
  ASSERT_TRUE(session_.wait_for(kPrompt + "comment abc")) << session_.transcript();
  termios mode{};
  ASSERT_TRUE(session_.terminal_mode(mode));
  EXPECT_EQ(mode.c_lflag & (ICANON | ECHO), 0u) << "raw again after continuing";
  session_.send("\x15set errorlevel 2\r");
  ASSERT_TRUE(session_.wait_for(kPrompt));
  session_.send("exit\r");
  EXPECT_EQ(session_.wait_exit().code, 2);
}

}  // namespace
}  // namespace brivet
