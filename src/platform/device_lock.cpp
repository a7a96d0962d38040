#include "platform/device_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/signals.h"

namespace brivet {
namespace {

constexpr int kNoLockFile = -1;

// Seconds since the epoch, with the fraction.
double seconds_of(const struct timespec& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The process id a lock file holds: ten columns of ASCII digits and a line end, or the
// four binary bytes some older programs wrote. 0 for anything else (a stale or damaged
// file), kNoLockFile when there is none. A symbolic link planted in the shared lock
// directory is never followed. `written` gets the time the file was written.
int read_lock_pid(const std::string& path, double* written = nullptr) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? kNoLockFile : 0;
  struct stat st {};
  char text[32] = {};
  ssize_t got = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    got = ::read(fd, text, sizeof text - 1);
    if (written != nullptr) *written = seconds_of(st.st_mtim);
  }
  ::close(fd);
  if (got == 4 && (text[0] < ' ' || text[0] > '9')) {
    int binary_pid = 0;
    std::memcpy(&binary_pid, text, sizeof binary_pid);
    return binary_pid > 0 ? binary_pid : 0;
  }
  if (got <= 0) return 0;
  char* end = nullptr;
  const long pid = std::strtol(text, &end, 10);
  while (end != nullptr && (*end == '\n' || *end == ' ' || *end == '\r')) ++end;
  if (end == nullptr || *end != '\0' || pid <= 0 || pid > INT_MAX) return 0;
  return static_cast<int>(pid);
}

bool is_same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether a running process has the device open, as far as /proc lets this process see;
// true when it cannot tell (another user's process).
bool may_have_open(int pid, const std::string& device_path) {
  struct stat device {};
  if (::stat(device_path.c_str(), &device) != 0) return true;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(fds.c_str());
  if (dir == nullptr) return true;
  bool found = false;
  while (const dirent* entry = ::readdir(dir)) {
    struct stat target {};
    if (entry->d_name[0] == '.') continue;
    const std::string fd_path = fds + "/" + entry->d_name;
    if (::stat(fd_path.c_str(), &target) == 0 && is_same_file(target, device)) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// A lock file's time and a device's, closer than this, say nothing of which came first (a
// lock directory may keep whole seconds only).
constexpr double kTimeSlackSeconds = 1.0;

// When the device appeared under its name (a pseudo-terminal's number given out, an
// adapter plugged in): its birth where the file system keeps one, else its last change of
// state, which a device node sees when it is made and its owner set. 0 when unknown.
double device_appeared(const std::string& device_path) {
  struct statx st {};
  if (::statx(AT_FDCWD, device_path.c_str(), 0, STATX_BTIME | STATX_CTIME, &st) != 0) return 0;
  const struct statx_timestamp& t = (st.stx_mask & STATX_BTIME) != 0 ? st.stx_btime : st.stx_ctime;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A lock file written before the device appeared was left about an earlier device of that
// name (most often a pseudo-terminal whose number was given out again). A process it names
// that has the device open now got the ended owner's id again and merely has it open (the
// program that made a pseudo-terminal keeps it open); it does not own the lock.
bool predates_device(double written, const std::string& device_path) {
  return written > 0 && device_appeared(device_path) > written + kTimeSlackSeconds;
}

// The lock file's process still holds the device. A process that runs but does not have
// the device open got a recycled process id: the lock's owner ended without removing it.
bool holds_device(int pid, double written, const std::string& device_path) {
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
  return may_have_open(pid, device_path) && !predates_device(written, device_path);
}

std::string join(const std::string& directory, const std::string& name) {
  if (!directory.empty() && directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

}  // namespace

std::vector<std::string> default_lock_directories() {
  return {"/var/lock", "/run/lock"};
}

std::string lock_file_name(const std::string& device_path) {
  char resolved[PATH_MAX];
  std::string path = ::realpath(device_path.c_str(), resolved) != nullptr ? resolved : device_path;
  constexpr std::string_view kDevices = "/dev/";
  if (path.compare(0, kDevices.size(), kDevices) == 0) {
    path.erase(0, kDevices.size());
  } else if (const std::size_t slash = path.rfind('/'); slash != std::string::npos) {
    path.erase(0, slash + 1);
  }
  for (char& c : path) {
    if (c == '/') c = '_';
  }
  return "LCK.." + path;
}

DeviceLock::DeviceLock(std::vector<std::string> directories)
    : directories_(std::move(directories)) {}

DeviceLock::~DeviceLock() {
  release();
}

int DeviceLock::live_holder(const std::string& device_path) const {
  const std::string name = lock_file_name(device_path);
  for (const std::string& directory : directories_) {
    double written = 0;
    const int pid = read_lock_pid(join(directory, name), &written);
    if (pid > 0 && pid != ::getpid() && holds_device(pid, written, device_path)) return pid;
  }
  return 0;
}

LockResult DeviceLock::acquire(int fd, const std::string& device_path) {
  release();
  const std::string name = lock_file_name(device_path);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      int holder = 0;
      for (const std::string& directory : directories_) {
        double written = 0;
        const int pid = read_lock_pid(join(directory, name), &written);
        if (holder == 0 && pid > 0 && holds_device(pid, written, device_path)) holder = pid;
      }
      return {false, holder, {}};
    }
    // A device whose driver has no flock: the lock file alone keeps others off.
  }
  fd_ = fd;
  std::string blocked_by;
  for (const std::string& directory : directories_) {
    const std::string path = join(directory, name);
    double written = 0;
    const int pid = read_lock_pid(path, &written);
    if (pid == kNoLockFile) continue;
    if (pid > 0 && pid != ::getpid() && holds_device(pid, written, device_path)) {
      release();
      return {false, pid, {}};
    }
    // Left by a process that has ended (or by this one before it was restarted).
    if (::unlink(path.c_str()) != 0 && errno != ENOENT && blocked_by.empty()) blocked_by = path;
  }
  for (const std::string& directory : directories_) {
    if (::access(directory.c_str(), W_OK) == 0 && create_lock_file(directory, name)) break;
  }
  if (!lock_file_.empty()) blocked_by.clear();
  return {true, 0, blocked_by};
}

// Written under a name of this process's own, then linked into place: the lock file
// appears whole or not at all, and a file another program made meanwhile is never
// overwritten.
bool DeviceLock::create_lock_file(const std::string& directory, const std::string& name) {
  const std::string temporary = join(directory, "LTMP." + std::to_string(::getpid()));
  const std::string path = join(directory, name);
  ::unlink(temporary.c_str());
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  char text[16];
  const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
  const bool written = ::write(fd, text, static_cast<size_t>(length)) == length;
  ::close(fd);
  const bool linked = written && ::link(temporary.c_str(), path.c_str()) == 0;
  ::unlink(temporary.c_str());
  if (!linked) return false;
  lock_file_ = path;
  remember_lock_file(lock_file_.c_str());
  return true;
}

void DeviceLock::release() {
  // The lock file goes first: a program that gets the flock next must not find it.
  if (!lock_file_.empty()) {
    forget_lock_file();
    if (read_lock_pid(lock_file_) == ::getpid()) ::unlink(lock_file_.c_str());
    lock_file_.clear();
  }
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    fd_ = -1;
  }
}

}  // namespace brivet
