#include "protocol/window.h"

#include <cstring>

namespace brivet {

namespace {

bool is_sequence_number(int seq) {
  return seq >= 0 && seq < kSequenceModulus;
}

int clamp_size(int size) {
  if (size < 1) return 1;
  return size > kMaxWindowSize ? kMaxWindowSize : size;
}

}  // namespace

SeqPlace place_of(int next, int seq, int size) {
  if (!is_sequence_number(seq)) return SeqPlace::kOutside;
  const int distance = seq_distance(next, seq);
  if (distance == 0) return SeqPlace::kNext;
  if (distance < size) return SeqPlace::kAhead;
  if (distance >= kSequenceModulus - size) return SeqPlace::kStale;
  return SeqPlace::kOutside;
}

void SendWindow::start(int size, int first_seq) {
  size_ = clamp_size(size);
  head_ = 0;
  base_ = seq_add(first_seq, 0);
  count_ = 0;
}

SendSlot& SendWindow::add() {
  SendSlot& slot = at(count_);
  slot.seq = static_cast<std::uint8_t>(next_seq());
  slot.is_acked = false;
  slot.tries = 0;
  slot.sent_cs = 0;
  slot.first_sent_cs = 0;
  slot.order = 0;
  slot.length = 0;
  ++count_;
  return slot;
}

SendSlot* SendWindow::find(int seq) {
  if (!is_sequence_number(seq)) return nullptr;
  const int offset = seq_distance(base_, seq);
  return offset < count_ ? &at(offset) : nullptr;
}

SendSlot* SendWindow::oldest_unacked() {
  for (int offset = 0; offset < count_; ++offset) {
    if (!at(offset).is_acked) return &at(offset);
  }
  return nullptr;
}

int SendWindow::slide() {
  int slid = 0;
  while (count_ > 0 && at(0).is_acked) {
    head_ = (head_ + 1) % kMaxWindowSize;
    base_ = seq_add(base_, 1);
    --count_;
    ++slid;
  }
  return slid;
}

AckFacts SendWindow::acknowledge(int seq) {
  AckFacts facts;
  SendSlot* slot = find(seq);
  if (slot == nullptr || slot->is_acked) return facts;
  slot->is_acked = true;
  facts.newly_acked = 1;
  slide();
  return facts;
}

AckFacts SendWindow::negative(int seq) {
  AckFacts facts;
  if (count_ > 0 && is_sequence_number(seq) && seq == next_seq()) {
    for (int offset = 0; offset < count_; ++offset) {
      if (at(offset).is_acked) continue;
      at(offset).is_acked = true;
      ++facts.newly_acked;
    }
    slide();
    return facts;
  }
  SendSlot* slot = find(seq);
  if (slot != nullptr && !slot->is_acked) facts.resend = slot;
  return facts;
}

void ReceiveWindow::start(int size, int next) {
  size_ = clamp_size(size);
  head_ = 0;
  next_ = seq_add(next, 0);
  for (ReceiveSlot& slot : slots_) {
    slot.is_stored = false;
    slot.nak_sent = false;
    slot.naks = 0;
  }
}

bool ReceiveWindow::is_stored(int seq) const {
  if (place(seq) != SeqPlace::kAhead) return false;
  return at(seq_distance(next_, seq)).is_stored;
}

void ReceiveWindow::store(int seq, const std::uint8_t* data, int length) {
  if (place(seq) != SeqPlace::kAhead) return;
  if (length < 0) length = 0;
  if (length > kWindowSlotBytes) length = kWindowSlotBytes;
  ReceiveSlot& slot = at(seq_distance(next_, seq));
  std::memcpy(slot.data, data, static_cast<std::size_t>(length));
  slot.length = static_cast<std::uint16_t>(length);
  slot.is_stored = true;
}

int cs_between(std::uint32_t from, std::uint32_t to) {
  constexpr std::uint32_t kDayCs = 8'640'000;
  return static_cast<int>((to + kDayCs - from) % kDayCs);
}

namespace {

bool may_ask(const ReceiveSlot& slot, std::uint32_t now_cs, int again_after_cs) {
  if (!slot.nak_sent) return true;
  return again_after_cs >= 0 && cs_between(slot.nak_cs, now_cs) >= again_after_cs;
}

void mark_asked(ReceiveSlot& slot, std::uint32_t now_cs) {
  slot.nak_sent = true;
  slot.nak_cs = now_cs;
  if (slot.naks < 255) ++slot.naks;
}

}  // namespace

int ReceiveWindow::missing_before(int seq, std::uint8_t* out, std::uint32_t now_cs,
                                  int again_after_cs) {
  const SeqPlace where = place(seq);
  if (where != SeqPlace::kAhead) return 0;
  int found = 0;
  const int distance = seq_distance(next_, seq);
  for (int offset = 0; offset < distance; ++offset) {
    ReceiveSlot& slot = at(offset);
    if (slot.is_stored || !may_ask(slot, now_cs, again_after_cs)) continue;
    mark_asked(slot, now_cs);
    out[found++] = static_cast<std::uint8_t>(seq_add(next_, offset));
  }
  return found;
}

bool ReceiveWindow::ask_for_next(std::uint32_t now_cs, int again_after_cs) {
  ReceiveSlot& slot = at(0);
  if (slot.is_stored || !may_ask(slot, now_cs, again_after_cs)) return false;
  mark_asked(slot, now_cs);
  return true;
}

const ReceiveSlot* ReceiveWindow::slot_of(int seq) const {
  const SeqPlace where = place(seq);
  if (where != SeqPlace::kNext && where != SeqPlace::kAhead) return nullptr;
  return &at(seq_distance(next_, seq));
}

void ReceiveWindow::advance() {
  ReceiveSlot& done = at(0);
  done.is_stored = false;
  done.nak_sent = false;
  done.naks = 0;
  head_ = (head_ + 1) % kMaxWindowSize;
  next_ = seq_add(next_, 1);
}

const ReceiveSlot* ReceiveWindow::stored_next() const {
  const ReceiveSlot& slot = at(0);
  return slot.is_stored ? &slot : nullptr;
}

bool ReceiveWindow::is_empty() const {
  for (const ReceiveSlot& slot : slots_) {
    if (slot.is_stored) return false;
  }
  return true;
}

void RoundTrip::start(int max_cs, int min_cs) {
  max_cs_ = max_cs;
  min_cs_ = min_cs;
  smoothed_cs_ = -1;
  least_cs_ = -1;
  variation_cs_ = 0;
  back_off_ = 1;
}

void RoundTrip::back_off() {
  // Past the agreed time-out doubling changes nothing; the bound keeps it from overflowing.
  if (back_off_ < 64) back_off_ *= 2;
}

void RoundTrip::sample(int round_trip_cs) {
  if (round_trip_cs < 0) return;
  back_off_ = 1;
  if (least_cs_ < 0 || round_trip_cs < least_cs_) least_cs_ = round_trip_cs;
  if (smoothed_cs_ < 0) {
    smoothed_cs_ = round_trip_cs;
    variation_cs_ = round_trip_cs / 2;
    return;
  }
  const int error = round_trip_cs - smoothed_cs_;
  smoothed_cs_ += error / 8;
  variation_cs_ += ((error < 0 ? -error : error) - variation_cs_) / 4;
}

int RoundTrip::timeout_cs() const {
  if (smoothed_cs_ < 0) return max_cs_;
  int timeout = smoothed_cs_ + 4 * variation_cs_;
  if (timeout < min_cs_) timeout = min_cs_;
  timeout *= back_off_;
  if (timeout > max_cs_) timeout = max_cs_;
  return timeout;
}

void PacketSizer::start(int most_room) {
  most_room_ = most_room > kMinRoom ? most_room : kMinRoom;
  room_ = most_room_;
  sent_ = 0;
  damaged_ = 0;
}

void PacketSizer::sent() {
  if (++sent_ < kRoundPackets) return;
  if (damaged_ * 4 > sent_) {
    room_ = room_ / 2 > kMinRoom ? room_ / 2 : kMinRoom;
  } else if (damaged_ * 16 <= sent_) {
    room_ = room_ * 3 / 2 < most_room_ ? room_ * 3 / 2 : most_room_;
  }
  sent_ = 0;
  damaged_ = 0;
}

}  // namespace brivet
