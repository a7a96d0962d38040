// Writing received files: create, open for writing, write, close, delete, look up an entry,
// free space and the file's date. The Linux writer is made by main and reached through the
// System; used by the output files of the receiving side (tests pass a writer that fails on
// demand).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace brivet {

enum class EntryKind { kNone, kRegular, kDirectory, kCharDevice, kOther };

struct EntryLookup {
  EntryKind kind = EntryKind::kNone;
  bool is_read_only = false;   // the user may not write it
  bool is_hidden = false;      // its name begins with "."
  bool lookup_failed = false;  // the look-up failed for another reason than "not found"
};

class FileWriter {
 public:
  virtual ~FileWriter() = default;

  // What the name is (symbolic links followed).
  virtual EntryLookup look_up(const std::string& path) = 0;
  // A new file with plain permissions; -1 when it cannot be made (or already exists).
  virtual int create(const std::string& path) = 0;
  // An existing file or device for writing, cut to length 0 when `truncate` and it is an
  // ordinary file; -1 on failure.
  virtual int open_write(const std::string& path, bool truncate) = 0;
  // The count written (less than asked when the disk is full), -1 on an error.
  virtual long write(int handle, const std::uint8_t* bytes, std::size_t count) = 0;
  virtual bool close(int handle) = 0;
  virtual bool remove(const std::string& path) = 0;
  // Puts `from` in the place of `to` in one step (both in the same directory); a symbolic
  // link at `to` is replaced, not followed.
  virtual bool rename(const std::string& from, const std::string& to) = 0;
  virtual bool is_char_device(int handle) = 0;
  // Bytes available to the user on the file system that holds the path; nothing when the
  // system cannot tell. 64-bit: today's disks hold more than 4 GB.
  virtual std::optional<std::uint64_t> free_bytes(const std::string& path) = 0;
  // Sets the modification time of an open file from the packed date and time of the
  // file transfer (local time); false when the system refused.
  virtual bool set_packed_time(int handle, std::uint16_t date, std::uint16_t time) = 0;
};

class LinuxFileWriter : public FileWriter {
 public:
  EntryLookup look_up(const std::string& path) override;
  int create(const std::string& path) override;
  int open_write(const std::string& path, bool truncate) override;
  long write(int handle, const std::uint8_t* bytes, std::size_t count) override;
  bool close(int handle) override;
  bool remove(const std::string& path) override;
  bool rename(const std::string& from, const std::string& to) override;
  bool is_char_device(int handle) override;
  std::optional<std::uint64_t> free_bytes(const std::string& path) override;
  bool set_packed_time(int handle, std::uint16_t date, std::uint16_t time) override;
};

// Packed date (year - 1980) * 512 + month * 32 + day and time hour * 2048 + minute * 32 +
// second / 2, as seconds since the epoch of that local time; nothing for an impossible date.
std::optional<std::int64_t> packed_to_epoch_seconds(std::uint16_t date, std::uint16_t time);

}  // namespace brivet
