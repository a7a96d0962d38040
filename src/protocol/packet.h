// Packet framing and block checks. Owns the one packet buffer, used for the packet being
// sent and the one being received; used by both transfer directions and the server.
#pragma once

#include <cstdint>
#include <string_view>

namespace brivet {

// Header positions in front of the data field: MARK LEN SEQ TYPE plus up to three
// length characters and HCHECK; the header is right-aligned against the data field so
// the data can be written before the header's size is known.
inline constexpr int kHeaderRoom = 8;
inline constexpr int kDataFieldBytes = 1008;
inline constexpr int kPacketBufferBytes = kHeaderRoom + kDataFieldBytes;
// The absolute limit of a packet's length value (SEQ through the block check).
inline constexpr int kMaxPacketLength = 1000;
// The largest length value of a normal (short-header) packet.
inline constexpr int kMaxNormalLength = 94;

struct PacketBuffer {
  std::uint8_t bytes[kPacketBufferBytes] = {};
  // Where the MARK of the packet in the buffer is.
  int header_start = kHeaderRoom;
  // One past the last character of the packet (its end-of-line when it has one).
  int end = kHeaderRoom;

  std::uint8_t* data() { return bytes + kHeaderRoom; }
  const std::uint8_t* data() const { return bytes + kHeaderRoom; }
};

extern PacketBuffer packet;

// Packet-layer memory kept between packets.
struct PacketLayerState {
  std::uint8_t last_sent_type = 0;      // for the echo test of reception; 0 when none
  std::uint8_t last_received_type = 0;  // reported by a reception that fails early
};

extern PacketLayerState packet_layer;

// The buffer and the packet-layer memory back to their start (tests, start-up).
void reset_packet_layer();

// Block checks over the characters LEN through the last data character.
// Type 1: the sum's low 8 bits with their top two bits folded into the low six (0-63).
std::uint8_t checksum1(std::uint32_t sum);
std::uint32_t sum_bytes(const std::uint8_t* bytes, int count);
// CRC-16 polynomial 0x1021 applied least-significant bit first, start 0, no inversion.
std::uint16_t crc16(const std::uint8_t* bytes, int count);
// Writes the 1, 2 or 3 check characters of `type` and gives their count.
int make_block_check(int type, const std::uint8_t* bytes, int count, std::uint8_t* out);

// Frames the data field (transfer.packet_seq, transfer.data_length) with `type` and
// sends it. False when the packet is too long (nothing of it sent) or the port refused
// a character five times.
bool send_packet(std::uint8_t type);
// Sends `message` as it is (not encoded) in an E packet; the result is of no interest.
void send_error_packet(std::string_view message);
// At the end of a transfer that a terminating signal stopped: tells the peer in an error
// packet, so that it does not go on retrying. Nothing when no such signal came.
void send_termination_error();

// The screen and packet-log text of packets: printable, wrapped at 70 columns.
// Produced while debug is on (to the screen) or the packet log is open (to the log).
class PacketText {
 public:
  // "Spack: " or "Rpack: "; screen_row is where the full-screen display shows it.
  void begin(std::string_view prefix, int screen_row);
  void write(const std::uint8_t* chars, int count);
  void end_line();
  bool is_active() const { return to_screen_ || to_log_; }

 private:
  void emit(std::string_view text);
  void put(char ch);

  bool to_screen_ = false;
  bool to_log_ = false;
  int column_ = 0;
};

}  // namespace brivet
