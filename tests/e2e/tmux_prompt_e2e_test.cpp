// The real program at its prompt inside tmux, a terminal emulator of its own: mid-line
// edits with the keys as tmux sends them, on 40 and 80 columns where the line wraps, and
// the command run as edited.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "e2e_fixture.h"
#include "pty_session.h"

namespace brivet {
namespace {

namespace fs = std::filesystem;

std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// One tmux server of the test's own (its own socket), holding one window with the program.
class TmuxWindow {
 public:
  TmuxWindow(const fs::path& dir, int columns)
      : socket_("brivet_test_" + std::to_string(getpid())) {
    const std::string command =
        "cd " + shell_quote(dir.string()) + " && exec " + shell_quote(brivet_binary());
    started_ = tmux("new-session -d -s t -x " + std::to_string(columns) + " -y 20 " +
                    shell_quote(command)) == 0;
  }
  ~TmuxWindow() { tmux("kill-server"); }

  bool started() const { return started_; }
  // Literal text, or key names as tmux knows them (Left, Home, C-a, M-BSpace, ...).
  void type(const std::string& text) { tmux("send-keys -t t -l " + shell_quote(text)); }
  void keys(const std::string& names) { tmux("send-keys -t t " + names); }
  // The visible screen, rows ended by line feeds (wrapped rows joined with -J).
  std::string screen() { return output("capture-pane -p -J -t t"); }
  int cursor_column() { return std::atoi(output("display-message -p -t t '#{cursor_x}'").c_str()); }
  // Waits until the screen holds the text.
  bool wait_for(const std::string& text) {
    for (int i = 0; i < 200; ++i) {
      if (screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }

 private:
  int tmux(const std::string& args) {
    const std::string line = "tmux -L " + socket_ + " -f /dev/null " + args + " >/dev/null 2>&1";
    return std::system(line.c_str());
  }
  std::string output(const std::string& args) {
    const std::string line = "tmux -L " + socket_ + " -f /dev/null " + args;
    std::string text;
    if (FILE* pipe = popen(line.c_str(), "r")) {
      char buffer[4096];
      std::size_t got = 0;
      while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
      pclose(pipe);
    }
    return text;
  }

  std::string socket_;
  bool started_ = false;
};

class TmuxPrompt : public E2eFixture, public ::testing::WithParamInterface<int> {
 protected:
  TmuxPrompt() : E2eFixture("brivet_tmux_") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(E2eFixture::SetUp());
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
  }
};

TEST_P(TmuxPrompt, MidLineEditsOfAWrappedLineRunAsShown) {
  const int columns = GetParam();
  TmuxWindow window(dir_, columns);
  ASSERT_TRUE(window.started());
  ASSERT_TRUE(window.wait_for("Brivet-MS>")) << window.screen();
  // Longer than a row of either width once the prompt is counted.
  const std::string tail(columns, 'z');
  window.type("echo one three " + tail);
  ASSERT_TRUE(window.wait_for(tail)) << window.screen();
  // Into the middle of the first row: a word inserted before "three".
  window.keys("Home");
  for (int i = 0; i < 9; ++i) window.keys("Right");
  window.type("two ");
  ASSERT_TRUE(window.wait_for("echo one two three " + tail)) << window.screen();
  EXPECT_EQ(window.cursor_column(), 10 + 13) << window.screen();
  // Delete and Control-D under the cursor, Alt-BackSpace and Control-W before it.
  window.keys("Delete C-d");
  ASSERT_TRUE(window.wait_for("echo one two ree " + tail)) << window.screen();
  window.keys("M-BSpace");
  ASSERT_TRUE(window.wait_for("echo one ree " + tail)) << window.screen();
  window.keys("C-e BSpace C-a");
  window.type("x");
  ASSERT_TRUE(window.wait_for("xecho one ree " + tail.substr(1))) << window.screen();
  window.keys("BSpace End");
  // Back over the z's and the blank before them.
  for (int i = 0; i < columns; ++i) window.keys("Left");
  window.keys("C-k");
  window.type(" four");
  ASSERT_TRUE(window.wait_for("echo one ree four")) << window.screen();
  // Return in the middle of the line runs all of it.
  window.keys("Left Left Enter");
  ASSERT_TRUE(window.wait_for("\none ree four\n")) << window.screen();
  const std::string screen = window.screen();
  EXPECT_EQ(screen.find(tail.substr(0, 10)), std::string::npos) << screen;
}

INSTANTIATE_TEST_SUITE_P(Columns, TmuxPrompt, ::testing::Values(40, 80));

}  // namespace
}  // namespace brivet
