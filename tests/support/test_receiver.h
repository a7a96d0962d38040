// A scripted receiving peer for tests of the sending side. It parses the sender's packets
// with its own block checks and decoding (independent of the code under test), answers
// them by a script of acknowledgements, NAKs, silences and errors, and keeps the files it
// was sent. Used by the send state-machine tests over the FakePort and by the end-to-end
// tests over a pseudo-terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "conformance_check.h"

namespace brivet {

class FakePort;

enum class ReceiverAnswer {
  kAck,          // acknowledge (with the rule's data, if any)
  kNakSame,      // NAK this packet's sequence number
  kNakNext,      // NAK the following sequence number (which acknowledges this one)
  kIgnore,       // no answer at all: the sender times out
  kAckOtherSeq,  // an acknowledgement of another packet
  kError,        // an error packet with the rule's data as its text
  kMessage,      // a message packet with the rule's data
  kAckDamaged,   // an acknowledgement with the rule's data and a wrong block check
  kNakTypeOne,   // an empty NAK of this packet framed with the 1-character check
};

// Applies to the n-th packet of a type that arrives (1-based, repetitions counted).
struct ReceiverRule {
  char type = 'D';
  int occurrence = 1;
  ReceiverAnswer answer = ReceiverAnswer::kAck;
  std::string data;
};

struct ReceiverScript {
  std::vector<ReceiverRule> rules;
  char block_check = '1';
  char eight_bit = 'Y';  // or a prefix character such as '&'
  char repeat = '~';     // ' ' for no repeat counts
  bool attributes = true;
  int max_packet = 94;
  int long_size = 1000;  // 0: no long packets announced
  int window = 0;        // above 1: a window of that many packets announced
};

struct ReceivedPacket {
  char type = 0;
  int seq = 0;
  std::string data;  // as it came, not decoded
  bool check_ok = true;
};

struct ReceivedFile {
  std::string header_name;  // decoded
  std::string attributes;
  std::string data;  // decoded
  bool discarded = false;
  bool ended = false;
};

class TestReceiver {
 public:
  explicit TestReceiver(ReceiverScript script = {});

  // Bytes the sender wrote; gives the bytes to put on the line in answer.
  std::string on_input(std::string_view bytes);
  // Makes this receiver the FakePort's scripted peer.
  void attach(FakePort& port);

  // Runs for every packet parsed, before it is answered (for example to type a key).
  std::function<void(const ReceivedPacket&)> on_packet;

  const std::vector<ReceivedPacket>& packets() const { return packets_; }
  const std::vector<ReceivedFile>& files() const { return files_; }
  // The packet types in the order they came, e.g. "SFADZB".
  std::string types() const;
  bool break_seen() const { return break_seen_; }
  const std::string& error_text() const { return error_text_; }
  int check_type() const { return check_type_; }
  // What the sender's packets broke of the described protocol.
  const ConformanceCheck& conformance() const { return conformance_; }

  // The data of this receiver's answer to a Send-Init.
  std::string init_field() const;
  static std::string frame(char type, int seq, std::string_view data, int check_type);
  static std::string block_check(std::string_view body, int check_type);

 private:
  // One packet taken from the front of pending_, or false when it is not complete.
  bool take_packet(ReceivedPacket& out);
  std::string answer(const ReceivedPacket& p);
  const ReceiverRule* rule_for(char type);
  void agree(std::string_view sender_init);
  std::string decode(std::string_view data) const;
  void accept_new(const ReceivedPacket& p);

  ReceiverScript script_;
  std::string pending_;
  std::vector<ReceivedPacket> packets_;
  std::vector<ReceivedFile> files_;
  std::vector<int> seen_by_type_ = std::vector<int>(128, 0);
  int check_type_ = 1;
  char eight_bit_ = 0;
  char repeat_ = 0;
  int last_accepted_seq_ = -1;
  bool break_seen_ = false;
  std::string error_text_;
  ConformanceCheck conformance_;
};

}  // namespace brivet
