// Packet framing and block checks over the packet buffer (the Link holds it), used for the packet
// being sent and the one being received; used by both transfer directions and the server.
#pragma once

#include <cstdint>
#include <string_view>

#include "protocol/packet_trace.h"

namespace brivet {

struct Link;

// Header positions in front of the data field: MARK LEN SEQ TYPE plus up to three
// length characters and HCHECK; the header is right-aligned against the data field so
// the data can be written before the header's size is known.
inline constexpr int kHeaderRoom = 8;
// The absolute limit of a packet's length value (SEQ through the block check): the most
// the two length characters of the long header can count, 94 x 95 + 94. A peer is sent
// no longer packet than it announced, so one whose limit is 1000 gets at most 1000.
inline constexpr int kMaxPacketLength = 9024;
// The long-packet length that peers taking long packets have long handled: the shortest
// limit a long packet is held to on a slow line, and what a decoded text may not reach.
inline constexpr int kCustomaryLongLength = 1000;
inline constexpr int kDataFieldBytes = kMaxPacketLength + 8;
inline constexpr int kPacketBufferBytes = kHeaderRoom + kDataFieldBytes;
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

// What the packet layer counts for the statistics, which clear it when a period starts
// and add it to the totals when it ends. 64-bit, so a transfer of today's file sizes never
// wraps a count.
struct PacketCounters {
  std::uint64_t serial_chars_received = 0;
  std::uint64_t serial_chars_sent = 0;
  std::uint64_t packets_received = 0;
  std::uint64_t packets_sent = 0;
  // The bytes read from the file being sent since the last period ended.
  std::uint64_t file_chars_sent = 0;
};

// Packet-layer memory kept between packets.
struct PacketLayerState {
  std::uint8_t last_sent_type = 0;      // for the echo test of reception; 0 when none
  std::uint8_t last_received_type = 0;  // reported by a reception that fails early
  PacketCounters counters;
  // Where the text of each packet goes; none in the packet layer's own tests.
  PacketTrace* trace = nullptr;
  // When the console was last read for keys (monotonic ms), once it has been.
  bool keys_were_read = false;
  std::uint64_t keys_read_ms = 0;
};

// The buffer and the packet-layer memory back to their start (tests, start-up).
void reset_packet_layer(Link& link);

// Block checks over the characters LEN through the last data character.
// Type 1: the sum's low 8 bits with their top two bits folded into the low six (0-63).
std::uint8_t checksum1(std::uint32_t sum);
std::uint32_t sum_bytes(const std::uint8_t* bytes, int count);
// CRC-16 polynomial 0x1021 applied least-significant bit first, start 0, no inversion.
std::uint16_t crc16(const std::uint8_t* bytes, int count);
// Writes the 1, 2 or 3 check characters of `type` and gives their count.
int make_block_check(int type, const std::uint8_t* bytes, int count, std::uint8_t* out);

// What sending one packet did, for the layer above to show.
struct [[nodiscard]] SendResult {
  bool ok = false;
  // A data character had its eighth bit set (and lost it when the line has parity).
  bool eight_bit_data = false;
  // The port failed: the transfer state is "A" and the failure is still to be shown.
  bool port_failed = false;

  explicit operator bool() const { return ok; }
};

// Frames the data field (transfer.packet_seq, transfer.data_length) with `type` and the
// block check of type `block_check` (1 to 3), and sends it whole, waiting for the device's
// room as long as it needs. Not ok when the packet is too long (nothing of it sent), the
// port failed, Control-C or Control-E stopped the wait, or the device took nothing for as
// long as every try of a packet would last.
SendResult send_packet(Link& link, std::uint8_t type, std::uint8_t block_check);
// The same without first discarding what has arrived: inside a sliding window the line
// holds the answers to the packets before this one, or the packets after the one answered.
// The packet stays queued while input is already waiting, or when `more_follow` says that
// more packets come at once: the next read of the line (or wait, or a full queue) hands it
// to the device, so that the answers to packets read together, and the packets a window
// sends together, go out in one write.
SendResult send_packet_keeping_input(Link& link, std::uint8_t type, std::uint8_t block_check,
                                     bool more_follow = false);
// Sends `message` as it is (not encoded) in an E packet; whether it went out is of no
// interest, what it met on the way (a failed port) is.
SendResult send_error_packet(Link& link, std::string_view message, std::uint8_t block_check);
// At the end of a transfer that a terminating signal or Control-C stopped: tells the peer
// in one error packet, so that it does not go on retrying and answers the next request at
// once; after Control-C what the peer still had on its way is dropped until the line is
// quiet. Nothing when neither stopped it (Control-E sent its own packet when it was typed).
SendResult send_quit_error(Link& link, std::uint8_t block_check);
// The text of the error packet that tells the peer the user stopped the transfer.
inline constexpr std::string_view kUserIntervention = "User intervention";

// The screen and packet-log text of packets: printable, wrapped at 70 columns.
// Handed to the packet trace while it wants it (debug on, or the packet log open).
class PacketText {
 public:
  // Starts "Spack: " or "Rpack: " when the trace wants the text.
  void begin(PacketTrace* trace, TraceDirection direction);
  void write(const std::uint8_t* chars, int count);
  void end_line();
  bool is_active() const { return trace_ != nullptr; }

 private:
  void put(char ch);

  PacketTrace* trace_ = nullptr;
  int column_ = 0;
};

}  // namespace brivet
