#include "platform/telnet_codec.h"

#include <algorithm>
#include <cstring>

namespace brivet {

using namespace telnet;

namespace {

constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kNul = 0;

}  // namespace

void TelnetCodec::start(bool with_com_port) {
  state_ = State::kData;
  is_after_cr_ = false;
  with_com_port_ = with_com_port;
  std::fill(std::begin(local_), std::end(local_), Q::kNo);
  std::fill(std::begin(remote_), std::end(remote_), Q::kNo);
  subnegotiation_size_ = 0;
  is_sub_too_long_ = false;
  pending_.clear();
  pending_.reserve(64);
  for (const std::uint8_t option : {kOptionBinary, kOptionSuppressGoAhead}) {
    local_[option] = Q::kWantYes;
    send_verb(kWill, option);
    remote_[option] = Q::kWantYes;
    send_verb(kDo, option);
  }
  if (with_com_port) {
    local_[kOptionComPort] = Q::kWantYes;
    send_verb(kWill, kOptionComPort);
  }
}

bool TelnetCodec::wants_local(std::uint8_t option) const {
  return option == kOptionBinary || option == kOptionSuppressGoAhead ||
         (with_com_port_ && option == kOptionComPort);
}

// ECHO is refused too: the line's far end echoes, if anyone does, as a serial device would.
bool TelnetCodec::wants_remote(std::uint8_t option) const {
  return option == kOptionBinary || option == kOptionSuppressGoAhead;
}

bool TelnetCodec::is_settled() const {
  for (int option = 0; option < 256; ++option) {
    if (local_[option] == Q::kWantYes || local_[option] == Q::kWantNo) return false;
    if (remote_[option] == Q::kWantYes || remote_[option] == Q::kWantNo) return false;
  }
  return true;
}

void TelnetCodec::send_verb(std::uint8_t verb, std::uint8_t option) {
  pending_.push_back(kIac);
  pending_.push_back(verb);
  pending_.push_back(option);
}

TelnetCodec::Fed TelnetCodec::feed(std::uint8_t byte) {
  switch (state_) {
    case State::kData:
      return feed_data(byte);
    case State::kIac:
      return feed_command(byte);
    case State::kOption:
      state_ = State::kData;
      negotiate(verb_, byte);
      return Fed::kNothing;
    case State::kSubOption:
      subnegotiation_[0] = byte;
      subnegotiation_size_ = 1;
      is_sub_too_long_ = false;
      state_ = State::kSub;
      return Fed::kNothing;
    case State::kSub:
      if (byte == kIac) {
        state_ = State::kSubIac;
      } else {
        keep_sub_byte(byte);
      }
      return Fed::kNothing;
    case State::kSubIac:
      if (byte == kIac) {
        keep_sub_byte(byte);
        state_ = State::kSub;
        return Fed::kNothing;
      }
      if (byte == kSe) {
        state_ = State::kData;
        return is_sub_too_long_ ? Fed::kNothing : Fed::kSubnegotiation;
      }
      // A command inside a subnegotiation: the peer never ended it. It is dropped and the
      // command taken as one.
      return feed_command(byte);
  }
  return Fed::kNothing;
}

int TelnetCodec::data_run(const std::uint8_t* bytes, int count) const {
  if (state_ != State::kData || is_after_cr_ || !is_remote_on(kOptionBinary)) return 0;
  const void* iac = std::memchr(bytes, kIac, static_cast<std::size_t>(count));
  return iac == nullptr ? count : static_cast<int>(static_cast<const std::uint8_t*>(iac) - bytes);
}

TelnetCodec::Fed TelnetCodec::feed_data(std::uint8_t byte) {
  if (byte == kIac) {
    state_ = State::kIac;
    return Fed::kNothing;
  }
  // A peer that does not send binary sends a lone CR as CR NUL (RFC 854).
  const bool was_after_cr = is_after_cr_;
  is_after_cr_ = byte == kCr && !is_remote_on(kOptionBinary);
  if (was_after_cr && byte == kNul) return Fed::kNothing;
  data_ = byte;
  return Fed::kData;
}

TelnetCodec::Fed TelnetCodec::feed_command(std::uint8_t byte) {
  state_ = State::kData;
  switch (byte) {
    case kIac:
      is_after_cr_ = false;
      data_ = kIac;
      return Fed::kData;
    case kWill:
    case kWont:
    case kDo:
    case kDont:
      verb_ = byte;
      state_ = State::kOption;
      return Fed::kNothing;
    case kSb:
      state_ = State::kSubOption;
      return Fed::kNothing;
    default:
      // NOP, GA, a stray SE, the interrupt and editing commands, or a byte that is no
      // command at all: none of it is data of the line.
      return Fed::kNothing;
  }
}

void TelnetCodec::keep_sub_byte(std::uint8_t byte) {
  if (subnegotiation_size_ < kMaxSubnegotiationBytes) {
    subnegotiation_[subnegotiation_size_++] = byte;
  } else {
    is_sub_too_long_ = true;
  }
}

void TelnetCodec::negotiate(std::uint8_t verb, std::uint8_t option) {
  if (verb == kWill || verb == kWont) {
    take_verb(remote_[option], option, verb == kWill, wants_remote(option), kDo, kDont);
  } else {
    take_verb(local_[option], option, verb == kDo, wants_local(option), kWill, kWont);
  }
}

// One side of an option by RFC 1143's Q method: `is_on` is the peer's WILL (or DO), `wants`
// whether this side agrees to it, `yes`/`no` the verbs that answer it.
void TelnetCodec::take_verb(Q& q, std::uint8_t option, bool is_on, bool wants, std::uint8_t yes,
                            std::uint8_t no) {
  if (is_on) {
    switch (q) {
      case Q::kNo:
        q = wants ? Q::kYes : Q::kNo;
        send_verb(wants ? yes : no, option);
        return;
      case Q::kYes:
        return;
      case Q::kWantNo:
        // The peer answered a refusal with an offer: it is off (RFC 1143's error case).
        q = Q::kNo;
        return;
      case Q::kWantYes:
        q = Q::kYes;
        return;
    }
    return;
  }
  if (q == Q::kYes) send_verb(no, option);
  q = Q::kNo;
}

int TelnetCodec::encode(const std::uint8_t* data, int count, std::uint8_t* out, int room,
                        int* written) const {
  const bool is_binary = is_local_on(kOptionBinary);
  int taken = 0;
  int put = 0;
  while (taken < count) {
    const std::uint8_t byte = data[taken];
    const bool is_doubled = byte == kIac || (byte == kCr && !is_binary);
    if (room - put < (is_doubled ? 2 : 1)) break;
    out[put++] = byte;
    if (byte == kIac) out[put++] = kIac;
    if (byte == kCr && !is_binary) out[put++] = kNul;
    ++taken;
  }
  *written = put;
  return taken;
}

void TelnetCodec::queue_subnegotiation(std::uint8_t option, std::span<const std::uint8_t> bytes) {
  pending_.push_back(kIac);
  pending_.push_back(kSb);
  pending_.push_back(option);
  for (const std::uint8_t byte : bytes) {
    pending_.push_back(byte);
    if (byte == kIac) pending_.push_back(kIac);
  }
  pending_.push_back(kIac);
  pending_.push_back(kSe);
}

void TelnetCodec::queue_command(std::uint8_t command) {
  pending_.push_back(kIac);
  pending_.push_back(command);
}

}  // namespace brivet
