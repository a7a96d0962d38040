#include "transfer/receive_command.h"

#include <string>

#include "parser/parser.h"
#include "protocol/port.h"
#include "protocol/protocol_params.h"
#include "settings/settings.h"
#include "transfer/display.h"
#include "transfer/output_file.h"
#include "transfer/receive.h"

namespace brivet {
namespace {

// Linux paths are longer than the 64 characters of a DOS path; the command line bounds
// the word anyway.
constexpr std::size_t kMaxLocalName = 255;

}  // namespace

CommandResult handle_receive() {
  std::string word;
  if (!parse_word(word, " Local path or filename or carriage return"))
    return CommandResult::kFailed;
  if (!parse_confirm()) return CommandResult::kFailed;
  return receive_result(run_receive(word));
}

ReceiveOutcome run_receive(std::string_view local_name) {
  receive_state.local_name_given = !local_name.empty();
  output_file.local_name = std::string(local_name.substr(0, kMaxLocalName));
  transfer.state = 'R';
  receive_state.init_pending = 0;
  settings.to_screen = settings.destination == kDestinationScreen ? 1 : 0;
  port_prepare();
  transfer.packet_count = 0;
  transfer.total_retries = 0;
  transfer.next_seq = 0;
  transfer.retries = 0;
  output_file.open = false;
  if (settings.destination != kDestinationScreen) display_start();
  port_send_xon();
  return receive_files();
}

}  // namespace brivet
