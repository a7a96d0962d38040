// The receiving side's one output destination (disk file, printer or screen): choosing a
// safe local name from the one the peer sent, writing decoded data, keeping or discarding
// the file at its end. Each engine holds one; used by the receive state machine, the server
// and the client commands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/encoding.h"
#include "protocol/file_check.h"

namespace brivet {

struct Engine;
class FileWriter;

inline constexpr std::size_t kMaxOutputName = 64;
// Received data is written in pieces of up to this size (see buffer_output).
inline constexpr int kOutputBufferBytes = 16384;

// Values of settings.destination.
inline constexpr std::uint8_t kDestinationPrinter = 0;
inline constexpr std::uint8_t kDestinationDisk = 1;
inline constexpr std::uint8_t kDestinationScreen = 2;

enum class OutputTarget { kNone, kDisk, kDevice, kPrinter, kScreen };

// How the attribute packet gave the file's size.
enum class AnnouncedSize : std::uint8_t { kNone, kBytes, kKilobytes };

struct OutputFile {
  int handle = -1;
  OutputTarget target = OutputTarget::kNone;
  // The name actually opened, at most 64 characters; also shown on the screen.
  std::string name;
  // True while a disk or printer file is open (screen output never counts as open).
  bool open = false;
  // The name as the peer sent it.
  std::string other_name;
  std::uint8_t buffer[kOutputBufferBytes] = {};
  int count = 0;  // bytes waiting in the buffer (its room is the rest)
  // Announced by the attribute packet (0 when unknown); 64-bit like the disks.
  std::uint64_t size = 0;
  AnnouncedSize size_announced = AnnouncedSize::kNone;
  // This side answered the attribute packet's check offer with its promise: the end of
  // file must then carry the sender's CRC-32, and it must match.
  bool check_promised = false;
  // The CRC-32 and the count of the bytes the sender's data decoded to (before anything
  // this side does to them: a Control-Z added at the end, or replaced on the printer).
  FileCrc received_crc;
  std::uint64_t received_bytes = 0;
  std::uint64_t bytes_written = 0;
  // Packed date and time announced by the attribute packet; both 0 when none.
  std::uint16_t date = 0;
  std::uint16_t time = 0;
  // Typed with RECEIVE or set by the server; empty when none.
  std::string local_name;
  bool name_changed = false;
  // An existing file being replaced: its path, and the temporary one in the same directory
  // that receives the data until the file is complete. Both empty otherwise.
  std::string replaced_path;
  std::string temporary_path;
};

void reset_output_file(Engine& engine);

struct SplitPath {
  std::string directory;  // up to and including the last "\", "/" or ":"
  std::string name;       // cut to 8 characters, a dot and 3
};

SplitPath split_path(std::string_view path);
// Makes the name legal in place: a NUL ends it, letters are raised, the first dot and up
// to three characters after it are kept, any other character outside the legal set
// becomes "X". True when a character was replaced or dropped.
bool legal_file_name(std::string& name);
// Replaces an existing path's name by the first free one of NAME0001.EXT, NAME0002.EXT...
// False when no free name was found.
bool make_unique_name(const Engine& engine, std::string& path);

struct PathStatus {
  bool exists = false;
  bool is_directory = false;
  bool is_device = false;
  // Read-only, hidden, or not an ordinary file, directory or device.
  bool is_protected = false;
  bool lookup_failed = false;
};
PathStatus path_exists(FileWriter& writer, const std::string& path);

// The local path for the peer's (already cut) name, from `local_name` and the settings;
// sets name_changed. Empty when the name cannot be made.
std::string local_path_for(Engine& engine, std::string_view peer_name);

// Opens the destination for the file header in the packet buffer (decoded, data_length).
// On failure the message was shown and an error packet sent.
bool open_output_file(Engine& engine);
// Delivers the buffered bytes to the destination; on failure shows the message, closes
// (and with incomplete_discard deletes) the file and sends an error packet.
bool write_output(Engine& engine);
// End of file: keep (buffer written, date set, closed) or discard (closed and deleted).
bool finish_output_file(Engine& engine, bool keep);
// The transfer is abandoned: pending bytes written, file closed, deleted when incomplete
// files are discarded.
void abort_output_file(Engine& engine);
// True when the announced size fits on the file's disk with a sixteenth to spare.
bool check_disk_space(Engine& engine);

// The sink that decode_to_file fills: each data packet's bytes are delivered as soon as
// they are decoded (text shown on the screen must not lag behind the transfer).
class OutputSink : public ByteSink {
 public:
  explicit OutputSink(Engine& engine) : engine_(engine) {}
  bool write(const std::uint8_t* bytes, int count) override;

 private:
  Engine& engine_;
};

}  // namespace brivet
