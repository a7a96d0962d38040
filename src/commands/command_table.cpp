#include "commands/command_table.h"

#include <string>

#include "commands/connect_command.h"
#include "commands/local_commands.h"
#include "commands/log_commands.h"
#include "commands/macro_commands.h"
#include "commands/program_commands.h"
#include "commands/session.h"
#include "commands/set_command.h"
#include "commands/show_command.h"
#include "commands/take_commands.h"
#include "script/script_commands.h"
#include "server/client.h"
#include "server/server.h"
#include "server/server_access.h"
#include "transfer/receive_command.h"
#include "transfer/send_command.h"

namespace brivet {
namespace {

// The handlers of the layers below the commands, each given the parts of the session it takes.
constexpr CommandHandler kBye = [](Session& s) { return handle_bye(s.parser, s.engine); };
constexpr CommandHandler kClear = [](Session& s) {
  return handle_clear(s.parser, s.link, s.script);
};
constexpr CommandHandler kDisable = [](Session& s) { return handle_disable(s.parser); };
constexpr CommandHandler kEcho = [](Session& s) { return handle_echo(s.parser, s.link); };
constexpr CommandHandler kEnable = [](Session& s) { return handle_enable(s.parser); };
constexpr CommandHandler kFinish = [](Session& s) { return handle_finish(s.parser, s.engine); };
constexpr CommandHandler kGet = [](Session& s) { return handle_get(s.parser, s.engine); };
constexpr CommandHandler kGoto = [](Session& s) { return handle_goto(s.parser); };
constexpr CommandHandler kIf = [](Session& s) { return handle_if(s.parser, s.link, s.script); };
constexpr CommandHandler kInput = [](Session& s) {
  return handle_input(s.parser, s.link, s.script, s.translation);
};
constexpr CommandHandler kLogout = [](Session& s) { return handle_logout(s.parser, s.engine); };
constexpr CommandHandler kMail = [](Session& s) { return handle_mail(s.parser, s.engine); };
constexpr CommandHandler kOutput = [](Session& s) {
  return handle_output(s.parser, s.link, s.script, s.translation);
};
constexpr CommandHandler kPause = [](Session& s) {
  return handle_pause(s.parser, s.link, s.script, s.translation);
};
constexpr CommandHandler kReceive = [](Session& s) { return handle_receive(s.parser, s.engine); };
constexpr CommandHandler kReinput = [](Session& s) {
  return handle_reinput(s.parser, s.link, s.script, s.translation);
};
constexpr CommandHandler kRemote = [](Session& s) { return handle_remote(s.parser, s.engine); };
constexpr CommandHandler kSend = [](Session& s) { return handle_send(s.parser, s.engine); };
constexpr CommandHandler kServer = [](Session& s) { return handle_server(s.parser, s.engine); };
constexpr CommandHandler kTransmit = [](Session& s) {
  return handle_transmit(s.parser, s.link, s.script, s.translation);
};
constexpr CommandHandler kWait = [](Session& s) {
  return handle_wait(s.parser, s.link, s.script, s.translation);
};

// In stored order, which is also the order of the "?" listing.
constexpr CommandRow kMainCommands[] = {
    {"Ask", handle_ask},
    {"Assign", handle_assign},
    {"Bye", kBye},
    {"C", handle_connect},
    {"CD", handle_cd},
    {"Clear", kClear},
    {"Close", handle_close},
    {"Comment", handle_comment},
    {"Connect", handle_connect},
    {"CWD", handle_cd},
    {"Define", handle_define},
    {"Delete", handle_delete},
    {"Directory", handle_directory},
    {"Disable", kDisable},
    {"Do", handle_do},
    {"Echo", kEcho},
    {"Enable", kEnable},
    {"Exit", handle_exit},
    {"Finish", kFinish},
    {"Get", kGet},
    {"goto", kGoto},
    {"H", handle_help},
    {"Hangup", handle_hangup},
    {"Help", handle_help},
    {"If", kIf},
    {"I", kInput},
    {"Input", kInput},
    {"Log", handle_log},
    {"Logout", kLogout},
    {"Mail", kMail},
    {"Output", kOutput},
    {"Pause", kPause},
    {"Pop", handle_pop},
    {"Push", handle_push},
    {"Quit", handle_exit},
    {"R", kReceive},
    {"Receive", kReceive},
    {"Reinput", kReinput},
    {"Remote", kRemote},
    {"Run", handle_run},
    {"S", kSend},
    {"Send", kSend},
    {"Server", kServer},
    {"Set", handle_set},
    {"Show", handle_show},
    {"Space", handle_space},
    {"Status", handle_status},
    {"Stay", handle_stay},
    {"Stop", handle_stop},
    {"Take", handle_take},
    {"Transmit", kTransmit},
    {"Type", handle_type},
    {"Version", handle_version},
    {"Wait", kWait},
    {":", handle_comment},
};
static_assert(std::size(kMainCommands) == 55);

constexpr auto kMainCommandBytes = build_row_keyword_table<kMainCommands>();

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

KeywordTable main_command_table() {
  return KeywordTable(kMainCommandBytes);
}

std::string command_summary() {
  return build_summary();
}

CommandHandler command_handler(std::uint16_t value) {
  const CommandRow* row = row_of_value(kMainCommands, value);
  return row != nullptr ? row->handler : nullptr;
}

std::uint16_t command_value(std::string_view name) {
  return value_of_row(kMainCommands, name);
}

}  // namespace brivet
