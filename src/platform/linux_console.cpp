#include "platform/linux_console.h"

#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/signals.h"

namespace brivet {

namespace {

constexpr int kDefaultRows = 25;
constexpr int kDefaultColumns = 80;

// Keys one at a time, no echo, no signal keys, no XON/XOFF, all 8 bits, Return as 13.
// The output flags are not touched, so a line feed still returns to column 0.
::termios raw_from(const ::termios& cooked) {
  ::termios raw = cooked;
  raw.c_iflag &=
      ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
  raw.c_lflag &= ~(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  raw.c_cflag &= ~(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

bool set_mode(int fd, const ::termios& mode, int when = TCSADRAIN) {
  while (tcsetattr(fd, when, &mode) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// The terminal's own interrupt character stays Control-C; the quit and suspend keys stay
// plain keys, as they are in raw mode.
::termios with_control_c_signal(::termios raw) {
  raw.c_lflag |= ISIG;
  raw.c_cc[VINTR] = 3;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  return raw;
}

// Waits for fd to become readable; false on time-out. EINTR ends the wait early so that
// the caller can look at an interruption.
bool wait_readable(int fd, int timeout_ms) {
  pollfd entry{fd, POLLIN, 0};
  int ready = poll(&entry, 1, timeout_ms);
  return ready > 0;
}

}  // namespace

// Each mode is handed to the signal handlers before it is set, so that a stop arriving in
// between still gives the program the mode it was about to have when it continues.
RawModeGuard::RawModeGuard(int fd) : fd_(fd), saved_(std::make_unique<::termios>()) {
  if (tcgetattr(fd_, saved_.get()) != 0) return;
  remember_terminal_mode(fd_, *saved_);
  const ::termios raw = raw_from(*saved_);
  remember_program_mode(raw);
  is_active_ = set_mode(fd_, raw);
  if (is_active_) return;
  forget_program_mode();
  forget_terminal_mode();
}

RawModeGuard::~RawModeGuard() {
  if (!is_active_) return;
  forget_program_mode();
  set_mode(fd_, *saved_);
  forget_terminal_mode();
}

bool RawModeGuard::suspend() {
  if (!is_active_) return false;
  forget_program_mode();
  return set_mode(fd_, *saved_);
}

bool RawModeGuard::resume() {
  if (!is_active_) return false;
  const ::termios raw = raw_from(*saved_);
  remember_program_mode(raw);
  return set_mode(fd_, raw);
}

// Only input handling changes, so nothing waits for output to drain.
bool RawModeGuard::set_control_c_signal(bool on) {
  if (!is_active_) return false;
  const ::termios raw = raw_from(*saved_);
  const ::termios mode = on ? with_control_c_signal(raw) : raw;
  remember_program_mode(mode);
  return set_mode(fd_, mode, TCSANOW);
}

LinuxConsole::LinuxConsole(int input_fd, int output_fd)
    : input_fd_(input_fd),
      output_fd_(output_fd),
      is_device_(isatty(input_fd) == 1),
      output_is_terminal_(isatty(output_fd) == 1) {
  if (is_device_) raw_mode_ = std::make_unique<RawModeGuard>(input_fd_);
}

LinuxConsole::~LinuxConsole() {
  flush();
}

bool LinuxConsole::input_ready() {
  if (is_device_) return true;
  return input_pos_ < input_end_ || fill_redirected_buffer();
}

std::optional<KeyCode> LinuxConsole::read_key() {
  return is_device_ ? read_terminal_key() : read_redirected_byte();
}

std::optional<KeyCode> LinuxConsole::wait_key() {
  flush();
  if (!is_device_) return read_redirected_byte();
  for (;;) {
    if (std::optional<KeyCode> key = read_terminal_key()) return key;
    if (is_input_closed_) return std::nullopt;
    wait_readable(input_fd_, -1);
  }
}

bool LinuxConsole::key_pending() {
  return decoder_.has_key() || input_pos_ < input_end_;
}

std::optional<KeyCode> LinuxConsole::wait_key_or_continue() {
  flush();
  if (!is_device_) return read_redirected_byte();
  for (;;) {
    if (std::optional<KeyCode> key = read_terminal_key()) return key;
    if (is_input_closed_ || is_continued_pending()) return std::nullopt;
    wait_readable(input_fd_, -1);
  }
}

bool LinuxConsole::take_continued() {
  return ::brivet::take_continued();
}

void LinuxConsole::watch_control_c() {
  if (!raw_mode_ || is_watching_control_c_) return;
  is_watching_control_c_ = raw_mode_->set_control_c_signal(true);
}

void LinuxConsole::stop_watching_control_c() {
  if (!is_watching_control_c_) return;
  raw_mode_->set_control_c_signal(false);
  is_watching_control_c_ = false;
}

// Whoever polls for keys wants them as keys, Control-C included (connect mode sends it to
// the host).
int LinuxConsole::input_fd() {
  stop_watching_control_c();
  return input_fd_;
}

void LinuxConsole::stop_program() {
  flush();
  stop_program_now();
}

std::string_view LinuxConsole::last_key_bytes() {
  if (last_key_redirected_) return std::string_view(&last_redirected_byte_, 1);
  return decoder_.last_bytes();
}

std::optional<KeyCode> LinuxConsole::read_terminal_key() {
  stop_watching_control_c();
  last_key_redirected_ = false;
  for (;;) {
    if (std::optional<KeyCode> key = decoder_.take()) return key;
    std::uint8_t byte = 0;
    if (next_terminal_byte(byte, 0)) {
      decoder_.feed(byte);
      continue;
    }
    if (!decoder_.is_in_sequence()) return std::nullopt;
    // The rest of a sequence follows at once; a lone ESC is followed by nothing.
    if (next_terminal_byte(byte, KeyDecoder::kEscapeTimeoutMs)) {
      decoder_.feed(byte);
      continue;
    }
    decoder_.time_out();
  }
}

bool LinuxConsole::next_terminal_byte(std::uint8_t& byte, int timeout_ms) {
  if (input_pos_ == input_end_) {
    if (is_input_closed_ || !wait_readable(input_fd_, timeout_ms)) return false;
    ssize_t count = ::read(input_fd_, input_, sizeof input_);
    if (count <= 0) {
      // End of file or a hung-up terminal; EINTR and EAGAIN only mean "not now".
      if (count == 0 || (errno != EINTR && errno != EAGAIN)) is_input_closed_ = true;
      return false;
    }
    input_pos_ = 0;
    input_end_ = static_cast<std::size_t>(count);
  }
  byte = input_[input_pos_++];
  return true;
}

std::optional<KeyCode> LinuxConsole::read_redirected_byte() {
  if (!input_ready()) return std::nullopt;
  last_key_redirected_ = true;
  last_redirected_byte_ = static_cast<char>(input_[input_pos_]);
  return input_[input_pos_++];
}

bool LinuxConsole::fill_redirected_buffer() {
  while (!is_input_closed_) {
    ssize_t count = ::read(input_fd_, input_, sizeof input_);
    if (count > 0) {
      input_pos_ = 0;
      input_end_ = static_cast<std::size_t>(count);
      return true;
    }
    if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
      is_input_closed_ = true;
    } else if (errno == EAGAIN) {
      wait_readable(input_fd_, -1);  // a pipe left non-blocking by whoever made it
    }
  }
  return false;
}

void LinuxConsole::write(std::string_view text) {
  if (!text.empty()) is_after_return_ = text.back() == '\r';
  output_.append(text);
  if (output_.size() >= kOutputFlushBytes) flush();
}

void LinuxConsole::flush() {
  std::size_t done = 0;
  while (done < output_.size()) {
    ssize_t count = ::write(output_fd_, output_.data() + done, output_.size() - done);
    if (count > 0) {
      done += static_cast<std::size_t>(count);
    } else if (count < 0 && errno == EAGAIN) {
      pollfd entry{output_fd_, POLLOUT, 0};
      poll(&entry, 1, -1);
    } else if (count < 0 && errno != EINTR) {
      break;  // the screen is gone (closed pipe, hung-up terminal): nothing to show it on
    }
  }
  output_.clear();
}

int LinuxConsole::screen_columns() {
  refresh_window_size();
  return columns_;
}

int LinuxConsole::screen_rows() {
  refresh_window_size();
  return rows_;
}

// Every cursor placement asks for the size, so it is read from the terminal only at the
// first use and after the window changed (SIGWINCH) or a child program had the terminal.
void LinuxConsole::refresh_window_size() {
  const int changes = window_change_count();
  if (rows_ > 0 && changes == size_read_at_changes_) return;
  size_read_at_changes_ = changes;
  rows_ = 0;
  columns_ = 0;
  for (const int fd : {output_fd_, input_fd_}) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0) continue;
    if (rows_ == 0) rows_ = size.ws_row;
    if (columns_ == 0) columns_ = size.ws_col;
    if (rows_ > 0 && columns_ > 0) break;
  }
  if (rows_ == 0) rows_ = kDefaultRows;
  if (columns_ == 0) columns_ = kDefaultColumns;
}

void LinuxConsole::suspend() {
  flush();
  if (raw_mode_) raw_mode_->suspend();
  is_watching_control_c_ = false;
}

void LinuxConsole::resume() {
  if (raw_mode_) raw_mode_->resume();
  rows_ = 0;  // the window may have been resized while the child had it
  is_watching_control_c_ = false;
  // A sequence cut in two by the child program's run can never be completed.
  decoder_ = KeyDecoder();
}

}  // namespace brivet
