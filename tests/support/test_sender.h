// A scripted sending peer for tests of the receiving side. It frames its packets by hand
// (its own block checks, independent of the code under test), reads the receiver's
// answers and follows a script of files, messages and line faults. Used by the receive
// state-machine tests over the FakePort and the end-to-end tests over a pseudo-terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brivet {

class FakePort;
class FakeClock;

struct SenderFile {
  SenderFile(std::string file_name, std::string file_data, std::string file_attributes = "",
             char type = 'F', bool discard = false)
      : name(std::move(file_name)),
        data(std::move(file_data)),
        attributes(std::move(file_attributes)),
        header_type(type),
        discard_at_end(discard) {}

  std::string name;
  std::string data;
  // The attribute packet's data as it is sent (not encoded); empty: no attribute packet.
  std::string attributes;
  char header_type = 'F';       // 'X' for a text reply shown on the screen
  bool discard_at_end = false;  // the end of file carries "D"
};

// What happens to one packet's first transmission.
enum class SenderFault {
  kDrop,           // never reaches the line: the receiver times out
  kCorrupt,        // one character changed: a bad block check
  kDuplicate,      // sent twice in a row
  kWrongSequence,  // first sent with a sequence number two ahead
  kLoseAnswer,     // the receiver's answer to it is ignored once
  kErrorInstead,   // an error packet "Sender gave up" takes its place; the sender stops
  kSplit,          // its second half comes only when the receiver waits for it
  kInsertedByte,   // a character inserted after the length: the sequence character is
                   // read as the type (sequence 51 reads "S", 41 reads "I")
};

struct SenderScript {
  std::vector<SenderFile> files;
  // Faults by packet number: 0 is the Send-Init, then every packet in the order sent
  // (headers, attributes, data, ends of file, the break), not counting repetitions.
  std::map<int, SenderFault> faults;
  // A message packet (no answer expected) sent just before the packet of that number.
  std::map<int, std::string> messages;
  char block_check = '1';
  char eight_bit = 'Y';  // or a prefix character such as '&'
  char repeat = '~';     // ' ' for no repeat counts
  int timeout_s = 5;     // the TIME announced to the receiver
  int max_tries = 12;
  // Characters announced as the longest packet this side accepts.
  int long_size = 1000;
};

class TestSender {
 public:
  explicit TestSender(SenderScript script);

  // The first Send-Init.
  std::string start();
  // Bytes from the receiver; gives the bytes to put on the line in answer.
  std::string on_input(std::string_view bytes);
  // Nothing came for the sender's time-out: the last packet again.
  std::string on_timeout();
  // The rest of a split packet (empty when none is held back).
  std::string take_held();

  bool done() const { return done_; }
  // The break was acknowledged.
  bool completed() const { return completed_; }
  const std::string& error_text() const { return error_text_; }
  // The receiver's answers in order, as "Y:data" or "N" or "E:text" with the sequence.
  const std::vector<std::string>& answers() const { return answers_; }
  int naks_seen() const { return naks_seen_; }
  int timeouts() const { return timeouts_; }
  // Data field of the acknowledgement of each attribute packet, by file.
  const std::vector<std::string>& attribute_answers() const { return attribute_answers_; }
  // How many files were cut short by an X or Z in an acknowledgement.
  int files_cut() const { return files_cut_; }
  // The number of the packet now being sent (see SenderScript::faults).
  int packet_number() const { return packet_number_; }

  // Framing shared with tests that make packets by hand.
  static std::string frame(char type, int seq, std::string_view data, int check_type);
  static std::string block_check(std::string_view body, int check_type);

 private:
  enum class Phase { kInit, kHeader, kAttributes, kData, kEof, kBreak, kDone };

  std::string send_current(bool first_time);
  std::string next_packet();
  void build_current();
  std::string encode_next_data();
  void encode_byte(std::string& out, std::uint8_t b, int count) const;
  void accept_answer(char type, int seq, std::string_view data);
  void advance();
  std::string init_field() const;
  void read_peer_init(std::string_view data);
  int check_for_answer() const;
  std::string parse_input();
  std::string react(char type, int seq, const std::string& data);
  std::string on_acknowledged(const std::string& data);

  SenderScript script_;
  Phase phase_ = Phase::kInit;
  std::size_t file_index_ = 0;
  std::size_t data_offset_ = 0;
  int seq_ = 0;
  int packet_number_ = 0;
  int tries_ = 0;
  char current_type_ = 'S';
  std::string current_data_;
  std::string current_frame_;
  bool lose_next_answer_ = false;
  bool stop_file_ = false;
  bool stop_batch_ = false;
  int agreed_check_ = 1;
  int max_data_ = 91;
  char peer_eight_bit_ = 'Y';
  bool use_eight_bit_prefix_ = false;
  bool use_repeat_ = false;
  std::string pending_input_;
  std::string held_;
  bool done_ = false;
  bool completed_ = false;
  std::string error_text_;
  std::vector<std::string> answers_;
  std::vector<std::string> attribute_answers_;
  int naks_seen_ = 0;
  int timeouts_ = 0;
  int files_cut_ = 0;
};

// Connects a sender to a FakePort: whatever the receiver writes is answered at once;
// when the receiver waits with nothing to read for longer than the sender's patience (on
// the fake clock), the sender times out and repeats its packet.
class FakePortSenderLink {
 public:
  FakePortSenderLink(TestSender& sender, FakePort& port, FakeClock& clock,
                     std::uint32_t patience_cs = 1200);
  ~FakePortSenderLink();

  // Runs after every turn of the sender (a test types its keys from here); the flag
  // tells that the receiver is waiting for input (not sending).
  std::function<void(const TestSender&, bool receiver_waiting)> after_each;

 private:
  void on_peer(FakePort& port);

  TestSender& sender_;
  FakePort& port_;
  FakeClock& clock_;
  std::uint32_t patience_cs_;
  std::uint32_t last_activity_cs_ = 0;
};

}  // namespace brivet
