#include "platform/signals.h"

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace brivet {

namespace {

// Everything a handler reads is set before it can run or is a lock-free atomic.
std::atomic<volatile std::uint8_t*> interrupt_key_target{nullptr};
std::atomic<volatile char*> interrupt_state_target{nullptr};
static_assert(std::atomic<volatile char*>::is_always_lock_free);

::termios saved_mode;
int saved_fd = -1;
volatile sig_atomic_t has_saved_mode = 0;
::termios program_mode;
volatile sig_atomic_t has_program_mode = 0;
volatile sig_atomic_t is_continued = 0;
// Counts window-size changes (and continues, after which the window may differ).
volatile sig_atomic_t window_changes = 0;
// Counts interruptions (SIGINT, and a deferred termination), for waits that only a signal
// can end.
volatile sig_atomic_t interruptions = 0;

char lock_file_path[PATH_MAX];
// The process that made the lock file: a child between fork and exec must not remove it.
pid_t lock_file_owner = 0;
volatile sig_atomic_t has_lock_file = 0;

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction previous_actions[NSIG];

void on_interrupt(int) {
  interruptions = interruptions + 1;
  if (volatile std::uint8_t* key = interrupt_key_target.load()) *key = 'C';
  if (volatile char* state = interrupt_state_target.load()) *state = 'A';
}

// Delivers the signal again, now with the given action, once this handler lets it through.
void raise_again(int signal_number, const struct sigaction& action) {
  sigaction(signal_number, &action, nullptr);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  raise(signal_number);
}

void remove_lock_file_now() {
  if (has_lock_file && getpid() == lock_file_owner) unlink(lock_file_path);
}

volatile sig_atomic_t deferral_depth = 0;
volatile sig_atomic_t pending_signal = 0;

void end_now(int signal_number) {
  restore_terminal_now();
  remove_lock_file_now();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  raise_again(signal_number, default_action);
}

void on_termination(int signal_number) {
  if (deferral_depth == 0 || pending_signal != 0) {
    end_now(signal_number);
    return;
  }
  pending_signal = signal_number;
  on_interrupt(signal_number);
}

// The previous action is the default one, or a sanitizer's report; either ends the program.
void on_fatal(int signal_number) {
  restore_terminal_now();
  remove_lock_file_now();
  raise_again(signal_number, previous_actions[signal_number]);
}

void install(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  struct sigaction previous {};
  sigaction(signal_number, &action, &previous);
  // Installed again (a second session in one process, a child of a process that had them):
  // the action to pass a fatal signal on to stays the one from before ours, else the handler
  // would hand the signal to itself until the stack runs out.
  if (previous.sa_handler != handler) previous_actions[signal_number] = previous;
}

void apply_program_mode() {
  if (has_program_mode && saved_fd >= 0) tcsetattr(saved_fd, TCSANOW, &program_mode);
}

void on_continue(int) {
  const int saved_errno = errno;
  apply_program_mode();
  is_continued = 1;
  // The window may have been resized while the program was stopped, and a stopped job
  // is not told.
  window_changes = window_changes + 1;
  errno = saved_errno;
}

// The shell's prompt and the commands typed there need the terminal as it was; the
// program gets it back when it continues.
void on_stop(int signal_number) {
  const int saved_errno = errno;
  if (has_program_mode) restore_terminal_now();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  struct sigaction ours {};
  sigaction(signal_number, &default_action, &ours);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  raise(signal_number);
  // Continued here, or the stop was refused (a process group without a shell to continue
  // it); either way the program goes on with its own mode.
  sigprocmask(SIG_BLOCK, &just_this, nullptr);
  sigaction(signal_number, &ours, nullptr);
  apply_program_mode();
  errno = saved_errno;
}

void on_window_change(int) {
  window_changes = window_changes + 1;
}

}  // namespace

void install_signal_handlers(volatile std::uint8_t* interrupt_key, volatile char* transfer_state) {
  set_interrupt_key_target(interrupt_key);
  set_interrupt_state_target(transfer_state);
  // SA_RESTART: an interruption must not make file or port calls fail on their own; the
  // waits in poll() still return early, and the code after them checks interrupt_key.
  install(SIGINT, on_interrupt, SA_RESTART);
  install(SIGPIPE, SIG_IGN, 0);
  // A file-size limit (ulimit -f) is met by a received file: the write then fails with
  // EFBIG and the transfer ends as on a full disk, instead of the signal killing the
  // program with its file half written, its lock file left and the other side not told.
  install(SIGXFSZ, SIG_IGN, 0);
  // SA_RESTART as for SIGINT: a deferred termination must not fail the file writes of the
  // transfer that is being ended in order.
  install(SIGTERM, on_termination, SA_RESTART);
  install(SIGHUP, on_termination, SA_RESTART);
  for (int signal_number : kFatalSignals) install(signal_number, on_fatal, 0);
  install(SIGTSTP, on_stop, SA_RESTART);
  install(SIGCONT, on_continue, SA_RESTART);
  install(SIGWINCH, on_window_change, SA_RESTART);
}

void set_interrupt_key_target(volatile std::uint8_t* interrupt_key) {
  interrupt_key_target.store(interrupt_key);
}

void set_interrupt_state_target(volatile char* transfer_state) {
  interrupt_state_target.store(transfer_state);
}

TerminationDeferral::TerminationDeferral() {
  deferral_depth = deferral_depth + 1;
}

TerminationDeferral::~TerminationDeferral() {
  deferral_depth = deferral_depth - 1;
}

int pending_termination_signal() {
  return pending_signal;
}

void end_by_pending_signal() {
  if (pending_signal == 0) return;
  end_now(pending_signal);
}

void clear_pending_termination() {
  pending_signal = 0;
}

void remember_terminal_mode(int fd, const ::termios& mode) {
  // A handler running meanwhile must never see a half-copied mode.
  has_saved_mode = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  saved_mode = mode;
  saved_fd = fd;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  has_saved_mode = 1;
}

void forget_terminal_mode() {
  has_saved_mode = 0;
}

void restore_terminal_now() {
  if (has_saved_mode) tcsetattr(saved_fd, TCSANOW, &saved_mode);
}

void remember_program_mode(const ::termios& mode) {
  has_program_mode = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  program_mode = mode;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  has_program_mode = 1;
}

void forget_program_mode() {
  has_program_mode = 0;
}

void stop_program_now() {
  raise(SIGTSTP);
}

bool take_continued() {
  if (!is_continued) return false;
  is_continued = 0;
  return true;
}

bool is_continued_pending() {
  return is_continued != 0;
}

int window_change_count() {
  return window_changes;
}

void remember_lock_file(const char* path) {
  has_lock_file = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (std::strlen(path) >= sizeof lock_file_path) return;
  std::strcpy(lock_file_path, path);
  lock_file_owner = getpid();
  std::atomic_signal_fence(std::memory_order_seq_cst);
  has_lock_file = 1;
}

void forget_lock_file() {
  has_lock_file = 0;
}

int interruption_count() {
  return interruptions;
}

}  // namespace brivet
