// A receiving peer that keeps strictly to the protocol's receiving rules: the states R, F,
// D, their packet types and sequence numbers, a repeated packet answered again, a packet
// out of place NAKed with the sequence number it wants, and the transfer abandoned on a
// type its state does not take. Data packets may come inside an agreed window (taken in
// order). Faults are put on single packets. Used by the send state-machine tests.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "test_receiver.h"

namespace brivet {

class FakePort;

enum class PacketFault {
  kLost,        // it never arrives
  kDamaged,     // it arrives with a wrong block check
  kAnswerLost,  // it is taken, its answer never reaches the sender
};

// Applies to the n-th packet of a type that is sent (1-based, copies counted).
struct StrictFault {
  char type = 'Z';
  int occurrence = 1;
  PacketFault fault = PacketFault::kLost;
};

struct StrictFile {
  std::string name;
  std::string data;  // as it came: the tests send text that needs no prefixes
  bool ended = false;
  bool discarded = false;
};

class StrictReceiver {
 public:
  // A window above 1 is announced; with 0 none is.
  explicit StrictReceiver(int window, std::vector<StrictFault> faults = {});

  // Answers wait on the line until the sender waits for them, as on a line with delay.
  void attach(FakePort& port);
  // Runs for every packet that arrives (not one that is lost), before it is answered.
  std::function<void(const ReceivedPacket&)> on_arrival;

  char state() const { return state_; }
  // Why it abandoned the transfer; empty when it did not.
  const std::string& abandoned() const { return abandoned_; }
  const std::vector<StrictFile>& files() const { return files_; }
  // Headers and breaks that came while the answer to the packet before them was still on
  // its way to the sender.
  int headers_ahead() const { return headers_ahead_; }
  int breaks_ahead() const { return breaks_ahead_; }
  // What came and what was answered, e.g. "Z5:Y5 F6:Y6".
  const std::string& log() const { return log_; }

 private:
  void on_packet(const ReceivedPacket& p);
  PacketFault* fault_for(char type);
  void answer(char type, int seq, std::string_view data = "");
  void nak() { answer('N', next_seq_); }
  bool is_previous(int seq) const { return seq == (next_seq_ + 63) % 64; }
  // Counts a try in the state; false when the tries are used up (the transfer is over).
  bool count_try();
  void abandon(std::string why);
  void take(int seq);
  void state_f(const ReceivedPacket& p);
  void state_d(const ReceivedPacket& p);

  TestReceiver parser_;
  std::vector<StrictFault> faults_;
  std::vector<int> seen_ = std::vector<int>(128, 0);
  std::string queued_;  // answers not yet delivered
  char state_ = 'R';
  int next_seq_ = 0;
  int retries_ = 0;
  int check_type_ = 1;
  bool answer_lost_ = false;
  std::string abandoned_;
  std::vector<StrictFile> files_;
  int headers_ahead_ = 0;
  int breaks_ahead_ = 0;
  std::string log_;
};

}  // namespace brivet
