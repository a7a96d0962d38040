// A serial line between two programs made of two pseudo-terminal pairs: each program opens
// the slave side of its pair by a symbolic link, and a relay thread copies the bytes between
// the two master sides (a master cannot be opened by path), at a baud rate or as fast as it
// goes. Used by the send end-to-end tests and the transfer benchmark.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "pty_pair.h"

namespace brivet {

class PtyLink {
 public:
  PtyLink() = default;
  ~PtyLink() { stop(); }
  PtyLink(const PtyLink&) = delete;
  PtyLink& operator=(const PtyLink&) = delete;

  // Makes the two links and starts the relay. With a baud rate each direction carries
  // no more than that (ten bits a byte), as a serial line does: what the line has not
  // taken yet waits in the writer's pseudo-terminal, as in a UART's buffer.
  bool open(const std::string& link_a, const std::string& link_b, std::uint32_t baud = 0) {
    if (!a_.open(link_a) || !b_.open(link_b)) return false;
    baud_ = baud;
    running_ = true;
    relay_ = std::thread([this] { run(); });
    return true;
  }
  void stop() {
    running_ = false;
    if (relay_.joinable()) relay_.join();
  }
  std::uint64_t bytes_relayed() const { return relayed_; }

 private:
  static bool write_all(int fd, const char* bytes, ssize_t count) {
    while (count > 0) {
      const ssize_t n = ::write(fd, bytes, static_cast<size_t>(count));
      if (n < 0) {
        if (errno != EAGAIN && errno != EINTR) return false;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      bytes += n;
      count -= n;
    }
    return true;
  }
  void run() {
    char buffer[8192];
    // Bytes each direction may carry now; a paced line lets a UART's FIFO worth through
    // at a time.
    constexpr double kBurstBytes = 16;
    double allowed[2] = {0, 0};
    auto before = std::chrono::steady_clock::now();
    while (running_) {
      const auto now = std::chrono::steady_clock::now();
      for (double& a : allowed)
        a = std::min(kBurstBytes, a + std::chrono::duration<double>(now - before).count() *
                                          static_cast<double>(baud_) / 10.0);
      before = now;
      const bool paced = baud_ != 0;
      pollfd fds[2] = {{a_.master_fd(), POLLIN, 0}, {b_.master_fd(), POLLIN, 0}};
      for (int i = 0; i < 2; ++i)
        if (paced && allowed[i] < 1) fds[i].events = 0;
      if (::poll(fds, 2, paced ? 2 : 50) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if ((fds[i].revents & POLLIN) == 0) continue;
        const std::size_t most = paced ? static_cast<std::size_t>(allowed[i]) : sizeof buffer;
        const ssize_t n = ::read(fds[i].fd, buffer, most);
        if (n <= 0) continue;
        if (paced) allowed[i] -= static_cast<double>(n);
        write_all(fds[1 - i].fd, buffer, n);
        relayed_ += static_cast<std::uint64_t>(n);
      }
    }
  }

  PtyPair a_;
  PtyPair b_;
  std::uint32_t baud_ = 0;
  std::thread relay_;
  std::atomic<bool> running_{false};
  std::atomic<std::uint64_t> relayed_{0};
};

}  // namespace brivet
