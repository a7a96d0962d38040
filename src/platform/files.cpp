#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/signals.h"

namespace brivet {
namespace {

FileKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  return FileKind::kOther;
}

// Plain "*" and "?" matching with one point of backtracking for the last "*".
bool plain_match(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// A FIFO opened without a writer: sleeps in poll() until a writer has come (something to
// read, or it came and went) or an interruption ends the wait (false).
bool wait_for_writer(int fd) {
  const int interruptions_before = interruption_count();
  for (;;) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, -1) > 0) return true;
    if (errno != EINTR) return true;  // the read that follows reports the error
    if (interruption_count() != interruptions_before) return false;
  }
}

}  // namespace

bool is_read_only_file(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return ::access(path.c_str(), W_OK) != 0 || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

namespace {

std::string distrust_reason_of(const struct stat& st) {
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
    const passwd* owner = ::getpwuid(st.st_uid);
    return "it belongs to " + (owner != nullptr ? std::string("user ") + owner->pw_name
                                                : "user id " + std::to_string(st.st_uid));
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "group or others may write it";
  return {};
}

}  // namespace

std::string LinuxFiles::distrust_reason(int handle) {
  struct stat st {};
  if (::fstat(handle, &st) != 0) return "its owner cannot be found out";
  return distrust_reason_of(st);
}

std::string LinuxFiles::distrust_reason_of_name(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return distrust_reason_of(st);
}

FileInfo LinuxFiles::file_info(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {kind_of(st.st_mode), is_read_only_file(path)};
}

std::vector<DirectoryEntry> LinuxFiles::list_directory(const std::string& directory) {
  std::vector<DirectoryEntry> entries;
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return entries;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string full = directory;
    if (!full.empty() && full.back() != '/') full += '/';
    full += name;
    const FileInfo info = file_info(full);
    entries.push_back(
        {std::string(name), info.kind == FileKind::kNone ? FileKind::kOther : info.kind});
  }
  ::closedir(dir);
  return entries;
}

int LinuxFiles::open_read(const std::string& path) {
  // Without O_NONBLOCK, open() of a FIFO that no one writes to would wait there for good,
  // where no interruption can end it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  last_open_error_ = fd < 0 ? errno : 0;
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    last_open_error_ = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return -1;
  }
  if (S_ISFIFO(st.st_mode) && !wait_for_writer(fd)) {
    last_open_error_ = EINTR;
    ::close(fd);
    return -1;
  }
  // Read as before: a read waits for what a pipe's writer has not sent yet.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

long LinuxFiles::read(int handle, std::uint8_t* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(handle, buffer, size);
    if (got < 0 && errno == EINTR) continue;
    return static_cast<long>(got);
  }
}

bool LinuxFiles::is_console_input(const std::string& path) {
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0 || !S_ISCHR(named.st_mode)) return false;
  // /dev/tty is the controlling terminal whatever its real device is.
  struct stat controlling {};
  if (::stat("/dev/tty", &controlling) == 0 && named.st_rdev == controlling.st_rdev) return true;
  struct stat input {};
  return ::isatty(STDIN_FILENO) == 1 && ::fstat(STDIN_FILENO, &input) == 0 &&
         named.st_rdev == input.st_rdev;
}

bool LinuxFiles::seek_start(int handle) {
  return ::lseek(handle, 0, SEEK_SET) == 0;
}

int LinuxFiles::open_append(const std::string& path) {
  // Not inherited by the programs RUN and PUSH start.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
}

long LinuxFiles::write(int handle, const std::uint8_t* bytes, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(handle, bytes + done, count - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return done > 0 ? static_cast<long>(done) : -1;
    if (put == 0) break;
    done += static_cast<std::size_t>(put);
  }
  return static_cast<long>(done);
}

void LinuxFiles::close(int handle) {
  if (handle >= 0) ::close(handle);
}

bool LinuxFiles::change_directory(const std::string& path) {
  return ::chdir(path.c_str()) == 0;
}

std::string LinuxFiles::current_directory() {
  char buffer[4096];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return "";
  return buffer;
}

std::optional<std::uint64_t> LinuxFiles::free_bytes(const std::string& path) {
  struct statvfs vfs {};
  if (::statvfs(path.empty() ? "." : path.c_str(), &vfs) != 0) return std::nullopt;
  return std::uint64_t{vfs.f_bavail} * std::uint64_t{vfs.f_frsize};
}

std::optional<std::string> LinuxFiles::make_private_directory() {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string pattern = tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp";
  pattern += "/brivet-XXXXXX";
  // mkdtemp makes the directory with mode 0700 under a name nobody could guess.
  if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  return pattern;
}

bool LinuxFiles::remove_directory(const std::string& path) {
  return ::rmdir(path.c_str()) == 0;
}

std::string to_system_path(std::string_view name) {
  std::string path(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

bool has_wildcards(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

bool wildcard_match(std::string_view pattern, std::string_view name) {
  if (plain_match(pattern, name)) return true;
  const bool ends_in_any_type = pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*";
  return ends_in_any_type && name.find('.') == std::string_view::npos &&
         plain_match(pattern.substr(0, pattern.size() - 2), name);
}

bool is_hidden_name(std::string_view name) {
  return !name.empty() && name[0] == '.';
}

std::vector<FileMatch> find_files(Files& files, std::string_view pattern) {
  const std::string path = to_system_path(pattern);
  std::vector<FileMatch> matches;
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name_part = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!has_wildcards(name_part)) {
    const FileInfo info = files.file_info(path);
    if (info.kind != FileKind::kNone) matches.push_back({path, name_part, info.kind});
    return matches;
  }
  const std::string listed = directory.empty() ? "" : directory;
  for (DirectoryEntry& e : files.list_directory(listed)) {
    if (!wildcard_match(name_part, e.name)) continue;
    matches.push_back({directory + e.name, e.name, e.kind});
  }
  std::sort(matches.begin(), matches.end(),
            [](const FileMatch& a, const FileMatch& b) { return a.name < b.name; });
  return matches;
}

std::optional<std::string> find_on_path(Files& files, std::string_view name,
                                        std::string_view path_value) {
  const std::string given = to_system_path(name);
  if (given.empty()) return std::nullopt;
  const FileKind kind = files.file_info(given).kind;
  if (kind != FileKind::kNone && kind != FileKind::kDirectory) return given;
  if (name.find_first_of("/\\") != std::string_view::npos) return std::nullopt;
  while (!path_value.empty()) {
    const std::size_t colon = path_value.find(':');
    std::string element(path_value.substr(0, colon));
    path_value =
        colon == std::string_view::npos ? std::string_view() : path_value.substr(colon + 1);
    if (element.empty()) continue;
    if (element.back() != '/') element += '/';
    const std::string candidate = element + given;
    const FileKind k = files.file_info(candidate).kind;
    if (k != FileKind::kNone && k != FileKind::kDirectory) return candidate;
  }
  return std::nullopt;
}

bool change_drive_and_directory(Files& files, std::string_view target) {
  if (target.size() >= 2 && target[1] == ':') {
    if (target[0] != 'c' && target[0] != 'C') return false;
    target.remove_prefix(2);
  }
  return target.empty() || files.change_directory(to_system_path(target));
}

}  // namespace brivet
