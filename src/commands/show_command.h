// SHOW and STATUS: the table-driven display of the settings in two columns, one table per
// SHOW group. Used by the command table (SHOW, STATUS).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parser/keyword_table.h"
#include "platform/serial_devices.h"
#include "settings/command_result.h"

namespace brivet {

struct Session;

struct Parser;

enum class Formatter {
  kLabel,          // the label alone
  kControlChar,    // label, then the byte, a control character as "^" and a letter
  kByte,           // label, then the byte in decimal
  kWord,           // label, then the 16-bit value in decimal
  kOnOff,          // label, then "on" or "off"
  kTwoTexts,       // the label when the value is zero, else text_if_set
  kKeyword,        // label, then the name of the value in `table`
  kServerCommand,  // label, then "enabled" or "disabled" by the bit (value) in the mask
  kFileName,       // label, then `text()`
  kPath,           // label, then the current directory, shortened past 26 characters
  kEndOfLine,      // the send and receive end-of-line characters
  kDelayPause,     // the send delay and the pause between packets
  kHandshake,      // the current port's handshake character, or none
  kSpeed,          // the current port's speed, after refreshing it from the device
  kCount,          // label, then the innermost take file's or macro's COUNT
  kAlarm,          // label, then the alarm time as HH:MM:SS
  kPortDevice,     // label, the port's name, then the device path it stands for
  kSystemItem,     // whatever the system layer adds: nothing here
};

struct DisplayItem {
  Formatter formatter = Formatter::kLabel;
  const char* label = "";
  std::uint32_t (*value)(const Session&) = nullptr;
  KeywordTable table{};
  const char* text_if_set = "";
  std::string (*text)(const Session&) = nullptr;
};

// The text one item shows, without the two leading spaces.
std::string format_display_item(Session& s, const DisplayItem& item);
// Prints the items in two columns, the second starting at column 38; no final line break.
void show_table(Session& s, std::span<const DisplayItem> items);

KeywordTable show_keyword_table();

// The serial devices present, one a line (lines joined by line_break, none after the last),
// as SHOW PORTS and the --list option give them: "/dev/serial/by-id/NAME -> /dev/ttyUSB0",
// "/dev/ttyS0  (in use by process 42)", or "no serial devices found".
std::string serial_devices_text(const std::vector<SerialDevice>& devices,
                                std::string_view line_break);

[[nodiscard]] CommandResult handle_show(Session& s);
[[nodiscard]] CommandResult handle_status(Session& s);

}  // namespace brivet
