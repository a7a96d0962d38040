// The data field's prefix encoding (control, 8-bit and repeat-count prefixes) and its
// decoding, with the room a data field has. Used by both transfer directions and the server.
#pragma once

#include <cstdint>
#include <optional>

#include "protocol/file_check.h"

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

// The encoder takes the file in blocks of this size (a run of repeated bytes ends with a
// block), and the file is read in large pieces that hold many of them, so that one read
// serves many data fields.
inline constexpr int kReadBlockBytes = 512;
inline constexpr int kFileReadBytes = 32 * kReadBlockBytes;
inline constexpr int kStagingBytes = 1000;
inline constexpr int kDecodeBufferBytes = 1000;
inline constexpr int kMaxRepeatCount = 94;

// The sending side's file reading and encoding, kept from one data field to the next.
struct EncodeState {
  ByteSource* source = nullptr;
  std::uint8_t read_buffer[kReadBlockBytes] = {};
  int read_position = 0;
  int read_end = 0;
  // What the last read of the file gave that no block has taken yet.
  std::uint8_t file_buffer[kFileReadBytes] = {};
  int file_position = 0;
  int file_end = 0;
  bool must_fill = true;
  bool exhausted = false;
  // The CRC-32 of the file's bytes taken into data fields so far (what goes to the other
  // side, which is what its check compares), and whether a Control-Z ended them.
  FileCrc sent_crc;
  bool stopped_at_ctrl_z = false;
  // The repeat prefix as it was when the file started; decides whether a literal "~"
  // must be prefixed even while runs are not being counted.
  std::uint8_t saved_repeat_prefix = 0;
  // Bytes of a run of two still to be encoded one by one.
  int singles_left = 0;
  std::uint8_t staging[kStagingBytes] = {};
  // The encoded length of the data field waiting in staging, kept between tries so that a
  // retry sends exactly the same characters.
  int staged_length = 0;
};

struct DecodeBuffer {
  std::uint8_t bytes[kDecodeBufferBytes] = {};
  int count = 0;
};

// Computes and stores transfer.data_room from the agreed parameters, and gives it.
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
