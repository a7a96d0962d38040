// Turns the bytes a terminal sends for a key press into KeyCodes. Owns the partial
// escape sequence between bytes; used by the Linux console's key reader.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/console.h"

namespace brivet {

// Extended keys: 256 plus the PC scan code, as the key-definition commands show them.
inline constexpr KeyCode kKeyEsc = 27;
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

// A resumable decoder fed one byte at a time. It never reads by itself: when a sequence
// has begun (is_in_sequence) and no further byte comes within kEscapeTimeoutMs, the
// caller says so with time_out(), which turns a lone ESC into the Esc key.
class KeyDecoder {
 public:
  static constexpr int kEscapeTimeoutMs = 30;

  void feed(std::uint8_t byte);
  void time_out();
  // A sequence has begun and is not complete yet.
  bool is_in_sequence() const { return state_ != State::kGround; }
  bool has_key() const { return key_count_ > 0; }
  // The oldest decoded key, or nothing.
  std::optional<KeyCode> take();

 private:
  enum class State { kGround, kEscape, kCsi, kSs3, kLinuxFunction };

  // Longest parameter run kept; xterm sends at most "1;5" or "24;8" for keys.
  static constexpr int kMaxSequenceBytes = 16;
  static constexpr int kMaxKeys = 4;

  void feed_ground(std::uint8_t byte);
  void feed_escape(std::uint8_t byte);
  void feed_csi(std::uint8_t byte);
  void feed_ss3(std::uint8_t byte);
  void feed_linux_function(std::uint8_t byte);
  // Parameter and intermediate bytes shared by CSI and SS3; false when the byte ends
  // the sequence (a final byte or a byte that cannot belong to one).
  bool take_parameter_byte(std::uint8_t byte);
  void finish_sequence(std::uint8_t final_byte, bool is_csi);
  void start_sequence(State state);
  void emit(KeyCode key);

  State state_ = State::kGround;
  int first_param_ = -1;  // first numeric parameter, -1 while none
  bool first_param_done_ = false;
  bool is_unknown_ = false;  // a private marker or an over-long run: drop at the end
  int sequence_bytes_ = 0;   // bytes after the introducer
  KeyCode keys_[kMaxKeys] = {};
  int key_head_ = 0;
  int key_count_ = 0;
};

}  // namespace brivet
