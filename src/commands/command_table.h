// The table of the 55 top-level commands and their handlers. Owned by the command loop;
// the values of the table's entries index the handler list.
#pragma once

#include <cstdint>

#include "parser/keyword_table.h"

namespace brivet {

// Handler numbers, the values stored in the command table.
enum Command : std::uint16_t {
  kCmdAsk = 1,
  kCmdAssign,
  kCmdBye,
  kCmdC,
  kCmdCd,
  kCmdClear,
  kCmdClose,
  kCmdComment,
  kCmdConnect,
  kCmdCwd,
  kCmdDefine,
  kCmdDelete,
  kCmdDirectory,
  kCmdDisable,
  kCmdDo,
  kCmdEcho,
  kCmdEnable,
  kCmdExit,
  kCmdFinish,
  kCmdGet,
  kCmdGoto,
  kCmdH,
  kCmdHangup,
  kCmdHelp,
  kCmdIf,
  kCmdI,
  kCmdInput,
  kCmdLog,
  kCmdLogout,
  kCmdMail,
  kCmdOutput,
  kCmdPause,
  kCmdPop,
  kCmdPush,
  kCmdQuit,
  kCmdR,
  kCmdReceive,
  kCmdReinput,
  kCmdRemote,
  kCmdRun,
  kCmdS,
  kCmdSend,
  kCmdServer,
  kCmdSet,
  kCmdShow,
  kCmdSpace,
  kCmdStatus,
  kCmdStay,
  kCmdStop,
  kCmdTake,
  kCmdTransmit,
  kCmdType,
  kCmdVersion,
  kCmdWait,
  kCmdLabel,
  kCommandCount = kCmdLabel
};

KeywordTable main_command_table();

// The command summary: HELP's second page and the help text of the command keyword.
const char* command_summary();

using CommandHandler = bool (*)();
// The handler of a command number; never null for a number of the table.
CommandHandler command_handler(std::uint16_t command);

}  // namespace brivet
