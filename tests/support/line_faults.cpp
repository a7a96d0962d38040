#include "support/line_faults.h"

namespace brivet {

FaultPlan table_plan(FaultTable table) {
  return [table = std::move(table)](std::uint64_t position) -> std::optional<FaultAt> {
    const auto fault = table.find(position);
    if (fault == table.end()) return std::nullopt;
    return fault->second;
  };
}

FaultPlan chance_plan(LineFaults rates, std::shared_ptr<std::mt19937> random) {
  return [rates, random](std::uint64_t) -> std::optional<FaultAt> {
    const auto roll = [&](double rate) {
      return rate > 0 && std::uniform_real_distribution<double>(0, 1)(*random) < rate;
    };
    if (roll(rates.drop_rate)) return FaultAt{ByteFault::kDrop};
    if (roll(rates.corrupt_rate)) {
      return FaultAt{ByteFault::kCorrupt, static_cast<std::uint8_t>(1u << ((*random)() % 8))};
    }
    return std::nullopt;
  };
}

FaultPlan spaced_plan(std::uint32_t seed, std::uint64_t min_gap, std::uint64_t mean_gap) {
  struct Draw {
    std::mt19937 random;
    std::uint64_t min_gap;
    std::uint64_t mean_gap;
    std::uint64_t next = 0;
    std::uint64_t gap() { return min_gap + random() % (2 * mean_gap); }
  };
  auto draw = std::make_shared<Draw>(Draw{std::mt19937(seed), min_gap, mean_gap});
  draw->next = draw->gap();
  return [draw](std::uint64_t position) -> std::optional<FaultAt> {
    if (position != draw->next) return std::nullopt;
    draw->next = position + draw->gap();
    constexpr ByteFault kKinds[] = {ByteFault::kDrop, ByteFault::kCorrupt, ByteFault::kDuplicate,
                                    ByteFault::kDelay};
    const ByteFault fault = kKinds[draw->random() % 4];
    if (fault != ByteFault::kCorrupt) return FaultAt{fault};
    return FaultAt{fault, static_cast<std::uint8_t>(1u << (draw->random() % 8))};
  };
}

FaultTable bit_error_table(std::mt19937& random, double bit_error_rate, std::uint64_t bytes) {
  std::geometric_distribution<std::uint64_t> gap(bit_error_rate);
  FaultTable table;
  for (std::uint64_t bit = gap(random); bit < bytes * 8; bit += 1 + gap(random)) {
    FaultAt& f = table.try_emplace(bit / 8, FaultAt{ByteFault::kCorrupt, 0}).first->second;
    f.value = static_cast<std::uint8_t>(f.value | (1u << (bit % 8)));
  }
  return table;
}

FaultTable mixed_fault_table(std::mt19937& random, std::uint64_t mean_gap, std::uint64_t min_gap,
                             std::uint64_t bytes) {
  std::geometric_distribution<std::uint64_t> gap(1.0 / static_cast<double>(mean_gap - min_gap));
  FaultTable table;
  for (std::uint64_t at = gap(random); at < bytes; at += min_gap + 1 + gap(random)) {
    const unsigned kind = random() % 10;
    const ByteFault fault = kind < 3   ? ByteFault::kDuplicate
                            : kind < 6 ? ByteFault::kInsert
                            : kind < 8 ? ByteFault::kDrop
                                       : ByteFault::kCorrupt;
    const std::uint8_t value = fault == ByteFault::kCorrupt
                                   ? static_cast<std::uint8_t>(1u << (random() % 8))
                                   : static_cast<std::uint8_t>(1 + random() % 255);
    table[at] = {fault, value};
  }
  return table;
}

void FaultyStream::pass(std::string_view written, std::string& arrived) {
  if (latency_ == 0) {
    arrived += held_;
    held_.clear();
    damage(written, arrived);
    return;
  }
  in_flight_.emplace_back(written);
  if (in_flight_.size() <= latency_) return;
  const std::string due = std::move(in_flight_.front());
  in_flight_.pop_front();
  arrived += held_;
  held_.clear();
  damage(due, arrived);
}

std::string FaultyStream::pass(std::string_view written) {
  std::string arrived;
  pass(written, arrived);
  return arrived;
}

void FaultyStream::damage(std::string_view bytes, std::string& arrived) {
  if (!plan_) {
    arrived += bytes;
    position_ += bytes.size();
    return;
  }
  for (std::size_t i = 0; i < bytes.size(); ++i, ++position_) {
    const char byte = bytes[i];
    const std::optional<FaultAt> fault = plan_(position_);
    if (!fault) {
      arrived += byte;
      continue;
    }
    ++faults_;
    switch (fault->fault) {
      case ByteFault::kDrop:
        break;
      case ByteFault::kCorrupt:
        arrived += static_cast<char>(static_cast<std::uint8_t>(byte) ^ fault->value);
        break;
      case ByteFault::kDuplicate:
        arrived += byte;
        arrived += byte;
        break;
      case ByteFault::kInsert:
        arrived += byte;
        arrived += static_cast<char>(fault->value);
        break;
      case ByteFault::kDelay:
        // The rest of this write is held back whole; its positions pass with it.
        held_.assign(bytes.substr(i));
        position_ += bytes.size() - i - 1;
        i = bytes.size();
        break;
    }
  }
}

}  // namespace brivet
