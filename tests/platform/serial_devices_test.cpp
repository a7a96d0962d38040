#include "platform/serial_devices.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace brivet {
namespace {

namespace fs = std::filesystem;

// A device directory and a tty class directory as the kernel would make them.
class SerialDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/brivet-devices-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    roots_.dev = (root_ / "dev").string();
    roots_.sys_class_tty = (root_ / "sys").string();
    roots_.lock_directories = {(root_ / "lock").string()};
    fs::create_directories(root_ / "dev" / "serial" / "by-id");
    fs::create_directories(root_ / "lock");
  }
  void TearDown() override { fs::remove_all(root_); }

  void device(const std::string& name, int uart_type = -1) {
    std::ofstream(root_ / "dev" / name);
    if (uart_type < 0) return;
    fs::create_directories(root_ / "sys" / name);
    std::ofstream(root_ / "sys" / name / "type") << uart_type << "\n";
  }

  fs::path root_;
  SerialDeviceRoots roots_;
};

TEST_F(SerialDevices, ByIdNamesThenAdaptersBoardsAndRealUartsInNumberOrder) {
  for (const char* name : {"ttyUSB10", "ttyUSB2", "ttyACM0", "tty1", "ttyUSBx", "null"})
    device(name);
  device("ttyS0", 4);
  device("ttyS1", 0);  // a placeholder without a UART
  device("ttyS3");     // no type at all
  fs::create_symlink("../../ttyUSB2", root_ / "dev" / "serial" / "by-id" / "usb-FTDI-port0");
  fs::create_symlink("../../gone", root_ / "dev" / "serial" / "by-id" / "usb-unplugged");
  const std::string dev = roots_.dev;
  std::vector<std::string> shown;
  for (const SerialDevice& d : list_serial_devices(roots_))
    shown.push_back(d.path + (d.target.empty() ? "" : " -> " + d.target));
  EXPECT_EQ(shown, (std::vector<std::string>{
                       dev + "/serial/by-id/usb-FTDI-port0 -> " + dev + "/ttyUSB2",
                       dev + "/ttyUSB2", dev + "/ttyUSB10", dev + "/ttyACM0", dev + "/ttyS0"}));
}

TEST_F(SerialDevices, NoneAndTheLockHolder) {
  EXPECT_TRUE(list_serial_devices(roots_).empty());
  device("ttyACM0");
  // A lock file of a process that does not hold the device is stale: no holder is named.
  std::ofstream(root_ / "lock" / "LCK..ttyACM0") << "         1\n";
  const std::vector<SerialDevice> devices = list_serial_devices(roots_);
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].lock_holder_pid, 0);

  const std::string path = roots_.dev + "/ttyACM0";
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    ::pause();
    _exit(fd >= 0 ? 0 : 1);
  }
  char pid_text[16];
  std::snprintf(pid_text, sizeof pid_text, "%10d\n", static_cast<int>(holder));
  std::ofstream(root_ / "lock" / "LCK..ttyACM0") << pid_text;
  int found = 0;
  for (int tries = 0; tries < 200 && found == 0; ++tries) {
    found = list_serial_devices(roots_)[0].lock_holder_pid;
    if (found == 0) usleep(10'000);  // until the child has opened the device
  }
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(found, holder);
}

}  // namespace
}  // namespace brivet
