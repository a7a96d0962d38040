// SET handlers for the current port's settings, SET TERMINAL, and HANGUP.
#include <algorithm>
#include <string>

#include "commands/set_handlers.h"
#include "commands/settings_tables.h"
#include "parser/parser.h"
#include "platform/print.h"
#include "protocol/link.h"
#include "protocol/port.h"
#include "protocol/protocol_params.h"
#include "settings/port_info.h"
#include "settings/settings.h"

namespace brivet {
namespace {

constexpr std::uint8_t kXoff = 19;
constexpr std::uint8_t kXon = 17;

constexpr KeywordSpec kFlowSpecs[] = {{"none", 0}, {"xon/xoff", kXoff}};
constexpr auto kFlowTable = build_keyword_table<kFlowSpecs>();

// "code" is followed by the handshake character as a number; its value is no character.
constexpr std::uint16_t kHandshakeByCode = 256;
constexpr KeywordSpec kHandshakeSpecs[] = {
    {"none", 0}, {"bell", 7},  {"cr", 13},  {"esc", 27},
    {"lf", 10},  {"xoff", 19}, {"xon", 17}, {"code", kHandshakeByCode}};
constexpr auto kHandshakeTable = build_keyword_table<kHandshakeSpecs>();

constexpr std::uint8_t kEightBitPrefixWithParity = '&';
constexpr std::uint8_t kEightBitPrefixOnRequest = 'Y';

void store_handshake(std::uint16_t code) {
  PortInfo& info = current_port_info();
  info.handshake_on = code != 0 ? 1 : 0;
  if (code != 0) info.handshake_char = static_cast<std::uint8_t>(code);
}

// A device path as typed: "\" separates directories as "/" does.
std::string device_path_of_word(std::string word) {
  std::replace(word.begin(), word.end(), '\\', '/');
  return word;
}

}  // namespace

bool set_local_echo() {
  return read_on_off_into(current_port_info().local_echo);
}

bool set_parity() {
  Link& link = program_link();
  const auto parity = read_keyword_line(KeywordTable(kParityTable));
  if (!parity) return false;
  current_port_info().parity = static_cast<std::uint8_t>(*parity);
  // With parity on the line the eighth bit cannot travel, so ask for 8-bit prefixing.
  const std::uint8_t prefix =
      *parity == kParityNone ? kEightBitPrefixOnRequest : kEightBitPrefixWithParity;
  link.params.eight_bit_prefix = prefix;
  link.send_defaults.eight_bit_prefix = prefix;
  return true;
}

bool set_flow_control() {
  const auto flow = read_keyword_line(KeywordTable(kFlowTable));
  if (!flow) return false;
  PortInfo& info = current_port_info();
  const bool on = *flow != 0;
  info.flow_control = on ? kXoff : 0;
  info.xoff_char = on ? kXoff : 0;
  info.xon_char = on ? kXon : 0;
  return true;
}

bool set_handshake() {
  const auto code = parse_keyword(KeywordTable(kHandshakeTable), nullptr);
  if (!code) return false;
  if (*code == kHandshakeByCode) return read_number_into(0, 31, nullptr, nullptr, store_handshake);
  if (!parse_confirm()) return false;
  store_handshake(*code);
  return true;
}

bool set_port() {
  const auto port = parse_keyword(KeywordTable(kPortTable), nullptr);
  if (!port) return false;
  std::string path;
  if (!parse_word(path, " Optional device path for this port, such as /dev/ttyUSB0") ||
      !parse_confirm())
    return false;
  if (!path.empty()) port_map_device(*port, device_path_of_word(path));
  port_select(*port);
  return true;
}

bool set_speed() {
  Link& link = program_link();
  const auto speed = read_keyword_line(KeywordTable(kSpeedKeywordTable));
  if (!speed) return false;
  port_set_speed_index(link, *speed);
  return true;
}

// No terminal emulation exists: the rest of the command line is abandoned. A command file
// or macro has the rest of its line read first, so that it is not taken as a new command.
bool set_terminal() {
  if (!input_from_keyboard()) {
    std::string ignored;
    parser.options.text_limit = kLineCapacity;
    if (!parse_text(ignored, nullptr)) return false;
  }
  print_on_new_line("Command not implemented.");
  restart_command();
}

CommandResult handle_hangup() {
  Link& link = program_link();
  std::string ignored;
  parser.options.text_limit = kLineCapacity;
  if (!parse_text(ignored,
                  " The modem control lines DTR and RTS for the current port are forced low "
                  "(off)\r\n to hangup the phone. Normally, Brivet leaves them high (on) when "
                  "it exits."))
    return CommandResult::kFailed;
  port_hangup(link);
  return CommandResult::kUnchanged;
}

}  // namespace brivet
