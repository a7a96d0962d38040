// Line speeds of a tty through termios2, so that any whole number of bits per second can
// be set (BOTHER) besides the named rates. Used by LinuxSerialPort.
#pragma once

#include <cstdint>

namespace brivet {

// Sets input and output speed; false when the device refuses the request.
bool set_line_speed(int fd, std::uint32_t baud);
// The output speed the device reports in bits per second, 0 when it cannot tell.
std::uint32_t line_speed(int fd);

}  // namespace brivet
