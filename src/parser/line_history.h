// The lines typed at the command prompt during this run, recalled with Up and Down. Owned
// by the parser state; no I/O.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brivet {

class LineHistory {
 public:
  static constexpr std::size_t kCapacity = 100;

  // Keeps a finished line (the oldest goes when the history is full); an empty line and a
  // repeat of the newest are not kept. Browsing starts afresh.
  void add(std::string_view line);
  // One line older than the one shown, or nothing when there is none. The first step back
  // keeps `current` (the line being typed), so that Down can return to it.
  std::optional<std::string_view> older(std::string_view current);
  // One line newer, the kept line after the newest, or nothing when not browsing.
  std::optional<std::string_view> newer();
  // The next Up starts again from the newest line.
  void stop_browsing() { position_ = size_; }
  std::size_t size() const { return size_; }

 private:
  std::string_view at(std::size_t index) const { return lines_[(first_ + index) % kCapacity]; }

  std::array<std::string, kCapacity> lines_;
  std::size_t first_ = 0;  // the oldest line's slot
  std::size_t size_ = 0;
  std::size_t position_ = 0;  // the line shown while browsing; size_ when not browsing
  std::string draft_;
};

}  // namespace brivet
