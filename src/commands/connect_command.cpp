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
  void run_command_interpreter() override {
    const std::uint16_t status = command.command_status;
    run_program("");
    command.command_status = status;
  }
};

}  // namespace

bool handle_connect() {
  if (!parse_confirm()) return false;
  ProgramConnectHost host;
  run_connect(host);
  return true;
}

}  // namespace brivet
