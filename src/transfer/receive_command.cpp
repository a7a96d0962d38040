#include "transfer/receive_command.h"

#include <string>

#include "parser/parser.h"
#include "protocol/link.h"
#include "protocol/port.h"
#include "protocol/protocol_params.h"
#include "settings/settings.h"
#include "transfer/display.h"
#include "transfer/engine.h"
#include "transfer/output_file.h"
#include "transfer/receive.h"

namespace brivet {
namespace {

// Linux paths are longer than the 64 characters of a DOS path; the command line bounds
// the word anyway.
constexpr std::size_t kMaxLocalName = 255;

}  // namespace

CommandResult handle_receive(Parser& p, Engine& engine) {
  std::string word;
  if (!parse_word(p, word, " Local path or filename or carriage return"))
    return CommandResult::kFailed;
  if (!parse_confirm(p)) return CommandResult::kFailed;
  return finish_transfer_command(engine, engine.command(),
                                 receive_result(run_receive(engine, word)));
}

ReceiveOutcome run_receive(Engine& engine, std::string_view local_name) {
  Link& link = engine.link;
  engine.receive.local_name_given = !local_name.empty();
  engine.output.local_name = std::string(local_name.substr(0, kMaxLocalName));
  link.transfer.state = 'R';
  engine.receive.init_pending = 0;
  engine.settings().to_screen = engine.settings().destination == kDestinationScreen ? 1 : 0;
  // A device that cannot be opened has been reported: nothing can arrive.
  if (!prepare_port(engine)) {
    engine.errorlevel_bits |= kReceiveFailedBit;
    return ReceiveOutcome::kFailed;
  }
  link.transfer.packet_count = 0;
  link.transfer.total_retries = 0;
  link.transfer.next_seq = 0;
  link.transfer.retries = 0;
  engine.output.open = false;
  if (engine.settings().destination != kDestinationScreen) display_start(engine);
  port_send_xon(link.port);
  return receive_files(engine);
}

}  // namespace brivet
