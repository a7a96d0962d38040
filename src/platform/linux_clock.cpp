#include "platform/linux_clock.h"

#include <errno.h>
#include <time.h>

namespace brivet {

namespace {

::tm local_now(long* nanoseconds) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  ::tm local{};
  localtime_r(&now.tv_sec, &local);
  if (nanoseconds) *nanoseconds = now.tv_nsec;
  return local;
}

}  // namespace

std::uint32_t LinuxClock::time_of_day_cs() {
  long nanoseconds = 0;
  ::tm local = local_now(&nanoseconds);
  // A leap second (tm_sec 60) is folded into the last second of the day.
  int seconds = local.tm_sec > 59 ? 59 : local.tm_sec;
  std::uint32_t since_midnight_s =
      static_cast<std::uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 + seconds);
  return since_midnight_s * 100 + static_cast<std::uint32_t>(nanoseconds / 10'000'000);
}

DosDate LinuxClock::today() {
  ::tm local = local_now(nullptr);
  return DosDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::uint64_t LinuxClock::monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
         static_cast<std::uint64_t>(now.tv_nsec / 1'000'000);
}

void LinuxClock::sleep_ms(int ms) {
  if (ms <= 0) return;
  timespec remaining{ms / 1000, static_cast<long>(ms % 1000) * 1'000'000};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

}  // namespace brivet
