// The whole-file check: a CRC-32 of a file's bytes, the attribute that offers it and the
// end-of-file value that carries it. Used by the encoder (what was sent) and by both
// transfer directions (what was written, what the other side says).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace brivet {

// The CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320, all ones in and out): 32
// bits catch every burst of up to 32 damaged bits and all but one damaged file in four
// thousand million otherwise, where the packet checks let one damaged packet in 64 or
// 4096 through. Fed in pieces; value() may be asked at any time.
class FileCrc {
 public:
  void add(const std::uint8_t* bytes, std::size_t count);
  std::uint32_t value() const { return ~state_; }
  void reset() { state_ = ~0u; }

 private:
  std::uint32_t state_ = ~0u;
};

// The attribute letter of the check; the description of the attribute packet gives it no
// meaning, and a receiver skips an attribute it does not know by its length. The sender's
// attribute packet carries it with the method's name; a receiver that will check answers
// the attribute packet with "Y" and the same attribute; the end-of-file packet then
// carries it with the value (below). The Z packet of a peer that was not told to expect
// a check stays empty, as described.
inline constexpr std::uint8_t kFileCheckTag = 'k';
inline constexpr char kFileCheckMethod[] = "CRC32";
// tag, length character, method
inline constexpr int kFileCheckAttributeBytes = 2 + sizeof kFileCheckMethod - 1;
// tag, length character, eight hexadecimal digits, the Control-Z mark
inline constexpr int kFileCheckValueMaxBytes = 2 + 8 + 1;

// Writes the offer (tag, length, method) and gives its length.
int write_check_offer(std::uint8_t* out);
// True when the attribute's value names the method this side computes.
bool is_known_check_method(const std::uint8_t* value, int length);
// The receiver's promise in its acknowledgement of the attribute packet: "Y" and the
// offer. Gives its length.
int write_check_promise(std::uint8_t* out);
bool is_check_promise(const std::uint8_t* data, int length);

// What the end-of-file packet says of the bytes that were sent.
struct SentCheck {
  std::uint32_t crc = 0;
  // The sender stopped at a Control-Z (its end-of-file setting), short of the size it
  // announced.
  bool stopped_at_ctrl_z = false;
};

// Writes the end-of-file value (tag, length, eight upper-case hexadecimal digits, "Z"
// when the sender stopped at a Control-Z) and gives its length.
int write_check_value(const SentCheck& check, std::uint8_t* out);
// The value of decoded end-of-file data; nothing when it is not one.
std::optional<SentCheck> read_check_value(const std::uint8_t* data, int length);

}  // namespace brivet
