// What a test line does to the bytes of one direction: drops, flipped bits, duplicated or
// inserted bytes, bytes held back, and a delay of whole writes. Used by the fake port, the
// loopback's in-memory line and the relays between pseudo-terminals.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace brivet {

enum class ByteFault {
  kDrop,
  kCorrupt,    // the byte's bits in `value` flipped
  kDuplicate,  // the byte arrives twice
  kInsert,     // the byte `value` arrives after it
  kDelay,      // the byte and the rest of its write wait for the next pass
};

struct FaultAt {
  ByteFault fault = ByteFault::kDrop;
  std::uint8_t value = 0;
};

// Faults by byte position of one direction (the first byte written is position 0).
using FaultTable = std::map<std::uint64_t, FaultAt>;

// Asked once for each byte that passes, in the order of their positions: the fault on that
// byte, if any. A plan may draw its faults as it goes.
using FaultPlan = std::function<std::optional<FaultAt>(std::uint64_t position)>;

// Faults at the positions a table gives.
FaultPlan table_plan(FaultTable table);

// Bytes dropped or changed on their way, each with its own chance (0 to 1).
struct LineFaults {
  double drop_rate = 0;
  double corrupt_rate = 0;
};

// Each byte dropped or one of its bits flipped by chance, drawn from `random` as the byte
// passes (two directions may share one generator).
FaultPlan chance_plan(LineFaults rates, std::shared_ptr<std::mt19937> random);

// Drops, flips, duplicates and delays, one of the four at random, at gaps of at least
// `min_gap` bytes and `mean_gap` on average beyond it, drawn as the bytes pass.
FaultPlan spaced_plan(std::uint32_t seed, std::uint64_t min_gap, std::uint64_t mean_gap);

// Every bit flipped on its own with the given chance, over the first `bytes` positions.
FaultTable bit_error_table(std::mt19937& random, double bit_error_rate, std::uint64_t bytes);

// Duplicated, inserted, dropped and flipped bytes (three, three, two and two in ten) at
// gaps of more than `min_gap` bytes and `mean_gap` on average, over the first `bytes`
// positions. Drawn once, so that the damage does not depend on how the bytes are split
// into writes.
FaultTable mixed_fault_table(std::mt19937& random, std::uint64_t mean_gap, std::uint64_t min_gap,
                             std::uint64_t bytes);

// One direction of a line: the bytes written go through the plan's faults, and what is
// written arrives `latency` passes later (so a sender with a window has several packets on
// the line before the first is answered).
class FaultyStream {
 public:
  FaultyStream() = default;
  explicit FaultyStream(FaultPlan plan, std::size_t latency = 0)
      : plan_(std::move(plan)), latency_(latency) {}

  // Takes what was written into this direction now and appends to `arrived` what comes
  // out of it now: the bytes a delay held back, then those of the write that is due.
  void pass(std::string_view written, std::string& arrived);
  std::string pass(std::string_view written);

  // Faults that struck so far.
  int faults() const { return faults_; }

 private:
  void damage(std::string_view bytes, std::string& arrived);

  FaultPlan plan_;
  std::size_t latency_ = 0;
  std::deque<std::string> in_flight_;
  std::string held_;
  std::uint64_t position_ = 0;
  int faults_ = 0;
};

}  // namespace brivet
