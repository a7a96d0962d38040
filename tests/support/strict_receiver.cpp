#include "strict_receiver.h"

#include "fake_port.h"

namespace brivet {
namespace {

constexpr int kInitRetryLimit = 15;
constexpr int kRetryLimit = 5;

ReceiverScript parser_script(int window) {
  ReceiverScript script;
  script.window = window;
  script.repeat = ' ';  // the data fields then hold the file's text as it is
  return script;
}

}  // namespace

StrictReceiver::StrictReceiver(int window, std::vector<StrictFault> faults)
    : parser_(parser_script(window)), faults_(std::move(faults)) {}

void StrictReceiver::attach(FakePort& port) {
  port.peer = [this](FakePort& p) {
    const std::string written = p.take_written();
    if (written.empty()) {
      // The sender waits: what was answered reaches it.
      if (!queued_.empty()) p.deliver(queued_);
      queued_.clear();
      return;
    }
    const std::size_t before = parser_.packets().size();
    static_cast<void>(parser_.on_input(written));
    const std::vector<ReceivedPacket>& all = parser_.packets();
    for (std::size_t i = before; i < all.size(); ++i) on_packet(all[i]);
  };
}

PacketFault* StrictReceiver::fault_for(char type) {
  const int n = ++seen_[static_cast<unsigned char>(type) & 127];
  for (StrictFault& f : faults_) {
    if (f.type == type && f.occurrence == n) return &f.fault;
  }
  return nullptr;
}

void StrictReceiver::answer(char type, int seq, std::string_view data) {
  log_ += ":" + std::string(1, type) + std::to_string(seq);
  if (answer_lost_) {
    log_ += "(lost)";
    return;
  }
  queued_ += TestReceiver::frame(type, seq, data, check_type_);
}

bool StrictReceiver::count_try() {
  if (retries_ >= (state_ == 'R' ? kInitRetryLimit : kRetryLimit)) {
    abandon(std::string("tries used up in state ") + state_);
    return false;
  }
  ++retries_;
  return true;
}

void StrictReceiver::abandon(std::string why) {
  abandoned_ = std::move(why);
  state_ = 'A';
}

void StrictReceiver::take(int seq) {
  next_seq_ = (seq + 1) % 64;
  retries_ = 0;
}

void StrictReceiver::on_packet(const ReceivedPacket& p) {
  if (state_ == 'A' || state_ == 'C') return;
  const PacketFault* fault = fault_for(p.type);
  log_ += (log_.empty() ? "" : " ") + std::string(1, p.type) + std::to_string(p.seq);
  if (fault != nullptr && *fault == PacketFault::kLost) {
    log_ += "(lost)";
    return;
  }
  if (on_arrival) on_arrival(p);
  answer_lost_ = fault != nullptr && *fault == PacketFault::kAnswerLost;
  check_type_ = state_ == 'R' || p.type == 'S' ? 1 : parser_.check_type();
  if (!count_try()) return;
  if (!p.check_ok || (fault != nullptr && *fault == PacketFault::kDamaged)) {
    log_ += "(damaged)";
    nak();
    return;
  }
  if (p.type == 'E') {
    abandon("error packet " + p.data);
    return;
  }
  if (p.type == 'M') return;
  switch (state_) {
    case 'R':
      if (p.type != 'S') {
        abandon(std::string(1, p.type) + " in state R");
        return;
      }
      take(p.seq);
      answer('Y', p.seq, parser_.init_field());
      state_ = 'F';
      return;
    case 'F':
      state_f(p);
      return;
    default:
      state_d(p);
      return;
  }
}

void StrictReceiver::state_f(const ReceivedPacket& p) {
  if (p.type == 'F' || p.type == 'B') {
    // Counted as a header that went ahead when the answer before it is still on its way.
    if (!queued_.empty()) ++(p.type == 'F' ? headers_ahead_ : breaks_ahead_);
  }
  switch (p.type) {
    case 'S':
      if (!is_previous(p.seq)) {
        nak();
        return;
      }
      retries_ = 0;
      check_type_ = 1;
      answer('Y', p.seq, parser_.init_field());
      return;
    case 'Z':
      if (!is_previous(p.seq)) {
        nak();
        return;
      }
      retries_ = 0;
      answer('Y', p.seq);
      return;
    case 'F':
      if (p.seq != next_seq_) {
        nak();
        return;
      }
      take(p.seq);
      files_.push_back({p.data, "", false, false});
      state_ = 'D';
      answer('Y', p.seq);
      return;
    case 'B':
      if (p.seq != next_seq_) {
        nak();
        return;
      }
      state_ = 'C';
      answer('Y', p.seq);
      return;
    default:
      abandon(std::string(1, p.type) + " in state F");
      return;
  }
}

void StrictReceiver::state_d(const ReceivedPacket& p) {
  if (p.type == 'F' && !queued_.empty()) ++headers_ahead_;
  if (p.type == 'B' && !queued_.empty()) ++breaks_ahead_;
  switch (p.type) {
    case 'D':
    case 'A':
      if (p.seq == next_seq_) {
        take(p.seq);
        if (p.type == 'D') files_.back().data += p.data;
        answer('Y', p.seq);
      } else if (p.type == 'D' && is_previous(p.seq)) {
        retries_ = 0;
        answer('Y', p.seq);
      } else {
        nak();
      }
      return;
    case 'F':
      if (!is_previous(p.seq)) {
        nak();
        return;
      }
      retries_ = 0;
      answer('Y', p.seq);
      return;
    case 'Z':
      if (p.seq != next_seq_) {
        nak();
        return;
      }
      take(p.seq);
      files_.back().ended = true;
      files_.back().discarded = p.data == "D";
      state_ = 'F';
      answer('Y', p.seq);
      return;
    default:
      abandon(std::string(1, p.type) + " in state D");
      return;
  }
}

}  // namespace brivet
