// The formatters of the display items: each turns one setting into its text.
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "commands/session.h"
#include "commands/show_command.h"
#include "parser/input_stack.h"
#include "platform/network_port_name.h"
#include "protocol/link.h"
#include "protocol/port.h"
#include "protocol/protocol_params.h"
#include "settings/port_info.h"
#include "settings/script_settings.h"
#include "settings/settings.h"

namespace brivet {
namespace {

// The device path, or a network port's name with the peer and the kind of connection.
std::string port_device_text(const Session& s) {
  const std::string_view path = port_device_path(s.state.port_device_paths, s.settings.port_number);
  const std::optional<NetworkPortName> network = parse_network_port_name(path);
  if (!network) return std::string(path);
  return std::string(path) + ", " + describe_network_port(*network);
}

// A longer directory is shown by its last two components only.
constexpr std::size_t kPathShownWhole = 26;

std::string control_char_text(std::uint32_t value) {
  const char c = static_cast<char>(value);
  if (value < 32) return std::string("^") + static_cast<char>(value + 64);
  return std::string(1, c);
}

std::string keyword_name(KeywordTable table, std::uint32_t value) {
  for (const KeywordEntry entry : table)
    if (entry.value == value) return std::string(entry.text);
  return "?Unrecognized value";
}

std::string path_text() {
  std::error_code ec;
  std::string path = std::filesystem::current_path(ec).string();
  if (ec || path.size() <= kPathShownWhole) return path;
  const std::size_t last = path.rfind('/');
  const std::size_t second_last =
      last == 0 || last == std::string::npos ? std::string::npos : path.rfind('/', last - 1);
  return "---" + path.substr(second_last == std::string::npos ? 0 : second_last);
}

std::string two_digits(unsigned n) {
  return (n < 10 ? "0" : "") + std::to_string(n);
}

std::string speed_text(Session& s) {
  Link& link = s.link;
  port_refresh_speed_index(link.port);
  return "Baud rate is " + speed_name(link.port_info());
}

std::string handshake_text(const Session& s) {
  const PortInfo& info = s.link.port_info();
  if (info.handshake_on == 0) return "Handshake used: none";
  return "Handshake used: " + control_char_text(info.handshake_char);
}

std::string end_of_line_text(const Session& s) {
  const Link& link = s.link;
  return std::string("End-of-Line char  S: ^") +
         static_cast<char>(link.send_defaults.send_eol + 64) + "  R: ^" +
         static_cast<char>(link.params.receive_eol + 64);
}

std::string delay_pause_text(const Session& s) {
  return "Send Delay: " + std::to_string(s.settings.delay) +
         " sec, Pause: " + std::to_string(s.settings.send_pause) + " ms";
}

std::string count_text(Session& s) {
  Parser& p = s.parser;
  if (!source_active(p)) return "no active Take/Macro";
  return std::to_string(top_source(p).count);
}

std::string alarm_text(const Session& s) {
  return two_digits(s.state.alarm_time.hour) + ":" + two_digits(s.state.alarm_time.minute) + ":" +
         two_digits(s.state.alarm_time.second);
}

std::uint32_t value_of(const Session& s, const DisplayItem& item) {
  return item.value != nullptr ? item.value(s) : 0;
}

}  // namespace

std::string format_display_item(Session& s, const DisplayItem& item) {
  const std::string label = item.label;
  switch (item.formatter) {
    case Formatter::kLabel:
      return label;
    case Formatter::kControlChar:
      return label + control_char_text(value_of(s, item) & 0xFF);
    case Formatter::kByte:
      return label + std::to_string(value_of(s, item) & 0xFF);
    case Formatter::kWord:
      return label + std::to_string(value_of(s, item) & 0xFFFF);
    case Formatter::kOnOff:
      return label + (value_of(s, item) != 0 ? "on" : "off");
    case Formatter::kTwoTexts:
      return value_of(s, item) == 0 ? label : item.text_if_set;
    case Formatter::kKeyword:
      return label + keyword_name(item.table, value_of(s, item));
    case Formatter::kServerCommand:
      return label +
             ((s.settings.server_disabled & value_of(s, item)) != 0 ? "disabled" : "enabled");
    case Formatter::kFileName:
      return label + (item.text != nullptr ? item.text(s) : "");
    case Formatter::kPath:
      return label + path_text();
    case Formatter::kEndOfLine:
      return end_of_line_text(s);
    case Formatter::kDelayPause:
      return delay_pause_text(s);
    case Formatter::kHandshake:
      return handshake_text(s);
    case Formatter::kSpeed:
      return speed_text(s);
    case Formatter::kCount:
      return label + count_text(s);
    case Formatter::kAlarm:
      return label + alarm_text(s);
    case Formatter::kPortDevice:
      return label + keyword_name(item.table, value_of(s, item)) + " (" + port_device_text(s) + ")";
    case Formatter::kSystemItem:
      return "";
  }
  return "";
}

}  // namespace brivet
