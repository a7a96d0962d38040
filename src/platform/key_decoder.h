// Turns the bytes a terminal sends for a key press into KeyCodes, each with the bytes it
// came from. Owns the partial escape sequence between bytes; used by the Linux console.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/console.h"

namespace brivet {

// Extended keys: 256 plus the PC scan code, as the key-definition commands show them.
inline constexpr KeyCode kKeyEsc = 27;
inline constexpr KeyCode kKeyBackTab = kExtendedKey + 15;
inline constexpr KeyCode kKeyF1 = kExtendedKey + 59;
inline constexpr KeyCode kKeyF10 = kExtendedKey + 68;
inline constexpr KeyCode kKeyF11 = kExtendedKey + 133;
inline constexpr KeyCode kKeyF12 = kExtendedKey + 134;
inline constexpr KeyCode kKeyHome = kExtendedKey + 71;
inline constexpr KeyCode kKeyUp = kExtendedKey + 72;
inline constexpr KeyCode kKeyPageUp = kExtendedKey + 73;
inline constexpr KeyCode kKeyLeft = kExtendedKey + 75;
inline constexpr KeyCode kKeyRight = kExtendedKey + 77;
inline constexpr KeyCode kKeyEnd = kExtendedKey + 79;
inline constexpr KeyCode kKeyDown = kExtendedKey + 80;
inline constexpr KeyCode kKeyPageDown = kExtendedKey + 81;
inline constexpr KeyCode kKeyInsert = kExtendedKey + 82;
inline constexpr KeyCode kKeyDelete = kExtendedKey + 83;

// A key pressed with modifiers is the plain key plus 512 times (m - 1), where m is the
// modifier number xterm puts in its sequences (2 Shift, 3 Alt, 5 Control, 9 Meta, and
// their sums plus 1): Control-Left is 2048 + 331. An ordinary key sent after an ESC is
// that key with Alt: Alt-x is 1024 + 120.
inline constexpr KeyCode kModifierUnit = 512;
inline constexpr KeyCode kShiftKey = kModifierUnit;
inline constexpr KeyCode kAltKey = 2 * kModifierUnit;
inline constexpr KeyCode kControlKey = 4 * kModifierUnit;
inline constexpr KeyCode kPlainKeyMask = kModifierUnit - 1;
// A sequence that names no key (paste brackets, focus and mouse reports, answers to
// queries, a key this decoder does not know): it has only its bytes.
inline constexpr KeyCode kKeySequence = 0xFFFF;

// The modifier part of a key (kShiftKey, kAltKey, ... added up), 0 for a plain key.
constexpr KeyCode key_modifiers(KeyCode key) {
  return key == kKeySequence ? 0 : static_cast<KeyCode>(key & ~kPlainKeyMask);
}

// A resumable decoder fed one byte at a time. It never reads by itself: when a sequence
// has begun (is_in_sequence) and no further byte comes within kEscapeTimeoutMs, the
// caller says so with time_out(), which turns a lone ESC into the Esc key. Every byte fed
// belongs to exactly one key taken, in order, so the bytes of the keys put together are
// the bytes fed.
class KeyDecoder {
 public:
  static constexpr int kEscapeTimeoutMs = 30;
  // The most bytes one key holds; a longer sequence comes as several kKeySequence pieces.
  static constexpr int kMaxKeyBytes = 32;

  void feed(std::uint8_t byte);
  void time_out();
  // A sequence has begun and is not complete yet.
  bool is_in_sequence() const { return state_ != State::kGround; }
  bool has_key() const { return key_count_ > 0; }
  // The oldest decoded key, or nothing. Its bytes are then last_bytes().
  std::optional<KeyCode> take();
  // The bytes of the key last taken (valid until the next take).
  std::string_view last_bytes() const {
    return std::string_view(reinterpret_cast<const char*>(last_.bytes.data()), last_.length);
  }

 private:
  enum class State { kGround, kEscape, kCsi, kSs3, kLinuxFunction, kMouse };

  struct Decoded {
    KeyCode key = 0;
    std::uint8_t length = 0;
    std::array<std::uint8_t, kMaxKeyBytes> bytes{};
  };

  // Longest parameter run that can name a key; xterm sends at most "1;5" or "24;8".
  static constexpr int kMaxSequenceBytes = 16;
  static constexpr int kMaxKeys = 4;
  // The three bytes of button and position after ESC [ M.
  static constexpr int kMouseBytes = 3;

  void feed_ground(std::uint8_t byte);
  void feed_escape(std::uint8_t byte);
  void feed_csi(std::uint8_t byte);
  void feed_ss3(std::uint8_t byte);
  void feed_linux_function(std::uint8_t byte);
  void feed_mouse(std::uint8_t byte);
  // Parameter and intermediate bytes shared by CSI and SS3; false when the byte ends
  // the sequence (a final byte or a byte that cannot belong to one).
  bool take_parameter_byte(std::uint8_t byte);
  void finish_sequence(std::uint8_t final_byte, bool is_csi);
  std::optional<KeyCode> sequence_key(std::uint8_t final_byte, bool is_csi) const;
  void start_sequence(State state);
  void collect(std::uint8_t byte);
  // The bytes collected so far as one key.
  void emit_collected(KeyCode key);
  // A key of one byte that was not collected.
  void emit_byte(KeyCode key, std::uint8_t byte);

  State state_ = State::kGround;
  int params_[2] = {-1, -1};  // the first two numeric parameters, -1 while none
  int param_index_ = 0;
  bool is_unknown_ = false;  // a private marker, an over-long run or a third parameter
  int sequence_bytes_ = 0;   // bytes after the introducer
  int mouse_bytes_left_ = 0;
  Decoded collecting_;
  Decoded keys_[kMaxKeys] = {};
  Decoded last_;
  int key_head_ = 0;
  int key_count_ = 0;
};

}  // namespace brivet
