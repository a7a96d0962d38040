// The packet parameters (working values and the SET SEND stand-ins), the state of the
// transfer in progress, and the Send-Init field both sides exchange and agree from.
// Used by the packet layer, the transfer state machines, the server, SET and SHOW.
#pragma once

#include <cstdint>

namespace brivet {

struct Link;

// Printable encoding of small numbers inside packets.
constexpr std::uint8_t to_char(int n) {
  return static_cast<std::uint8_t>(n + 32);
}
constexpr int unchar(std::uint8_t ch) {
  return static_cast<int>(ch) - 32;
}

// What this side offers until SET says otherwise: the 3-character CRC, a window of 31
// packets and packets of up to 9024 characters (the most a long header can say); a peer
// that offers less gets less.
inline constexpr std::uint8_t kDefaultBlockCheck = 3;
inline constexpr std::uint8_t kDefaultWindowSize = 31;
inline constexpr std::uint16_t kDefaultReceiveLongSize = 9024;
inline constexpr std::uint16_t kDefaultSendLongLimit = 9024;

// A block-check argument that stands for the line's working type (params.block_check):
// the exchanges that always use type 1 pass 1 instead, leaving the working type alone.
inline constexpr std::uint8_t kWorkingCheck = 0;

// In each pair the send field concerns packets this side sends (taken from the peer's
// Send-Init in the working instance); the receive field is this side's own, announced.
// The delay and the escape character are kept in Settings, not repeated here.
// The defaults offer what the Send-Init agrees safely: a peer that offers less (no window,
// no long packets, another check) simply gets less.
struct ProtocolParams {
  std::uint8_t block_check = kDefaultBlockCheck;
  std::uint8_t send_eol = 13;
  std::uint8_t receive_eol = 13;
  std::uint8_t send_mark = 1;
  std::uint8_t receive_mark = 1;
  std::uint8_t send_quote = '#';     // the peer's control prefix
  std::uint8_t receive_quote = '#';  // this side's control prefix
  std::uint8_t send_packet_size = 94;
  std::uint8_t receive_packet_size = 94;
  std::uint8_t send_timeout = 8;
  std::uint8_t receive_timeout = 13;
  std::uint8_t send_padding = 0;
  std::uint8_t receive_padding = 0;
  std::uint8_t send_padchar = 0;
  std::uint8_t receive_padchar = 0;
  std::uint8_t eight_bit_prefix = 'Y';  // "Y", "N" or the prefix character
  std::uint8_t peer_capabilities = 2;   // 2 long packets, 4 windows, 8 attribute packets
  // The window agreed in the last exchange; 0 when packets go one at a time.
  std::uint8_t window_size = 0;
  // SET WINDOW-SIZE: the most data packets this side keeps unacknowledged, announced
  // when above 1.
  std::uint8_t window_setting = kDefaultWindowSize;
  // SET CONTROL-PREFIXING MINIMAL: on a clean 8-bit line the control characters that no
  // line or receiver acts on travel unprefixed (the encoder decides which).
  std::uint8_t minimal_prefixing = 0;
  std::uint16_t receive_long_size = kDefaultReceiveLongSize;
  std::uint16_t send_long_size = kDefaultSendLongLimit;
  std::uint16_t send_long_limit = kDefaultSendLongLimit;
};

inline constexpr std::uint8_t kCapabilityLongPackets = 2;
inline constexpr std::uint8_t kCapabilityWindows = 4;
inline constexpr std::uint8_t kCapabilityAttributes = 8;
// The send time-out that means "not set by the user".
inline constexpr std::uint8_t kDefaultSendTimeout = 8;
inline constexpr int kSendInitLength = 13;

// The pending interruption is `command.interrupt_key` (settings.h), shared with the
// command loop; it is not repeated here.
struct TransferState {
  // Written by the interrupt-signal handler ("A"), hence volatile.
  volatile char state = 0;
  std::uint16_t packet_seq = 0;
  std::uint16_t data_length = 0;
  std::uint16_t next_seq = 0;
  std::uint16_t packet_count = 0;
  std::uint8_t retries = 0;
  std::uint16_t total_retries = 0;
  std::uint8_t requested_block_check = kDefaultBlockCheck;
  std::uint8_t saved_block_check = kDefaultBlockCheck;
  std::uint8_t repeat_prefix = '~';  // 0 for none
  std::uint16_t data_room = 0;
};

// Both parameter records and the transfer state back to their defaults.
void reset_protocol_params(Link& link);

// A character that may serve as a prefix: "!" to ">" or "`" to "~".
bool is_valid_prefix(std::uint8_t ch);
// The 8-bit prefix in effect, 0 when "Y" or "N" (no 8-bit prefixing).
std::uint8_t eight_bit_prefix_in_use(Link& link);

// Writes this side's 13-character Send-Init field at `field` (default: the packet
// buffer's data field) and gives its length. It offers the window setting.
int build_send_init(Link& link, std::uint8_t* field);
int build_send_init(Link& link);
// The same field as the answer to the peer's Send-Init, once apply_peer_init has read it:
// it names the agreed window, and a peer that offered none sees no window at all.
int build_send_init_answer(Link& link, std::uint8_t* field);
int build_send_init_answer(Link& link);
// Agrees every parameter from the peer's Send-Init field; cannot fail. The window is the
// smaller of the two offers when both sides offer one.
void apply_peer_init(Link& link, const std::uint8_t* field, int length);

}  // namespace brivet
