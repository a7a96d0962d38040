#include "fibers.h"

#include <cstdint>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define BRIVET_FIBER_ANNOTATIONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRIVET_FIBER_ANNOTATIONS 1
#endif
#endif

#ifdef BRIVET_FIBER_ANNOTATIONS
#include <sanitizer/common_interface_defs.h>
#endif

namespace brivet {
namespace {

// The address sanitizer must be told of every stack switch, or it takes the other stack
// for an overflow of this one.
void start_switch(void** fake_stack, const void* bottom, std::size_t size) {
#ifdef BRIVET_FIBER_ANNOTATIONS
  __sanitizer_start_switch_fiber(fake_stack, bottom, size);
#else
  static_cast<void>(fake_stack);
  static_cast<void>(bottom);
  static_cast<void>(size);
#endif
}

void finish_switch(void* fake_stack, const void** old_bottom, std::size_t* old_size) {
#ifdef BRIVET_FIBER_ANNOTATIONS
  __sanitizer_finish_switch_fiber(fake_stack, old_bottom, old_size);
#else
  static_cast<void>(fake_stack);
  static_cast<void>(old_bottom);
  static_cast<void>(old_size);
#endif
}

}  // namespace

void Fibers::add(std::function<void()> body) {
  auto fiber = std::make_unique<Fiber>();
  fiber->body = std::move(body);
  fiber->stack = std::make_unique<char[]>(stack_bytes_);
  if (getcontext(&fiber->context) != 0) std::abort();
  fiber->context.uc_stack.ss_sp = fiber->stack.get();
  fiber->context.uc_stack.ss_size = stack_bytes_;
  fiber->context.uc_link = &scheduler_;
  // makecontext passes ints: the scheduler's address goes in two halves.
  const auto self = reinterpret_cast<std::uintptr_t>(this);
  makecontext(&fiber->context, reinterpret_cast<void (*)()>(&Fibers::entry), 2,
              static_cast<unsigned int>(self >> 32), static_cast<unsigned int>(self));
  fibers_.push_back(std::move(fiber));
}

void Fibers::entry(unsigned int high, unsigned int low) {
  auto* self = reinterpret_cast<Fibers*>((static_cast<std::uintptr_t>(high) << 32) | low);
  finish_switch(nullptr, &self->scheduler_stack_, &self->scheduler_stack_bytes_);
  Fiber& fiber = *self->current_;
  fiber.body();
  fiber.is_done = true;
  self->switch_back(fiber, true);
}

void Fibers::run() {
  for (bool any_left = true; any_left;) {
    any_left = false;
    for (const std::unique_ptr<Fiber>& fiber : fibers_) {
      if (fiber->is_done) continue;
      switch_to(*fiber);
      any_left = any_left || !fiber->is_done;
    }
  }
  current_ = nullptr;
}

void Fibers::pass() {
  if (current_ == nullptr || !others_left()) return;
  switch_back(*current_, false);
}

void Fibers::switch_to(Fiber& fiber) {
  current_ = &fiber;
  start_switch(&scheduler_fake_stack_, fiber.stack.get(), stack_bytes_);
  if (swapcontext(&scheduler_, &fiber.context) != 0) std::abort();
  finish_switch(scheduler_fake_stack_, nullptr, nullptr);
  current_ = nullptr;
}

// A fiber that leaves for good lets the sanitizer drop its fake stack.
void Fibers::switch_back(Fiber& fiber, bool is_leaving) {
  start_switch(is_leaving ? nullptr : &fiber.fake_stack, scheduler_stack_, scheduler_stack_bytes_);
  if (swapcontext(&fiber.context, &scheduler_) != 0) std::abort();
  finish_switch(fiber.fake_stack, &scheduler_stack_, &scheduler_stack_bytes_);
  current_ = &fiber;
}

bool Fibers::others_left() const {
  for (const std::unique_ptr<Fiber>& fiber : fibers_)
    if (fiber.get() != current_ && !fiber->is_done) return true;
  return false;
}

}  // namespace brivet
