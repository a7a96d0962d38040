#include "settings/port_info.h"

#include "settings/settings.h"

namespace brivet {

std::string_view port_device_path(const PortDevicePaths& paths, int port_number) {
  if (port_number < 1 || port_number > kPortCount) return {};
  return paths[port_number - 1];
}

bool set_port_device_path(PortDevicePaths& paths, int port_number, std::string_view path) {
  if (port_number < 1 || port_number > kPortCount) return false;
  paths[port_number - 1] = std::string(path);
  return true;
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

namespace brivet {

std::uint32_t stored_baud(const PortInfo& info) {
  if (info.speed_index == kSpeedOther) return info.speed_baud;
  const SpeedEntry* entry = speed_entry(info.speed_index);
  return entry != nullptr ? entry->baud : 0;
}

std::string speed_name(const PortInfo& info) {
  if (info.speed_index == kSpeedOther && info.speed_baud != 0)
    return std::to_string(info.speed_baud);
  const SpeedEntry* entry = speed_entry(info.speed_index);
  return entry != nullptr ? std::string(entry->text) : "unknown";
}

}  // namespace brivet
