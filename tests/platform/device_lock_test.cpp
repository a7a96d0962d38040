// The device lock on real pseudo-terminals, with a lock directory of the test's own: the
// lock file's form, refusal while another holds the device, stale and planted lock files.
#include "platform/device_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/linux_serial_port.h"
#include "support/pty_pair.h"

namespace brivet {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A process id that has just ended.
int dead_pid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return static_cast<int>(child);
}

// A process of its own that has the device open (as the program that made a
// pseudo-terminal has) until it is dropped.
class DeviceHolder {
 public:
  explicit DeviceHolder(const std::string& device) {
    int opened[2];
    if (pipe(opened) != 0 || pipe(done_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      ::close(opened[0]);
      ::close(done_[1]);
      if (::open(device.c_str(), O_RDWR | O_NOCTTY) >= 0) ::write(opened[1], "o", 1);
      char c;
      ::read(done_[0], &c, 1);  // ends with the test's end of the pipe
      _exit(0);
    }
    ::close(opened[1]);
    char ready = 0;
    is_holding_ = pid_ > 0 && ::read(opened[0], &ready, 1) == 1;
    ::close(opened[0]);
  }
  ~DeviceHolder() {
    for (const int end : done_)
      if (end >= 0) ::close(end);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  DeviceHolder(const DeviceHolder&) = delete;
  DeviceHolder& operator=(const DeviceHolder&) = delete;

  bool is_holding() const { return is_holding_; }
  int pid() const { return static_cast<int>(pid_); }

 private:
  pid_t pid_ = -1;
  int done_[2] = {-1, -1};
  bool is_holding_ = false;
};

// Sets a file's time of writing, in seconds since the epoch.
void set_written(const fs::path& path, double at) {
  const auto whole = static_cast<time_t>(at);
  const auto fraction = static_cast<long>((at - static_cast<double>(whole)) * 1e9);
  const timespec times[2] = {{whole, fraction}, {whole, fraction}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

double changed_at(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return static_cast<double>(st.st_ctim.tv_sec) + static_cast<double>(st.st_ctim.tv_nsec) / 1e9;
}

class DeviceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(::testing::TempDir()) /
           ("brivet_lock_" + std::string(info->name()) + "." + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ASSERT_TRUE(pair_.open());
    lock_path_ = dir_ / lock_file_name(pair_.slave_name());
  }
  void TearDown() override { fs::remove_all(dir_); }

  int open_slave() { return ::open(pair_.slave_name().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC); }
  void write_lock_file(const std::string& content) {
    std::ofstream(lock_path_, std::ios::binary) << content;
  }

  fs::path dir_;
  fs::path lock_path_;
  PtyPair pair_;
};

TEST_F(DeviceLockTest, LockFileHoldsThePidInTenColumnsUntilReleased) {
  DeviceLock lock({dir_.string()});
  const int fd = open_slave();
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(lock.acquire(fd, pair_.slave_name()).is_locked);
  char expected[16];
  std::snprintf(expected, sizeof expected, "%10d\n", static_cast<int>(getpid()));
  EXPECT_EQ(read_text(lock_path_), expected);
  EXPECT_EQ(lock.lock_file_path(), lock_path_.string());
  lock.release();
  EXPECT_FALSE(fs::exists(lock_path_));
  // Nothing but the lock file was left in the directory (no temporary name either).
  EXPECT_TRUE(fs::is_empty(dir_));
  ::close(fd);
}

TEST_F(DeviceLockTest, SecondOpenerIsRefusedWithTheHoldersPid) {
  DeviceLock first({dir_.string()});
  DeviceLock second({dir_.string()});
  const int fd1 = open_slave();
  const int fd2 = open_slave();
  ASSERT_TRUE(first.acquire(fd1, pair_.slave_name()).is_locked);
  const LockResult refused = second.acquire(fd2, pair_.slave_name());
  EXPECT_FALSE(refused.is_locked);
  EXPECT_EQ(refused.holder_pid, getpid());
  EXPECT_TRUE(fs::exists(lock_path_)) << "the refused opener left the holder's lock file";
  first.release();
  EXPECT_TRUE(second.acquire(fd2, pair_.slave_name()).is_locked);
  ::close(fd1);
  ::close(fd2);
}

TEST_F(DeviceLockTest, FlockAloneRefusesWithoutNamingAProcess) {
  const int holder = open_slave();
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  DeviceLock lock({dir_.string()});
  const int fd = open_slave();
  const LockResult refused = lock.acquire(fd, pair_.slave_name());
  EXPECT_FALSE(refused.is_locked);
  EXPECT_EQ(refused.holder_pid, 0);
  EXPECT_FALSE(fs::exists(lock_path_));
  ::close(holder);
  ::close(fd);
}

TEST_F(DeviceLockTest, LockFileOfARunningProcessRefusesBeforeTheDeviceIsOpened) {
  // A program of the lock-file kind only: it has the device open, but no flock.
  int opened[2];
  int done[2];
  ASSERT_EQ(pipe(opened), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    const int device = open_slave();
    char c;
    if (device >= 0) ::write(opened[1], "o", 1);
    ::read(done[0], &c, 1);
    _exit(0);
  }
  char ready = 0;
  ASSERT_EQ(::read(opened[0], &ready, 1), 1);
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(holder));
  write_lock_file(text);
  DeviceLock lock({dir_.string()});
  EXPECT_EQ(lock.live_holder(pair_.slave_name()), holder);
  const int fd = open_slave();
  const LockResult refused = lock.acquire(fd, pair_.slave_name());
  ::write(done[1], "x", 1);
  waitpid(holder, nullptr, 0);
  for (int end : {opened[0], opened[1], done[0], done[1]}) ::close(end);
  EXPECT_FALSE(refused.is_locked);
  EXPECT_EQ(refused.holder_pid, holder);
  EXPECT_EQ(read_text(lock_path_), text);
  // The flock was given back: the device is free for the lock file's owner.
  const int owner = open_slave();
  EXPECT_EQ(::flock(owner, LOCK_EX | LOCK_NB), 0);
  ::close(owner);
  ::close(fd);
}

TEST_F(DeviceLockTest, StaleOrDamagedLockFilesAreTakenOver) {
  const std::string stale_files[] = {
      std::to_string(dead_pid()) + "\n",  // a process that has ended
      "      " + std::to_string(dead_pid()) + "\n",
      // A running process without the device open: the owner's id was given out again.
      std::to_string(getppid()) + "\n",
      "garbage\n",
      "",
  };
  char own[16];
  std::snprintf(own, sizeof own, "%10d\n", static_cast<int>(getpid()));
  for (const std::string& content : stale_files) {
    SCOPED_TRACE(content);
    write_lock_file(content);
    DeviceLock lock({dir_.string()});
    EXPECT_EQ(lock.live_holder(pair_.slave_name()), 0);
    const int fd = open_slave();
    ASSERT_TRUE(lock.acquire(fd, pair_.slave_name()).is_locked);
    EXPECT_EQ(read_text(lock_path_), own);
    lock.release();
    ::close(fd);
  }
}

// A lock file written before the device appeared was left about an earlier device of that
// name: here an ended program's lock for a pseudo-terminal number that was given out again,
// whose process id now belongs to a program that has the new pseudo-terminal open. A lock
// file from about the time the device appeared is still its holder's.
TEST_F(DeviceLockTest, LockOlderThanTheDeviceIsTakenOverFromAProcessHoldingIt) {
  struct Case {
    double lock_before_device;  // seconds
    bool is_taken_over;
  };
  const Case cases[] = {{3600, true}, {0.5, false}};
  char own[16];
  std::snprintf(own, sizeof own, "%10d\n", static_cast<int>(getpid()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lock_before_device);
    const DeviceHolder holder(pair_.slave_name());
    ASSERT_TRUE(holder.is_holding());
    std::ofstream(lock_path_) << holder.pid() << "\n";
    set_written(lock_path_, changed_at(pair_.slave_name()) - c.lock_before_device);
    DeviceLock lock({dir_.string()});
    EXPECT_EQ(lock.live_holder(pair_.slave_name()), c.is_taken_over ? 0 : holder.pid());
    const int fd = open_slave();
    const LockResult result = lock.acquire(fd, pair_.slave_name());
    EXPECT_EQ(result.is_locked, c.is_taken_over);
    EXPECT_EQ(result.holder_pid, c.is_taken_over ? 0 : holder.pid());
    if (c.is_taken_over) {
      EXPECT_EQ(read_text(lock_path_), own);
    }
    lock.release();
    fs::remove(lock_path_);
    ::close(fd);
  }
}

TEST_F(DeviceLockTest, PlantedSymbolicLinkIsNeverWrittenThrough) {
  const fs::path victim = dir_ / "victim";
  std::ofstream(victim) << "keep me";
  fs::create_symlink(victim, lock_path_);
  DeviceLock lock({dir_.string()});
  const int fd = open_slave();
  ASSERT_TRUE(lock.acquire(fd, pair_.slave_name()).is_locked);
  EXPECT_EQ(read_text(victim), "keep me");
  EXPECT_FALSE(fs::is_symlink(lock_path_));
  lock.release();
  ::close(fd);
}

TEST_F(DeviceLockTest, PlantedDirectoryLeavesTheFlockAloneAndIsNamed) {
  fs::create_directory(lock_path_);
  DeviceLock lock({dir_.string()});
  const int fd = open_slave();
  const LockResult result = lock.acquire(fd, pair_.slave_name());
  ASSERT_TRUE(result.is_locked);
  EXPECT_EQ(result.lock_file_blocked_by, lock_path_.string());
  EXPECT_EQ(lock.lock_file_path(), "");
  EXPECT_TRUE(fs::is_directory(lock_path_)) << "left as it is";
  lock.release();
  fs::remove(lock_path_);
  EXPECT_EQ(lock.acquire(fd, pair_.slave_name()).lock_file_blocked_by, "");
  lock.release();
  ::close(fd);
}

TEST_F(DeviceLockTest, UnwritableDirectoriesLeaveTheFlockAsTheLock) {
  DeviceLock lock({(dir_ / "missing").string(), dir_.string()});
  const int fd = open_slave();
  ASSERT_TRUE(lock.acquire(fd, pair_.slave_name()).is_locked);
  EXPECT_EQ(lock.lock_file_path(), lock_path_.string()) << "the next directory is used";
  DeviceLock none({(dir_ / "missing").string()});
  const int fd2 = open_slave();
  EXPECT_FALSE(none.acquire(fd2, pair_.slave_name()).is_locked) << "the flock still holds";
  ::close(fd);
  ::close(fd2);
}

TEST_F(DeviceLockTest, EveryNameOfADeviceGivesOneLockFile) {
  const fs::path link = dir_ / "line";
  fs::create_symlink(pair_.slave_name(), link);
  const std::string pty_number = pair_.slave_name().substr(pair_.slave_name().rfind('/') + 1);
  EXPECT_EQ(lock_file_name(link.string()), "LCK..pts_" + pty_number);
  EXPECT_EQ(lock_file_name(pair_.slave_name()), "LCK..pts_" + pty_number);
  EXPECT_EQ(lock_file_name("/dev/ttyUSB9-absent"), "LCK..ttyUSB9-absent");
}

TEST_F(DeviceLockTest, SerialPortReportsWhoHoldsTheDevice) {
  LinuxSerialPort first({dir_.string()});
  LinuxSerialPort second({dir_.string()});
  ASSERT_TRUE(first.open(pair_.slave_name()));
  EXPECT_FALSE(second.open(pair_.slave_name()));
  EXPECT_TRUE(second.last_open_failure().is_in_use);
  EXPECT_EQ(second.last_open_failure().holder_pid, getpid());
  EXPECT_FALSE(second.is_open());
  first.close();
  EXPECT_FALSE(fs::exists(lock_path_));
  ASSERT_TRUE(second.open(pair_.slave_name()));
  EXPECT_FALSE(second.last_open_failure().is_in_use);
  EXPECT_FALSE(first.open(dir_.string() + "/no-such-device"));
  EXPECT_FALSE(first.last_open_failure().is_in_use);
}

}  // namespace
}  // namespace brivet
