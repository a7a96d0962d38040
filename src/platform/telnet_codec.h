// Telnet on a serial line across the network: option negotiation, the IAC escapes and the
// CR NUL rule of a peer that is not binary. Owns the options' state and the bytes this
// side must answer with; used by the network serial port. Fed bytes, it does no I/O.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace brivet {

namespace telnet {
inline constexpr std::uint8_t kIac = 255;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kBreak = 243;
inline constexpr std::uint8_t kSe = 240;

inline constexpr std::uint8_t kOptionBinary = 0;
inline constexpr std::uint8_t kOptionEcho = 1;
inline constexpr std::uint8_t kOptionSuppressGoAhead = 3;
inline constexpr std::uint8_t kOptionComPort = 44;
}  // namespace telnet

// Both directions of one connection. This side asks for BINARY and SUPPRESS-GO-AHEAD both
// ways (and offers COM-PORT-OPTION when asked to) and refuses every other option, each
// request answered once by the rules that keep two sides from looping (RFC 1143).
class TelnetCodec {
 public:
  // Longest subnegotiation kept (its option and bytes); COM-PORT-OPTION needs 6, a
  // server's signature text is cut to this length.
  static constexpr int kMaxSubnegotiationBytes = 64;

  enum class Fed {
    kNothing,         // the byte belonged to a command, or was a NUL after a CR
    kData,            // data_byte() is a received data byte
    kSubnegotiation,  // subnegotiation() holds one that has just ended
  };

  // A new connection: every option off, and this side's requests queued for sending.
  void start(bool with_com_port);
  Fed feed(std::uint8_t byte);
  std::uint8_t data_byte() const { return data_; }
  // How many of the bytes, from the first, feed() would pass on one for one as data: all up
  // to the first IAC while the codec is between commands and the peer sends binary, none
  // otherwise. The caller takes them as data as they are; the codec's state stays the same.
  int data_run(const std::uint8_t* bytes, int count) const;
  // The option, then its bytes with IAC IAC undone.
  std::span<const std::uint8_t> subnegotiation() const {
    return {subnegotiation_, static_cast<std::size_t>(subnegotiation_size_)};
  }

  // Puts data on the line form into out (at most room bytes): IAC doubled, and a CR
  // followed by NUL while this side does not send binary. The count of data bytes taken;
  // *written is the count of bytes put into out.
  int encode(const std::uint8_t* data, int count, std::uint8_t* out, int room, int* written) const;
  // Queues a subnegotiation of an option (its IAC bytes doubled), or a command.
  void queue_subnegotiation(std::uint8_t option, std::span<const std::uint8_t> bytes);
  void queue_command(std::uint8_t command);
  // What this side must send before anything else it writes: its requests, the answers to
  // the peer's and the queued commands.
  std::span<const std::uint8_t> pending_output() const { return pending_; }
  void clear_pending_output() { pending_.clear(); }

  // The option is in effect on this side's sending (WILL agreed) or the peer's (DO agreed).
  bool is_local_on(std::uint8_t option) const { return local_[option] == Q::kYes; }
  bool is_remote_on(std::uint8_t option) const { return remote_[option] == Q::kYes; }
  // Every request of this side has had its answer.
  bool is_settled() const;

 private:
  enum class Q : std::uint8_t { kNo, kYes, kWantNo, kWantYes };
  enum class State : std::uint8_t { kData, kIac, kOption, kSubOption, kSub, kSubIac };

  Fed feed_data(std::uint8_t byte);
  Fed feed_command(std::uint8_t byte);
  void negotiate(std::uint8_t verb, std::uint8_t option);
  // The peer's WILL/WONT (remote side) or DO/DONT (this side).
  void take_verb(Q& q, std::uint8_t option, bool is_on, bool wants, std::uint8_t yes,
                 std::uint8_t no);
  void send_verb(std::uint8_t verb, std::uint8_t option);
  void keep_sub_byte(std::uint8_t byte);
  bool wants_local(std::uint8_t option) const;
  bool wants_remote(std::uint8_t option) const;

  State state_ = State::kData;
  std::uint8_t verb_ = 0;
  std::uint8_t data_ = 0;
  bool is_after_cr_ = false;
  bool with_com_port_ = false;
  Q local_[256] = {};
  Q remote_[256] = {};
  std::uint8_t subnegotiation_[kMaxSubnegotiationBytes] = {};
  int subnegotiation_size_ = 0;
  bool is_sub_too_long_ = false;
  std::vector<std::uint8_t> pending_;
};

}  // namespace brivet
