#include "commands/log_commands.h"

#include <string>

#include "commands/session.h"
#include "logs/logs.h"
#include "parser/keyword_table.h"
#include "parser/parser.h"
#include "platform/print.h"
#include "platform/system.h"
#include "settings/settings.h"

namespace brivet {
namespace {

constexpr KeywordSpec kLogKeywords[] = {
    {"Packets", kPacketLogBit}, {"Session", kSessionLogBit}, {"Transaction", kTransactionLogBit}};
constexpr auto kLogTable = build_keyword_table<kLogKeywords>();

constexpr KeywordSpec kCloseKeywords[] = {{"All", kAllLogBits},
                                          {"Packets", kPacketLogBit},
                                          {"Session", kSessionLogBit},
                                          {"Transaction", kTransactionLogBit}};
constexpr auto kCloseTable = build_keyword_table<kCloseKeywords>();

constexpr const char* kLogHelp =
    "\n PACKET - during file transfers  (to default file PACKET.LOG)"
    "\n SESSION - during Connect mode   (to default file BRIVET.LOG)"
    "\n TRANSACTION - files transferred (to default file TRANSACT.LOG)"
    "\n  followed by an optional filename for the log.";
constexpr const char* kCloseHelp =
    "\n One of the following log files:\n ALL, Packets, Session, Transaction";

}  // namespace

// Its problems are told by messages only: once its arguments are read, LOG ends normally.
CommandResult handle_log(Session& s) {
  Parser& p = s.parser;
  const std::optional<std::uint16_t> which = parse_keyword(p, KeywordTable(kLogTable), kLogHelp);
  if (!which) return CommandResult::kFailed;
  std::string name;
  if (!parse_word(p, name, " Output filename for the log")) return CommandResult::kFailed;
  if (!parse_confirm(p)) return CommandResult::kFailed;
  switch (
      s.logs.open(static_cast<std::uint8_t>(*which), name, *s.system.files, s.settings.log_files)) {
    case Logs::OpenOutcome::kOpened:
      break;
    case Logs::OpenOutcome::kAlreadyOpen:
      print_on_new_line(*s.system.console, "?Log file is already open");
      break;
    case Logs::OpenOutcome::kUnableToOpen:
      print_on_new_line(*s.system.console, "?Unable to open that file");
      break;
  }
  return CommandResult::kUnchanged;
}

CommandResult handle_close(Session& s) {
  Parser& p = s.parser;
  const std::optional<std::uint16_t> which =
      parse_keyword(p, KeywordTable(kCloseTable), kCloseHelp);
  if (!which) return CommandResult::kFailed;
  if (!parse_confirm(p)) return CommandResult::kFailed;
  if (s.settings.log_files == 0) {
    print_on_new_line(*s.system.console, "?No open logging file");
    return CommandResult::kUnchanged;
  }
  s.logs.close_logs(static_cast<std::uint8_t>(*which), *s.system.console, s.settings.log_files);
  return CommandResult::kUnchanged;
}

}  // namespace brivet
