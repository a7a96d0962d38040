// Cooperative fibers on the calling thread, for tests that run two of our engines in one
// process: each runs until it waits for its fake line and passes the turn. Used by the
// loopback tests.
#pragma once

#include <ucontext.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace brivet {

// No thread, no lock: exactly one fiber runs at any time, and it runs until it passes, so
// whatever the fibers share (the settings, the clock) is never touched by two at once.
class Fibers {
 public:
  explicit Fibers(std::size_t stack_bytes = std::size_t{4} << 20) : stack_bytes_(stack_bytes) {}
  Fibers(const Fibers&) = delete;
  Fibers& operator=(const Fibers&) = delete;

  // A fiber that will run `body` (its turn comes in the order added).
  void add(std::function<void()> body);
  // Runs the fibers in turn until every body has returned.
  void run();
  // From inside a fiber: the next fiber not yet done runs; returns when the turn comes
  // back. Returns at once when no other fiber is left, or outside run().
  void pass();

 private:
  struct Fiber {
    std::function<void()> body;
    std::unique_ptr<char[]> stack;
    ucontext_t context{};
    bool is_done = false;
    // What the address sanitizer keeps for the fiber's stack while it is switched out.
    void* fake_stack = nullptr;
  };

  static void entry(unsigned int high, unsigned int low);
  void switch_to(Fiber& fiber);
  void switch_back(Fiber& fiber, bool is_leaving);
  bool others_left() const;

  std::size_t stack_bytes_;
  std::vector<std::unique_ptr<Fiber>> fibers_;
  ucontext_t scheduler_{};
  Fiber* current_ = nullptr;
  // The scheduler's own stack, as the sanitizer reports it on the first switch to a fiber.
  const void* scheduler_stack_ = nullptr;
  std::size_t scheduler_stack_bytes_ = 0;
  void* scheduler_fake_stack_ = nullptr;
};

}  // namespace brivet
