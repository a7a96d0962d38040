#include "settings/port_info.h"

#include "settings/settings.h"

namespace brivet {

namespace {

constexpr std::array<std::string_view, kPortCount> kDefaultDevicePaths = {"/dev/ttyS0",
                                                                          "/dev/ttyS1"};

}  // namespace

std::array<PortInfo, kPortCount> port_infos;
std::array<std::string, kPortCount> port_device_paths = {std::string(kDefaultDevicePaths[0]),
                                                         std::string(kDefaultDevicePaths[1])};

PortInfo& current_port_info() {
  return port_infos[settings.port_number == 2 ? 1 : 0];
}

std::string_view port_device_path(int port_number) {
  if (port_number < 1 || port_number > kPortCount) return {};
  return port_device_paths[port_number - 1];
}

bool set_port_device_path(int port_number, std::string_view path) {
  if (port_number < 1 || port_number > kPortCount) return false;
  port_device_paths[port_number - 1] = std::string(path);
  return true;
}

void reset_port_info() {
  for (int i = 0; i < kPortCount; ++i) {
    port_infos[i] = PortInfo{};
    port_device_paths[i] = std::string(kDefaultDevicePaths[i]);
  }
}

const SpeedEntry* speed_entry(std::uint16_t speed_index) {
  return speed_index < kSpeedCount ? &kSpeedTable[speed_index] : nullptr;
}

std::uint16_t speed_index_of_baud(std::uint32_t baud) {
  if (baud == 0) return kSpeedUnknown;
  for (const SpeedEntry& entry : kSpeedTable) {
    if (entry.baud == baud) return entry.index;
  }
  return kSpeedUnknown;
}

}  // namespace brivet
