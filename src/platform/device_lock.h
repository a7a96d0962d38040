// The lock that keeps other programs off a serial device while it is open: flock on the
// descriptor and a lock file LCK..NAME with the process id. Used by LinuxSerialPort.
#pragma once

#include <string>
#include <vector>

namespace brivet {

// Where serial programs on Linux look for lock files, in the order they are tried.
std::vector<std::string> default_lock_directories();

// The lock file's name for a device: "LCK.." and the device's path below /dev with "/"
// turned into "_" (LCK..ttyUSB0, LCK..pts_3), symbolic links resolved first so that every
// name of one device gives one lock file.
std::string lock_file_name(const std::string& device_path);

struct LockResult {
  bool is_locked = false;
  int holder_pid = 0;  // when refused: the process its lock file names, 0 when unknown
  // When locked by the flock alone because something that is no lock file of a program
  // (a directory planted there) holds the lock file's place and cannot be removed: its
  // path. Other programs that look only for lock files do not see this lock.
  std::string lock_file_blocked_by;
};

class DeviceLock {
 public:
  explicit DeviceLock(std::vector<std::string> directories = default_lock_directories());
  ~DeviceLock();
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;

  // The process id of a running program whose lock file names the device, 0 when none.
  // Asked before the device is opened, so that a device in use is not touched at all.
  int live_holder(const std::string& device_path) const;
  // Locks the open descriptor: flock(LOCK_EX | LOCK_NB), then the lock file in the first
  // writable directory. A lock file of a process that no longer exists is taken over, and
  // so is one whose process id now belongs to a process without the device open, or one
  // written before the device appeared (an earlier device of that name).
  // Refused when another open description holds the flock or a running process holds
  // the lock file. Without a writable directory the flock alone is the lock.
  LockResult acquire(int fd, const std::string& device_path);
  // Removes the lock file (when it is still this process's) and drops the flock.
  void release();

  // The lock file this process holds, "" when none.
  const std::string& lock_file_path() const { return lock_file_; }

 private:
  bool create_lock_file(const std::string& directory, const std::string& name);

  std::vector<std::string> directories_;
  std::string lock_file_;
  int fd_ = -1;
};

}  // namespace brivet
