// A strict judge of what a peer puts on the line, by the protocol as described and no
// further: the packets a sender may send in their order, the attribute packet's layout,
// the data a receiver may put into its answers. The scripted peers use it in their strict
// mode, so that a test can prove our side sends nothing a described peer does not know.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brivet {

class ConformanceCheck {
 public:
  // A packet from the sender (its block check passed).
  void sender_packet(char type, int seq, std::string_view data);
  // The receiver's answer to a packet of type `answered`.
  void receiver_answer(char answered, char type, std::string_view data);

  const std::vector<std::string>& violations() const { return violations_; }
  // All of them, one a line, for a failure message.
  std::string report() const;

 private:
  void violation(std::string what);
  void attributes(std::string_view data);
  bool follows(char type) const;

  std::vector<std::string> violations_;
  char last_type_ = 0;
  int last_seq_ = -1;
};

}  // namespace brivet
