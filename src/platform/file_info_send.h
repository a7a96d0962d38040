// The size and last-write time of a file as the sending side announces them: 64-bit size,
// local time in the precision of the DOS packed date and time. Used by file selection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace brivet {

struct FileStamp {
  std::uint64_t size_bytes = 0;
  // Local time; the seconds are even and the year is within 1980-2107, as a DOS packed
  // date and time holds them.
  int year = 1980;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Nothing when the file cannot be looked at.
std::optional<FileStamp> file_stamp(const std::string& path);

// A local time of the DOS packed form (the same precision and range).
FileStamp packed_local_time(std::int64_t seconds_since_epoch);

}  // namespace brivet
