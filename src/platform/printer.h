// The printer for connect mode's printer copy and received files sent to the printer. Owns the
// printer device's descriptor; main makes the one the program uses (System::printer), used by
// connect mode and output files.
#pragma once

#include <string>

namespace brivet {

inline constexpr const char* kPrinterDevice = "/dev/lp0";

class Printer {
 public:
  // Another device or file may stand for the printer (tests, a printer on another port).
  explicit Printer(std::string device = kPrinterDevice) : path_(std::move(device)) {}
  ~Printer();
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  // Ready when the printer device can be opened for writing.
  bool ready();
  // Writes one character; false when the printer refused it or cannot be opened.
  bool write_char(char c);
  // Closes the device (it is opened again on the next write).
  void close();

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace brivet
