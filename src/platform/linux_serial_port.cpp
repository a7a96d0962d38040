#include "platform/linux_serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/system.h"

namespace brivet {

namespace {

// The attempts and the pause of the character-sending rule: a device that takes nothing
// for five tries 10 ms apart has refused the write.
constexpr int kWriteAttempts = 5;
constexpr int kWriteRetryMs = 10;
constexpr int kHangupMs = 500;
constexpr int kIdleHangupWaitMs = 1000;
// The input discard reads in pieces of the size of a tty's input buffer.
constexpr int kDrainBytes = 4096;
constexpr int kDrainReads = 16;

struct BaudRate {
  std::uint32_t baud;
  speed_t code;
};

constexpr BaudRate kBaudRates[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},     {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},   {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400},
};

bool find_speed_code(std::uint32_t baud, speed_t* code) {
  for (const BaudRate& rate : kBaudRates) {
    if (rate.baud == baud) {
      *code = rate.code;
      return true;
    }
  }
  return false;
}

std::uint32_t baud_of_code(speed_t code) {
  for (const BaudRate& rate : kBaudRates) {
    if (rate.code == code) return rate.baud;
  }
  return 0;
}

void sleep_ms(int ms) {
  timespec pause{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

}  // namespace

LinuxSerialPort::~LinuxSerialPort() {
  close();
}

bool LinuxSerialPort::open(std::string_view path) {
  if (fd_ >= 0) close();
  last_failure_ = {};
  const std::string name(path);
  // A device another program has locked is not even opened: opening a serial port can
  // raise its modem lines under that program's feet.
  if (const int holder = lock_.live_holder(name); holder != 0) {
    last_failure_ = {true, holder};
    return false;
  }
  // O_CLOEXEC: a child program (a server's host command) must neither hold the lock nor
  // talk on the line.
  const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  if (const LockResult locked = lock_.acquire(fd, name); !locked.is_locked) {
    ::close(fd);
    last_failure_ = {true, locked.holder_pid};
    return false;
  }
  fd_ = fd;
  queued_ = 0;
  failure_ = PortFailure{};
  is_tty_ = tcgetattr(fd_, &saved_mode_) == 0;
  if (!is_tty_) return true;
  ::termios raw = saved_mode_;
  cfmakeraw(&raw);
  // Parity is the program's business (applied in software), so the device sends 8 bits
  // as given; CLOCAL keeps the port usable without a carrier.
  raw.c_cflag &= ~(PARENB | CSIZE);
  raw.c_cflag |= CLOCAL | CREAD | CS8;
  // Reads never wait (the descriptor is non-blocking); VMIN 1 keeps "no data yet"
  // (EAGAIN) apart from a hang-up (end of file).
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (!apply_mode(raw)) {
    lock_.release();
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  return true;
}

void LinuxSerialPort::close() {
  if (fd_ < 0) return;
  flush_output();
  // TCSANOW: waiting for the output to drain could hang on a line held by XOFF.
  if (is_tty_) tcsetattr(fd_, TCSANOW, &saved_mode_);
  lock_.release();
  ::close(fd_);
  fd_ = -1;
  queued_ = 0;
  failure_ = PortFailure{};
}

bool LinuxSerialPort::apply_mode(const ::termios& mode) {
  return tcsetattr(fd_, TCSANOW, &mode) == 0;
}

bool LinuxSerialPort::reports_hangup() const {
  pollfd state{fd_, 0, 0};
  return poll(&state, 1, 0) == 1 && (state.revents & POLLHUP) != 0;
}

bool LinuxSerialPort::reports_end_of_input() const {
  pollfd state{fd_, POLLIN, 0};
  return poll(&state, 1, 0) == 1 && (state.revents & (POLLHUP | POLLIN)) != 0;
}

void LinuxSerialPort::fail(int error_number) {
  if (has_failed()) return;
  const bool hung_up = reports_hangup();
  failure_.fault = hung_up || error_number == 0 ? PortFault::kHungUp : PortFault::kError;
  failure_.error_number = hung_up ? 0 : error_number;
  queued_ = 0;
}

int LinuxSerialPort::read(std::uint8_t* buffer, int max_bytes) {
  if (fd_ < 0 || max_bytes <= 0 || has_failed()) return -1;
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, static_cast<size_t>(max_bytes));
    if (got > 0) return static_cast<int>(got);
    // With VMIN 1 a non-blocking tty says "nothing yet" with EAGAIN and gives end of file
    // only once it has hung up. A device that is not a tty (/dev/null, a file) gives end
    // of file while poll() calls it readable: that is the end of its input too, or every
    // wait on it would wake at once. poll() confirms which, for devices that differ.
    if (got == 0) {
      if (!reports_end_of_input()) return 0;
      fail(0);
      return -1;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    fail(errno);
    return -1;
  }
}

bool LinuxSerialPort::write(const std::uint8_t* bytes, int count) {
  return write_some(bytes, count) == count;
}

int LinuxSerialPort::write_some(const std::uint8_t* bytes, int count) {
  if (fd_ < 0 || has_failed()) return 0;
  int taken = 0;
  while (taken < count) {
    if (queued_ == kQueueBytes) {
      flush_output();
      if (queued_ == kQueueBytes) break;
    }
    const int room = kQueueBytes - queued_;
    const int part = count - taken < room ? count - taken : room;
    std::memcpy(queue_ + queued_, bytes + taken, static_cast<size_t>(part));
    queued_ += part;
    taken += part;
  }
  return taken;
}

bool LinuxSerialPort::flush_output() {
  if (fd_ < 0 || has_failed()) {
    queued_ = 0;
    return false;
  }
  int done = 0;
  int failures = 0;
  while (done < queued_) {
    const ssize_t put = ::write(fd_, queue_ + done, static_cast<size_t>(queued_ - done));
    if (put > 0) {
      done += static_cast<int>(put);
      failures = 0;
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      // The device is gone (a closed pseudo-terminal, an unplugged adapter): what is
      // queued can never be written.
      fail(errno);
      return false;
    }
    if (++failures >= kWriteAttempts) break;
    pollfd out{fd_, POLLOUT, 0};
    poll(&out, 1, kWriteRetryMs);
  }
  std::memmove(queue_, queue_ + done, static_cast<size_t>(queued_ - done));
  queued_ -= done;
  return queued_ == 0;
}

bool LinuxSerialPort::wait_output(int timeout_ms) {
  if (fd_ < 0 || has_failed()) return false;
  if (flush_output()) return true;
  if (has_failed()) return false;
  pollfd out{fd_, POLLOUT, 0};
  if (poll(&out, 1, timeout_ms) < 0 && errno != EINTR) return false;
  flush_output();
  return !has_failed() && queued_ < kQueueBytes;
}

// This runs before every packet sent, and usually nothing is waiting: then it costs one
// read. When something was, more may still be on its way into the tty's input buffer (a
// backlog larger than that buffer is held back until it has room), so the device drops
// what it holds, and the reads that follow are bounded: a flood of input never holds the
// program here.
void LinuxSerialPort::flush_input() {
  if (fd_ < 0 || has_failed()) return;
  std::uint8_t scratch[kDrainBytes];
  if (read(scratch, kDrainBytes) <= 0) return;
  if (is_tty_) tcflush(fd_, TCIFLUSH);
  for (int reads = 0; reads < kDrainReads && read(scratch, kDrainBytes) > 0; ++reads) {
  }
}

bool LinuxSerialPort::send_break() {
  if (fd_ < 0) return false;
  flush_output();
  return is_tty_ && tcsendbreak(fd_, 0) == 0;
}

bool LinuxSerialPort::send_long_break(int duration_ms) {
  if (fd_ < 0) return false;
  flush_output();
  if (!is_tty_ || ioctl(fd_, TIOCSBRK) != 0) return false;
  sleep_ms(duration_ms);
  return ioctl(fd_, TIOCCBRK) == 0;
}

bool LinuxSerialPort::set_speed(std::uint32_t baud) {
  speed_t code;
  if (fd_ < 0 || !is_tty_ || !find_speed_code(baud, &code)) return false;
  ::termios mode;
  if (tcgetattr(fd_, &mode) != 0) return false;
  cfsetispeed(&mode, code);
  cfsetospeed(&mode, code);
  return apply_mode(mode);
}

std::uint32_t LinuxSerialPort::current_speed() {
  ::termios mode;
  if (fd_ < 0 || !is_tty_ || tcgetattr(fd_, &mode) != 0) return 0;
  return baud_of_code(cfgetospeed(&mode));
}

bool LinuxSerialPort::set_flow_control(bool on) {
  ::termios mode;
  if (fd_ < 0 || !is_tty_ || tcgetattr(fd_, &mode) != 0) return false;
  if (on) {
    mode.c_iflag |= IXON | IXOFF;
  } else {
    mode.c_iflag &= ~(IXON | IXOFF);
  }
  return apply_mode(mode);
}

std::uint8_t LinuxSerialPort::modem_status() {
  int lines = 0;
  if (fd_ < 0 || ioctl(fd_, TIOCMGET, &lines) != 0) return 0;
  std::uint8_t status = 0;
  if (lines & TIOCM_CAR) status |= kModemCarrierDetect;
  if (lines & TIOCM_DSR) status |= kModemDataSetReady;
  if (lines & TIOCM_CTS) status |= kModemClearToSend;
  return status;
}

HangupResult LinuxSerialPort::hangup() {
  int lines = 0;
  if (fd_ < 0) return HangupResult::kFailed;
  // A pseudo-terminal has no modem lines: the query fails there.
  if (ioctl(fd_, TIOCMGET, &lines) != 0) return HangupResult::kNotImplemented;
  const int dropped = TIOCM_DTR | TIOCM_RTS;
  if (ioctl(fd_, TIOCMBIC, &dropped) != 0) return HangupResult::kFailed;
  sleep_ms(kHangupMs);
  if (ioctl(fd_, TIOCMBIS, &dropped) != 0) return HangupResult::kFailed;
  return HangupResult::kDone;
}

void LinuxSerialPort::restart_output() {
  if (fd_ >= 0 && is_tty_ && !has_failed()) tcflow(fd_, TCOON);
}

bool LinuxSerialPort::output_ready() {
  if (fd_ < 0) return false;
  pollfd out{fd_, POLLOUT, 0};
  return poll(&out, 1, 0) == 1 && (out.revents & POLLOUT) != 0;
}

int LinuxSerialPort::output_pending() {
  if (fd_ < 0) return 0;
  int held = 0;
  if (ioctl(fd_, TIOCOUTQ, &held) != 0 || held < 0) held = 0;
  return queued_ + held;
}

WaitResult LinuxSerialPort::wait_input(int timeout_ms, bool watch_console) {
  flush_output();
  pollfd fds[2];
  int count = 0;
  int port_slot = -1;
  int console_slot = -1;
  if (fd_ >= 0) {
    port_slot = count;
    fds[count++] = pollfd{fd_, POLLIN, 0};
  }
  const int key_fd = watch_console && sys().console ? sys().console->input_fd() : -1;
  if (key_fd >= 0) {
    console_slot = count;
    fds[count++] = pollfd{key_fd, POLLIN, 0};
  }
  if (has_failed()) return WaitResult::kPortFailed;
  const int ready = poll(fds, static_cast<nfds_t>(count), timeout_ms);
  if (ready <= 0) return WaitResult::kTimeout;
  if (port_slot >= 0) {
    const short events = fds[port_slot].revents;
    // A hung-up device wakes every poll at once and never delivers again (its reads give
    // end of file), so it is a failure rather than input.
    if (events & (POLLHUP | POLLERR | POLLNVAL)) {
      fail((events & POLLNVAL) ? EBADF : ((events & POLLHUP) ? 0 : EIO));
      return WaitResult::kPortFailed;
    }
    if (events & POLLIN) return WaitResult::kPortInput;
  }
  if (console_slot >= 0 && (fds[console_slot].revents & POLLIN)) {
    return WaitResult::kConsoleInput;
  }
  // The console hung up or failed: its own reader finds that out; the wait is not spun.
  sleep_ms(timeout_ms >= 0 ? timeout_ms : kIdleHangupWaitMs);
  return WaitResult::kTimeout;
}

}  // namespace brivet
