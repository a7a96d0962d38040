// termios2 lives in the kernel's headers, which cannot be included together with the C
// library's <termios.h>: this file uses only the kernel's definitions.
#include "platform/linux_line_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace brivet {
namespace {

struct NamedRate {
  std::uint32_t baud;
  unsigned code;
};

// The rates with a name of their own: a driver may know these and not arbitrary ones.
constexpr NamedRate kNamedRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

unsigned named_code(std::uint32_t baud) {
  for (const NamedRate& rate : kNamedRates)
    if (rate.baud == baud) return rate.code;
  return BOTHER;
}

}  // namespace

bool set_line_speed(int fd, std::uint32_t baud) {
  if (baud == 0) return false;
  termios2 mode{};
  if (ioctl(fd, TCGETS2, &mode) != 0) return false;
  const unsigned code = named_code(baud);
  mode.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  mode.c_cflag |= code;
  mode.c_ispeed = baud;
  mode.c_ospeed = baud;
  if (ioctl(fd, TCSETS2, &mode) != 0) return false;
  // A driver that cannot run at the rate puts the nearest one it can in its place: the
  // request succeeded only when the device now runs at the rate asked for (a few per
  // cent off is what a divided clock gives, and what the other side tolerates).
  const std::uint32_t now = line_speed(fd);
  const std::uint32_t off = now > baud ? now - baud : baud - now;
  return now != 0 && off <= baud / 32;
}

std::uint32_t line_speed(int fd) {
  termios2 mode{};
  if (ioctl(fd, TCGETS2, &mode) != 0) return 0;
  return mode.c_ospeed;
}

}  // namespace brivet
