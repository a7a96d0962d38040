// The settings of the two serial ports, the device path each port number stands for, and
// the speed table. Used by the port operations, SET PORT/SPEED/PARITY/FLOW and SHOW.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace brivet {

inline constexpr std::uint8_t kParityEven = 0;
inline constexpr std::uint8_t kParityMark = 1;
inline constexpr std::uint8_t kParityNone = 2;
inline constexpr std::uint8_t kParityOdd = 3;
inline constexpr std::uint8_t kParitySpace = 4;

// Indexes 0 to 17 are the classic speed table (SET SPEED accepts abbreviations of those),
// 18 to 30 the higher rates Linux names. Any index above is not a table speed: 4095 is
// "never set" (the device keeps its own speed), 65535 what a speed the system cannot set
// leaves (shown "unknown").
inline constexpr std::uint16_t kSpeedNeverSet = 4095;
inline constexpr std::uint16_t kSpeedUnknown = 65535;
// A speed outside the table: PortInfo::speed_baud holds it.
inline constexpr std::uint16_t kSpeedOther = 4094;

// The flow-control indicator's value for RTS/CTS (xon/xoff is 19, and any other non-zero
// value).
inline constexpr std::uint8_t kFlowRtsCts = 2;

struct PortInfo {
  std::uint16_t speed_index = kSpeedNeverSet;
  std::uint8_t local_echo = 0;
  std::uint8_t parity = kParityNone;
  std::uint8_t flow_control = 1;  // SET FLOW-CONTROL stores 19, kFlowRtsCts or 0
  std::uint8_t handshake_on = 0;
  std::uint8_t handshake_char = 17;
  std::uint8_t xoff_char = 19;  // 0 without flow control
  std::uint8_t xon_char = 17;   // 0 without flow control
  std::uint8_t stop_bits = 1;   // 1 or 2
  // The rate of a speed that is not in the table (speed index kSpeedOther), in bits per
  // second.
  std::uint32_t speed_baud = 0;
};

inline constexpr int kPortCount = 2;

// The device path of each port number, index 0 for port 1 (a member of the program state).
using PortDevicePaths = std::array<std::string, kPortCount>;

// The device path of a port number (1 or 2); empty for any other number.
std::string_view port_device_path(const PortDevicePaths& paths, int port_number);
// False for a port number other than 1 or 2.
bool set_port_device_path(PortDevicePaths& paths, int port_number, std::string_view path);

struct SpeedEntry {
  std::string_view text;
  std::uint16_t index;
  std::uint32_t baud;  // bits per second; 0 where Linux has no such rate
};

inline constexpr int kSpeedCount = 31;
// The classic table's part, whose names SET SPEED takes abbreviated.
inline constexpr int kClassicSpeedCount = 18;

inline constexpr std::array<SpeedEntry, kSpeedCount> kSpeedTable = {{
    {"45.5", 0, 0},
    {"50", 1, 50},
    {"75", 2, 75},
    {"110", 3, 110},
    {"134.5", 4, 134},  // Linux calls this rate B134
    {"150", 5, 150},
    {"300", 6, 300},
    {"600", 7, 600},
    {"1200", 8, 1200},
    {"1800", 9, 1800},
    {"2000", 10, 0},
    {"2400", 11, 2400},
    {"4800", 12, 4800},
    {"9600", 13, 9600},
    {"19200", 14, 19200},
    {"38400", 15, 38400},
    {"57600", 16, 57600},
    {"115200", 17, 115200},
    {"230400", 18, 230400},
    {"460800", 19, 460800},
    {"500000", 20, 500000},
    {"576000", 21, 576000},
    {"921600", 22, 921600},
    {"1000000", 23, 1000000},
    {"1152000", 24, 1152000},
    {"1500000", 25, 1500000},
    {"2000000", 26, 2000000},
    {"2500000", 27, 2500000},
    {"3000000", 28, 3000000},
    {"3500000", 29, 3500000},
    {"4000000", 30, 4000000},
}};

constexpr bool speed_indexes_in_order() {
  for (int i = 0; i < kSpeedCount; ++i) {
    if (kSpeedTable[i].index != i) return false;
  }
  return true;
}
static_assert(speed_indexes_in_order(), "the speed index is the table position");

// The table entry of a speed index, or nullptr for an unknown speed.
const SpeedEntry* speed_entry(std::uint16_t speed_index);
// The speed index of a rate in bits per second, kSpeedUnknown when none matches.
std::uint16_t speed_index_of_baud(std::uint32_t baud);
// The rate a port's stored speed stands for in bits per second, 0 when never set, unknown
// or one Linux has no rate for.
std::uint32_t stored_baud(const PortInfo& info);
// The stored speed as SHOW gives it: the table's text, the rate, or "unknown".
std::string speed_name(const PortInfo& info);

}  // namespace brivet
