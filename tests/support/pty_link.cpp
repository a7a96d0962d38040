#include "support/pty_link.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "pty_session.h"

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

void PtyRelay::run() {
  char buffer[8192];
  std::string arrived;
  // What each direction of a paced line may carry now: a UART's FIFO at most at a time.
  constexpr double kBurstBytes = 16;
  double allowed[2] = {0, 0};
  auto before = std::chrono::steady_clock::now();
  const bool is_paced = baud_ != 0;
  while (running_) {
    const auto now = std::chrono::steady_clock::now();
    const double gained =
        std::chrono::duration<double>(now - before).count() * static_cast<double>(baud_) / 10;
    before = now;
    for (double& bytes : allowed) bytes = std::min(kBurstBytes, bytes + gained);
    if (inject_pending_ && relayed_ >= inject_after_) {
      const char byte = inject_byte_;
      write_fully(fds_[0], std::string_view(&byte, 1));
      inject_pending_ = false;
    }
    pollfd fds[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
    for (int i = 0; i < 2; ++i)
      if (is_paced && allowed[i] < 1) fds[i].events = 0;
    const bool is_readable = ::poll(fds, 2, is_paced ? 2 : 50) > 0;
    for (int i = 0; i < 2; ++i) {
      ssize_t n = 0;
      const std::size_t most = is_paced ? static_cast<std::size_t>(allowed[i]) : sizeof buffer;
      if (is_readable && (fds[i].revents & POLLIN) != 0) n = ::read(fds[i].fd, buffer, most);
      if (is_paced && n > 0) allowed[i] -= static_cast<double>(n);
      // A direction with nothing to read still passes, so that bytes a delay held back
      // arrive.
      const std::string_view bytes(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
      arrived.clear();
      const int faults_before = streams_[i].faults();
      streams_[i].pass(bytes, arrived);
      faults_ += streams_[i].faults() - faults_before;
      relayed_ += bytes.size();
      if (!arrived.empty()) write_fully(fds_[1 - i], arrived);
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
