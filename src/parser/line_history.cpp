#include "parser/line_history.h"

namespace brivet {

void LineHistory::add(std::string_view line) {
  if (!line.empty() && (size_ == 0 || at(size_ - 1) != line)) {
    if (size_ == kCapacity) {
      first_ = (first_ + 1) % kCapacity;
      --size_;
    }
    lines_[(first_ + size_) % kCapacity].assign(line);
    ++size_;
  }
  stop_browsing();
}

std::optional<std::string_view> LineHistory::older(std::string_view current) {
  if (position_ == 0) return std::nullopt;
  if (position_ == size_) draft_.assign(current);
  --position_;
  return at(position_);
}

std::optional<std::string_view> LineHistory::newer() {
  if (position_ >= size_) return std::nullopt;
  ++position_;
  if (position_ == size_) return std::string_view(draft_);
  return at(position_);
}

}  // namespace brivet
