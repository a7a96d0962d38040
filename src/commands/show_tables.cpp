// What SHOW and STATUS display, item by item, with the labels as the user sees them.
#include "commands/show_tables.h"

#include <string>

#include "commands/session.h"
#include "commands/settings_tables.h"
#include "logs/logs.h"
#include "protocol/link.h"
#include "protocol/protocol_params.h"
#include "settings/port_info.h"
#include "settings/script_settings.h"
#include "settings/settings.h"

namespace brivet {
namespace {

using ValueFn = std::uint32_t (*)(const Session&);
using TextFn = std::string (*)(const Session&);

constexpr DisplayItem item(Formatter formatter, const char* label = "", ValueFn value = nullptr) {
  return DisplayItem{formatter, label, value, {}, "", nullptr};
}
constexpr DisplayItem keyword(const char* label, KeywordTable table, ValueFn value) {
  return DisplayItem{Formatter::kKeyword, label, value, table, "", nullptr};
}
constexpr DisplayItem two_texts(const char* if_zero, const char* if_set, ValueFn value) {
  return DisplayItem{Formatter::kTwoTexts, if_zero, value, {}, if_set, nullptr};
}
constexpr DisplayItem file_name(const char* label, TextFn text) {
  return DisplayItem{Formatter::kFileName, label, nullptr, {}, "", text};
}
constexpr DisplayItem server_command(const char* label, std::uint32_t (*bit)(const Session&)) {
  return item(Formatter::kServerCommand, label, bit);
}

constexpr KeywordSpec kDisplayModeSpecs[] = {{"Quiet, 7-bit", 1},    {"Regular, 7-bit", 2},
                                             {"Serial, 7-bit", 4},   {"Quiet, 8-bit", 9},
                                             {"Regular, 8-bit", 10}, {"Serial, 8-bit", 12}};
constexpr auto kDisplayModeTable = build_keyword_table<kDisplayModeSpecs>();

constexpr KeywordSpec kLoggingSpecs[] = {{"off", 0},
                                         {"Packet", 2},
                                         {"Session", 4},
                                         {"Packet+Session", 6},
                                         {"Transaction", 8},
                                         {"Packet+Transaction", 10},
                                         {"Session+Transaction", 12},
                                         {"Packet+Session+Transaction", 14}};
constexpr auto kLoggingTable = build_keyword_table<kLoggingSpecs>();

constexpr KeywordSpec kTerminalSpecs[] = {
    {"Heath-19", 1}, {"none", 0}, {"Tek4014", 4}, {"VT102", 3}, {"VT52", 2}};
constexpr auto kTerminalTable = build_keyword_table<kTerminalSpecs>();

constexpr KeywordSpec kModeLineSpecs[] = {{"off", 0}, {"on", 1}, {"on (owned by host)", 2}};
constexpr auto kModeLineTable = build_keyword_table<kModeLineSpecs>();

// Items that appear in more than one table.
constexpr DisplayItem kPortItem =
    keyword("Communications port: ", KeywordTable(kPortTable),
            [](const Session& s) -> std::uint32_t { return s.settings.port_number; });
constexpr DisplayItem kSpeedItem = item(Formatter::kSpeed);
constexpr DisplayItem kLocalEchoItem =
    item(Formatter::kOnOff, "Local echo: ", [](const Session& s) -> std::uint32_t {
      return s.link.port_info().local_echo;
    });
constexpr DisplayItem kParityItem =
    keyword("Parity: ", KeywordTable(kParityTable),
            [](const Session& s) -> std::uint32_t { return s.link.port_info().parity; });
constexpr DisplayItem kHandshakeItem = item(Formatter::kHandshake);
std::string flow_control_text(const Session& s) {
  const std::uint8_t flow = s.link.port_info().flow_control;
  if (flow == 0) return "No flow control used";
  return flow == kFlowRtsCts ? "Flow control: rts/cts" : "Flow control: xon/xoff ";
}

constexpr DisplayItem kFlowItem = file_name("", flow_control_text);
constexpr DisplayItem kStopBitsItem = item(
    Formatter::kByte,
    "Stop bits: ", [](const Session& s) -> std::uint32_t { return s.link.port_info().stop_bits; });
constexpr DisplayItem kDisplayItem = keyword(
    "Display (vs Remote):", KeywordTable(kDisplayModeTable), [](const Session& s) -> std::uint32_t {
      // The width in effect, whether chosen or given by the parity.
      return (s.settings.display & 7) |
             (shows_8_bit_characters(s.settings, s.link.port_info()) ? kDisplayEightBit : 0);
    });
constexpr DisplayItem kDebugItem =
    keyword("Debug: ", KeywordTable(kLoggingTable),
            [](const Session& s) -> std::uint32_t { return s.settings.debug; });
constexpr DisplayItem kLoggingItem =
    keyword("Logging: ", KeywordTable(kLoggingTable),
            [](const Session& s) -> std::uint32_t { return s.settings.log_files; });
constexpr DisplayItem kPathItem = item(Formatter::kPath, "Path: ");
constexpr DisplayItem kIncompleteItem =
    two_texts("Keep incomplete file", "Discard incomplete file",
              [](const Session& s) -> std::uint32_t { return s.settings.incomplete_discard; });
constexpr DisplayItem kFileNamesItem =
    two_texts("File names: as sent (Linux)", "File names: DOS 8.3",
              [](const Session& s) -> std::uint32_t { return s.settings.file_names; });
constexpr DisplayItem kDestinationItem =
    keyword("File destination: ", KeywordTable(kDestinationTable),
            [](const Session& s) -> std::uint32_t { return s.settings.destination; });
constexpr DisplayItem kWarningItem =
    item(Formatter::kOnOff, "Warning (filename change): ", [](const Session& s) -> std::uint32_t {
      return s.settings.warning;
    });
constexpr DisplayItem kEofItem =
    keyword("EOF mode: ", KeywordTable(kEofTable),
            [](const Session& s) -> std::uint32_t { return s.settings.eof_ctrl_z; });
constexpr DisplayItem kAttributesItem = item(
    Formatter::kOnOff,
    "Attributes pkts: ", [](const Session& s) -> std::uint32_t { return s.settings.attributes; });

constexpr DisplayItem kSendSizeItem =
    item(Formatter::kWord, "Send packet size: ", [](const Session& s) -> std::uint32_t {
      return s.link.params.send_long_size;
    });
constexpr DisplayItem kReceiveSizeItem =
    item(Formatter::kWord, "Receive packet size: ", [](const Session& s) -> std::uint32_t {
      return s.link.params.receive_long_size;
    });
constexpr DisplayItem kSendTimeoutItem =
    item(Formatter::kByte, "Send timeout (seconds): ", [](const Session& s) -> std::uint32_t {
      return s.link.send_defaults.send_timeout;
    });
constexpr DisplayItem kReceiveTimeoutItem =
    item(Formatter::kByte, "Receive timeout (seconds): ", [](const Session& s) -> std::uint32_t {
      return s.link.params.receive_timeout;
    });
constexpr DisplayItem kSendPaddingItem =
    item(Formatter::kByte, "# of send padding chars: ", [](const Session& s) -> std::uint32_t {
      return s.link.send_defaults.send_padding;
    });
constexpr DisplayItem kReceivePaddingItem =
    item(Formatter::kByte, "# of receive padding chars: ", [](const Session& s) -> std::uint32_t {
      return s.link.params.receive_padding;
    });
constexpr DisplayItem kSendMarkItem = item(
    Formatter::kControlChar, "Send start-of-packet char: ", [](const Session& s) -> std::uint32_t {
      return s.link.params.send_mark;
    });
constexpr DisplayItem kReceiveMarkItem =
    item(Formatter::kControlChar, "Receive start-of-packet char: ",
         [](const Session& s) -> std::uint32_t { return s.link.params.receive_mark; });
constexpr DisplayItem kSendQuoteItem = item(
    Formatter::kControlChar, "Send control char prefix: ", [](const Session& s) -> std::uint32_t {
      return s.link.send_defaults.send_quote;
    });
constexpr DisplayItem kReceiveQuoteItem =
    item(Formatter::kControlChar, "Receive control char prefix: ",
         [](const Session& s) -> std::uint32_t { return s.link.params.receive_quote; });
constexpr DisplayItem kEndOfLineItem = item(Formatter::kEndOfLine);
constexpr DisplayItem kRetryItem = item(
    Formatter::kByte, "Retry send/receive packet limit: ", [](const Session& s) -> std::uint32_t {
      return s.settings.retry_limit;
    });
constexpr DisplayItem kDelayPauseItem = item(Formatter::kDelayPause);
constexpr DisplayItem kBlockCheckItem =
    keyword("Block check used: ", KeywordTable(kBlockCheckTable),
            [](const Session& s) -> std::uint32_t { return s.link.params.block_check; });
constexpr DisplayItem kWindowItem =
    item(Formatter::kByte, "Window size: ", [](const Session& s) -> std::uint32_t {
      return s.link.params.window_setting;
    });
constexpr DisplayItem kControlPrefixingItem =
    keyword("Control prefixing: ", KeywordTable(kControlPrefixingTable),
            [](const Session& s) -> std::uint32_t { return s.link.params.minimal_prefixing; });
constexpr DisplayItem kTimerItem =
    item(Formatter::kOnOff,
         "Timer: ", [](const Session& s) -> std::uint32_t { return s.settings.timer; });

constexpr DisplayItem kTerminalItem =
    keyword("Terminal emulation: ", KeywordTable(kTerminalTable),
            [](const Session& s) -> std::uint32_t { return s.settings.terminal_type; });
constexpr DisplayItem kEscapeItem = item(
    Formatter::kControlChar,
    "Escape character: ", [](const Session& s) -> std::uint32_t { return s.settings.escape_char; });
constexpr DisplayItem kModeLineItem =
    keyword("Mode line: ", KeywordTable(kModeLineTable),
            [](const Session& s) -> std::uint32_t { return s.settings.mode_line; });
constexpr DisplayItem kSystemItem = item(Formatter::kSystemItem);

std::string dump_file_name(const Session& s) {
  return s.settings.dump_file;
}

constexpr DisplayItem kCommunications[] = {
    DisplayItem{Formatter::kPortDevice, "Communications port: ",
                [](const Session& s) -> std::uint32_t { return s.settings.port_number; },
                KeywordTable(kPortTable), "", nullptr},
    kSpeedItem,
    kLocalEchoItem,
    kParityItem,
    kHandshakeItem,
    kFlowItem,
    kStopBitsItem,
    kDisplayItem,
    kDebugItem,
};

constexpr DisplayItem kFile[] = {
    kPathItem,
    kIncompleteItem,
    kDestinationItem,
    kWarningItem,
    kFileNamesItem,
    kEofItem,
    item(Formatter::kOnOff,
         "Take-echo: ", [](const Session& s) -> std::uint32_t { return s.settings.take_echo; }),
    kDisplayItem,
    kAttributesItem,
};

constexpr DisplayItem kLogging[] = {
    item(Formatter::kLabel, "Logging of Packets, Session, Transaction, plus screen dump file -"),
    kLoggingItem,
    item(Formatter::kLabel, "    "),
    file_name("Session log:     ",
              [](const Session& s) { return std::string(s.logs.remembered_name(kSessionLogBit)); }),
    item(Formatter::kLabel, "    "),
    file_name("Packet log:      ",
              [](const Session& s) { return std::string(s.logs.remembered_name(kPacketLogBit)); }),
    item(Formatter::kLabel, "    "),
    file_name(
        "Transaction log: ",
        [](const Session& s) { return std::string(s.logs.remembered_name(kTransactionLogBit)); }),
    item(Formatter::kLabel, "    "),
    file_name("Dump screen:     ", dump_file_name),
};

constexpr DisplayItem kProtocol[] = {
    kSendSizeItem,
    kReceiveSizeItem,
    kSendTimeoutItem,
    kReceiveTimeoutItem,
    kSendPaddingItem,
    kReceivePaddingItem,
    item(Formatter::kControlChar, "Padding char: ",
         [](const Session& s) -> std::uint32_t { return s.link.send_defaults.send_padchar; }),
    item(Formatter::kControlChar, "Padding char: ",
         [](const Session& s) -> std::uint32_t { return s.link.params.receive_padchar; }),
    kSendMarkItem,
    kReceiveMarkItem,
    kSendQuoteItem,
    kReceiveQuoteItem,
    kEndOfLineItem,
    kRetryItem,
    kDelayPauseItem,
    kBlockCheckItem,
    kAttributesItem,
    kHandshakeItem,
    kTimerItem,
    kLoggingItem,
    kDebugItem,
    kWindowItem,
    kControlPrefixingItem,
};

constexpr DisplayItem kScripts[] = {
    item(Formatter::kLabel,
         "Script commands Echo, If, Input, Output, Pause, Reinput, Transmit, Wait"),
    item(Formatter::kOnOff, "Input echoing: ",
         [](const Session& s) -> std::uint32_t { return s.state.script_settings.script_echo; }),
    keyword(
        "Case sensitivity: ", KeywordTable(kCaseTable),
        [](const Session& s) -> std::uint32_t { return s.state.script_settings.script_case_mask; }),
    item(Formatter::kWord, "Timeout (seconds): ",
         [](const Session& s) -> std::uint32_t {
           return s.state.script_settings.script_default_timeout;
         }),
    keyword("Timeout-action: ", KeywordTable(kTimeoutActionTable),
            [](const Session& s) -> std::uint32_t {
              return s.state.script_settings.script_timeout_action;
            }),
    item(Formatter::kAlarm, "Alarm time: "),
    item(Formatter::kByte,
         "Errorlevel: ", [](const Session& s) -> std::uint32_t { return s.settings.errorlevel; }),
    item(Formatter::kCount, "Take/Macro COUNT: "),
};

constexpr DisplayItem kServer1[] = {
    item(Formatter::kByte, "Timeout (sec) waiting for a transaction: ",
         [](const Session& s) -> std::uint32_t { return s.settings.server_timeout; }),
};

// The labels are padded so that the states line up; the values are the disabled-mask bits.
constexpr DisplayItem kServer2[] = {
    item(Formatter::kLabel, "Server commands available to remote user: "),
    server_command("CD/CWD: ", [](const Session&) -> std::uint32_t { return 1; }),
    server_command("HOST:   ", [](const Session&) -> std::uint32_t { return 8; }),
    server_command("DELETE: ", [](const Session&) -> std::uint32_t { return 2; }),
    server_command("MESSAGE:", [](const Session&) -> std::uint32_t { return 128; }),
    server_command("DIR:    ", [](const Session&) -> std::uint32_t { return 4; }),
    server_command("SPACE:  ", [](const Session&) -> std::uint32_t { return 16; }),
    server_command("FINISH: ", [](const Session&) -> std::uint32_t { return 32; }),
    server_command("TYPE:   ", [](const Session&) -> std::uint32_t { return 256; }),
    server_command("GET:    ", [](const Session&) -> std::uint32_t { return 64; }),
};

constexpr DisplayItem kTerminal[] = {
    kTerminalItem, server_command("Tek4010: ", [](const Session&) -> std::uint32_t { return 512; }),
    kEscapeItem,   kModeLineItem,
    kSystemItem,
};

constexpr DisplayItem kStatus[] = {
    kSpeedItem,
    kTerminalItem,
    kPortItem,
    kModeLineItem,
    kParityItem,
    kDelayPauseItem,
    kLocalEchoItem,
    kSendTimeoutItem,
    kFlowItem,
    kSendMarkItem,
    kHandshakeItem,
    kSendSizeItem,
    kPathItem,
    kSendPaddingItem,
    kDestinationItem,
    kSendQuoteItem,
    kWarningItem,
    kReceiveTimeoutItem,
    kIncompleteItem,
    kReceiveMarkItem,
    kEofItem,
    kReceiveSizeItem,
    two_texts("No bell after transfer", "Ring bell after transfer",
              [](const Session& s) -> std::uint32_t { return s.settings.bell; }),
    kReceivePaddingItem,
    kLoggingItem,
    kReceiveQuoteItem,
    kTimerItem,
    kEndOfLineItem,
    kDebugItem,
    kRetryItem,
    kEscapeItem,
    kBlockCheckItem,
    kDisplayItem,
    file_name("Dump screen: ", dump_file_name),
    kWindowItem,
    kSystemItem,
};

}  // namespace

std::span<const DisplayItem> communications_items() {
  return kCommunications;
}
std::span<const DisplayItem> file_items() {
  return kFile;
}
std::span<const DisplayItem> logging_items() {
  return kLogging;
}
std::span<const DisplayItem> protocol_items() {
  return kProtocol;
}
std::span<const DisplayItem> scripts_items() {
  return kScripts;
}
std::span<const DisplayItem> server_items_1() {
  return kServer1;
}
std::span<const DisplayItem> server_items_2() {
  return kServer2;
}
std::span<const DisplayItem> terminal_items() {
  return kTerminal;
}
std::span<const DisplayItem> status_items() {
  return kStatus;
}

}  // namespace brivet
