#include "commands/connect_command.h"

#include "commands/local_commands.h"
#include "commands/show_command.h"
#include "commands/show_tables.h"
#include "parser/parser.h"
#include "settings/settings.h"
#include "terminal/connect.h"

namespace brivet {
namespace {

class ProgramConnectHost : public ConnectHost {
 public:
  void show_status() override { show_table(status_items()); }
  // A shell that cannot be started is reported, but CONNECT keeps its command status.
  void run_command_interpreter() override { static_cast<void>(run_program("")); }
};

}  // namespace

CommandResult handle_connect() {
  if (!parse_confirm()) return CommandResult::kFailed;
  ProgramConnectHost host;
  return run_connect(host) ? CommandResult::kUnchanged : CommandResult::kError;
}

}  // namespace brivet
