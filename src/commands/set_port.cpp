// SET handlers for the current port's settings, SET TERMINAL, and HANGUP.
#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "commands/session.h"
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
constexpr const char* kNotImplementedText = "Command not implemented.";
constexpr std::uint8_t kXon = 17;

constexpr KeywordSpec kFlowSpecs[] = {{"none", 0}, {"rts/cts", kFlowRtsCts}, {"xon/xoff", kXoff}};
constexpr auto kFlowTable = build_keyword_table<kFlowSpecs>();

constexpr KeywordSpec kStopBitsSpecs[] = {{"1", 1}, {"2", 2}};
constexpr auto kStopBitsTable = build_keyword_table<kStopBitsSpecs>();

constexpr const char* kSpeedHelp =
    " Line speed in bits per second, one of\r\n"
    "  45.5 50 75 110 134.5 150 300 600 1200 1800 2000 2400 4800 9600 19200 38400\r\n"
    "  57600 115200 230400 460800 500000 576000 921600 1000000 1152000 1500000\r\n"
    "  2000000 2500000 3000000 3500000 4000000, or any other whole number";
// Slower than the slowest named rate is no serial line.
constexpr std::uint32_t kSlowestRate = 50;

// "code" is followed by the handshake character as a number; its value is no character.
constexpr std::uint16_t kHandshakeByCode = 256;
constexpr KeywordSpec kHandshakeSpecs[] = {
    {"none", 0}, {"bell", 7},  {"cr", 13},  {"esc", 27},
    {"lf", 10},  {"xoff", 19}, {"xon", 17}, {"code", kHandshakeByCode}};
constexpr auto kHandshakeTable = build_keyword_table<kHandshakeSpecs>();

constexpr std::uint8_t kEightBitPrefixWithParity = '&';
constexpr std::uint8_t kEightBitPrefixOnRequest = 'Y';

void store_handshake(PortInfo& info, std::uint16_t code) {
  info.handshake_on = code != 0 ? 1 : 0;
  if (code != 0) info.handshake_char = static_cast<std::uint8_t>(code);
}

// A device path as typed: "\" separates directories as "/" does.
std::string device_path_of_word(std::string word) {
  std::replace(word.begin(), word.end(), '\\', '/');
  return word;
}

// A classic speed may be abbreviated (SET SPEED 96); any other is a whole number of bits
// per second, taken as typed, so that 250000 is never read as an abbreviation of 2500000.
std::optional<std::uint32_t> whole_rate(std::string_view word) {
  std::uint32_t rate = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), rate);
  if (error != std::errc{} || end != word.data() + word.size() || rate < kSlowestRate)
    return std::nullopt;
  return rate;
}

bool is_whole_rate(std::string_view word) {
  return whole_rate(word).has_value();
}

}  // namespace

bool set_local_echo(Session& s) {
  return read_on_off_into(s, s.link.port_info().local_echo);
}

bool set_parity(Session& s) {
  Link& link = s.link;
  const auto parity = read_keyword_line(s, KeywordTable(kParityTable));
  if (!parity) return false;
  s.link.port_info().parity = static_cast<std::uint8_t>(*parity);
  // With parity on the line the eighth bit cannot travel, so ask for 8-bit prefixing.
  const std::uint8_t prefix =
      *parity == kParityNone ? kEightBitPrefixOnRequest : kEightBitPrefixWithParity;
  link.params.eight_bit_prefix = prefix;
  link.send_defaults.eight_bit_prefix = prefix;
  return true;
}

bool set_flow_control(Session& s) {
  const auto flow = read_keyword_line(s, KeywordTable(kFlowTable));
  if (!flow) return false;
  PortInfo& info = s.link.port_info();
  // The flow characters belong to xon/xoff alone: with RTS/CTS an XON or XOFF is data.
  const bool by_characters = *flow == kXoff;
  info.flow_control = static_cast<std::uint8_t>(*flow);
  info.xoff_char = by_characters ? kXoff : 0;
  info.xon_char = by_characters ? kXon : 0;
  port_set_flow_control(s.link.port);
  return true;
}

bool set_stop_bits(Session& s) {
  if (!read_keyword_into(s, KeywordTable(kStopBitsTable), s.link.port_info().stop_bits))
    return false;
  if (!port_set_stop_bits(s.link.port)) print_on_new_line(*s.system.console, kNotImplementedText);
  return true;
}

bool set_handshake(Session& s) {
  Parser& p = s.parser;
  const auto code = parse_keyword(p, KeywordTable(kHandshakeTable), nullptr);
  if (!code) return false;
  if (*code == kHandshakeByCode)
    return read_number_into(s, 0, 31, nullptr, nullptr,
                            [&s](std::uint16_t v) { store_handshake(s.link.port_info(), v); });
  if (!parse_confirm(p)) return false;
  store_handshake(s.link.port_info(), *code);
  return true;
}

bool set_port(Session& s) {
  Parser& p = s.parser;
  const auto port = parse_keyword(p, KeywordTable(kPortTable), nullptr);
  if (!port) return false;
  std::string path;
  if (!parse_word(p, path, " Optional device path for this port, such as /dev/ttyUSB0") ||
      !parse_confirm(p))
    return false;
  if (!path.empty()) port_map_device(s.link.port, *port, device_path_of_word(path));
  port_select(s.link.port, *port);
  return true;
}

bool set_speed(Session& s) {
  Parser& p = s.parser;
  Link& link = s.link;
  std::string typed;
  const auto speed = parse_keyword_or_word(p, KeywordTable(kSpeedKeywordTable), kSpeedHelp,
                                           {is_whole_rate, kSpeedOther, &typed});
  if (!speed || !parse_confirm(p)) return false;
  const bool applied = *speed == kSpeedOther ? port_set_speed_baud(link.port, *whole_rate(typed))
                                             : port_set_speed_index(link.port, *speed);
  if (!applied) print_on_new_line(*s.system.console, kNotImplementedText);
  return true;
}

// No terminal emulation exists: the rest of the command line is abandoned. A command file
// or macro has the rest of its line read first, so that it is not taken as a new command.
bool set_terminal(Session& s) {
  Parser& p = s.parser;
  if (!input_from_keyboard(p)) {
    std::string ignored;
    p.options.text_limit = kLineCapacity;
    if (!parse_text(p, ignored, nullptr)) return false;
  }
  print_on_new_line(*s.system.console, kNotImplementedText);
  restart_command(p);
}

CommandResult handle_hangup(Session& s) {
  Parser& p = s.parser;
  Link& link = s.link;
  std::string ignored;
  p.options.text_limit = kLineCapacity;
  if (!parse_text(p, ignored,
                  " The modem control lines DTR and RTS for the current port are forced low "
                  "(off)\r\n to hangup the phone. Normally, Brivet leaves them high (on) when "
                  "it exits."))
    return CommandResult::kFailed;
  if (!port_hangup(link.port)) print_on_new_line(*s.system.console, kNotImplementedText);
  return CommandResult::kUnchanged;
}

}  // namespace brivet
