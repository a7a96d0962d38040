#include "script/script_buffer.h"

#include <algorithm>

namespace brivet {
namespace {

int next_position(int at) {
  return (at + 1) % kScriptBufferBytes;
}

}  // namespace

void ScriptBuffer::append(std::uint8_t ch) {
  bytes[write_position] = ch;
  write_position = next_position(write_position);
  if (count == kScriptBufferBytes) {
    read_position = write_position;
  } else {
    ++count;
  }
}

std::optional<std::uint8_t> ScriptBuffer::take() {
  if (count == 0) return std::nullopt;
  const std::uint8_t ch = bytes[read_position];
  read_position = next_position(read_position);
  --count;
  return ch;
}

void ScriptBuffer::reset() {
  *this = ScriptBuffer{};
}

std::optional<std::uint8_t> ReinputPosition::next_saved(const ScriptBuffer& ring) {
  if (to_read == 0) return std::nullopt;
  --to_read;
  return next_new(ring);
}

std::uint8_t ReinputPosition::next_new(const ScriptBuffer& ring) {
  const std::uint8_t ch = ring.bytes[position];
  position = next_position(position);
  return ch;
}

PatternMatcher::PatternMatcher(std::string_view pattern, std::uint8_t case_mask)
    : size_(std::min(pattern.size(), pattern_.size())), case_mask_(case_mask) {
  std::copy_n(pattern.begin(), size_, pattern_.begin());
}

bool PatternMatcher::feed(std::uint8_t received) {
  if (is_complete()) return true;
  if (received >= 'a' && received <= 'z') received &= case_mask_;
  if (script_chars_match(pattern_[matched_], received)) {
    ++matched_;
  } else {
    fall_back(received);
  }
  return is_complete();
}

// Tries k = j-1 down to 0: P[k] must match the character and P[0..k-1] the k pattern
// bytes before the reference point r, which moves down to every candidate that fails.
void PatternMatcher::fall_back(std::uint8_t received) {
  std::size_t reference = matched_;
  for (std::size_t k = matched_; k-- > 0;) {
    if (!script_chars_match(pattern_[k], received)) continue;
    bool prefix_matches = true;
    for (std::size_t i = 0; i < k && prefix_matches; ++i)
      prefix_matches = script_chars_match(pattern_[i], pattern_[reference - k + i]);
    if (prefix_matches) {
      matched_ = k + 1;
      return;
    }
    reference = k;
  }
  matched_ = 0;
}

}  // namespace brivet
