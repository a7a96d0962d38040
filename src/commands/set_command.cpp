#include "commands/set_command.h"

#include <string>
#include <vector>

#include "commands/command_table.h"
#include "commands/local_commands.h"
#include "commands/session.h"
#include "commands/set_handlers.h"
#include "commands/settings_tables.h"
#include "parser/parser.h"
#include "platform/print.h"
#include "settings/backslash.h"
#include "settings/settings.h"

namespace brivet {
namespace {

// A SET keyword. A setting only reads its fields and stores them, so it can fail only to
// read them; DEFAULT-DISK is the CD command and ends as CD does.
struct SetRow {
  constexpr SetRow(std::string_view keyword, bool (*setting)(Session&), const char* help_hint)
      : name(keyword), store(setting), hint(help_hint) {}
  constexpr SetRow(std::string_view keyword, CommandHandler handler, const char* help_hint)
      : name(keyword), command(handler), hint(help_hint) {}

  std::string_view name;
  bool (*store)(Session&) = nullptr;
  CommandHandler command = nullptr;
  const char* hint;
};

// In table order; the hint follows the keyword in SET's help text. A row without a hint is a
// one-letter name kept for the keyword it has always selected (SET C is COUNT, F
// FLOW-CONTROL, W WARNING), which the other keywords of that letter would otherwise make
// ambiguous; the help text leaves it out.
constexpr SetRow kSetCommands[] = {
    {"Alarm", set_alarm, "sec from now or HH:MM:SS"},
    {"Attributes", set_attributes, "packets on/off"},
    {"Baud", set_speed, "many speeds"},
    {"Bell", set_bell, "on/off    at end of xfers"},
    {"Block-check-type", set_block_check_type, "checksum/CRC"},
    {"C", set_count, nullptr},
    {"Control-prefixing", set_control_prefixing, "all/minimal  clean 8-bit line"},
    {"Count", set_count, "number    a loop counter"},
    {"Debug", set_debug, "on/off    display packets"},
    {"Default-disk", handle_cd, ""},
    {"Delay", set_delay, "secs  before Sending file"},
    {"Destination", set_destination, "Disk/Screen/Printer"},
    {"Display", set_display, "quiet/reg/serial show cnts?"},
    {"Dump", set_dump, "filespec     screen to disk"},
    {"End-of-Line", set_end_of_line, "char  cr or whatever"},
    {"EOF", set_eof, "Ctrl-Z/NoCtrl-Z  ^Z ends file?"},
    {"Errorlevel", set_errorlevel, "number   for DOS Batch"},
    {"Escape", set_escape, "char  ^]   or whatever"},
    {"F", set_flow_control, nullptr},
    {"File-names", set_file_names, "Linux/DOS  received names"},
    {"Flow-control", set_flow_control, "xon/xoff, rts/cts, none"},
    {"Handshake", set_handshake, "xon/xoff/cr/lf/bell/esc.."},
    {"Incomplete", set_incomplete, "file   keep/discard"},
    {"Input", set_input, "Input timeout, etc  (for scripts)"},
    {"Key", set_key, "key-ident   definition"},
    {"Local-echo", set_local_echo, "on/off"},
    {"Mode-line", set_mode_line, "on/off"},
    {"Parity", set_parity, "even/odd/mark/space/none"},
    {"Port", set_port, "for i/o      1/2/COM1/COM2/etc"},
    {"Prompt", set_prompt, "string   (new Brivet prompt)"},
    {"Receive", set_receive, "parameter  many things"},
    {"Remote", set_remote, "on/off  show xfer counts?"},
    {"Retry", set_retry, "limit for packet send/receive"},
    {"Send", set_send, "parameter    many things"},
    {"Server", set_server, "parameter"},
    {"Speed", set_speed, "or baud     many speeds"},
    {"Stop-bits", set_stop_bits, "1 or 2"},
    {"Take-echo", set_take_echo, "on/off  display commands?"},
    {"Terminal", set_terminal, "none, Heath-19, VT52, VT102,"},
    {"Timer", set_timer, "on/off  time packet waiting"},
    {"Translation", set_translation, "IN  Connect mode rcv'd char"},
    {"W", set_warning, nullptr},
    {"Warning", set_warning, "on/off  if file renamed"},
    {"Window-size", set_window_size, "1-31  packets before an ACK"},
};
constexpr std::size_t kSetKeywordCount = std::size(kSetCommands);
static_assert(kSetKeywordCount == 44);
constexpr auto kSetTable = build_row_keyword_table<kSetCommands>();

// The help text lists the keywords in two columns, down the left column first.
constexpr std::size_t kHelpRightColumn = 40;

std::string help_cell(const SetRow& row) {
  std::string cell(row.name);
  const std::string_view hint = row.hint;
  if (!hint.empty()) cell.append(" ").append(hint);
  return cell;
}

std::string build_set_help() {
  std::vector<const SetRow*> listed;
  for (const SetRow& row : kSetCommands)
    if (row.hint != nullptr) listed.push_back(&row);
  const std::size_t rows = (listed.size() + 1) / 2;
  std::string text;
  for (std::size_t row = 0; row < rows; ++row) {
    std::string line = " " + help_cell(*listed[row]);
    if (row + rows < listed.size()) {
      line.resize(kHelpRightColumn, ' ');
      line += help_cell(*listed[row + rows]);
    }
    text.append(kLineBreak).append(line);
  }
  return text;
}

std::optional<std::uint16_t> number_of_word(const std::string& word) {
  const std::string text = !word.empty() && word[0] == '\\' ? word : "\\" + word;
  const BackslashNumber n = parse_backslash_number(text, 0);
  if (!n.ok) return std::nullopt;
  return n.value;
}

}  // namespace

KeywordTable set_keyword_table() {
  return KeywordTable(kSetTable);
}

std::string set_help_text() {
  return build_set_help();
}

CommandResult handle_set(Session& s) {
  Parser& p = s.parser;
  const auto keyword = parse_keyword(p, set_keyword_table(), set_help_text().c_str());
  if (!keyword) return CommandResult::kFailed;
  const SetRow* row = row_of_value(kSetCommands, *keyword);
  if (row == nullptr) return CommandResult::kFailed;
  if (row->command != nullptr) return row->command(s);
  return parsed(row->store(s), CommandResult::kSuccess);
}

NumberResult read_number_setting(Session& s, std::uint16_t minimum, std::uint16_t maximum,
                                 const char* help, const char* error_text) {
  Parser& p = s.parser;
  std::string word;
  if (!parse_word(p, word, help) || !parse_confirm(p)) return {NumberStatus::kParseFailed, 0};
  const auto value = number_of_word(word);
  if (value && *value >= minimum && *value <= maximum) return {NumberStatus::kOk, *value};
  if (error_text != nullptr) {
    print_on_new_line(*s.system.console, error_text);
  } else {
    print_on_new_line(*s.system.console, "?Use a number between " + std::to_string(minimum) +
                                             " and " + std::to_string(maximum));
  }
  return {NumberStatus::kRejected, 0};
}

std::optional<std::uint16_t> read_keyword_line(Session& s, KeywordTable table, const char* help) {
  Parser& p = s.parser;
  const auto value = parse_keyword(p, table, help);
  if (!value || !parse_confirm(p)) return std::nullopt;
  return value;
}

bool read_keyword_into(Session& s, KeywordTable table, std::uint8_t& target) {
  const auto value = read_keyword_line(s, table);
  if (!value) return false;
  target = static_cast<std::uint8_t>(*value);
  return true;
}

bool read_on_off_into(Session& s, std::uint8_t& target) {
  return read_keyword_into(s, KeywordTable(kOnOffTable), target);
}

}  // namespace brivet
