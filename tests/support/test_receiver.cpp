#include "test_receiver.h"

#include "fake_port.h"

namespace brivet {
namespace {

constexpr char kMark = 1;
constexpr char kEol = 13;

char tochar(int n) {
  return static_cast<char>(n + 32);
}
int unchar(char c) {
  return static_cast<unsigned char>(c) - 32;
}

std::uint16_t crc_of(std::string_view body) {
  std::uint16_t crc = 0;
  for (unsigned char c : body) {
    crc ^= c;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
  }
  return crc;
}

}  // namespace

TestReceiver::TestReceiver(ReceiverScript script) : script_(std::move(script)) {}

std::string TestReceiver::block_check(std::string_view body, int check_type) {
  unsigned sum = 0;
  for (unsigned char c : body) sum += c;
  if (check_type == 3) {
    const std::uint16_t crc = crc_of(body);
    return {tochar((crc >> 12) & 15), tochar((crc >> 6) & 63), tochar(crc & 63)};
  }
  if (check_type == 2) return {tochar((sum >> 6) & 63), tochar(sum & 63)};
  return {tochar((sum + ((sum & 192) >> 6)) & 63)};
}

std::string TestReceiver::frame(char type, int seq, std::string_view data, int check_type) {
  std::string body;
  const int length = static_cast<int>(data.size()) + 2 + check_type;
  if (length <= 94) {
    body = {tochar(length), tochar(seq), type};
  } else {
    const int extended = static_cast<int>(data.size()) + check_type;
    body = {tochar(0), tochar(seq), type, tochar(extended / 95), tochar(extended % 95)};
    body += block_check(body, 1);
  }
  body += data;
  return std::string(1, kMark) + body + block_check(body, check_type) + kEol;
}

std::string TestReceiver::types() const {
  std::string t;
  for (const ReceivedPacket& p : packets_) t += p.type;
  return t;
}

void TestReceiver::attach(FakePort& port) {
  port.peer = [this](FakePort& p) {
    const std::string reply = on_input(p.take_written());
    if (!reply.empty()) p.deliver(reply);
  };
}

bool TestReceiver::take_packet(ReceivedPacket& out) {
  const std::size_t mark = pending_.find(kMark);
  if (mark == std::string::npos) {
    pending_.clear();
    return false;
  }
  pending_.erase(0, mark);
  if (pending_.size() < 4) return false;
  const int len = unchar(pending_[1]);
  const char type = pending_[3];
  const int check = (type == 'S') ? 1 : check_type_;
  std::size_t header = 4;
  int data_length = len - 2 - check;
  if (len == 0) {
    if (pending_.size() < 7) return false;
    header = 7;
    data_length = unchar(pending_[4]) * 95 + unchar(pending_[5]) - check;
  }
  if (data_length < 0) data_length = 0;
  const std::size_t total = header + static_cast<std::size_t>(data_length + check) + 1;
  // A mark inside the packet means its end was lost: the packet starts again there.
  const std::size_t next_mark = pending_.find(kMark, 1);
  if (next_mark != std::string::npos && next_mark < total) {
    pending_.erase(0, next_mark);
    return take_packet(out);
  }
  if (pending_.size() < total) return false;
  out.type = type;
  out.seq = unchar(pending_[2]);
  out.data = pending_.substr(header, static_cast<std::size_t>(data_length));
  const std::string body = pending_.substr(1, header - 1 + static_cast<std::size_t>(data_length));
  out.check_ok = pending_.substr(header + static_cast<std::size_t>(data_length),
                                 static_cast<std::size_t>(check)) == block_check(body, check);
  pending_.erase(0, total);
  return true;
}

std::string TestReceiver::on_input(std::string_view bytes) {
  pending_.append(bytes);
  std::string reply;
  ReceivedPacket p;
  while (take_packet(p)) {
    packets_.push_back(p);
    if (p.check_ok) conformance_.sender_packet(p.type, p.seq, p.data);
    if (on_packet) on_packet(p);
    reply += answer(p);
  }
  return reply;
}

const ReceiverRule* TestReceiver::rule_for(char type) {
  const int n = ++seen_by_type_[static_cast<unsigned char>(type) & 127];
  for (const ReceiverRule& r : script_.rules) {
    if (r.type == type && r.occurrence == n) return &r;
  }
  return nullptr;
}

std::string TestReceiver::init_field() const {
  const bool offers_window = script_.window > 1;
  const int capabilities = 2 * (script_.long_size > 0) + 4 * offers_window + 8 * script_.attributes;
  std::string f = {tochar(script_.max_packet),
                   tochar(7),
                   tochar(0),
                   '@',
                   tochar(13),
                   '#',
                   script_.eight_bit,
                   script_.block_check,
                   script_.repeat,
                   tochar(capabilities),
                   tochar(offers_window ? script_.window : 0)};
  if (script_.long_size > 0) {
    f += tochar(script_.long_size / 95);
    f += tochar(script_.long_size % 95);
  }
  return f;
}

void TestReceiver::agree(std::string_view s) {
  const char chkt = s.size() > 7 ? s[7] : '1';
  check_type_ = (chkt == script_.block_check) ? chkt - '0' : 1;
  const char theirs = s.size() > 6 ? s[6] : 'N';
  const char mine = script_.eight_bit;
  auto is_prefix = [](char c) { return (c >= 33 && c <= 62) || (c >= 96 && c <= 126); };
  eight_bit_ = 0;
  if (is_prefix(theirs) && (mine == 'Y' || mine == theirs)) eight_bit_ = theirs;
  if (is_prefix(mine) && theirs == 'Y') eight_bit_ = mine;
  repeat_ = (s.size() > 8 && s[8] == '~' && script_.repeat == '~') ? '~' : 0;
}

std::string TestReceiver::decode(std::string_view d) const {
  std::string out;
  std::size_t i = 0;
  while (i < d.size()) {
    char c = d[i++];
    int times = 1;
    if (repeat_ != 0 && c == repeat_ && i + 1 < d.size()) {
      times = unchar(d[i++]);
      c = d[i++];
    }
    unsigned char high = 0;
    if (eight_bit_ != 0 && c == eight_bit_ && i < d.size()) {
      high = 0x80;
      c = d[i++];
    }
    if (c == '#' && i < d.size()) {
      c = d[i++];
      const unsigned char v = static_cast<unsigned char>(c) & 0x7F;
      high |= static_cast<unsigned char>(c) & 0x80;
      const bool literal =
          v == '#' || (eight_bit_ != 0 && v == eight_bit_) || (repeat_ != 0 && v == repeat_);
      c = static_cast<char>((literal || v < 63 || v > 95) ? v : (v ^ 64));
    }
    out.append(static_cast<std::size_t>(times),
               static_cast<char>(static_cast<unsigned char>(c) | high));
  }
  return out;
}

// A packet not seen before (not a repetition of the last one accepted) goes into the files.
void TestReceiver::accept_new(const ReceivedPacket& p) {
  if (p.seq == last_accepted_seq_ && p.type != 'S') return;
  last_accepted_seq_ = p.seq;
  switch (p.type) {
    case 'F':
    case 'X':
      files_.push_back({decode(p.data), "", "", false, false});
      break;
    case 'A':
      if (!files_.empty()) files_.back().attributes = p.data;
      break;
    case 'D':
      if (!files_.empty()) files_.back().data += decode(p.data);
      break;
    case 'Z':
      if (!files_.empty()) {
        files_.back().ended = true;
        files_.back().discarded = p.data == "D";
      }
      break;
    case 'B':
      break_seen_ = true;
      break;
    default:
      break;
  }
}

std::string TestReceiver::answer(const ReceivedPacket& p) {
  if (p.type == 'E') {
    error_text_ = p.data;
    return "";
  }
  const int ack_check = p.type == 'S' ? 1 : check_type_;
  if (!p.check_ok) return frame('N', p.seq, "", ack_check);
  const ReceiverRule* rule = rule_for(p.type);
  const ReceiverAnswer what = rule != nullptr ? rule->answer : ReceiverAnswer::kAck;
  const std::string data = rule != nullptr ? rule->data : "";
  // An accepting NAK of the Send-Init leaves both sides at the default parameters.
  if (what == ReceiverAnswer::kAck && p.type == 'S') agree(p.data);
  if (what == ReceiverAnswer::kAck || what == ReceiverAnswer::kNakNext) accept_new(p);
  switch (what) {
    case ReceiverAnswer::kAck:
      return frame('Y', p.seq, p.type == 'S' && data.empty() ? init_field() : data, ack_check);
    case ReceiverAnswer::kNakSame:
      return frame('N', p.seq, "", ack_check);
    case ReceiverAnswer::kNakTypeOne:
      return frame('N', p.seq, "", 1);
    case ReceiverAnswer::kNakNext:
      return frame('N', (p.seq + 1) % 64, "", ack_check);
    case ReceiverAnswer::kIgnore:
      return "";
    case ReceiverAnswer::kAckOtherSeq:
      return frame('Y', (p.seq + 63) % 64, "", ack_check);
    case ReceiverAnswer::kError:
      return frame('E', p.seq, data, ack_check);
    case ReceiverAnswer::kMessage:
      return frame('M', p.seq, data, ack_check);
    case ReceiverAnswer::kAckDamaged: {
      std::string damaged = frame('Y', p.seq, data, ack_check);
      char& last_check = damaged[damaged.size() - 2];
      last_check = static_cast<char>(last_check ^ 1);
      return damaged;
    }
  }
  return "";
}

}  // namespace brivet
