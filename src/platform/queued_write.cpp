#include "platform/queued_write.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace brivet {
namespace {

// A full descriptor is retried this often, this far apart, before the rest waits for the
// next flush: the bytes stay queued, so nothing is lost.
constexpr int kWriteAttempts = 5;
constexpr int kWriteRetryMs = 10;

}  // namespace

int write_queued(int fd, const std::uint8_t* bytes, int count, bool is_socket, int* error,
                 int piece_bytes) {
  *error = 0;
  int done = 0;
  int failures = 0;
  while (done < count) {
    const int left = count - done;
    const auto rest =
        static_cast<size_t>(piece_bytes > 0 && piece_bytes < left ? piece_bytes : left);
    const ssize_t put = is_socket ? send(fd, bytes + done, rest, MSG_NOSIGNAL | MSG_DONTWAIT)
                                  : ::write(fd, bytes + done, rest);
    if (put > 0) {
      done += static_cast<int>(put);
      failures = 0;
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      *error = errno;
      return done;
    }
    if (++failures >= kWriteAttempts) break;
    pollfd out{fd, POLLOUT, 0};
    poll(&out, 1, kWriteRetryMs);
  }
  return done;
}

bool await_room(int fd, int timeout_ms) {
  pollfd out{fd, POLLOUT, 0};
  return poll(&out, 1, timeout_ms) >= 0 || errno == EINTR;
}

}  // namespace brivet
