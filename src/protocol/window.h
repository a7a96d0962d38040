// Sliding-window bookkeeping: sequence arithmetic modulo 64, the sender's table of data
// packets sent and not yet acknowledged, the receiver's table of packets stored ahead of
// the next one to write, and the round-trip estimate behind the sender's time-outs. Fed
// facts, does no I/O; one of each per line (in the Link). Used by the transfer machines.
#pragma once

#include <cstdint>
#include <memory>

#include "protocol/packet.h"

namespace brivet {

inline constexpr int kSequenceModulus = 64;
// Both tables must tell a packet ahead from one already handled: with at most 31 in
// flight, the 31 behind and the 31 ahead of a sequence number never overlap modulo 64.
inline constexpr int kMaxWindowSize = 31;
// What one slot keeps: a whole data field.
inline constexpr int kWindowSlotBytes = kDataFieldBytes;

// A slot's bytes, on the heap once when the window is made (a window of long packets holds
// more than a stack should), and used as the array they are.
class SlotBytes {
 public:
  SlotBytes() : bytes_(std::make_unique<std::uint8_t[]>(kWindowSlotBytes)) {}
  operator std::uint8_t*() { return bytes_.get(); }
  operator const std::uint8_t*() const { return bytes_.get(); }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
};

constexpr int seq_add(int seq, int count) {
  return ((seq + count) % kSequenceModulus + kSequenceModulus) % kSequenceModulus;
}
// How far `to` lies after `from`, 0 to 63.
constexpr int seq_distance(int from, int to) {
  return seq_add(to, -from);
}

// Hundredths of a second from `from` to `to`, times of day, across midnight.
int cs_between(std::uint32_t from, std::uint32_t to);

// Where a sequence number lies, seen from the next one expected, for a window of `size`.
enum class SeqPlace {
  kNext,     // the one expected
  kAhead,    // inside the window after it
  kStale,    // one of the `size` before it: already handled, its answer may have been lost
  kOutside,  // neither: no packet of this transfer can carry it now
};
SeqPlace place_of(int next, int seq, int size);

struct SendSlot {
  std::uint8_t seq = 0;
  bool is_acked = false;
  // Tries made of this packet (the retry limit applies to each packet on its own).
  std::uint8_t tries = 0;
  // When it was last sent, in hundredths of a second of the day, and when first.
  std::uint32_t sent_cs = 0;
  std::uint32_t first_sent_cs = 0;
  // The place of its last copy in the order in which copies went out: the line keeps
  // that order, so the answer to a packet sent after it came after its own answer would.
  std::uint32_t order = 0;
  // How long its last copy needed, from when it was sent, to leave the line behind the
  // bytes written before it, by the line's speed (0 where that is unknown): its answer
  // cannot come sooner, so its time-out and its round trip count from then.
  int wire_cs = 0;
  std::uint16_t length = 0;
  SlotBytes data;
};

// What an acknowledgement or a negative acknowledgement means to the sender.
struct AckFacts {
  // Packets acknowledged by it that were not before.
  int newly_acked = 0;
  // The packet to send again (a NAK of a packet in the table not yet acknowledged).
  SendSlot* resend = nullptr;
};

// The data packets sent and not yet acknowledged, oldest first; the oldest slides out as
// soon as it and all before it are acknowledged.
class SendWindow {
 public:
  void start(int size, int first_seq);
  int size() const { return size_; }
  int count() const { return count_; }
  bool is_full() const { return count_ >= size_; }
  bool is_empty() const { return count_ == 0; }
  // The oldest packet not yet acknowledged (the next to send when the table is empty).
  int base() const { return base_; }
  int next_seq() const { return seq_add(base_, count_); }
  // A slot for the next sequence number, its try count 0. Only when not full.
  SendSlot& add();
  SendSlot* find(int seq);
  // The oldest packet still waiting for its acknowledgement, or none.
  SendSlot* oldest_unacked();
  // An acknowledgement of `seq`; an unknown one changes nothing.
  AckFacts acknowledge(int seq);
  // A NAK of `seq`: a packet in the table is sent again; a NAK of the one after the table
  // says the other side holds every packet before it, so all of them count as acknowledged.
  AckFacts negative(int seq);

 private:
  SendSlot& at(int offset) { return slots_[(head_ + offset) % kMaxWindowSize]; }
  int slide();

  SendSlot slots_[kMaxWindowSize];
  int size_ = 1;
  int head_ = 0;
  int base_ = 0;
  int count_ = 0;
};

struct ReceiveSlot {
  bool is_stored = false;
  bool nak_sent = false;
  // The NAKs sent for it, and when the last went, in hundredths of a second of the day.
  std::uint8_t naks = 0;
  std::uint32_t nak_cs = 0;
  std::uint16_t length = 0;
  SlotBytes data;
};

// The packets stored ahead of the next one to write, and which of the missing ones have
// been asked for.
class ReceiveWindow {
 public:
  void start(int size, int next);
  int size() const { return size_; }
  int next() const { return next_; }
  SeqPlace place(int seq) const { return place_of(next_, seq, size_); }
  bool is_stored(int seq) const;
  // Keeps the data of a packet ahead of the next one. Only for kAhead sequence numbers.
  void store(int seq, const std::uint8_t* data, int length);
  // Sequence numbers before `seq` that are missing and not yet asked for, or asked for at
  // least `again_after_cs` before `now_cs` (negative: never again), marked asked for now;
  // gives their count (at most size - 1), written to `out`.
  int missing_before(int seq, std::uint8_t* out, std::uint32_t now_cs = 0, int again_after_cs = -1);
  // The next one is missing and not yet asked for, or asked for at least `again_after_cs`
  // before `now_cs` (negative: never again): it is marked asked for now. Within that time
  // a damaged packet does not ask again, so that the packets in flight behind it do not
  // make the sender send it again and again before its new copy can arrive.
  bool ask_for_next(std::uint32_t now_cs = 0, int again_after_cs = -1);
  // The slot of a packet ahead or next, else none.
  const ReceiveSlot* slot_of(int seq) const;
  // The next one is written: the window moves on by one.
  void advance();
  // The slot of the next one when it was stored ahead, else none.
  const ReceiveSlot* stored_next() const;
  // No packet is waiting to be written.
  bool is_empty() const;

 private:
  ReceiveSlot& at(int offset) { return slots_[(head_ + offset) % kMaxWindowSize]; }
  const ReceiveSlot& at(int offset) const { return slots_[(head_ + offset) % kMaxWindowSize]; }

  ReceiveSlot slots_[kMaxWindowSize];
  int size_ = 1;
  int head_ = 0;
  int next_ = 0;
};

inline constexpr int kMinWindowTimeoutCs = 100;

// The sender's time-out inside a window: the smoothed round trip and four times its
// variation, never below one second nor above the agreed time-out. Only first tries are
// measured: the answer to a packet sent twice cannot tell which try it answers. Each
// time-out doubles the time-out until an answer is measured again, so that a line slower
// than measured does not use up a packet's tries.
class RoundTrip {
 public:
  void start(int max_cs, int min_cs = kMinWindowTimeoutCs);
  bool has_sample() const { return smoothed_cs_ >= 0; }
  void sample(int round_trip_cs);
  void back_off();
  int timeout_cs() const;
  // The smoothed round trip, 0 before the first measurement.
  int smoothed_cs() const { return smoothed_cs_ < 0 ? 0 : smoothed_cs_; }
  // The shortest round trip measured, 0 before the first: no answer to a copy can come
  // sooner than about that.
  int least_cs() const { return least_cs_ < 0 ? 0 : least_cs_; }

 private:
  int max_cs_ = 0;
  int min_cs_ = kMinWindowTimeoutCs;
  int smoothed_cs_ = -1;
  int least_cs_ = -1;
  int variation_cs_ = 0;
  int back_off_ = 1;
};

// The room of the data packets a window sends, fitted to the line: on a line that damages
// many of them a shorter packet gets through more often and costs less to send again, on a
// clean one a long packet costs less in headers and answers. Fed the fate of each packet
// (sent, or asked for again by the other side); halves the room when more than a quarter
// of a round of packets came damaged, and grows it again, up to the agreed room, when
// almost none did.
class PacketSizer {
 public:
  static constexpr int kRoundPackets = 16;
  static constexpr int kMinRoom = 40;

  void start(int most_room);
  int room() const { return room_; }
  // A data packet went out for the first time.
  void sent();
  // The other side asked for a packet again: it arrived damaged or not at all.
  void damaged() { ++damaged_; }

 private:
  int most_room_ = kMinRoom;
  int room_ = kMinRoom;
  int sent_ = 0;
  int damaged_ = 0;
};

// The window of one line: both tables, the round trip, and where the sender's data stands.
struct WindowState {
  SendWindow send;
  ReceiveWindow receive;
  RoundTrip round_trip;
  // The receiver's: from a NAK to the new copy of the packet it asked for.
  RoundTrip nak_round_trip;
  PacketSizer sizer;
  // Copies of data packets sent in this window, the order of the last one.
  std::uint32_t send_order = 0;
  // The packet whose answer was awaited for a round trip's time-out only, -1 none.
  int quick_wait_seq = -1;
  // No new packet goes out until those in flight are answered (an interruption).
  bool is_draining = false;
  // The file has no data field left to send.
  bool file_done = false;
};

}  // namespace brivet
