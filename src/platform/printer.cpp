#include "platform/printer.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace brivet {

namespace {

// O_NONBLOCK: a printer that is off line must not stop the program in open().
int open_printer(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace

Printer::~Printer() {
  close();
}

bool Printer::ready() {
  if (fd_ >= 0) return true;
  int fd = open_printer(path_);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool Printer::write_char(char c) {
  if (fd_ < 0) fd_ = open_printer(path_);
  if (fd_ < 0) return false;
  for (;;) {
    ssize_t count = ::write(fd_, &c, 1);
    if (count == 1) return true;
    if (count < 0 && errno == EINTR) continue;
    close();
    return false;
  }
}

void Printer::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace brivet
