#include "protocol/packet_decoder.h"

#include <cstring>

#include "protocol/byte_words.h"
#include "protocol/protocol_params.h"

namespace brivet {

namespace {

constexpr std::uint8_t kFirstPrintable = 32;

// Header characters from the mark through TYPE and the length characters: a long header
// has two length characters and HCHECK, an extra-long one three.
int header_length_for(int len_value) {
  if (len_value == 0) return 7;
  if (len_value == 1) return 8;
  return 4;
}

}  // namespace

PacketDecoder::PacketDecoder(PacketBuffer& buffer, const DecoderSettings& line, DecoderLog* log)
    : buffer_(buffer), settings_(line), log_(log) {}

void PacketDecoder::store(std::uint8_t ch) {
  // Whatever the line sends after a full buffer is read but not kept.
  if (end_ < kPacketBufferBytes) buffer_.bytes[end_++] = ch;
}

void PacketDecoder::log_stored() {
  if (log_ != nullptr && end_ > start_) log_->line_chars(buffer_.bytes + start_, end_ - start_);
  start_ = end_ = 0;
}

void PacketDecoder::start_packet(std::uint8_t mark) {
  status_ = 0;
  start_ = kHeaderRoom - 4;
  end_ = start_;
  store(mark);
  state_ = State::kLen;
}

// A mark inside a packet abandons it for a new one; the characters read since the old
// mark stay in the log, except when the mark came as SEQ or TYPE.
void PacketDecoder::restart(std::uint8_t mark, bool keep_in_log) {
  if (keep_in_log) {
    log_stored();
  } else {
    start_ = end_ = 0;
  }
  start_packet(mark);
}

void PacketDecoder::set_length(int length) {
  data_length_ = static_cast<std::uint16_t>(length);
  has_length_ = true;
}

PacketDecoder::Result PacketDecoder::finish() {
  if (state_ != State::kDone) return Result::kNeedMore;
  return status_ == 0 ? Result::kPacket : Result::kDamaged;
}

PacketDecoder::Result PacketDecoder::feed(std::uint8_t ch) {
  if (state_ == State::kDone) return finish();
  const bool is_eol = ch == settings_.eol;
  if (is_eol) status_ |= kStatusEolSeen;
  const bool is_mark = ch == settings_.mark;
  switch (state_) {
    case State::kHunt:
      if (is_mark) {
        start_packet(ch);
      } else {
        // Stray characters (end-of-lines included) are only logged.
        if (log_ != nullptr) log_->line_chars(&ch, 1);
        status_ = 0;
      }
      break;
    case State::kLen:
      if (is_mark)
        restart(ch, true);
      else
        feed_len(ch, is_eol);
      break;
    case State::kSeq:
      if (is_mark)
        restart(ch, false);
      else
        feed_seq(ch, is_eol);
      break;
    case State::kType:
      if (is_mark)
        restart(ch, false);
      else
        feed_type(ch, is_eol);
      break;
    case State::kLongLength:
      feed_long_length(ch);
      break;
    case State::kHeaderCheck:
      feed_header_check(ch);
      break;
    case State::kData:
      if (is_mark)
        restart(ch, true);
      else
        feed_data(ch, is_eol);
      break;
    case State::kCheck:
      if (is_mark)
        restart(ch, true);
      else
        feed_check(ch, is_eol);
      break;
    case State::kAfterCheck:
      if (is_mark) {
        restart(ch, true);
      } else {
        store(ch);
        status_ &= static_cast<std::uint8_t>(~kStatusEolSeen);
        // A conforming peer's end-of-line is a control character; a printable one here
        // means that a byte was lost or added on the line and the packet was read shifted
        // by one, its last data character taken for a check that matches one time in 64.
        if (handshake_after_ && ch >= kFirstPrintable) status_ |= kStatusBadCheck;
        after_check_char();
      }
      break;
    case State::kHandshake:
      status_ &= static_cast<std::uint8_t>(~kStatusEolSeen);
      if (is_mark) {
        restart(ch, true);
      } else {
        store(ch);
        if (ch == settings_.handshake_char) state_ = State::kDone;
      }
      break;
    case State::kDone:
      break;
  }
  return finish();
}

void PacketDecoder::feed_len(std::uint8_t ch, bool is_eol) {
  len_char_ = ch;
  start_ = kHeaderRoom - header_length_for(unchar(ch));
  end_ = start_;
  store(settings_.mark);
  store(ch);
  set_length(unchar(ch));
  state_ = is_eol ? State::kDone : State::kSeq;
}

void PacketDecoder::feed_seq(std::uint8_t ch, bool is_eol) {
  store(ch);
  seq_ = static_cast<std::uint16_t>(unchar(ch));
  has_seq_ = true;
  state_ = is_eol ? State::kDone : State::kType;
}

void PacketDecoder::feed_type(std::uint8_t ch, bool is_eol) {
  store(ch);
  if (is_eol) {
    state_ = State::kDone;
    return;
  }
  type_ = ch;
  has_type_ = true;
  after_type();
}

void PacketDecoder::after_type() {
  if (settings_.echo_type != 0 && type_ == settings_.echo_type) {
    // Our own packet echoed by the line: skipped once per packet sent.
    settings_.echo_type = 0;
    echo_skipped_ = true;
    log_stored();
    status_ = 0;
    state_ = State::kHunt;
    return;
  }
  const int len_value = unchar(len_char_);
  if (len_value == 0 || len_value == 1) {
    long_chars_left_ = len_value == 0 ? 2 : 3;
    long_length_ = 0;
    state_ = State::kLongLength;
  } else if (len_value < 3) {
    status_ |= kStatusBadCheck;
    to_after_check(false);
  } else {
    set_length(len_value - 2);
    after_header(len_value - 2, false);
  }
}

// The length characters of a long header are not looked at for a mark.
void PacketDecoder::feed_long_length(std::uint8_t ch) {
  store(ch);
  long_length_ = long_length_ * 95 + unchar(ch);
  if (--long_chars_left_ == 0) state_ = State::kHeaderCheck;
}

void PacketDecoder::feed_header_check(std::uint8_t ch) {
  store(ch);
  const std::uint8_t expected =
      to_char(checksum1(sum_bytes(buffer_.bytes + start_ + 1, end_ - start_ - 2)));
  if (ch != expected) {
    status_ |= kStatusBadCheck;
    to_after_check(false);
    return;
  }
  set_length(long_length_);
  after_header(long_length_, true);
}

// The check type of this packet, then the length it leaves for data.
void PacketDecoder::after_header(int length, bool is_long) {
  int check_type = settings_.block_check;
  if (type_ == 'S' || type_ == 'I') check_type = 1;
  if (type_ == 'N') {
    // The length of an empty NAK names its check type.
    if (length < 1 || length > 3) {
      status_ |= kStatusBadLength;
      to_after_check(false);
      return;
    }
    check_type = length;
  }
  check_type_ = static_cast<std::uint8_t>(check_type);
  has_check_type_ = true;
  length -= check_type;
  set_length(length);
  int accepted = settings_.receive_long_size;
  if (accepted > kMaxPacketLength) accepted = kMaxPacketLength;
  const int limit = accepted - check_type - (is_long ? 0 : 2);
  if (length < 0 || length > limit) {
    status_ |= kStatusBadLength;
    to_after_check(false);
    return;
  }
  count_left_ = length;
  if (count_left_ == 0) {
    start_check();
  } else {
    state_ = State::kData;
  }
}

void PacketDecoder::start_check() {
  check_chars_ =
      make_block_check(check_type_, buffer_.bytes + start_ + 1, end_ - start_ - 1, expected_);
  check_index_ = 0;
  state_ = State::kCheck;
}

void PacketDecoder::feed_data(std::uint8_t ch, bool is_eol) {
  store(ch);
  if (is_eol) {
    to_after_check(true);
  } else if (--count_left_ == 0) {
    start_check();
  }
}

int PacketDecoder::feed_run(const std::uint8_t* chars, int count, std::uint8_t mask,
                            std::uint32_t& fed) {
  int used = 0;
  while (used < count && state_ != State::kDone) {
    if (state_ == State::kData) {
      used += copy_data(chars + used, count - used, mask, fed);
      if (used == count) break;
    }
    const std::uint8_t ch = chars[used++] & mask;
    if (ch == 0 || ch == 127) continue;
    ++fed;
    feed(ch);
  }
  return used;
}

// The bulk of a data field needs no decision: its characters are stored as they come, up
// to one that ends or restarts the packet and short of the last, which starts the check.
int PacketDecoder::copy_data(const std::uint8_t* chars, int count, std::uint8_t mask,
                             std::uint32_t& fed) {
  const std::uint8_t mark = settings_.mark;
  const std::uint8_t eol = settings_.eol;
  std::uint8_t* out = buffer_.bytes + end_;
  int limit = count_left_ - 1;
  if (limit > kPacketBufferBytes - end_) limit = kPacketBufferBytes - end_;
  int used = 0;
  // Eight at a time while none of them is one to look at; `wide` leaves the last few to
  // the loop below.
  const std::uint64_t ones = 0x0101010101010101u;
  const std::uint64_t wide_mask = mask * ones;
  const std::uint64_t marks = mark * ones;
  const std::uint64_t eols = eol * ones;
  const std::uint64_t dels = 127 * ones;
  const int wide = count < limit ? count : limit;
  while (used + 8 <= wide) {
    std::uint64_t word;
    std::memcpy(&word, chars + used, sizeof word);
    word &= wide_mask;
    if (has_zero_byte(word) || has_zero_byte(word ^ marks) || has_zero_byte(word ^ eols) ||
        has_zero_byte(word ^ dels))
      break;
    std::memcpy(out + used, &word, sizeof word);
    used += 8;
  }
  int stored = used;
  while (used < count && stored < limit) {
    const std::uint8_t ch = chars[used] & mask;
    if (ch == mark || ch == eol) break;
    ++used;
    if (ch == 0 || ch == 127) continue;
    out[stored++] = ch;
  }
  end_ += stored;
  count_left_ -= stored;
  fed += static_cast<std::uint32_t>(stored);
  return used;
}

int PacketDecoder::chars_to_come() const {
  switch (state_) {
    case State::kData:
      return count_left_ + check_type_ + 1;
    case State::kCheck:
      return check_chars_ - check_index_ + 1;
    case State::kHunt:
    case State::kLen:
    case State::kSeq:
    case State::kType:
    case State::kLongLength:
    case State::kHeaderCheck:
    case State::kAfterCheck:
    case State::kHandshake:
    case State::kDone:
      return 0;
  }
  return 0;
}

// Every check character is read even after a mismatch.
void PacketDecoder::feed_check(std::uint8_t ch, bool is_eol) {
  store(ch);
  if (ch != expected_[check_index_]) status_ |= kStatusBadCheck;
  if (is_eol || ++check_index_ == check_chars_) to_after_check(true);
}

// The character after the check, normally the end-of-line, is read whatever it is; when
// the end-of-line came too early nothing more is read. Only a packet whose header was
// sound then waits for the handshake.
void PacketDecoder::to_after_check(bool then_handshake) {
  handshake_after_ = then_handshake;
  if (status_ & kStatusEolSeen) {
    after_check_char();
  } else {
    state_ = State::kAfterCheck;
  }
}

void PacketDecoder::after_check_char() {
  state_ = handshake_after_ && settings_.handshake_on ? State::kHandshake : State::kDone;
}

PacketDecoder::Result PacketDecoder::time_out() {
  if (state_ == State::kHunt) {
    status_ = kStatusTimeout;
  } else if (state_ != State::kHandshake && state_ != State::kDone) {
    // A half-duplex line that never turns round is no error.
    status_ |= kStatusTimeout;
  }
  state_ = State::kDone;
  return finish();
}

PacketDecoder::Result PacketDecoder::stop(std::uint8_t bits) {
  if (state_ == State::kHunt) {
    status_ = bits;
  } else if (state_ != State::kDone) {
    status_ |= bits;
  }
  state_ = State::kDone;
  return finish();
}

void PacketDecoder::flush_log() {
  log_stored();
}

}  // namespace brivet
