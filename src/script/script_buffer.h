// The ring of characters received during script commands and the pattern matcher that
// INPUT and REINPUT feed with them. Pure data and decoding, no I/O; used by src/script.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace brivet {

inline constexpr int kScriptBufferBytes = 128;
// Script texts (an INPUT pattern among them) hold at most this many characters.
inline constexpr int kScriptTextLimit = 134;

// The last 128 characters received; INPUT takes them in order, REINPUT reads them again.
struct ScriptBuffer {
  std::array<std::uint8_t, kScriptBufferBytes> bytes{};
  int write_position = 0;
  int read_position = 0;
  int count = 0;  // characters not yet taken by INPUT

  // When the ring is full the oldest character is lost.
  void append(std::uint8_t ch);
  // The oldest character not yet taken, or nothing.
  std::optional<std::uint8_t> take();
  void reset();
};

// Where REINPUT reads in the ring and how many saved characters it still has to read.
struct ReinputPosition {
  int position = 0;
  int to_read = 0;

  // The next saved character (the oldest first), or nothing once all have been read.
  std::optional<std::uint8_t> next_saved(const ScriptBuffer& ring);
  // The character just appended at the ring's write position, once the saved ones are read.
  std::uint8_t next_new(const ScriptBuffer& ring);
};

// A pattern byte and a received byte match when they are equal, or when one of them is
// 255 and the two ANDed give a carriage return or a line feed (255 stands for a line end).
constexpr bool script_chars_match(std::uint8_t a, std::uint8_t b) {
  if (a == b) return true;
  if (a != 255 && b != 255) return false;
  const std::uint8_t both = a & b;
  return both == 13 || both == 10;
}

// Follows the received characters against a pattern. On a mismatch it falls back to the
// longest shorter match its own fall-back rule finds, which is what scripts written for
// this program expect (it is not a general string search).
class PatternMatcher {
 public:
  // Received letters "a"-"z" are ANDed with case_mask before they are compared.
  PatternMatcher(std::string_view pattern, std::uint8_t case_mask);

  // Feeds one received character; true once the whole pattern has been seen.
  bool feed(std::uint8_t received);
  bool is_complete() const { return matched_ == size_; }
  std::size_t matched() const { return matched_; }

 private:
  void fall_back(std::uint8_t received);

  std::array<std::uint8_t, kScriptTextLimit> pattern_{};
  std::size_t size_ = 0;
  std::size_t matched_ = 0;
  std::uint8_t case_mask_;
};

}  // namespace brivet
