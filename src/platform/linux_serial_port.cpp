#include "platform/linux_serial_port.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/linux_line_speed.h"
#include "platform/queued_write.h"

namespace brivet {

namespace {

// The attempts and the pause of the character-sending rule: a device that takes nothing
// for five tries 10 ms apart has refused the write.
constexpr int kHangupMs = 500;
constexpr int kIdleHangupWaitMs = 1000;
// The input discard reads in pieces of the size of a tty's input buffer.
constexpr int kDrainBytes = 4096;
constexpr int kDrainReads = 16;
// Everything a pseudo-terminal holds: its input buffer and the 64 KiB waiting for it.
constexpr int kFlowDrainReads = 24;
// Output drains before a close for as long as it makes progress: a line held by XOFF or
// by CTS that moves nothing for this long has what is left dropped.
constexpr int kOutputStallMs = 500;
constexpr int kOutputDrainStepMs = 10;

std::int64_t monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void sleep_ms(int ms) {
  timespec pause{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

bool is_member_of(gid_t group) {
  if (getegid() == group) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = getgroups(count, groups.data());
  for (int i = 0; i < got; ++i)
    if (groups[static_cast<std::size_t>(i)] == group) return true;
  return false;
}

// The group a device belongs to, when the user is not in it and the group may read and
// write it: joining that group is what gives access (dialout, uucp).
std::string missing_group_of(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || (info.st_mode & S_IRWXG) != (S_IRGRP | S_IWGRP) ||
      is_member_of(info.st_gid))
    return "";
  std::vector<char> buffer(4096);
  group entry{};
  group* found = nullptr;
  if (getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr)
    return "";
  return found->gr_name;
}

// The device's own settings made raw: parity is the program's business (applied in
// software), so the device sends 8 bits as given; CLOCAL keeps the port usable without a
// carrier. Reads never wait (the descriptor is non-blocking); VMIN 1 keeps "no data yet"
// (EAGAIN) apart from a hang-up (end of file).
bool is_pseudo_terminal(int fd) {
  // The major numbers of pseudo-terminal slaves: the Unix 98 ones (136-143) and the old
  // BSD ones (3).
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
  const unsigned int number = major(info.st_rdev);
  return (number >= 136 && number <= 143) || number == 3;
}

::termios raw_mode_of(const ::termios& saved) {
  ::termios raw = saved;
  cfmakeraw(&raw);
  raw.c_cflag &= ~(PARENB | CSIZE);
  raw.c_cflag |= CLOCAL | CREAD | CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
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
    last_failure_.is_in_use = true;
    last_failure_.holder_pid = holder;
    return false;
  }
  // O_CLOEXEC: a child program (a server's host command) must neither hold the lock nor
  // talk on the line.
  const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    last_failure_.error_number = errno;
    if (errno == EACCES) last_failure_.missing_group = missing_group_of(name);
    return false;
  }
  const LockResult locked = lock_.acquire(fd, name);
  if (!locked.is_locked) {
    ::close(fd);
    last_failure_.is_in_use = true;
    last_failure_.holder_pid = locked.holder_pid;
    return false;
  }
  lock_file_blocked_by_ = locked.lock_file_blocked_by;
  fd_ = fd;
  path_ = name;
  queued_ = 0;
  failure_ = PortFailure{};
  is_released_ = false;
  flow_by_program_ = false;
  output_stopped_ = false;
  held_start_ = held_end_ = 0;
  is_tty_ = tcgetattr(fd_, &saved_mode_) == 0;
  is_pseudo_terminal_ = is_tty_ && is_pseudo_terminal(fd_);
  speed_was_set_ = false;
  if (!is_tty_ || apply_mode(raw_mode_of(saved_mode_))) return true;
  last_failure_.error_number = errno;
  lock_.release();
  ::close(fd_);
  fd_ = -1;
  return false;
}

void LinuxSerialPort::drain_output() {
  int last_pending = -1;
  int stalled_ms = 0;
  while (!has_failed()) {
    flush_output();
    const int pending = output_pending();
    if (pending == 0) return;
    if (pending != last_pending) {
      last_pending = pending;
      stalled_ms = 0;
    } else if ((stalled_ms += kOutputDrainStepMs) >= kOutputStallMs) {
      break;
    }
    // Where the program does XON/XOFF itself, the wait reads the input, so that an XON
    // lets the rest go as the device's own handling would.
    if (flow_by_program_) {
      wait_output(kOutputDrainStepMs);
    } else {
      poll(nullptr, 0, kOutputDrainStepMs);
    }
  }
  // What cannot leave is dropped: the close itself would wait for it (a serial driver
  // waits up to half a minute for its buffer to empty).
  queued_ = 0;
  if (is_tty_) tcflush(fd_, TCOFLUSH);
  // Turning the device's XON/XOFF off restarts output its XOFF stopped; so here.
  set_output_stopped(false);
}

void LinuxSerialPort::close() {
  if (fd_ < 0) return;
  if (!is_released_) {
    drain_output();
    // The output has drained (or what was left is dropped), so the settings change now
    // cannot alter a byte still on its way; TCSADRAIN itself could hang on a line held
    // by XOFF.
    if (is_tty_) tcsetattr(fd_, TCSANOW, &saved_mode_);
    lock_.release();
  }
  ::close(fd_);
  fd_ = -1;
  queued_ = 0;
  failure_ = PortFailure{};
  is_released_ = false;
}

void LinuxSerialPort::release() {
  if (fd_ < 0 || is_released_) return;
  drain_output();
  if (is_tty_) tcsetattr(fd_, TCSANOW, &saved_mode_);
  lock_.release();
  is_released_ = true;
}

bool LinuxSerialPort::take_back() {
  if (fd_ < 0) return false;
  if (!is_released_) return true;
  last_failure_ = {};
  if (const LockResult locked = lock_.acquire(fd_, path_); !locked.is_locked) {
    last_failure_.is_in_use = true;
    last_failure_.holder_pid = locked.holder_pid;
    is_released_ = false;
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  is_released_ = false;
  held_start_ = held_end_ = 0;
  // What came in while another program had the line was that program's.
  if (is_tty_) {
    tcflush(fd_, TCIFLUSH);
    apply_mode(raw_mode_of(saved_mode_));
  }
  return true;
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

int LinuxSerialPort::take_flow_characters(std::uint8_t* bytes, int count) {
  // Usually there is none: the search for them is quicker than the copy.
  const auto size = static_cast<size_t>(count);
  if ((start_char_ == 0 || std::memchr(bytes, start_char_, size) == nullptr) &&
      (stop_char_ == 0 || std::memchr(bytes, stop_char_, size) == nullptr))
    return count;
  int kept = 0;
  int last_flow = -1;  // the last flow character: 1 XON, 0 XOFF
  for (int i = 0; i < count; ++i) {
    const std::uint8_t byte = bytes[i];
    bytes[kept] = byte;
    // The tty's own rule: the start character is looked for first (they may be alike),
    // and a disabled one (0) matches nothing.
    if (byte != 0 && byte == start_char_) {
      last_flow = 1;
    } else if (byte != 0 && byte == stop_char_) {
      last_flow = 0;
    } else {
      ++kept;
    }
  }
  if (last_flow >= 0) set_output_stopped(last_flow == 0);
  return kept;
}

void LinuxSerialPort::set_output_stopped(bool stopped) {
  if (stopped == output_stopped_ || fd_ < 0) return;
  tcflow(fd_, stopped ? TCOOFF : TCOON);
  output_stopped_ = stopped;
}

void LinuxSerialPort::hold_input() {
  if (held_start_ > 0) {
    std::memmove(held_input_, held_input_ + held_start_,
                 static_cast<size_t>(held_end_ - held_start_));
    held_end_ -= held_start_;
    held_start_ = 0;
  }
  while (held_end_ < kHeldInputBytes) {
    const ssize_t got =
        ::read(fd_, held_input_ + held_end_, static_cast<size_t>(kHeldInputBytes - held_end_));
    if (got > 0) {
      held_end_ += take_flow_characters(held_input_ + held_end_, static_cast<int>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // Nothing more yet; an end of input or an error is for the next read to find.
    return;
  }
}

int LinuxSerialPort::read(std::uint8_t* buffer, int max_bytes) {
  if (fd_ < 0 || max_bytes <= 0 || has_failed()) return -1;
  if (held_end_ > held_start_) {
    const int count = std::min(max_bytes, held_end_ - held_start_);
    std::memcpy(buffer, held_input_ + held_start_, static_cast<size_t>(count));
    held_start_ += count;
    if (held_start_ == held_end_) held_start_ = held_end_ = 0;
    return count;
  }
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, static_cast<size_t>(max_bytes));
    if (got > 0) {
      if (!flow_by_program_) return static_cast<int>(got);
      const int kept = take_flow_characters(buffer, static_cast<int>(got));
      // Only flow characters: whatever followed them is looked for.
      if (kept > 0) return kept;
      continue;
    }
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
  // Held by an XOFF: the device would take nothing, so it is not asked.
  if (output_stopped_) return queued_ == 0;
  int error = 0;
  const int done = write_queued(fd_, queue_, queued_, false, &error,
                                is_pseudo_terminal_ ? kPseudoTerminalPieceBytes : 0);
  if (error != 0) {
    // The device is gone (a closed pseudo-terminal, an unplugged adapter): what is
    // queued can never be written.
    fail(error);
    return false;
  }
  std::memmove(queue_, queue_ + done, static_cast<size_t>(queued_ - done));
  queued_ -= done;
  return queued_ == 0;
}

bool LinuxSerialPort::wait_output(int timeout_ms) {
  if (fd_ < 0 || has_failed()) return false;
  if (flush_output()) return true;
  if (has_failed()) return false;
  if (flow_by_program_) {
    await_room_reading_input(timeout_ms);
  } else if (!await_room(fd_, timeout_ms)) {
    return false;
  }
  flush_output();
  return !has_failed() && queued_ < kQueueBytes;
}

// The input is read (and kept for the next read) while the program waits to write: an XON
// that lets the output go again is seen, however long the wait, and an XOFF stops it.
void LinuxSerialPort::await_room_reading_input(int timeout_ms) {
  const std::int64_t deadline = monotonic_ms() + timeout_ms;
  for (;;) {
    const bool can_hold = held_end_ - held_start_ < kHeldInputBytes;
    const short events =
        static_cast<short>((output_stopped_ ? 0 : POLLOUT) | (can_hold ? POLLIN : 0));
    const std::int64_t left =
        timeout_ms < 0 ? -1 : std::max<std::int64_t>(0, deadline - monotonic_ms());
    pollfd port{fd_, events, 0};
    const int ready = poll(&port, 1, static_cast<int>(left));
    if (ready == 0 || (ready < 0 && errno != EINTR)) return;
    if (port.revents & (POLLHUP | POLLERR | POLLNVAL | POLLOUT)) return;
    if (port.revents & POLLIN) {
      const bool was_stopped = output_stopped_;
      hold_input();
      if (was_stopped && !output_stopped_) return;
    }
    if (left == 0) return;
  }
}

// This runs before every packet sent, and usually nothing is waiting: then it costs one
// read. When something was, more may still be on its way into the tty's input buffer (a
// backlog larger than that buffer is held back until it has room), so the device drops
// what it holds, and the reads that follow are bounded: a flood of input never holds the
// program here.
void LinuxSerialPort::flush_input() {
  if (fd_ < 0 || has_failed()) return;
  held_start_ = held_end_ = 0;
  std::uint8_t scratch[kDrainBytes];
  if (read(scratch, kDrainBytes) <= 0) return;
  // Where the program does XON/XOFF, what is dropped is read first: a flow character among
  // it still acts, as it did when the device's own handling saw it arrive.
  int reads = 0;
  if (flow_by_program_) {
    while (reads < kFlowDrainReads && read(scratch, kDrainBytes) > 0) ++reads;
    if (reads < kFlowDrainReads) return;
  }
  if (is_tty_) tcflush(fd_, TCIFLUSH);
  for (reads = 0; reads < kDrainReads && read(scratch, kDrainBytes) > 0; ++reads) {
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
  if (fd_ < 0 || !is_tty_ || !set_line_speed(fd_, baud)) return false;
  speed_was_set_ = true;
  return true;
}

std::uint32_t LinuxSerialPort::current_speed() {
  return fd_ >= 0 && is_tty_ ? line_speed(fd_) : 0;
}

std::uint32_t LinuxSerialPort::pace_speed() {
  if (is_pseudo_terminal_ && !speed_was_set_) return 0;
  return current_speed();
}

// XON/XOFF on a real serial device is the tty's own (IXON): a UART peer with a small
// buffer expects this side's output to stop within a few characters of its XOFF, which only
// the driver can do. On a pseudo-terminal no byte waits for a wire, and IXON would make the
// kernel handle every byte received one at a time, so the program does it there: IXOFF as
// before (a pty ignores it), the received XON/XOFF characters acted on and taken out of
// the input by read().
bool LinuxSerialPort::set_flow_control(FlowControl flow) {
  ::termios mode;
  if (fd_ < 0 || !is_tty_ || tcgetattr(fd_, &mode) != 0) return false;
  const bool by_program = flow == FlowControl::kXonXoff && is_pseudo_terminal_;
  mode.c_iflag &= ~(IXON | IXOFF);
  mode.c_cflag &= ~CRTSCTS;
  switch (flow) {
    case FlowControl::kNone:
      break;
    case FlowControl::kXonXoff:
      mode.c_iflag |= by_program ? IXOFF : IXON | IXOFF;
      break;
    case FlowControl::kRtsCts:
      mode.c_cflag |= CRTSCTS;
      break;
  }
  if (!apply_mode(mode)) return false;
  if (!by_program) set_output_stopped(false);
  flow_by_program_ = by_program;
  start_char_ = mode.c_cc[VSTART];
  stop_char_ = mode.c_cc[VSTOP];
  return true;
}

bool LinuxSerialPort::set_stop_bits(int count) {
  ::termios mode;
  if (fd_ < 0 || !is_tty_ || (count != 1 && count != 2) || tcgetattr(fd_, &mode) != 0) return false;
  if (count == 2) {
    mode.c_cflag |= CSTOPB;
  } else {
    mode.c_cflag &= ~CSTOPB;
  }
  return apply_mode(mode);
}

std::uint8_t LinuxSerialPort::modem_status() {
  return modem_lines().inputs;
}

ModemLines LinuxSerialPort::modem_lines() {
  int lines = 0;
  // A pseudo-terminal has no modem lines: the query fails there.
  if (fd_ < 0 || ioctl(fd_, TIOCMGET, &lines) != 0) return {};
  ModemLines state;
  state.has_lines = true;
  state.dtr = (lines & TIOCM_DTR) != 0;
  state.rts = (lines & TIOCM_RTS) != 0;
  if (lines & TIOCM_CAR) state.inputs |= kModemCarrierDetect;
  if (lines & TIOCM_RNG) state.inputs |= kModemRingIndicator;
  if (lines & TIOCM_DSR) state.inputs |= kModemDataSetReady;
  if (lines & TIOCM_CTS) state.inputs |= kModemClearToSend;
  return state;
}

HangupResult LinuxSerialPort::hangup() {
  int lines = 0;
  if (fd_ < 0) return HangupResult::kFailed;
  if (ioctl(fd_, TIOCMGET, &lines) != 0) return HangupResult::kNotImplemented;
  drain_output();
  const int dropped = TIOCM_DTR | TIOCM_RTS;
  if (ioctl(fd_, TIOCMBIC, &dropped) != 0) return HangupResult::kFailed;
  sleep_ms(kHangupMs);
  if (ioctl(fd_, TIOCMBIS, &dropped) != 0) return HangupResult::kFailed;
  return HangupResult::kDone;
}

// tcflow(TCOON) alone restarts only output that TCOOFF stopped: output stopped by an XOFF
// the device received stays stopped. Stopping it ourselves first makes the restart apply to
// both.
void LinuxSerialPort::restart_output() {
  if (fd_ < 0 || !is_tty_ || has_failed()) return;
  tcflow(fd_, TCOOFF);
  tcflow(fd_, TCOON);
  output_stopped_ = false;
}

bool LinuxSerialPort::output_ready() {
  if (fd_ < 0) return false;
  pollfd out{fd_, POLLOUT, 0};
  return poll(&out, 1, 0) == 1 && (out.revents & POLLOUT) != 0;
}

int LinuxSerialPort::output_pending() {
  if (fd_ < 0) return 0;
  // A pseudo-terminal always reports that it holds nothing: the call is saved.
  if (is_pseudo_terminal_) return queued_;
  int held = 0;
  if (ioctl(fd_, TIOCOUTQ, &held) != 0 || held < 0) held = 0;
  return queued_ + held;
}

WaitResult LinuxSerialPort::wait_input(int timeout_ms, bool watch_console) {
  return wait_for(LineEvent::kInput, timeout_ms, watch_console);
}

WaitResult LinuxSerialPort::wait_for(LineEvent what, int timeout_ms, bool watch_console) {
  flush_output();
  if (held_end_ > held_start_ && what != LineEvent::kNothingYet && !has_failed())
    return WaitResult::kPortInput;
  pollfd fds[2];
  int count = 0;
  int port_slot = -1;
  int console_slot = -1;
  if (fd_ >= 0) {
    port_slot = count;
    // Watched for nothing, the device still reports a hang-up at once.
    const short events = what == LineEvent::kInput         ? POLLIN
                         : what == LineEvent::kInputOrRoom ? POLLIN | POLLOUT
                                                           : 0;
    fds[count++] = pollfd{fd_, events, 0};
  }
  const int key_fd = watch_console && keys_ != nullptr ? keys_->input_fd() : -1;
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
    if (events & POLLOUT) return WaitResult::kTimeout;
  }
  if (console_slot >= 0 && (fds[console_slot].revents & POLLIN)) {
    return WaitResult::kConsoleInput;
  }
  // The console hung up or failed: its own reader finds that out; the wait is not spun.
  sleep_ms(timeout_ms >= 0 ? timeout_ms : kIdleHangupWaitMs);
  return WaitResult::kTimeout;
}

}  // namespace brivet
