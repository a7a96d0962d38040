#include "support/pty_pair.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

namespace brivet {

namespace {

using SteadyClock = std::chrono::steady_clock;

int ms_left(SteadyClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

bool make_raw(int fd) {
  termios mode{};
  if (tcgetattr(fd, &mode) != 0) return false;
  cfmakeraw(&mode);
  return tcsetattr(fd, TCSANOW, &mode) == 0;
}

void set_non_blocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

PtyPair::~PtyPair() {
  close_slave();
  if (master_fd_ >= 0) ::close(master_fd_);
  if (!link_path_.empty()) ::unlink(link_path_.c_str());
}

bool PtyPair::open(const std::string& link_path) {
  char name[256] = {};
  if (openpty(&master_fd_, &slave_fd_, name, nullptr, nullptr) != 0) return false;
  slave_name_ = name;
  fcntl(master_fd_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_fd_, F_SETFD, FD_CLOEXEC);
  if (!make_raw(slave_fd_) || !make_raw(master_fd_)) return false;
  set_non_blocking(master_fd_);
  set_non_blocking(slave_fd_);
  if (link_path.empty()) return true;
  struct stat existing {};
  if (lstat(link_path.c_str(), &existing) == 0 && S_ISLNK(existing.st_mode)) {
    ::unlink(link_path.c_str());
  }
  if (symlink(slave_name_.c_str(), link_path.c_str()) != 0) return false;
  link_path_ = link_path;
  return true;
}

void PtyPair::close_slave() {
  if (slave_fd_ >= 0) ::close(slave_fd_);
  slave_fd_ = -1;
}

bool PtyPair::write_side(int fd, std::string_view bytes, int timeout_ms) {
  if (fd < 0) return false;
  auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeout_ms);
  while (!bytes.empty()) {
    ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(count));
      continue;
    }
    if (count < 0 && errno != EAGAIN && errno != EINTR) return false;
    if (ms_left(deadline) == 0) return false;
    pollfd entry{fd, POLLOUT, 0};
    poll(&entry, 1, ms_left(deadline));
  }
  return true;
}

bool PtyPair::read_more(int fd, std::string& pending, int timeout_ms) {
  if (fd < 0) return false;
  pollfd entry{fd, POLLIN, 0};
  if (poll(&entry, 1, timeout_ms) <= 0) return false;
  char buffer[4096];
  ssize_t count = ::read(fd, buffer, sizeof buffer);
  if (count <= 0) {
    // EIO: nobody holds the other side; wait out the time rather than spin on it.
    if (count < 0 && errno == EIO) poll(nullptr, 0, timeout_ms);
    return false;
  }
  pending.append(buffer, static_cast<std::size_t>(count));
  return true;
}

std::string PtyPair::take_all(int fd, std::string& pending, int timeout_ms) {
  if (pending.empty()) read_more(fd, pending, timeout_ms);
  while (read_more(fd, pending, 0)) {
  }
  std::string out;
  out.swap(pending);
  return out;
}

bool PtyPair::write_master(std::string_view bytes, int timeout_ms) {
  return write_side(master_fd_, bytes, timeout_ms);
}

std::string PtyPair::read_master(int timeout_ms) {
  return take_all(master_fd_, master_pending_, timeout_ms);
}

bool PtyPair::read_master_exactly(std::size_t count, std::string& out, int timeout_ms) {
  auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeout_ms);
  while (master_pending_.size() < count) {
    if (ms_left(deadline) == 0) return false;
    read_more(master_fd_, master_pending_, ms_left(deadline));
  }
  out = master_pending_.substr(0, count);
  master_pending_.erase(0, count);
  return true;
}

bool PtyPair::read_master_until(std::string_view text, std::string& out, int timeout_ms) {
  auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeout_ms);
  std::size_t at = master_pending_.find(text);
  while (at == std::string::npos) {
    if (ms_left(deadline) == 0) return false;
    read_more(master_fd_, master_pending_, ms_left(deadline));
    at = master_pending_.find(text);
  }
  out = master_pending_.substr(0, at + text.size());
  master_pending_.erase(0, at + text.size());
  return true;
}

bool PtyPair::write_slave(std::string_view bytes, int timeout_ms) {
  return write_side(slave_fd_, bytes, timeout_ms);
}

std::string PtyPair::read_slave(int timeout_ms) {
  return take_all(slave_fd_, slave_pending_, timeout_ms);
}

}  // namespace brivet
