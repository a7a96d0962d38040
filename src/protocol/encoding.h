// The data field's prefix encoding (control, 8-bit and repeat-count prefixes) and its
// decoding, with the room a data field has. Used by both transfer directions and the server.
#pragma once

#include <cstdint>
#include <optional>

#include "protocol/coder_state.h"

namespace brivet {

struct Link;

// Where encode_data reads the file being sent: the count read, 0 at its end, negative on
// a read error (which ends the file just the same).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual int read(std::uint8_t* buffer, int max_bytes) = 0;
};

// Where decoded bytes go (the output file, the screen, the printer); false on failure.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool write(const std::uint8_t* bytes, int count) = 0;
};

inline constexpr int kMaxRepeatCount = 94;

// The length limit of the long packets sent: the agreed one, held on a line of known speed
// to what it carries in about a second (never below 1000), so that a packet lost on a slow
// line costs a second, not a minute, and the display and the keys are seen to as often.
int long_length_for_line(Link& link);

// Computes and stores transfer.data_room from the agreed parameters and the line's speed
// (above), and gives it.
int data_room(Link& link);
// The same for packets that go with a check of type `block_check`.
int data_room(Link& link, std::uint8_t block_check);

// Starts encoding a new file read from `source`.
void encode_start_file(EncodeState& state, ByteSource* source);
// Fills the encoder's staging with the next data field: its length, or nothing at the end of
// the file (when not a single byte was left).
std::optional<int> encode_data(Link& link);
// Encodes `count` characters (they may lie in the packet's data field) into the data
// field and sets transfer.data_length; false when not all of them fit in the room.
bool encode_string(Link& link, const std::uint8_t* chars, int count);

// Decodes into `out`, handing it to `flush` whenever it is full and once at the end.
// False as soon as `flush` fails. A prefix at the very end of the field is dropped.
bool decode_data(Link& link, const std::uint8_t* chars, int count, DecodeBuffer& out,
                 ByteSink& flush);
// Decodes the packet's data field straight to `file`.
bool decode_to_file(Link& link, ByteSink& file);
// Decodes the packet's data field over itself, followed by a NUL, and sets
// transfer.data_length; a field that decodes to 1000 bytes or more gives an empty result.
void decode_in_place(Link& link);

}  // namespace brivet
