#include "platform/key_decoder.h"

#include <cassert>
#include <cstddef>

namespace brivet {

namespace {

constexpr std::uint8_t kEsc = 27;
// xterm's largest modifier number: Meta, Control, Alt and Shift together.
constexpr int kMaxModifier = 16;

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

// rxvt's modified cursor keys: ESC [ a-d with Shift, ESC O a-d with Control.
constexpr KeyEntry kRxvtArrowKeys[] = {
    {'a', kKeyUp}, {'b', kKeyDown}, {'c', kKeyRight}, {'d', kKeyLeft}};

// ESC [ n ~ (VT220, xterm; rxvt ends modified keys with $, ^ or @ instead of ~; 7 and 8
// are its Home and End).
constexpr KeyEntry kNumberedKeys[] = {
    {1, kKeyHome},     {2, kKeyInsert},  {3, kKeyDelete},  {4, kKeyEnd},     {5, kKeyPageUp},
    {6, kKeyPageDown}, {7, kKeyHome},    {8, kKeyEnd},     {11, kKeyF1},     {12, kKeyF1 + 1},
    {13, kKeyF1 + 2},  {14, kKeyF1 + 3}, {15, kKeyF1 + 4}, {17, kKeyF1 + 5}, {18, kKeyF1 + 6},
    {19, kKeyF1 + 7},  {20, kKeyF1 + 8}, {21, kKeyF10},    {23, kKeyF11},    {24, kKeyF12},
};
static_assert(kKeyF1 + 9 == kKeyF10);
static_assert((kMaxModifier - 1) * kModifierUnit + kPlainKeyMask < kKeySequence);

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

// The modifier number of rxvt's final bytes: $ Shift, ^ Control, @ Control and Shift.
int rxvt_modifier(std::uint8_t final_byte) {
  if (final_byte == '$') return 2;
  if (final_byte == '^') return 5;
  if (final_byte == '@') return 6;
  return 1;
}

std::optional<KeyCode> with_modifier(std::optional<KeyCode> key, int modifier) {
  if (!key || modifier < 1 || modifier > kMaxModifier) return std::nullopt;
  return static_cast<KeyCode>(*key + (modifier - 1) * kModifierUnit);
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
    case State::kMouse:
      feed_mouse(byte);
      return;
  }
}

void KeyDecoder::time_out() {
  switch (state_) {
    case State::kGround:
      return;
    case State::kEscape:
      emit_collected(kKeyEsc);
      break;
    case State::kCsi:
    case State::kSs3:
      // ESC then "[" or "O" and nothing more: the user typed Esc and a character, and
      // neither may be lost. A sequence cut off after its parameters names no key.
      if (sequence_bytes_ == 0 && collecting_.length == 2) {
        const std::uint8_t second = collecting_.bytes[1];
        collecting_.length = 0;
        emit_byte(kKeyEsc, kEsc);
        emit_byte(second, second);
      } else {
        emit_collected(kKeySequence);
      }
      break;
    case State::kLinuxFunction:
    case State::kMouse:
      emit_collected(kKeySequence);
      break;
  }
  state_ = State::kGround;
}

std::optional<KeyCode> KeyDecoder::take() {
  if (key_count_ == 0) return std::nullopt;
  last_ = keys_[key_head_];
  key_head_ = (key_head_ + 1) % kMaxKeys;
  --key_count_;
  return last_.key;
}

void KeyDecoder::collect(std::uint8_t byte) {
  if (collecting_.length == kMaxKeyBytes) {
    // Too long for one key: what came so far goes on as a piece of its own.
    emit_collected(kKeySequence);
    is_unknown_ = true;
  }
  collecting_.bytes[collecting_.length++] = byte;
}

void KeyDecoder::emit_collected(KeyCode key) {
  // The caller takes keys after every byte, so at most three wait at any time.
  assert(key_count_ < kMaxKeys);
  collecting_.key = key;
  keys_[(key_head_ + key_count_) % kMaxKeys] = collecting_;
  ++key_count_;
  collecting_.length = 0;
}

void KeyDecoder::emit_byte(KeyCode key, std::uint8_t byte) {
  Decoded saved = collecting_;
  collecting_.length = 0;
  collecting_.bytes[collecting_.length++] = byte;
  emit_collected(key);
  collecting_ = saved;
}

void KeyDecoder::feed_ground(std::uint8_t byte) {
  if (byte == kEsc) {
    collecting_.length = 0;
    collect(byte);
    state_ = State::kEscape;
    return;
  }
  emit_byte(byte, byte);
}

void KeyDecoder::feed_escape(std::uint8_t byte) {
  if (byte == '[') {
    collect(byte);
    start_sequence(State::kCsi);
    return;
  }
  if (byte == 'O') {
    collect(byte);
    start_sequence(State::kSs3);
    return;
  }
  state_ = State::kGround;
  if (byte == kEsc) {
    // Esc typed twice: the first is the Esc key, the second may begin a sequence.
    emit_collected(kKeyEsc);
    feed_ground(byte);
    return;
  }
  // A key with Alt held: terminals send ESC before the key's own byte.
  collect(byte);
  emit_collected(static_cast<KeyCode>(kAltKey + byte));
}

void KeyDecoder::start_sequence(State state) {
  state_ = state;
  params_[0] = params_[1] = -1;
  param_index_ = 0;
  is_unknown_ = false;
  sequence_bytes_ = 0;
}

bool KeyDecoder::take_parameter_byte(std::uint8_t byte) {
  if (byte < 0x20 || byte >= 0x40) return false;
  collect(byte);
  ++sequence_bytes_;
  if (sequence_bytes_ > kMaxSequenceBytes) is_unknown_ = true;
  if (byte >= '0' && byte <= '9') {
    if (param_index_ < 2) {
      int& param = params_[param_index_];
      const int value = (param < 0 ? 0 : param) * 10 + (byte - '0');
      param = value > 9999 ? 9999 : value;
    }
  } else if (byte == ';' || byte == ':') {
    // Keys have a number and a modifier; more parameters belong to other reports.
    if (++param_index_ >= 2) is_unknown_ = true;
  } else {
    // Private markers (< = > ?: mouse reports, answers to queries) and intermediate
    // bytes: no key uses them.
    is_unknown_ = true;
  }
  return true;
}

void KeyDecoder::feed_csi(std::uint8_t byte) {
  if (byte == '[' && sequence_bytes_ == 0) {
    collect(byte);
    state_ = State::kLinuxFunction;  // the Linux console's ESC [ [ A .. E
    return;
  }
  // rxvt ends shifted keys with "$", which is otherwise an intermediate byte.
  bool is_rxvt_shifted = byte == '$' && params_[0] >= 0 && !is_unknown_;
  if (!is_rxvt_shifted && take_parameter_byte(byte)) return;
  if (is_rxvt_shifted || is_final_byte(byte)) {
    collect(byte);
    finish_sequence(byte, true);
    return;
  }
  // A control byte inside a sequence: the sequence is broken and names no key; the byte
  // counts on its own.
  state_ = State::kGround;
  emit_collected(kKeySequence);
  feed_ground(byte);
}

void KeyDecoder::feed_ss3(std::uint8_t byte) {
  if (take_parameter_byte(byte)) return;
  if (is_final_byte(byte)) {
    collect(byte);
    finish_sequence(byte, false);
    return;
  }
  state_ = State::kGround;
  emit_collected(kKeySequence);
  feed_ground(byte);
}

void KeyDecoder::feed_linux_function(std::uint8_t byte) {
  state_ = State::kGround;
  if (byte >= 'A' && byte <= 'E') {
    collect(byte);
    emit_collected(static_cast<KeyCode>(kKeyF1 + (byte - 'A')));
    return;
  }
  if (is_final_byte(byte)) {
    collect(byte);
    emit_collected(kKeySequence);
    return;
  }
  emit_collected(kKeySequence);
  feed_ground(byte);
}

void KeyDecoder::feed_mouse(std::uint8_t byte) {
  collect(byte);
  if (--mouse_bytes_left_ > 0) return;
  state_ = State::kGround;
  emit_collected(kKeySequence);
}

void KeyDecoder::finish_sequence(std::uint8_t final_byte, bool is_csi) {
  if (is_csi && final_byte == 'M' && sequence_bytes_ == 0) {
    // An X10 mouse report: three raw bytes follow, whatever their values.
    state_ = State::kMouse;
    mouse_bytes_left_ = kMouseBytes;
    return;
  }
  state_ = State::kGround;
  const std::optional<KeyCode> key = is_unknown_ ? std::nullopt : sequence_key(final_byte, is_csi);
  emit_collected(key.value_or(kKeySequence));
}

std::optional<KeyCode> KeyDecoder::sequence_key(std::uint8_t final_byte, bool is_csi) const {
  if (is_csi && is_numbered_final(final_byte)) {
    const int modifier =
        final_byte == '~' ? (params_[1] >= 0 ? params_[1] : 1) : rxvt_modifier(final_byte);
    if (final_byte != '~' && params_[1] >= 0) return std::nullopt;
    return with_modifier(look_up(kNumberedKeys, params_[0]), modifier);
  }
  if (final_byte >= 'a' && final_byte <= 'd' && params_[0] < 0)
    return with_modifier(look_up(kRxvtArrowKeys, final_byte), is_csi ? 2 : 5);
  if (is_csi && final_byte == 'Z' && params_[0] < 0) return kKeyBackTab;
  // ESC [ 1 ; m X in xterm; ESC O m X in older xterms and some others.
  int modifier = 1;
  if (params_[1] >= 0) {
    if (params_[0] != 1) return std::nullopt;
    modifier = params_[1];
  } else if (params_[0] >= 0) {
    if (is_csi) return std::nullopt;
    modifier = params_[0];
  }
  return with_modifier(look_up(kLetterKeys, final_byte), modifier);
}

}  // namespace brivet
