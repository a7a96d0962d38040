// The printer for connect mode's printer copy and received files sent to the printer.
// Owns the printer device's descriptor; used by connect mode and output files.
#pragma once

#include <string>

namespace brivet {

inline constexpr const char* kPrinterDevice = "/dev/lp0";

// Ready when the printer device can be opened for writing.
bool printer_ready();
// Writes one character; false when the printer refused it or cannot be opened.
bool printer_write_char(char c);
// Closes the device (it is opened again on the next write).
void printer_close();
// Another device or file as the printer (tests, a printer on another port).
void set_printer_device(const std::string& path);

}  // namespace brivet
