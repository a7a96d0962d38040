#include "platform/linux_console.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/screen.h"
#include "platform/signals.h"
#include "support/pty_session.h"

namespace brivet {
namespace {

// A pty in its default (cooked) mode standing in for the user's terminal.
class LinuxConsoleOnPty : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(tcgetattr(slave_, &cooked_), 0);
  }
  void TearDown() override {
    ::close(master_);
    ::close(slave_);
  }

  void type(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::string screen(int timeout_ms) {
    std::string out;
    pollfd entry{master_, POLLIN, 0};
    while (poll(&entry, 1, timeout_ms) > 0) {
      char buffer[256];
      ssize_t count = ::read(master_, buffer, sizeof buffer);
      if (count <= 0) break;
      out.append(buffer, static_cast<std::size_t>(count));
      timeout_ms = 0;
    }
    return out;
  }
  termios mode() {
    termios now{};
    tcgetattr(slave_, &now);
    return now;
  }

  int master_ = -1;
  int slave_ = -1;
  termios cooked_{};
};

TEST_F(LinuxConsoleOnPty, RawForItsLifetimeWithOutputFlagsKept) {
  {
    LinuxConsole console(slave_, slave_);
    EXPECT_TRUE(console.is_device());
    termios raw = mode();
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(raw.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(raw.c_oflag, cooked_.c_oflag);
  }
  termios after = mode();
  EXPECT_EQ(after.c_lflag, cooked_.c_lflag);
  EXPECT_EQ(after.c_iflag, cooked_.c_iflag);
}

TEST_F(LinuxConsoleOnPty, SuspendRestoresCookedModeAndResumeGoesRaw) {
  LinuxConsole console(slave_, slave_);
  console.suspend();
  EXPECT_EQ(mode().c_lflag, cooked_.c_lflag);
  console.resume();
  EXPECT_EQ(mode().c_lflag & (ICANON | ECHO), 0u);
}

TEST_F(LinuxConsoleOnPty, KeysArriveDecodedAndUnechoed) {
  LinuxConsole console(slave_, slave_);
  type("\x1b[Aa\x03\r\x1b[24~");
  EXPECT_EQ(console.wait_key(), kKeyUp);
  EXPECT_EQ(console.wait_key(), KeyCode{'a'});
  EXPECT_EQ(console.wait_key(), KeyCode{3});  // Control-C is a key, not a signal
  EXPECT_EQ(console.wait_key(), KeyCode{13});
  EXPECT_EQ(console.wait_key(), kKeyF12);
  EXPECT_EQ(console.read_key(), std::nullopt);
  EXPECT_EQ(screen(0), "");
}

TEST_F(LinuxConsoleOnPty, LoneEscIsTheEscKey) {
  LinuxConsole console(slave_, slave_);
  type("\x1b");
  EXPECT_EQ(console.wait_key(), KeyCode{27});
  // An ordinary key that follows the Esc after a pause is its own key.
  type("\x1b");
  EXPECT_EQ(console.wait_key(), KeyCode{27});
  type("[");
  EXPECT_EQ(console.wait_key(), KeyCode{'['});
}

TEST_F(LinuxConsoleOnPty, OutputWaitsForFlushOrWait) {
  LinuxConsole console(slave_, slave_);
  console.write("hello\n");
  EXPECT_EQ(screen(0), "");
  console.flush();
  EXPECT_EQ(screen(1000), "hello\r\n");  // output processing still turns \n into \r\n
  console.write("prompt>");
  type("x");
  EXPECT_EQ(console.wait_key(), KeyCode{'x'});
  EXPECT_EQ(screen(1000), "prompt>");
}

TEST_F(LinuxConsoleOnPty, ScreenSizeFromWindowSizeOrTheDefault) {
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 132;
  ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
  {
    LinuxConsole console(slave_, slave_);
    EXPECT_EQ(console.screen_rows(), 24);
    EXPECT_EQ(console.screen_columns(), 132);
  }
  size.ws_row = 0;
  size.ws_col = 0;
  ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
  LinuxConsole console(slave_, slave_);
  EXPECT_EQ(console.screen_rows(), 25);
  EXPECT_EQ(console.screen_columns(), 80);
}

// The program's console on its own terminal: the size at each key typed.
int report_size_at_each_key() {
  LinuxConsole console;
  install_signal_handlers(nullptr, nullptr);
  for (int key = 0; key < 2; ++key) {
    console.write("size=" + std::to_string(console.screen_rows()) + "x" +
                  std::to_string(console.screen_columns()) + "\n");
    console.wait_key();
  }
  return 0;
}

TEST(LinuxConsoleWindow, ResizedWindowIsSeenAfterItsSignal) {
  PtySession session;
  ASSERT_TRUE(session.start_function(report_size_at_each_key));
  ASSERT_TRUE(session.wait_for("size=25x80"));
  winsize size{};
  size.ws_row = 40;
  size.ws_col = 100;
  // On the program's controlling terminal this sends it SIGWINCH.
  ASSERT_EQ(ioctl(session.master_fd(), TIOCSWINSZ, &size), 0);
  ASSERT_TRUE(session.send("k"));
  EXPECT_TRUE(session.wait_for("size=40x100")) << session.transcript();
  ASSERT_TRUE(session.send("k"));
  EXPECT_TRUE(session.wait_exit().has_exited);
}

TEST(LinuxConsoleRedirected, GivesEachByteThenEndOfInput) {
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  const std::string text("a\x1b[A\x00", 5);
  ASSERT_EQ(::write(input[1], text.data(), text.size()), 5);
  ::close(input[1]);
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  {
    LinuxConsole console(input[0], output[1]);
    EXPECT_FALSE(console.is_device());
    EXPECT_TRUE(console.input_ready());
    EXPECT_EQ(console.read_key(), KeyCode{'a'});
    EXPECT_EQ(console.wait_key(), KeyCode{27});  // no decoding of redirected input
    EXPECT_EQ(console.read_key(), KeyCode{'['});
    EXPECT_EQ(console.read_key(), KeyCode{'A'});
    EXPECT_TRUE(console.input_ready());
    EXPECT_EQ(console.read_key(), KeyCode{0});
    EXPECT_FALSE(console.input_ready());
    EXPECT_EQ(console.read_key(), std::nullopt);
    EXPECT_EQ(console.wait_key(), std::nullopt);
    EXPECT_EQ(console_read_key(console, 29), KeyCode{29});
    console.write("bye");
  }
  char buffer[8] = {};
  EXPECT_EQ(::read(output[0], buffer, sizeof buffer), 3);  // flushed at the end
  EXPECT_STREQ(buffer, "bye");
  ::close(input[0]);
  ::close(output[0]);
  ::close(output[1]);
}

}  // namespace
}  // namespace brivet
