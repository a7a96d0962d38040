#include "support/test_sender.h"

#include <utility>

#include "support/fake_clock.h"
#include "support/fake_port.h"

namespace brivet {
namespace {

constexpr char kMark = 1;
constexpr char kEol = 13;
constexpr int kMaxNormalLength = 94;
constexpr int kMaxRun = 94;
constexpr std::string_view kGaveUp = "Sender gave up";

char tochar(int n) {
  return static_cast<char>(n + 32);
}
int unchar_of(char c) {
  return static_cast<unsigned char>(c) - 32;
}

std::uint16_t crc_lsb_first(std::string_view bytes) {
  std::uint16_t crc = 0;
  for (char ch : bytes) {
    crc ^= static_cast<std::uint8_t>(ch);
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
  }
  return crc;
}

std::uint32_t sum_of(std::string_view bytes) {
  std::uint32_t sum = 0;
  for (char ch : bytes) sum += static_cast<std::uint8_t>(ch);
  return sum;
}

std::string corrupted(std::string frame) {
  // A character inside the packet (never the mark or the end-of-line) moved to its
  // printable neighbour.
  const std::size_t at = frame.size() > 6 ? frame.size() - 3 : 2;
  frame[at] = frame[at] == '~' ? '}' : static_cast<char>(frame[at] + 1);
  return frame;
}

}  // namespace

std::string TestSender::block_check(std::string_view body, int check_type) {
  const std::uint32_t sum = sum_of(body);
  std::string check;
  if (check_type == 2) {
    check += tochar(static_cast<int>((sum >> 6) & 63));
    check += tochar(static_cast<int>(sum & 63));
  } else if (check_type == 3) {
    const std::uint16_t crc = crc_lsb_first(body);
    check += tochar((crc >> 12) & 15);
    check += tochar((crc >> 6) & 63);
    check += tochar(crc & 63);
  } else {
    check += tochar(static_cast<int>((sum + ((sum & 192) >> 6)) & 63));
  }
  return check;
}

std::string TestSender::frame(char type, int seq, std::string_view data, int check_type) {
  const int length = static_cast<int>(data.size()) + 2 + check_type;
  std::string body;
  if (length <= kMaxNormalLength) {
    body += tochar(length);
    body += tochar(seq);
    body += type;
  } else {
    const int extended = static_cast<int>(data.size()) + check_type;
    body += tochar(0);
    body += tochar(seq);
    body += type;
    body += tochar(extended / 95);
    body += tochar(extended % 95);
    body += block_check(body, 1);
  }
  body += data;
  return std::string(1, kMark) + body + block_check(body, check_type) + std::string(1, kEol);
}

TestSender::TestSender(SenderScript script) : script_(std::move(script)) {}

std::string TestSender::init_field() const {
  std::string f;
  f += tochar(kMaxNormalLength);
  f += tochar(script_.timeout_s);
  f += tochar(0);
  f += '@';
  f += tochar(kEol);
  f += '#';
  f += script_.eight_bit;
  f += script_.block_check;
  f += script_.repeat;
  f += tochar(2 | 8);
  f += tochar(0);
  f += tochar(script_.long_size / 95);
  f += tochar(script_.long_size % 95);
  return f;
}

void TestSender::read_peer_init(std::string_view f) {
  int longest = f.empty() ? kMaxNormalLength : unchar_of(f[0]);
  if (f.size() >= 13 && (unchar_of(f[9]) & 2)) longest = unchar_of(f[11]) * 95 + unchar_of(f[12]);
  if (longest > 1000) longest = 1000;
  agreed_check_ = f.size() >= 8 && f[7] >= '1' && f[7] <= '3' ? f[7] - '0' : 1;
  max_data_ = longest - 2 - agreed_check_;
  peer_eight_bit_ = f.size() >= 7 ? f[6] : 'N';
  use_eight_bit_prefix_ =
      (script_.eight_bit == '&' && (peer_eight_bit_ == 'Y' || peer_eight_bit_ == '&')) ||
      (script_.eight_bit == 'Y' && peer_eight_bit_ == '&');
  use_repeat_ = script_.repeat == '~' && f.size() >= 9 && f[8] == '~';
}

void TestSender::encode_byte(std::string& out, std::uint8_t b, int count) const {
  if (use_repeat_ && count > 1) {
    out += '~';
    out += tochar(count);
  }
  if (use_eight_bit_prefix_ && (b & 0x80)) {
    out += '&';
    b &= 0x7F;
  }
  const std::uint8_t low = b & 0x7F;
  if (low < 32 || low == 127) {
    out += '#';
    out += static_cast<char>(b ^ 64);
  } else if (low == '#' || (use_eight_bit_prefix_ && low == '&') || (use_repeat_ && low == '~')) {
    out += '#';
    out += static_cast<char>(b);
  } else {
    out += static_cast<char>(b);
  }
}

std::string TestSender::encode_next_data() {
  const std::string& data = script_.files[file_index_].data;
  std::string out;
  while (data_offset_ < data.size()) {
    const std::uint8_t b = static_cast<std::uint8_t>(data[data_offset_]);
    int run = 1;
    while (use_repeat_ && run < kMaxRun && data_offset_ + run < data.size() &&
           static_cast<std::uint8_t>(data[data_offset_ + run]) == b)
      ++run;
    if (run < 3) run = 1;
    std::string unit;
    encode_byte(unit, b, run);
    if (out.size() + unit.size() > static_cast<std::size_t>(max_data_)) break;
    out += unit;
    data_offset_ += static_cast<std::size_t>(run);
  }
  return out;
}

void TestSender::build_current() {
  std::string encoded;
  switch (phase_) {
    case Phase::kInit:
      current_type_ = 'S';
      current_data_ = init_field();
      return;
    case Phase::kHeader:
      current_type_ = script_.files[file_index_].header_type;
      // A name longer than a packet holds is cut, as senders do.
      for (char c : script_.files[file_index_].name) {
        std::string unit;
        encode_byte(unit, static_cast<std::uint8_t>(c), 1);
        if (encoded.size() + unit.size() > static_cast<std::size_t>(max_data_)) break;
        encoded += unit;
      }
      current_data_ = encoded;
      return;
    case Phase::kAttributes:
      current_type_ = 'A';
      current_data_ = script_.files[file_index_].attributes;
      return;
    case Phase::kData:
      current_type_ = 'D';
      current_data_ = encode_next_data();
      return;
    case Phase::kEof:
      current_type_ = 'Z';
      current_data_ = (stop_file_ || script_.files[file_index_].discard_at_end) ? "D" : "";
      return;
    case Phase::kBreak:
      current_type_ = 'B';
      current_data_.clear();
      return;
    case Phase::kDone:
      return;
  }
}

int TestSender::check_for_answer() const {
  return phase_ == Phase::kInit ? 1 : agreed_check_;
}

std::string TestSender::send_current(bool first_time) {
  if (done_) return "";
  if (++tries_ > script_.max_tries) {
    done_ = true;
    return "";
  }
  const int check = current_type_ == 'S' ? 1 : agreed_check_;
  current_frame_ = frame(current_type_, seq_, current_data_, check);
  std::string out;
  if (!first_time) return current_frame_;
  if (const auto m = script_.messages.find(packet_number_); m != script_.messages.end()) {
    std::string text;
    for (char c : m->second) encode_byte(text, static_cast<std::uint8_t>(c), 1);
    out += frame('M', seq_, text, check);
  }
  const auto fault = script_.faults.find(packet_number_);
  if (fault == script_.faults.end()) return out + current_frame_;
  switch (fault->second) {
    case SenderFault::kDrop:
      return out;
    case SenderFault::kCorrupt:
      return out + corrupted(current_frame_);
    case SenderFault::kDuplicate:
      return out + current_frame_ + current_frame_;
    case SenderFault::kWrongSequence:
      return out + frame(current_type_, (seq_ + 2) % 64, current_data_, check);
    case SenderFault::kLoseAnswer:
      lose_next_answer_ = true;
      return out + current_frame_;
    case SenderFault::kInsertedByte:
      return out + current_frame_.substr(0, 2) + "#" + current_frame_.substr(2);
    case SenderFault::kSplit:
      held_ = current_frame_.substr(current_frame_.size() / 2);
      return out + current_frame_.substr(0, current_frame_.size() / 2);
    case SenderFault::kErrorInstead:
      done_ = true;
      error_text_ = std::string(kGaveUp);
      return out + frame('E', seq_, kGaveUp, check);
  }
  return out + current_frame_;
}

void TestSender::advance() {
  const bool has_files = file_index_ < script_.files.size();
  const auto to_data_or_eof = [this] {
    phase_ = (stop_file_ || data_offset_ >= script_.files[file_index_].data.size()) ? Phase::kEof
                                                                                    : Phase::kData;
  };
  switch (phase_) {
    case Phase::kInit:
      phase_ = has_files ? Phase::kHeader : Phase::kBreak;
      break;
    case Phase::kHeader:
      data_offset_ = 0;
      if (!script_.files[file_index_].attributes.empty()) {
        phase_ = Phase::kAttributes;
      } else {
        to_data_or_eof();
      }
      break;
    case Phase::kAttributes:
    case Phase::kData:
      to_data_or_eof();
      break;
    case Phase::kEof:
      ++file_index_;
      stop_file_ = false;
      phase_ =
          (stop_batch_ || file_index_ >= script_.files.size()) ? Phase::kBreak : Phase::kHeader;
      break;
    case Phase::kBreak:
      phase_ = Phase::kDone;
      completed_ = true;
      done_ = true;
      return;
    case Phase::kDone:
      return;
  }
  seq_ = (seq_ + 1) % 64;
  ++packet_number_;
  tries_ = 0;
  build_current();
}

std::string TestSender::next_packet() {
  advance();
  return done_ ? "" : send_current(true);
}

std::string TestSender::start() {
  phase_ = Phase::kInit;
  build_current();
  return send_current(true);
}

void TestSender::accept_answer(char type, int seq, std::string_view data) {
  answers_.push_back(std::string(1, type) + std::to_string(seq) + ":" + std::string(data));
  if (type == 'E') {
    error_text_ = std::string(data);
    done_ = true;
  }
}

std::string TestSender::parse_input() {
  std::string out;
  for (;;) {
    const std::size_t mark = pending_input_.find(kMark);
    if (mark == std::string::npos) {
      pending_input_.clear();
      return out;
    }
    pending_input_.erase(0, mark);
    if (pending_input_.size() < 2) return out;
    const int length = unchar_of(pending_input_[1]);
    if (length < 3) {
      pending_input_.erase(0, 1);
      continue;
    }
    if (pending_input_.size() < static_cast<std::size_t>(length) + 2) return out;
    const std::string body = pending_input_.substr(1, static_cast<std::size_t>(length) + 1);
    pending_input_.erase(0, static_cast<std::size_t>(length) + 2);
    const int check = check_for_answer();
    if (length - 2 - check < 0) {
      out += send_current(false);
      continue;
    }
    const std::string_view head_and_data(body.data(),
                                         body.size() - static_cast<std::size_t>(check));
    if (block_check(head_and_data, check) !=
        body.substr(body.size() - static_cast<std::size_t>(check))) {
      // A damaged answer counts as a NAK.
      out += send_current(false);
      continue;
    }
    const char type = body[2];
    const int seq = unchar_of(body[1]);
    const std::string data = body.substr(3, static_cast<std::size_t>(length - 2 - check));
    accept_answer(type, seq, data);
    if (done_) return out;
    if (lose_next_answer_) {
      lose_next_answer_ = false;
      continue;
    }
    out += react(type, seq, data);
  }
}

std::string TestSender::react(char type, int seq, const std::string& data) {
  if (type == 'N') {
    ++naks_seen_;
    // A NAK for the next packet acknowledges this one.
    if (phase_ == Phase::kInit || seq != (seq_ + 1) % 64) return send_current(false);
    return on_acknowledged("");
  }
  if (type != 'Y' || seq != seq_) return "";
  return on_acknowledged(data);
}

std::string TestSender::on_acknowledged(const std::string& data) {
  if (phase_ == Phase::kInit) read_peer_init(data);
  if (phase_ == Phase::kAttributes) {
    attribute_answers_.push_back(data);
    if (!data.empty() && data[0] == 'N') stop_file_ = true;
  }
  if (phase_ == Phase::kData && !data.empty() && (data[0] == 'X' || data[0] == 'Z')) {
    if (!stop_file_) ++files_cut_;
    stop_file_ = true;
    if (data[0] == 'Z') stop_batch_ = true;
  }
  return next_packet();
}

std::string TestSender::on_input(std::string_view bytes) {
  if (done_) return "";
  pending_input_.append(bytes);
  return parse_input();
}

std::string TestSender::take_held() {
  return std::exchange(held_, "");
}

std::string TestSender::on_timeout() {
  if (done_) return "";
  ++timeouts_;
  return send_current(false);
}

FakePortSenderLink::FakePortSenderLink(TestSender& sender, FakePort& port, FakeClock& clock,
                                       std::uint32_t patience_cs)
    : sender_(sender), port_(port), clock_(clock), patience_cs_(patience_cs) {
  last_activity_cs_ = clock_.time_of_day_cs();
  port_.peer = [this](FakePort& p) { on_peer(p); };
}

FakePortSenderLink::~FakePortSenderLink() {
  port_.peer = nullptr;
}

void FakePortSenderLink::on_peer(FakePort& port) {
  const std::uint32_t now = clock_.time_of_day_cs();
  const std::string in = port.take_written();
  std::string out;
  if (!in.empty()) {
    out = sender_.on_input(in);
    last_activity_cs_ = now;
  } else if (std::string held = sender_.take_held(); !held.empty()) {
    out = held;
  } else if ((now + FakeClock::kDayCs - last_activity_cs_) % FakeClock::kDayCs >= patience_cs_) {
    out = sender_.on_timeout();
    last_activity_cs_ = now;
  }
  if (!out.empty()) port.deliver(out);
  if (after_each) after_each(sender_, in.empty());
}

}  // namespace brivet
