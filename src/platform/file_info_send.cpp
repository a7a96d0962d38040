#include "platform/file_info_send.h"

#include <sys/stat.h>

#include <ctime>

namespace brivet {
namespace {

constexpr int kFirstDosYear = 1980;
constexpr int kLastDosYear = 2107;

}  // namespace

FileStamp packed_local_time(std::int64_t seconds_since_epoch) {
  FileStamp stamp;
  const std::time_t t = static_cast<std::time_t>(seconds_since_epoch);
  std::tm local{};
  if (::localtime_r(&t, &local) == nullptr) return stamp;
  const int year = local.tm_year + 1900;
  // The packed date cannot hold another year; the nearest date it can hold is announced.
  if (year < kFirstDosYear) return stamp;
  if (year > kLastDosYear) {
    stamp.year = kLastDosYear;
    stamp.month = 12;
    stamp.day = 31;
    stamp.hour = 23;
    stamp.minute = 59;
    stamp.second = 58;
    return stamp;
  }
  stamp.year = year;
  stamp.month = local.tm_mon + 1;
  stamp.day = local.tm_mday;
  stamp.hour = local.tm_hour;
  stamp.minute = local.tm_min;
  // A leap second (60) would not fit the packed time either.
  stamp.second = (local.tm_sec > 59 ? 59 : local.tm_sec) / 2 * 2;
  return stamp;
}

std::optional<FileStamp> file_stamp(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  FileStamp stamp = packed_local_time(static_cast<std::int64_t>(st.st_mtime));
  stamp.size_bytes = static_cast<std::uint64_t>(st.st_size);
  return stamp;
}

}  // namespace brivet
