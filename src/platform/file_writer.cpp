#include "platform/file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "platform/files.h"

namespace brivet {
namespace {

EntryKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kRegular;
  if (S_ISDIR(mode)) return EntryKind::kDirectory;
  if (S_ISCHR(mode)) return EntryKind::kCharDevice;
  return EntryKind::kOther;
}

bool name_is_hidden(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name =
      std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  return !name.empty() && name[0] == '.' && name != "." && name != "..";
}

}  // namespace

EntryLookup LinuxFileWriter::look_up(const std::string& path) {
  EntryLookup result;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    result.lookup_failed = errno != ENOENT;
    return result;
  }
  result.kind = kind_of(st.st_mode);
  result.is_read_only = is_read_only_file(path);
  result.is_hidden = name_is_hidden(path);
  return result;
}

int LinuxFileWriter::create(const std::string& path) {
  // O_EXCL: a name that appeared since it was looked up is not silently taken over.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
}

int LinuxFileWriter::open_write(const std::string& path, bool truncate) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  if (truncate && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

long LinuxFileWriter::write(int handle, const std::uint8_t* bytes, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(handle, bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    // A full disk is a short write, as DOS reports it; so is the file-size limit.
    if (n < 0 && (errno == ENOSPC || errno == EFBIG)) break;
    if (n < 0) return done > 0 ? static_cast<long>(done) : -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long>(done);
}

bool LinuxFileWriter::close(int handle) {
  return handle >= 0 && ::close(handle) == 0;
}

bool LinuxFileWriter::remove(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

bool LinuxFileWriter::rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool LinuxFileWriter::is_char_device(int handle) {
  struct stat st {};
  return ::fstat(handle, &st) == 0 && S_ISCHR(st.st_mode);
}

std::optional<std::uint64_t> LinuxFileWriter::free_bytes(const std::string& path) {
  struct statvfs vfs {};
  if (::statvfs(path.empty() ? "." : path.c_str(), &vfs) != 0) return std::nullopt;
  return std::uint64_t{vfs.f_bavail} * std::uint64_t{vfs.f_frsize};
}

bool LinuxFileWriter::set_packed_time(int handle, std::uint16_t date, std::uint16_t time) {
  const std::optional<std::int64_t> seconds = packed_to_epoch_seconds(date, time);
  if (!seconds) return false;
  struct timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(*seconds);
  return ::futimens(handle, times) == 0;
}

std::optional<std::int64_t> packed_to_epoch_seconds(std::uint16_t date, std::uint16_t time) {
  std::tm parts{};
  parts.tm_year = 80 + (date >> 9);
  parts.tm_mon = ((date >> 5) & 15) - 1;
  parts.tm_mday = date & 31;
  parts.tm_hour = time >> 11;
  parts.tm_min = (time >> 5) & 63;
  parts.tm_sec = (time & 31) * 2;
  parts.tm_isdst = -1;
  if (parts.tm_mon < 0 || parts.tm_mon > 11 || parts.tm_mday == 0) return std::nullopt;
  const std::time_t seconds = std::mktime(&parts);
  if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<std::int64_t>(seconds);
}

}  // namespace brivet
