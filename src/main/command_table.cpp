#include "main/command_table.h"

#include <array>
#include <string>

#include "main/commands.h"
#include "main/connect_command.h"
#include "main/local_commands.h"
#include "parser/macro_commands.h"
#include "parser/take_commands.h"
#include "script/script_commands.h"
#include "server/client.h"
#include "server/server.h"
#include "server/server_access.h"
#include "settings/commands/set_command.h"
#include "settings/commands/show_command.h"
#include "terminal/logs.h"
#include "transfer/receive_command.h"
#include "transfer/send_command.h"

namespace brivet {
namespace {

constexpr KeywordSpec kMainCommands[] = {
    {"Ask", kCmdAsk},         {"Assign", kCmdAssign},     {"Bye", kCmdBye},
    {"C", kCmdC},             {"CD", kCmdCd},             {"Clear", kCmdClear},
    {"Close", kCmdClose},     {"Comment", kCmdComment},   {"Connect", kCmdConnect},
    {"CWD", kCmdCwd},         {"Define", kCmdDefine},     {"Delete", kCmdDelete},
    {"Directory", kCmdDirectory}, {"Disable", kCmdDisable}, {"Do", kCmdDo},
    {"Echo", kCmdEcho},       {"Enable", kCmdEnable},     {"Exit", kCmdExit},
    {"Finish", kCmdFinish},   {"Get", kCmdGet},           {"goto", kCmdGoto},
    {"H", kCmdH},             {"Hangup", kCmdHangup},     {"Help", kCmdHelp},
    {"If", kCmdIf},           {"I", kCmdI},               {"Input", kCmdInput},
    {"Log", kCmdLog},         {"Logout", kCmdLogout},     {"Mail", kCmdMail},
    {"Output", kCmdOutput},   {"Pause", kCmdPause},       {"Pop", kCmdPop},
    {"Push", kCmdPush},       {"Quit", kCmdQuit},         {"R", kCmdR},
    {"Receive", kCmdReceive}, {"Reinput", kCmdReinput},   {"Remote", kCmdRemote},
    {"Run", kCmdRun},         {"S", kCmdS},               {"Send", kCmdSend},
    {"Server", kCmdServer},   {"Set", kCmdSet},           {"Show", kCmdShow},
    {"Space", kCmdSpace},     {"Status", kCmdStatus},     {"Stay", kCmdStay},
    {"Stop", kCmdStop},       {"Take", kCmdTake},         {"Transmit", kCmdTransmit},
    {"Type", kCmdType},       {"Version", kCmdVersion},   {"Wait", kCmdWait},
    {":", kCmdLabel},
};
static_assert(std::size(kMainCommands) == 55);

constexpr bool values_follow_table_order() {
  for (std::size_t i = 0; i < std::size(kMainCommands); ++i)
    if (kMainCommands[i].value != i + 1) return false;
  return true;
}
static_assert(values_follow_table_order(), "command numbers are the table positions");

constexpr auto kMainCommandBytes = build_keyword_table<kMainCommands>();

struct SummaryLine {
  const char* left;
  const char* right;
};

constexpr SummaryLine kSummary[] = {
    {"Ask (get console input to variable)", "Mail     (file to host Mailer)"},
    {"Bye      (logout remote server)", "Output text     (for scripts)"},
    {"C or Connect  (become a terminal)", "Pause [seconds] (for scripts)"},
    {"Clear    (clear serial port buffer)", "Pop   (exit current Take file or macro)"},
    {"Close    (logging file)", "Push     (go to DOS, keep Brivet)"},
    {"Comment  (text is ignored)", "Quit     (leave Brivet)"},
    {"CWD or CD  (change dir &/or disk)", "R or Receive  (opt local filename)"},
    {"Define/Assign   (a command macro)", "Reinput  (script Input, reread buffer)"},
    {"Delete   (a file)", "Remote   (prefix for commands)"},
    {"Directory", "Run      (a program)"},
    {"Disable  (selected server commands)", "S or Send (local file   new name)"},
    {"Do       (a macro)", "Server [timeout] (become a server)"},
    {"Echo text (show line on screen)", "Set      (most things)"},
    {"Enable   (selected server commands)", "Show     (most things)"},
    {"EXIT     (leave Brivet)", "Space    (free on current disk)"},
    {"Finish   (to remote server)", "Status   (show main conditions)"},
    {"Get      (remote file opt new name)", "Stay     (in Brivet after startup)"},
    {"Goto    (label, Take file or Macro)", "Stop     (exit all Take files & macros)"},
    {"Hangup   (drop DTR, hang up phone)", "Take     (do a command file)"},
    {"If [not] <condition> <command>", "Transmit filespec [prompt] (raw upload)"},
    {"I or Input [timeout] text (scripts)", "Type     (a file)"},
    {"Log (Packet, Session, Transaction)", "Wait [timeout] on modem \\cd \\cts \\dsr"},
    {"Logout   (remote server)", "Version  (show Brivet's id)"},
};
constexpr std::size_t kSummaryRightColumn = 39;

std::string build_summary() {
  std::string text = "\n";
  for (const SummaryLine& line : kSummary) {
    std::string row = std::string("  ") + line.left;
    row.resize(kSummaryRightColumn, ' ');
    text += row + line.right + "\n";
  }
  text += "  Type HELP for an Introduction, use \"?\" within commands for specific help.";
  return text;
}

}  // namespace

KeywordTable main_command_table() { return KeywordTable(kMainCommandBytes); }

const char* command_summary() {
  static const std::string summary = build_summary();
  return summary.c_str();
}

CommandHandler command_handler(std::uint16_t command) {
  static const std::array<CommandHandler, kCommandCount + 1> handlers = [] {
    std::array<CommandHandler, kCommandCount + 1> h{};
    h.fill(&handle_not_built_yet);
    h[kCmdExit] = h[kCmdQuit] = &handle_exit;
    h[kCmdStay] = &handle_stay;
    h[kCmdDo] = &handle_do;
    h[kCmdComment] = h[kCmdLabel] = &handle_comment;
    h[kCmdVersion] = &handle_version;
    h[kCmdDefine] = &handle_define;
    h[kCmdAssign] = &handle_assign;
    h[kCmdAsk] = &handle_ask;
    h[kCmdTake] = &handle_take;
    h[kCmdPop] = &handle_pop;
    h[kCmdStop] = &handle_stop;
    h[kCmdCd] = h[kCmdCwd] = &handle_cd;
    h[kCmdDelete] = &handle_delete;
    h[kCmdDirectory] = &handle_directory;
    h[kCmdType] = &handle_type;
    h[kCmdSpace] = &handle_space;
    h[kCmdRun] = &handle_run;
    h[kCmdPush] = &handle_push;
    h[kCmdHelp] = h[kCmdH] = &handle_help;
    h[kCmdSet] = &handle_set;
    h[kCmdShow] = &handle_show;
    h[kCmdStatus] = &handle_status;
    h[kCmdHangup] = &handle_hangup;
    h[kCmdServer] = &handle_server;
    h[kCmdEnable] = &handle_enable;
    h[kCmdDisable] = &handle_disable;
    h[kCmdGet] = &handle_get;
    h[kCmdFinish] = &handle_finish;
    h[kCmdLogout] = &handle_logout;
    h[kCmdBye] = &handle_bye;
    h[kCmdRemote] = &handle_remote;
    h[kCmdReceive] = h[kCmdR] = &handle_receive;
    h[kCmdSend] = h[kCmdS] = &handle_send;
    h[kCmdMail] = &handle_mail;
    h[kCmdLog] = &handle_log;
    h[kCmdClose] = &handle_close;
    h[kCmdClear] = &handle_clear;
    h[kCmdInput] = h[kCmdI] = &handle_input;
    h[kCmdReinput] = &handle_reinput;
    h[kCmdPause] = &handle_pause;
    h[kCmdWait] = &handle_wait;
    h[kCmdIf] = &handle_if;
    h[kCmdGoto] = &handle_goto;
    h[kCmdEcho] = &handle_echo;
    h[kCmdOutput] = &handle_output;
    h[kCmdTransmit] = &handle_transmit;
    h[kCmdConnect] = h[kCmdC] = &handle_connect;
    return h;
  }();
  return command < handlers.size() ? handlers[command] : &handle_not_built_yet;
}

}  // namespace brivet
