#include "commands/set_command.h"

#include <array>
#include <string>

#include "commands/set_handlers.h"
#include "commands/settings_tables.h"
#include "parser/parser.h"
#include "platform/print.h"
#include "settings/backslash.h"
#include "settings/settings.h"

namespace brivet {
namespace {

using SetHandler = bool (*)();

struct SetAction {
  SetHandler handler;
  const char* hint;  // shown after the keyword in SET's help text
};

// In table order; a keyword's value is its position plus one and indexes kSetActions.
constexpr KeywordSpec kSetSpecs[] = {
    {"Alarm", 1},
    {"Attributes", 2},
    {"Baud", 3},
    {"Bell", 4},
    {"Block-check-type", 5},
    {"Count", 6},
    {"Debug", 7},
    {"Default-disk", 8},
    {"Delay", 9},
    {"Destination", 10},
    {"Display", 11},
    {"Dump", 12},
    {"End-of-Line", 13},
    {"EOF", 14},
    {"Errorlevel", 15},
    {"Escape", 16},
    {"Flow-control", 17},
    {"Handshake", 18},
    {"Incomplete", 19},
    {"Input", 20},
    {"Key", 21},
    {"Local-echo", 22},
    {"Mode-line", 23},
    {"Parity", 24},
    {"Port", 25},
    {"Prompt", 26},
    {"Receive", 27},
    {"Remote", 28},
    {"Retry", 29},
    {"Send", 30},
    {"Server", 31},
    {"Speed", 32},
    {"Take-echo", 33},
    {"Terminal", 34},
    {"Timer", 35},
    {"Translation", 36},
    {"Warning", 37},
};
constexpr auto kSetTable = build_keyword_table<kSetSpecs>();

constexpr SetAction kSetActions[] = {
    {set_alarm, "sec from now or HH:MM:SS"},
    {set_attributes, "packets on/off"},
    {set_speed, "many speeds"},
    {set_bell, "on/off    at end of xfers"},
    {set_block_check_type, "checksum/CRC"},
    {set_count, "number    a loop counter"},
    {set_debug, "on/off    display packets"},
    {set_default_disk, ""},
    {set_delay, "secs  before Sending file"},
    {set_destination, "Disk/Screen/Printer"},
    {set_display, "quiet/reg/serial show cnts?"},
    {set_dump, "filespec     screen to disk"},
    {set_end_of_line, "char  cr or whatever"},
    {set_eof, "Ctrl-Z/NoCtrl-Z  ^Z ends file?"},
    {set_errorlevel, "number   for DOS Batch"},
    {set_escape, "char  ^]   or whatever"},
    {set_flow_control, "xon-xoff or none"},
    {set_handshake, "xon/xoff/cr/lf/bell/esc.."},
    {set_incomplete, "file   keep/discard"},
    {set_input, "Input timeout, etc  (for scripts)"},
    {set_key, "key-ident   definition"},
    {set_local_echo, "on/off"},
    {set_mode_line, "on/off"},
    {set_parity, "even/odd/mark/space/none"},
    {set_port, "for i/o      1/2/COM1/COM2/etc"},
    {set_prompt, "string   (new Brivet prompt)"},
    {set_receive, "parameter  many things"},
    {set_remote, "on/off  show xfer counts?"},
    {set_retry, "limit for packet send/receive"},
    {set_send, "parameter    many things"},
    {set_server, "parameter"},
    {set_speed, "or baud     many speeds"},
    {set_take_echo, "on/off  display commands?"},
    {set_terminal, "none, Heath-19, VT52, VT102,"},
    {set_timer, "on/off  time packet waiting"},
    {set_translation, "IN  Connect mode rcv'd char"},
    {set_warning, "on/off  if file renamed"},
};
constexpr std::size_t kSetKeywordCount = std::size(kSetSpecs);
static_assert(kSetKeywordCount == 37);
static_assert(std::size(kSetActions) == kSetKeywordCount, "one action per SET keyword");

constexpr bool set_values_follow_table_order() {
  for (std::size_t i = 0; i < kSetKeywordCount; ++i)
    if (kSetSpecs[i].value != i + 1) return false;
  return true;
}
static_assert(set_values_follow_table_order());

// The help text lists the keywords in two columns, down the left column first.
constexpr std::size_t kHelpRightColumn = 40;

std::string help_cell(std::size_t index) {
  std::string cell(kSetSpecs[index].text);
  const std::string_view hint = kSetActions[index].hint;
  if (!hint.empty()) cell.append(" ").append(hint);
  return cell;
}

std::string build_set_help() {
  const std::size_t rows = (kSetKeywordCount + 1) / 2;
  std::string text;
  for (std::size_t row = 0; row < rows; ++row) {
    std::string line = " " + help_cell(row);
    if (row + rows < kSetKeywordCount) {
      line.resize(kHelpRightColumn, ' ');
      line += help_cell(row + rows);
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

const char* set_help_text() {
  static const std::string help = build_set_help();
  return help.c_str();
}

bool handle_set() {
  command.command_status = 0;
  const auto keyword = parse_keyword(set_keyword_table(), set_help_text());
  if (!keyword) return false;
  return kSetActions[*keyword - 1].handler();
}

NumberResult read_number_setting(std::uint16_t minimum, std::uint16_t maximum, const char* help,
                                 const char* error_text) {
  std::string word;
  if (!parse_word(word, help) || !parse_confirm()) return {NumberStatus::kParseFailed, 0};
  const auto value = number_of_word(word);
  if (value && *value >= minimum && *value <= maximum) return {NumberStatus::kOk, *value};
  if (error_text != nullptr) {
    print_on_new_line(error_text);
  } else {
    print_on_new_line("?Use a number between " + std::to_string(minimum) + " and " +
                      std::to_string(maximum));
  }
  return {NumberStatus::kRejected, 0};
}

std::optional<std::uint16_t> read_keyword_line(KeywordTable table, const char* help) {
  const auto value = parse_keyword(table, help);
  if (!value || !parse_confirm()) return std::nullopt;
  return value;
}

bool read_on_off_into(std::uint8_t& target) {
  const auto value = read_keyword_line(KeywordTable(kOnOffTable));
  if (!value) return false;
  target = static_cast<std::uint8_t>(*value);
  return true;
}

}  // namespace brivet
