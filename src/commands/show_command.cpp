#include "commands/show_command.h"

#include <string>

#include "commands/macro_commands.h"
#include "commands/session.h"
#include "commands/show_tables.h"
#include "parser/parser.h"
#include "platform/print.h"
#include "platform/screen.h"
#include "platform/system.h"
#include "protocol/link.h"
#include "protocol/port.h"
#include "terminal/key_commands.h"
#include "transfer/engine.h"
#include "transfer/statistics.h"

namespace brivet {
namespace {

enum ShowGroup : std::uint16_t {
  kShowCommunications = 1,
  kShowFile,
  kShowKey,
  kShowLogging,
  kShowMacros,
  kShowModem,
  kShowPorts,
  kShowProtocol,
  kShowScripts,
  kShowServer,
  kShowStatistics,
  kShowTerminal,
  kShowTranslation,
};

// "P" stays SHOW PROTOCOL, as scripts have always written it, although PORTS begins with P too.
constexpr KeywordSpec kShowSpecs[] = {{"Communications", kShowCommunications},
                                      {"File", kShowFile},
                                      {"Key", kShowKey},
                                      {"Logging", kShowLogging},
                                      {"Macros", kShowMacros},
                                      {"Modem", kShowModem},
                                      {"P", kShowProtocol},
                                      {"Ports", kShowPorts},
                                      {"Protocol", kShowProtocol},
                                      {"Scripts", kShowScripts},
                                      {"Server", kShowServer},
                                      {"Statistics", kShowStatistics},
                                      {"Terminal", kShowTerminal},
                                      {"Translation", kShowTranslation}};
constexpr auto kShowTable = build_keyword_table<kShowSpecs>();

constexpr int kSecondColumn = 38;

bool show_group_table(Session& s, std::span<const DisplayItem> items) {
  Parser& p = s.parser;
  if (!parse_confirm(p)) return false;
  print_line_break(*s.system.console);
  show_table(s, items);
  return true;
}

std::string on_off(bool on) {
  return on ? "on" : "off";
}

// The modem lines of an open device; a device that cannot be opened has been reported.
void show_modem_lines(Link& link) {
  Console& console = *link.system->console;
  const ModemLines lines = port_modem_lines(link.port);
  if (!port_is_open(link.port)) return;
  if (!lines.has_lines) {
    print_on_new_line(
        console, lines.absent == NoModemLines::kNetworkConnection
                     ? " Modem lines: none (a network connection without RFC 2217 carries none)"
                     : " Modem lines: none (a pseudo-terminal has none)");
    return;
  }
  const auto input = [&lines](std::uint8_t bit) { return on_off((lines.inputs & bit) != 0); };
  print_on_new_line(console, " Modem lines: DTR " + on_off(lines.dtr) + ", RTS " +
                                 on_off(lines.rts) + ", CD " + input(kModemCarrierDetect) +
                                 ", DSR " + input(kModemDataSetReady) + ", CTS " +
                                 input(kModemClearToSend) + ", RI " + input(kModemRingIndicator));
}

void show_readiness(Link& link) {
  Console& console = *link.system->console;
  const bool ready = port_is_ready(link.port);
  for (const std::string& text : port_take_reports(link.port)) print_on_new_line(console, text);
  print_on_new_line(
      console, ready ? " Communications port is ready." : " Communications port is not ready.");
}

bool show_communications(Session& s) {
  Link& link = s.link;
  if (!show_group_table(s, communications_items())) return false;
  show_modem_lines(link);
  show_readiness(link);
  return true;
}

bool show_server(Session& s) {
  if (!show_group_table(s, server_items_1())) return false;
  print_line_break(*s.system.console);
  show_table(s, server_items_2());
  return true;
}

bool show_modem(Session& s) {
  Parser& p = s.parser;
  Link& link = s.link;
  if (!parse_confirm(p)) return false;
  show_modem_lines(link);
  show_readiness(link);
  return true;
}

bool show_ports(Session& s) {
  Parser& p = s.parser;
  if (!parse_confirm(p)) return false;
  print_on_new_line(*s.system.console, serial_devices_text(list_serial_devices(), kLineBreak));
  return true;
}

bool show_statistics_group(Session& s) {
  Parser& p = s.parser;
  if (!parse_confirm(p)) return false;
  brivet::show_statistics(s.engine);
  return true;
}

bool show_group(Session& s, std::uint16_t group) {
  Parser& p = s.parser;
  switch (static_cast<ShowGroup>(group)) {
    case kShowCommunications:
      return show_communications(s);
    case kShowFile:
      return show_group_table(s, file_items());
    case kShowKey:
      return handle_show_key(s.keys, p);
    case kShowLogging:
      return show_group_table(s, logging_items());
    case kShowMacros:
      return show_macros(s);
    case kShowModem:
      return show_modem(s);
    case kShowPorts:
      return show_ports(s);
    case kShowProtocol:
      return show_group_table(s, protocol_items());
    case kShowScripts:
      return show_group_table(s, scripts_items());
    case kShowServer:
      return show_server(s);
    case kShowStatistics:
      return show_statistics_group(s);
    case kShowTerminal:
      return show_group_table(s, terminal_items());
    case kShowTranslation:
      return handle_show_translation(s.translation, p);
  }
  return false;
}

}  // namespace

std::string serial_devices_text(const std::vector<SerialDevice>& devices,
                                std::string_view line_break) {
  if (devices.empty()) return "no serial devices found";
  std::string text;
  for (const SerialDevice& device : devices) {
    if (!text.empty()) text += line_break;
    text += device.path;
    if (!device.target.empty()) text += " -> " + device.target;
    if (device.lock_holder_pid != 0)
      text += "  (in use by process " + std::to_string(device.lock_holder_pid) + ")";
  }
  return text;
}

KeywordTable show_keyword_table() {
  return KeywordTable(kShowTable);
}

void show_table(Session& s, std::span<const DisplayItem> items) {
  Console& console = *s.system.console;
  int column = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string text = "  " + format_display_item(s, items[i]);
    column += static_cast<int>(text.size());
    if (text.size() > 2) print(console, text);
    if (i + 1 == items.size()) break;
    if (column > kSecondColumn) {
      print_line_break(console);
      column = 0;
    } else {
      print(console, std::string(static_cast<std::size_t>(kSecondColumn - column), ' '));
      column = kSecondColumn;
    }
  }
}

CommandResult handle_show(Session& s) {
  Parser& p = s.parser;
  const auto group = parse_keyword(p, show_keyword_table(), nullptr);
  if (!group) return CommandResult::kFailed;
  return parsed(show_group(s, *group), CommandResult::kUnchanged);
}

CommandResult handle_status(Session& s) {
  Parser& p = s.parser;
  if (!parse_confirm(p)) return CommandResult::kFailed;
  Console& console = *s.system.console;
  print_line_break(console);
  screen_clear(console);
  cursor_set(console, 0, 0);
  show_table(s, status_items());
  return CommandResult::kUnchanged;
}

}  // namespace brivet
