#include "support/pty_link.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace brivet {

void PtyRelay::start(int fd_a, int fd_b, FaultPlan a_to_b, FaultPlan b_to_a) {
  stop();
  fds_[0] = fd_a;
  fds_[1] = fd_b;
  streams_[0] = FaultyStream(std::move(a_to_b));
  streams_[1] = FaultyStream(std::move(b_to_a));
  running_ = true;
  thread_ = std::thread([this] { run(); });
}

void PtyRelay::stop() {
  running_ = false;
  if (thread_.joinable()) thread_.join();
}

void PtyRelay::inject_towards_a(char byte, std::uint64_t after_bytes) {
  inject_after_ = after_bytes;
  inject_byte_ = byte;
  inject_pending_ = true;
}

namespace {

constexpr int kIdleMs = 50;
// A side whose far end nobody holds (its program closed the device, the shell ended)
// reports a hang-up on every poll at once. It is looked at again only this often, so the
// relay sleeps meanwhile instead of spinning, and still sees a program that opens the
// device again.
constexpr auto kHungUpRecheck = std::chrono::milliseconds(20);

bool is_hung_up(short revents) {
  return (revents & POLLIN) == 0 && (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace

void PtyRelay::deliver(int fd, std::string_view bytes) {
  while (!bytes.empty() && running_) {
    const ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(count));
      continue;
    }
    if (count < 0 && errno != EAGAIN && errno != EINTR) return;
    pollfd entry{fd, POLLOUT, 0};
    // Full and nobody at the far end to empty it: what is left is lost, as on a line with
    // no one listening.
    if (::poll(&entry, 1, kIdleMs) > 0 && (entry.revents & POLLOUT) == 0) return;
  }
}

void PtyRelay::run() {
  using Clock = std::chrono::steady_clock;
  char buffer[8192];
  std::string arrived;
  // What each direction of a paced line may carry now: a UART's FIFO at most at a time.
  constexpr double kBurstBytes = 16;
  double allowed[2] = {0, 0};
  Clock::time_point hung_up_until[2] = {};
  auto before = Clock::now();
  const bool is_paced = baud_ != 0;
  while (running_) {
    const auto now = Clock::now();
    const double gained =
        std::chrono::duration<double>(now - before).count() * static_cast<double>(baud_) / 10;
    before = now;
    for (double& bytes : allowed) bytes = std::min(kBurstBytes, bytes + gained);
    if (inject_pending_ && relayed_ >= inject_after_) {
      const char byte = inject_byte_;
      deliver(fds_[0], std::string_view(&byte, 1));
      inject_pending_ = false;
    }
    pollfd fds[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
    for (int i = 0; i < 2; ++i) {
      // A side left out is not polled at all: even with no events asked, a hang-up would
      // still wake the poll at once.
      if (now < hung_up_until[i] || (is_paced && allowed[i] < 1)) fds[i].fd = -1;
    }
    const bool is_readable = ::poll(fds, 2, is_paced ? 2 : kIdleMs) > 0;
    ++passes_;
    for (int i = 0; i < 2; ++i) {
      ssize_t n = 0;
      const std::size_t most = is_paced ? static_cast<std::size_t>(allowed[i]) : sizeof buffer;
      if (is_readable && (fds[i].revents & POLLIN) != 0) n = ::read(fds[i].fd, buffer, most);
      if ((is_readable && is_hung_up(fds[i].revents)) || (n < 0 && errno == EIO)) {
        hung_up_until[i] = Clock::now() + kHungUpRecheck;
      }
      if (is_paced && n > 0) allowed[i] -= static_cast<double>(n);
      // A direction with nothing to read still passes, so that bytes a delay held back
      // arrive.
      const std::string_view bytes(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
      arrived.clear();
      const int faults_before = streams_[i].faults();
      streams_[i].pass(bytes, arrived);
      faults_ += streams_[i].faults() - faults_before;
      relayed_ += bytes.size();
      if (!arrived.empty()) deliver(fds_[1 - i], arrived);
    }
  }
}

bool PtyLink::open(const std::string& link_a, const std::string& link_b, FaultPlan a_to_b,
                   FaultPlan b_to_a) {
  link_a_ = link_a;
  link_b_ = link_b;
  if (!make_pairs()) return false;
  relay_.start(a_->master_fd(), b_->master_fd(), std::move(a_to_b), std::move(b_to_a));
  return true;
}

void PtyLink::vanish() {
  relay_.stop();
  a_.reset();
  b_.reset();
}

bool PtyLink::come_back() {
  if (!make_pairs()) return false;
  relay_.start(a_->master_fd(), b_->master_fd());
  return true;
}

bool PtyLink::make_pairs() {
  a_ = std::make_unique<PtyPair>();
  b_ = std::make_unique<PtyPair>();
  return a_->open(link_a_) && b_->open(link_b_);
}

}  // namespace brivet
