#include "platform/serial_devices.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#include "platform/device_lock.h"

namespace brivet {
namespace {

namespace fs = std::filesystem;

// ttyUSB10 after ttyUSB9: by the length of the name, then the name.
bool in_number_order(const std::string& a, const std::string& b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

std::vector<std::string> names_in(const fs::path& directory) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  return names;
}

// The kernel makes ttyS0 to ttyS31 whether or not a UART is behind them; its type is 0
// (unknown) for the placeholders.
bool has_uart(const SerialDeviceRoots& roots, const std::string& name) {
  std::ifstream in(fs::path(roots.sys_class_tty) / name / "type");
  int type = 0;
  return static_cast<bool>(in >> type) && type != 0;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

void add_by_id(const SerialDeviceRoots& roots, std::vector<SerialDevice>& out) {
  const fs::path directory = fs::path(roots.dev) / "serial" / "by-id";
  std::vector<std::string> names = names_in(directory);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::error_code ec;
    const fs::path target = fs::canonical(directory / name, ec);
    if (ec) continue;  // a dangling link: the device is gone
    out.push_back({(directory / name).string(), target.string(), 0});
  }
}

void add_named(const SerialDeviceRoots& roots, std::vector<SerialDevice>& out) {
  const std::vector<std::string> all = names_in(roots.dev);
  for (const std::string_view prefix : {"ttyUSB", "ttyACM", "ttyS"}) {
    std::vector<std::string> names;
    for (const std::string& name : all)
      if (starts_with(name, prefix) && name.size() > prefix.size() &&
          std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                      [](char c) { return c >= '0' && c <= '9'; }) &&
          (prefix != "ttyS" || has_uart(roots, name)))
        names.push_back(name);
    std::sort(names.begin(), names.end(), in_number_order);
    for (const std::string& name : names)
      out.push_back({(fs::path(roots.dev) / name).string(), "", 0});
  }
}

}  // namespace

std::vector<SerialDevice> list_serial_devices(const SerialDeviceRoots& roots) {
  std::vector<SerialDevice> devices;
  add_by_id(roots, devices);
  add_named(roots, devices);
  const DeviceLock lock =
      roots.lock_directories.empty() ? DeviceLock() : DeviceLock(roots.lock_directories);
  for (SerialDevice& device : devices)
    device.lock_holder_pid = lock.live_holder(device.target.empty() ? device.path : device.target);
  return devices;
}

}  // namespace brivet
