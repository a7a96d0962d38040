// Lines between programs made of pseudo-terminals: a relay thread that joins two
// descriptors, passing each direction through its faults, and the serial line between two
// programs made of two pty pairs that it joins. Used by the end-to-end tests and the
// benchmarks.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "line_faults.h"
#include "pty_pair.h"

namespace brivet {

// Copies what either descriptor gives to the other on a thread of its own, each way through
// a FaultyStream. Side A is the first descriptor.
class PtyRelay {
 public:
  PtyRelay() = default;
  ~PtyRelay() { stop(); }
  PtyRelay(const PtyRelay&) = delete;
  PtyRelay& operator=(const PtyRelay&) = delete;

  void start(int fd_a, int fd_b, FaultPlan a_to_b = {}, FaultPlan b_to_a = {});
  // From the next start, each direction carries no more than `baud` (ten bits a byte) as
  // a serial line does, and what it has not taken yet waits in the writer's pseudo-terminal
  // as in a UART's buffer; 0 (the default) as fast as the ptys go.
  void pace_at(std::uint32_t baud) { baud_ = baud; }
  void stop();
  // Puts one byte on the line towards side A, outside the faults, once `after_bytes` have
  // been relayed (counting both ways from the start).
  void inject_towards_a(char byte, std::uint64_t after_bytes);
  bool injected() const { return !inject_pending_; }
  // Bytes read from either side, as they were before their faults.
  std::uint64_t bytes_relayed() const { return relayed_; }
  int faults() const { return faults_; }
  // Times the relay has woken so far.
  std::uint64_t passes() const { return passes_; }

 private:
  void run();
  // Writes to a side, waiting while it is full; gives up when the relay stops or nobody
  // holds that side's far end.
  void deliver(int fd, std::string_view bytes);

  int fds_[2] = {-1, -1};
  std::uint32_t baud_ = 0;
  FaultyStream streams_[2];
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<std::uint64_t> relayed_{0};
  std::atomic<int> faults_{0};
  std::atomic<std::uint64_t> passes_{0};
  std::atomic<bool> inject_pending_{false};
  std::atomic<std::uint64_t> inject_after_{0};
  std::atomic<char> inject_byte_{0};
};

// A serial line between two programs: each opens the slave side of its pty pair by a
// symbolic link, and a relay joins the two master sides (a master cannot be opened by
// path). The whole line can vanish, as an unplugged adapter does, and come back under the
// same paths.
class PtyLink {
 public:
  PtyLink() = default;
  PtyLink(const PtyLink&) = delete;
  PtyLink& operator=(const PtyLink&) = delete;

  // Makes the two links and starts the relay; the plans are the faults of each direction.
  bool open(const std::string& link_a, const std::string& link_b, FaultPlan a_to_b = {},
            FaultPlan b_to_a = {});
  void stop() { relay_.stop(); }
  // Before open: the line's speed (PtyRelay::pace_at).
  void pace_at(std::uint32_t baud) { relay_.pace_at(baud); }
  // Both pairs are closed and their links removed: each program's device hangs up.
  void vanish();
  // New pairs at the same paths, on a clean line.
  bool come_back();

  void inject_towards_a(char byte, std::uint64_t after_bytes) {
    relay_.inject_towards_a(byte, after_bytes);
  }
  bool injected() const { return relay_.injected(); }
  std::uint64_t bytes_relayed() const { return relay_.bytes_relayed(); }
  int faults() const { return relay_.faults(); }

 private:
  bool make_pairs();

  std::string link_a_;
  std::string link_b_;
  std::unique_ptr<PtyPair> a_;
  std::unique_ptr<PtyPair> b_;
  // Stopped (by its destructor) before the pairs it joins are closed.
  PtyRelay relay_;
};

}  // namespace brivet
