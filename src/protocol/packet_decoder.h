// Packet framing of received line characters: a decoder fed one character at a time that
// never reads, waits or prints. Used by receive_packet (which does the waiting) and the fuzzer.
#pragma once

#include <cstdint>

#include "protocol/packet.h"

namespace brivet {

// Bits of the status of one reception; all cleared when a mark is found.
inline constexpr std::uint8_t kStatusTimeout = 1;
inline constexpr std::uint8_t kStatusBadCheck = 2;
inline constexpr std::uint8_t kStatusBadLength = 4;
// Control-C or Control-E was typed (or a Control-C is pending): the reception stopped.
inline constexpr std::uint8_t kStatusStoppedByKey = 8;
inline constexpr std::uint8_t kStatusEolSeen = 16;
// The device hung up or failed: nothing more can arrive.
inline constexpr std::uint8_t kStatusPortFailed = 32;

// What one reception is read with: the agreed framing and the line's settings.
struct DecoderSettings {
  std::uint8_t mark = 1;
  std::uint8_t eol = 13;
  // The check type of packets other than S, I and N.
  std::uint8_t block_check = 1;
  std::uint16_t receive_long_size = 94;
  // When the line echoes (local echo off), one packet of the type last sent is our own
  // echo and is skipped; 0 when there is nothing to skip.
  std::uint8_t echo_type = 0;
  bool handshake_on = false;
  std::uint8_t handshake_char = 17;
};

// Receives the characters the decoder writes to the packet log: stray characters before
// a mark and the characters of each packet, in line order.
class DecoderLog {
 public:
  virtual ~DecoderLog() = default;
  virtual void line_chars(const std::uint8_t* chars, int count) = 0;
};

class PacketDecoder {
 public:
  enum class Result { kNeedMore, kPacket, kDamaged };

  // The packet goes into `buffer`, its header right-aligned before the data field.
  PacketDecoder(PacketBuffer& buffer, const DecoderSettings& line, DecoderLog* log = nullptr);

  // One character as it came off the line, after the parity mask; NUL and DEL are the
  // caller's to drop, since they also restart its time-out.
  Result feed(std::uint8_t ch);
  // Characters as they came off the line together: each is masked with `mask`, NUL and
  // DEL are dropped, and the rest are fed as by feed() until the reception is done.
  // Gives how many of them were used (what follows a packet is left to the caller);
  // `fed` grows by the count of characters fed.
  int feed_run(const std::uint8_t* chars, int count, std::uint8_t mask, std::uint32_t& fed);
  // No character came in time: ends the reception (in the handshake wait it is no error).
  Result time_out();
  // The reception stops for a reason outside the line (`bits`: a key, a failed port).
  Result stop(std::uint8_t bits);
  // Writes the characters stored since the mark to the log (once, at the end).
  void flush_log();

  bool is_done() const { return state_ == State::kDone; }
  // The characters of this packet still to come once its length is known (data, check
  // and end-of-line), else 0: a waiting reader need not look before they can have come.
  int chars_to_come() const;
  std::uint8_t status() const { return status_; }

  // What the reception has read so far; each is written as soon as its character came,
  // even if the packet then fails, and stays unset when it never came.
  bool has_seq() const { return has_seq_; }
  std::uint16_t seq() const { return seq_; }
  bool has_length() const { return has_length_; }
  std::uint16_t data_length() const { return data_length_; }
  bool has_type() const { return has_type_; }
  std::uint8_t type() const { return type_; }
  // The check type this packet was read with, stored back as the working one.
  bool has_check_type() const { return has_check_type_; }
  std::uint8_t check_type() const { return check_type_; }
  // The echo of our own packet was skipped: the caller forgets the type it remembered.
  bool echo_skipped() const { return echo_skipped_; }

 private:
  enum class State {
    kHunt,
    kLen,
    kSeq,
    kType,
    kLongLength,
    kHeaderCheck,
    kData,
    kCheck,
    kAfterCheck,
    kHandshake,
    kDone
  };

  void store(std::uint8_t ch);
  void log_stored();
  void start_packet(std::uint8_t mark);
  void restart(std::uint8_t mark, bool keep_in_log);
  Result finish();
  void after_type();
  void after_header(int length, bool is_long);
  void start_check();
  void to_after_check(bool then_handshake);
  void after_check_char();
  void set_length(int length);

  void feed_len(std::uint8_t ch, bool is_eol);
  void feed_seq(std::uint8_t ch, bool is_eol);
  void feed_type(std::uint8_t ch, bool is_eol);
  void feed_long_length(std::uint8_t ch);
  void feed_header_check(std::uint8_t ch);
  void feed_data(std::uint8_t ch, bool is_eol);
  int copy_data(const std::uint8_t* chars, int count, std::uint8_t mask, std::uint32_t& fed);
  void feed_check(std::uint8_t ch, bool is_eol);

  PacketBuffer& buffer_;
  DecoderSettings settings_;
  DecoderLog* log_;
  State state_ = State::kHunt;
  std::uint8_t status_ = 0;
  // The characters of the current packet are buffer_.bytes[start_, end_).
  int start_ = 0;
  int end_ = 0;
  std::uint8_t len_char_ = 0;
  int long_chars_left_ = 0;
  int long_length_ = 0;
  int count_left_ = 0;
  std::uint8_t expected_[3] = {};
  int check_chars_ = 0;
  int check_index_ = 0;
  bool handshake_after_ = false;

  bool has_seq_ = false;
  std::uint16_t seq_ = 0;
  bool has_length_ = false;
  std::uint16_t data_length_ = 0;
  bool has_type_ = false;
  std::uint8_t type_ = 0;
  bool has_check_type_ = false;
  std::uint8_t check_type_ = 1;
  bool echo_skipped_ = false;
};

}  // namespace brivet
