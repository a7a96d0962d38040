// SET handlers for the packet parameters: SET SEND, SET RECEIVE, SET END-OF-LINE,
// SET BLOCK-CHECK-TYPE, SET CONTROL-PREFIXING and SET WINDOW-SIZE. SET SEND writes the working
// values and, for the fields a peer's Send-Init may omit, the line's send_defaults stand-ins as
// well.
#include "commands/session.h"
#include "commands/set_handlers.h"
#include "commands/settings_tables.h"
#include "parser/parser.h"
#include "platform/print.h"
#include "protocol/link.h"
#include "protocol/packet.h"
#include "protocol/protocol_params.h"
#include "settings/port_info.h"
#include "settings/settings.h"

namespace brivet {
namespace {

enum PacketParameter : std::uint16_t {
  kPacketLength = 1,
  kPadchar,
  kPadding,
  kPause,
  kStartOfPacket,
  kQuote,
  kEndOfLine,
  kTimeout,
};

constexpr KeywordSpec kParameterSpecs[] = {{"Packet-length", kPacketLength},
                                           {"Padchar", kPadchar},
                                           {"Padding", kPadding},
                                           {"Pause", kPause},
                                           {"Start-of-packet", kStartOfPacket},
                                           {"Quote", kQuote},
                                           {"End-of-Line", kEndOfLine},
                                           {"Timeout", kTimeout}};
constexpr auto kParameterTable = build_keyword_table<kParameterSpecs>();

constexpr const char* kPacketLengthHelp =
    "Decimal number between 20 and 94 (normal) or 9024 (long)";
constexpr const char* kPacketLengthError =
    "?Choose a decimal number from 20 to 94 (normal) or to 9024 (long)";
constexpr const char* kPadcharHelp = " Decimal number between 0 and 31 or 127";
constexpr const char* kPaddingHelp = " Decimal number between 0 and 99";
constexpr const char* kControlHelp = " Decimal number between 0 and 31";
constexpr const char* kQuoteHelp = " Decimal number between 33 and 126";
constexpr const char* kTimeoutHelp = " Decimal number between 0 and 94";
constexpr const char* kPauseHelp = " Decimal number between 0 and 127";
constexpr std::uint16_t kLongestNormalPacket = 94;

std::uint8_t byte(std::uint16_t v) {
  return static_cast<std::uint8_t>(v);
}

// Pad characters meant are control characters and DEL; others are kept but warned about.
void warn_unusual_padchar(Console& console, std::uint16_t v) {
  if (v >= 32 && v <= 126) print_on_new_line(console, kPadcharHelp);
}

// A SET SEND field that a peer's Send-Init may leave out: both records get it.
void store_send_field(Link& link, std::uint8_t ProtocolParams::*field, std::uint16_t v) {
  link.params.*field = byte(v);
  link.send_defaults.*field = byte(v);
}

bool set_send_parameter(Session& s, std::uint16_t parameter) {
  Link& link = s.link;
  switch (parameter) {
    case kPacketLength:
      return read_number_into(s, 20, kMaxPacketLength, kPacketLengthHelp, kPacketLengthError,
                              [&s](std::uint16_t v) {
                                s.link.params.send_long_size = v;
                                s.link.params.send_long_limit = v;
                                if (v <= kLongestNormalPacket)
                                  s.link.params.send_packet_size = byte(v);
                              });
    case kPadchar:
      return read_number_into(s, 0, 127, kPadcharHelp, kPadcharHelp, [&s, &link](std::uint16_t v) {
        warn_unusual_padchar(*s.system.console, v);
        store_send_field(link, &ProtocolParams::send_padchar, v);
      });
    case kPadding:
      return read_number_into(s, 0, 99, kPaddingHelp, nullptr, [&link](std::uint16_t v) {
        store_send_field(link, &ProtocolParams::send_padding, v);
      });
    case kPause:
      return read_number_into(s, 0, 127, kPauseHelp, nullptr,
                              [&s](std::uint16_t v) { s.settings.send_pause = byte(v); });
    case kStartOfPacket:
      return read_number_into(s, 0, 31, kControlHelp, nullptr,
                              [&s](std::uint16_t v) { s.link.params.send_mark = byte(v); });
    case kQuote:
      return read_number_into(s, 33, 126, kQuoteHelp, nullptr, [&link](std::uint16_t v) {
        store_send_field(link, &ProtocolParams::send_quote, v);
      });
    case kEndOfLine:
      return read_number_into(s, 0, 31, kControlHelp, nullptr, [&link](std::uint16_t v) {
        store_send_field(link, &ProtocolParams::send_eol, v);
      });
    case kTimeout:
      return read_number_into(s, 0, 94, kTimeoutHelp, nullptr, [&link](std::uint16_t v) {
        store_send_field(link, &ProtocolParams::send_timeout, v);
      });
  }
  return false;
}

bool set_receive_parameter(Session& s, std::uint16_t parameter) {
  Link& link = s.link;
  ProtocolParams& w = link.params;
  switch (parameter) {
    case kPacketLength:
      return read_number_into(s, 20, kMaxPacketLength, kPacketLengthHelp, kPacketLengthError,
                              [&w](std::uint16_t v) {
                                w.receive_long_size = v;
                                if (v <= kLongestNormalPacket) w.receive_packet_size = byte(v);
                              });
    case kPadchar:
      return read_number_into(s, 0, 127, kPadcharHelp, kPadcharHelp, [&s, &w](std::uint16_t v) {
        warn_unusual_padchar(*s.system.console, v);
        w.receive_padchar = byte(v);
      });
    case kPadding:
      return read_number_into(s, 0, 99, kPaddingHelp, nullptr,
                              [&w](std::uint16_t v) { w.receive_padding = byte(v); });
    case kPause:
      // This side cannot ask the peer to pause; the number is checked and dropped.
      return read_number_into(s, 0, 127, kPauseHelp, nullptr, [&s](std::uint16_t) {
        print_on_new_line(*s.system.console, "?Not implemented");
      });
    case kStartOfPacket:
      return read_number_into(s, 0, 31, kControlHelp, nullptr,
                              [&w](std::uint16_t v) { w.receive_mark = byte(v); });
    case kQuote:
      return read_number_into(s, 33, 126, kQuoteHelp, nullptr,
                              [&w](std::uint16_t v) { w.receive_quote = byte(v); });
    case kEndOfLine:
      return read_number_into(s, 0, 31, kControlHelp, nullptr,
                              [&w](std::uint16_t v) { w.receive_eol = byte(v); });
    case kTimeout:
      return read_number_into(s, 0, 94, kTimeoutHelp, nullptr,
                              [&w](std::uint16_t v) { w.receive_timeout = byte(v); });
  }
  return false;
}

}  // namespace

bool set_send(Session& s) {
  Parser& p = s.parser;
  const auto parameter = parse_keyword(p, KeywordTable(kParameterTable), nullptr);
  return parameter && set_send_parameter(s, *parameter);
}

bool set_receive(Session& s) {
  Parser& p = s.parser;
  const auto parameter = parse_keyword(p, KeywordTable(kParameterTable), nullptr);
  return parameter && set_receive_parameter(s, *parameter);
}

bool set_end_of_line(Session& s) {
  return set_send_parameter(s, kEndOfLine);
}

// Above 1 the window is offered in every Send-Init; the peer may take a smaller one or none.
bool set_window_size(Session& s) {
  return read_number_into(s, 1, 31, " Decimal number between 1 and 31", nullptr,
                          [&s](std::uint16_t v) { s.link.params.window_setting = byte(v); });
}

// MINIMAL leaves unprefixed the control characters a clean 8-bit line passes; with parity
// the eighth bit is stripped on the way, so it is refused there.
bool set_control_prefixing(Session& s) {
  const auto mode = read_keyword_line(s, KeywordTable(kControlPrefixingTable));
  if (!mode) return false;
  if (*mode != 0 && s.link.port_info().parity != kParityNone) {
    print_on_new_line(*s.system.console, "?Minimal control prefixing needs parity none");
    return false;
  }
  s.link.params.minimal_prefixing = byte(*mode);
  return true;
}

bool set_block_check_type(Session& s) {
  Link& link = s.link;
  const auto type = read_keyword_line(s, KeywordTable(kBlockCheckTable));
  if (!type) return false;
  link.params.block_check = byte(*type);
  link.transfer.requested_block_check = byte(*type);
  return true;
}

}  // namespace brivet
