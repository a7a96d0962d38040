#include "platform/signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/linux_console.h"
#include "support/pty_session.h"

namespace brivet {
namespace {

volatile std::uint8_t child_interrupt_key = 0;
volatile char child_transfer_state = 'S';

// The program's console on the pty, in raw mode, until a signal ends it.
int raw_console_until_signal() {
  LinuxConsole console;
  install_signal_handlers(nullptr, nullptr);
  console.write("ready\n");
  console.flush();
  for (;;) pause();
}

int raw_console_until_abort() {
  LinuxConsole console;
  install_signal_handlers(nullptr, nullptr);
  console.write("ready\n");
  console.wait_key();
  std::abort();
}

// The same in a process that installs the handlers a second time (a second session, or a
// test program that had installed them before it forked).
int raw_console_installed_twice_until_abort() {
  install_signal_handlers(nullptr, nullptr);
  return raw_console_until_abort();
}

int report_interrupt() {
  LinuxConsole console;
  install_signal_handlers(&child_interrupt_key, nullptr);
  set_interrupt_state_target(&child_transfer_state);
  console.write("ready\n");
  console.flush();
  // Not pause(): the signal may come between the test and the call.
  while (child_interrupt_key == 0) poll(nullptr, 0, 5);
  console.write(std::string("key=") + char(child_interrupt_key) +
                " state=" + char(child_transfer_state) + "\n");
  return 0;
}

// A transfer in progress: the signal only stops it, and the program ends by the signal
// once it has finished in order.
int transfer_until_deferred_signal() {
  LinuxConsole console;
  install_signal_handlers(&child_interrupt_key, &child_transfer_state);
  {
    const TerminationDeferral deferral;
    console.write("ready\n");
    console.flush();
    while (child_interrupt_key == 0) poll(nullptr, 0, 5);
    console.write(std::string("key=") + char(child_interrupt_key) +
                  " state=" + char(child_transfer_state) +
                  " pending=" + std::to_string(pending_termination_signal()) + "\n");
    console.flush();
  }
  end_by_pending_signal();
  return 0;
}

bool is_cooked(const PtySession& session) {
  termios mode{};
  return session.terminal_mode(mode) && (mode.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO);
}

bool is_raw(const PtySession& session) {
  termios mode{};
  return session.terminal_mode(mode) && (mode.c_lflag & (ICANON | ECHO | ISIG)) == 0;
}

class TerminationSignal : public testing::TestWithParam<int> {};

TEST_P(TerminationSignal, RestoresTerminalAndEndsBySignal) {
  PtySession session;
  ASSERT_TRUE(session.start_function(raw_console_until_signal));
  ASSERT_TRUE(session.wait_for("ready"));
  EXPECT_TRUE(is_raw(session));
  ASSERT_TRUE(session.send_signal(GetParam()));
  ExitStatus status = session.wait_exit();
  ASSERT_TRUE(status.has_exited);
  EXPECT_TRUE(status.is_signaled);
  EXPECT_EQ(status.signal, GetParam());
  EXPECT_TRUE(is_cooked(session));
}

TEST_P(TerminationSignal, DuringATransferStopsItThenEndsBySignal) {
  PtySession session;
  ASSERT_TRUE(session.start_function(transfer_until_deferred_signal));
  ASSERT_TRUE(session.wait_for("ready"));
  ASSERT_TRUE(session.send_signal(GetParam()));
  EXPECT_TRUE(session.wait_for("key=C state=A pending=" + std::to_string(GetParam())))
      << session.transcript();
  ExitStatus status = session.wait_exit();
  ASSERT_TRUE(status.has_exited);
  EXPECT_TRUE(status.is_signaled);
  EXPECT_EQ(status.signal, GetParam());
  EXPECT_TRUE(is_cooked(session));
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignal, testing::Values(SIGTERM, SIGHUP));

TEST(FatalSignal, AbortRestoresTerminalFirst) {
  for (int (*child)() : {raw_console_until_abort, raw_console_installed_twice_until_abort}) {
    SCOPED_TRACE(child == raw_console_until_abort ? "installed once" : "installed twice");
    PtySession session;
    ASSERT_TRUE(session.start_function(child));
    ASSERT_TRUE(session.wait_for("ready"));
    EXPECT_TRUE(is_raw(session));
    session.send("x");
    ExitStatus status = session.wait_exit();
    ASSERT_TRUE(status.has_exited);
    EXPECT_EQ(status.signal, SIGABRT);
    EXPECT_TRUE(is_cooked(session));
  }
}

TEST(InterruptSignal, OnlySetsInterruptKeyAndTransferState) {
  PtySession session;
  ASSERT_TRUE(session.start_function(report_interrupt));
  ASSERT_TRUE(session.wait_for("ready"));
  ASSERT_TRUE(session.send_signal(SIGINT));
  EXPECT_TRUE(session.wait_for("key=C state=A"));
  ExitStatus status = session.wait_exit();
  EXPECT_TRUE(status.has_exited);
  EXPECT_EQ(status.code, 0);
}

}  // namespace
}  // namespace brivet
