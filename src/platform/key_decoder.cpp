#include "platform/key_decoder.h"

#include <cassert>
#include <cstddef>

namespace brivet {

namespace {

constexpr std::uint8_t kEsc = 27;

bool is_final_byte(std::uint8_t byte) {
  return byte >= 0x40 && byte <= 0x7e;
}

struct KeyEntry {
  int code;  // final letter, or the number before "~"
  KeyCode key;
};

// Final letters shared by ESC [ and ESC O: cursor keys, Home, End and F1-F4.
constexpr KeyEntry kLetterKeys[] = {
    {'A', kKeyUp},  {'B', kKeyDown}, {'C', kKeyRight},  {'D', kKeyLeft},   {'H', kKeyHome},
    {'F', kKeyEnd}, {'P', kKeyF1},   {'Q', kKeyF1 + 1}, {'R', kKeyF1 + 2}, {'S', kKeyF1 + 3},
};

// ESC [ n ~ (VT220, xterm; rxvt ends modified keys with $, ^ or @ instead of ~; 7 and 8
// are its Home and End).
constexpr KeyEntry kNumberedKeys[] = {
    {1, kKeyHome},     {2, kKeyInsert},  {3, kKeyDelete},  {4, kKeyEnd},     {5, kKeyPageUp},
    {6, kKeyPageDown}, {7, kKeyHome},    {8, kKeyEnd},     {11, kKeyF1},     {12, kKeyF1 + 1},
    {13, kKeyF1 + 2},  {14, kKeyF1 + 3}, {15, kKeyF1 + 4}, {17, kKeyF1 + 5}, {18, kKeyF1 + 6},
    {19, kKeyF1 + 7},  {20, kKeyF1 + 8}, {21, kKeyF10},    {23, kKeyF11},    {24, kKeyF12},
};
static_assert(kKeyF1 + 9 == kKeyF10);

template <std::size_t N>
std::optional<KeyCode> look_up(const KeyEntry (&table)[N], int code) {
  for (const KeyEntry& entry : table) {
    if (entry.code == code) return entry.key;
  }
  return std::nullopt;
}

bool is_numbered_final(std::uint8_t byte) {
  return byte == '~' || byte == '$' || byte == '^' || byte == '@';
}

}  // namespace

void KeyDecoder::feed(std::uint8_t byte) {
  switch (state_) {
    case State::kGround:
      feed_ground(byte);
      return;
    case State::kEscape:
      feed_escape(byte);
      return;
    case State::kCsi:
      feed_csi(byte);
      return;
    case State::kSs3:
      feed_ss3(byte);
      return;
    case State::kLinuxFunction:
      feed_linux_function(byte);
      return;
  }
}

void KeyDecoder::time_out() {
  switch (state_) {
    case State::kGround:
      return;
    case State::kEscape:
      emit(kKeyEsc);
      break;
    case State::kCsi:
    case State::kSs3:
      // ESC then "[" or "O" and nothing more: the user typed Esc and a character, and
      // neither may be lost. A sequence cut off after its parameters is dropped.
      if (sequence_bytes_ == 0) {
        emit(kKeyEsc);
        emit(state_ == State::kCsi ? '[' : 'O');
      }
      break;
    case State::kLinuxFunction:
      break;
  }
  state_ = State::kGround;
}

std::optional<KeyCode> KeyDecoder::take() {
  if (key_count_ == 0) return std::nullopt;
  KeyCode key = keys_[key_head_];
  key_head_ = (key_head_ + 1) % kMaxKeys;
  --key_count_;
  return key;
}

void KeyDecoder::emit(KeyCode key) {
  // The caller takes keys after every byte, so at most two wait at any time.
  assert(key_count_ < kMaxKeys);
  keys_[(key_head_ + key_count_) % kMaxKeys] = key;
  ++key_count_;
}

void KeyDecoder::feed_ground(std::uint8_t byte) {
  if (byte == kEsc) {
    state_ = State::kEscape;
    return;
  }
  emit(byte);
}

void KeyDecoder::feed_escape(std::uint8_t byte) {
  if (byte == '[') {
    start_sequence(State::kCsi);
    return;
  }
  if (byte == 'O') {
    start_sequence(State::kSs3);
    return;
  }
  // Esc typed before an ordinary key: both keys count, and the byte may itself be an ESC.
  emit(kKeyEsc);
  state_ = State::kGround;
  feed_ground(byte);
}

void KeyDecoder::start_sequence(State state) {
  state_ = state;
  first_param_ = -1;
  first_param_done_ = false;
  is_unknown_ = false;
  sequence_bytes_ = 0;
}

bool KeyDecoder::take_parameter_byte(std::uint8_t byte) {
  if (byte < 0x20 || byte >= 0x40) return false;
  ++sequence_bytes_;
  if (sequence_bytes_ > kMaxSequenceBytes) is_unknown_ = true;
  if (byte >= '0' && byte <= '9') {
    if (!first_param_done_) {
      int value = (first_param_ < 0 ? 0 : first_param_) * 10 + (byte - '0');
      first_param_ = value > 9999 ? 9999 : value;
    }
  } else if (byte == ';' || byte == ':') {
    first_param_done_ = true;  // later parameters are modifiers, which are dropped
  } else {
    // Private markers (< = > ?: mouse reports, answers to queries) and intermediate
    // bytes: no key uses them.
    is_unknown_ = true;
  }
  return true;
}

void KeyDecoder::feed_csi(std::uint8_t byte) {
  if (byte == '[' && sequence_bytes_ == 0) {
    state_ = State::kLinuxFunction;  // the Linux console's ESC [ [ A .. E
    return;
  }
  // rxvt ends shifted keys with "$", which is otherwise an intermediate byte.
  bool is_rxvt_shifted = byte == '$' && first_param_ >= 0 && !is_unknown_;
  if (!is_rxvt_shifted && take_parameter_byte(byte)) return;
  if (is_rxvt_shifted || is_final_byte(byte)) {
    finish_sequence(byte, true);
    return;
  }
  // A control byte inside a sequence: the sequence is broken and dropped, the byte counts.
  state_ = State::kGround;
  feed_ground(byte);
}

void KeyDecoder::feed_ss3(std::uint8_t byte) {
  if (take_parameter_byte(byte)) return;
  if (is_final_byte(byte)) {
    finish_sequence(byte, false);
    return;
  }
  state_ = State::kGround;
  feed_ground(byte);
}

void KeyDecoder::feed_linux_function(std::uint8_t byte) {
  state_ = State::kGround;
  if (byte >= 'A' && byte <= 'E') {
    emit(kKeyF1 + (byte - 'A'));
    return;
  }
  if (!is_final_byte(byte)) feed_ground(byte);
}

void KeyDecoder::finish_sequence(std::uint8_t final_byte, bool is_csi) {
  state_ = State::kGround;
  if (is_unknown_) return;
  std::optional<KeyCode> key;
  if (is_csi && is_numbered_final(final_byte)) {
    key = look_up(kNumberedKeys, first_param_);
  } else {
    key = look_up(kLetterKeys, final_byte);
  }
  if (key) emit(*key);
}

}  // namespace brivet
