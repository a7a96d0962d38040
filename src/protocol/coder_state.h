// What the data-field encoder and decoder keep from one field to the next: the sending side's
// file reading and staging, and the decoded bytes waiting to be written. One of each per line
// (protocol/link.h); worked on by protocol/encoding.h.
#pragma once

#include <cstdint>

#include "protocol/file_check.h"
#include "protocol/packet.h"

namespace brivet {

class ByteSource;

// The encoder takes the file in blocks of this size (a run of repeated bytes ends with a
// block), and the file is read in large pieces that hold many of them, so that one read
// serves many data fields.
inline constexpr int kReadBlockBytes = 512;
inline constexpr int kFileReadBytes = 32 * kReadBlockBytes;
inline constexpr int kStagingBytes = kMaxPacketLength;
inline constexpr int kDecodeBufferBytes = kMaxPacketLength;

// Each byte's encoding (without its repeat part) under one set of prefixes (`key` names the
// set), and which bytes encode as themselves, so that the encoder looks them up instead of
// applying the prefix rules to every byte.
struct PlainBytes {
  std::uint64_t key = ~std::uint64_t{0};
  std::uint8_t plain[256] = {};
  std::uint8_t unit_length[256] = {};
  std::uint8_t unit[256][3] = {};
};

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
  PlainBytes plain_bytes;
  std::uint8_t staging[kStagingBytes] = {};
  // The encoded length of the data field waiting in staging, kept between tries so that a
  // retry sends exactly the same characters.
  int staged_length = 0;
};

struct DecodeBuffer {
  std::uint8_t bytes[kDecodeBufferBytes] = {};
  int count = 0;
};

}  // namespace brivet
