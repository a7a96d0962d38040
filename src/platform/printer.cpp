#include "platform/printer.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace brivet {

namespace {

struct Printer {
  std::string path = kPrinterDevice;
  int fd = -1;
};

Printer& printer() {
  static Printer the_printer;
  return the_printer;
}

// O_NONBLOCK: a printer that is off line must not stop the program in open().
int open_printer(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace

bool printer_ready() {
  Printer& p = printer();
  if (p.fd >= 0) return true;
  int fd = open_printer(p.path);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool printer_write_char(char c) {
  Printer& p = printer();
  if (p.fd < 0) p.fd = open_printer(p.path);
  if (p.fd < 0) return false;
  for (;;) {
    ssize_t count = ::write(p.fd, &c, 1);
    if (count == 1) return true;
    if (count < 0 && errno == EINTR) continue;
    printer_close();
    return false;
  }
}

void printer_close() {
  Printer& p = printer();
  if (p.fd >= 0) ::close(p.fd);
  p.fd = -1;
}

void set_printer_device(const std::string& path) {
  printer_close();
  printer().path = path;
}

}  // namespace brivet
