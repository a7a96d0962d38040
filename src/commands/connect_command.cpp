#include "commands/connect_command.h"

#include "commands/local_commands.h"
#include "commands/session.h"
#include "commands/show_command.h"
#include "commands/show_tables.h"
#include "parser/parser.h"
#include "settings/settings.h"
#include "terminal/connect.h"

namespace brivet {
namespace {

class ProgramConnectHost : public ConnectHost {
 public:
  explicit ProgramConnectHost(Session& session) : s(session) {}
  void show_status() override { show_table(s, status_items()); }
  // A shell that cannot be started is reported, but CONNECT keeps its command status.
  void run_command_interpreter() override { static_cast<void>(run_program(s, "")); }

 private:
  Session& s;
};

}  // namespace

CommandResult handle_connect(Session& s) {
  Parser& p = s.parser;
  if (!parse_confirm(p)) return CommandResult::kFailed;
  ProgramConnectHost host(s);
  return run_connect(host, ConnectParts{s.link, *s.system.console, s.keys, s.translation, s.logs})
             ? CommandResult::kUnchanged
             : CommandResult::kError;
}

}  // namespace brivet
