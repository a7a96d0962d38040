// Hands a port's output queue to its descriptor, a device or a socket, by the same rule.
// Used by the local serial port and the network port.
#pragma once

#include <cstdint>

namespace brivet {

// Writes bytes[0..count) without blocking for long: a descriptor that takes nothing is
// given a few short sleeps in poll before the rest is left for later. Returns the count
// written; *error is the errno of a failure other than a full descriptor (the device or
// connection is gone), else 0. `is_socket` sends with MSG_NOSIGNAL instead of write().
// With `piece_bytes` no write hands over more than that many bytes (0: as many as remain).
int write_queued(int fd, const std::uint8_t* bytes, int count, bool is_socket, int* error,
                 int piece_bytes = 0);

// Sleeps until the descriptor takes output or timeout_ms passes; false when poll() itself
// failed. The wait of a port's wait_output before it hands its queue over again.
bool await_room(int fd, int timeout_ms);

}  // namespace brivet
