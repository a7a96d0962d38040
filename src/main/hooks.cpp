#include "main/hooks.h"

#include "parser/input_stack.h"
#include "protocol/encoding.h"
#include "protocol/port.h"
#include "protocol/protocol_params.h"
#include "settings/settings.h"
#include "terminal/key_table.h"
#include "terminal/logs.h"
#include "transfer/display.h"
#include "transfer/receive.h"

namespace brivet {

void release_serial_port() {
  port_close();
}
void close_all_logs() {
  close_logs(kAllLogBits);
}
void reset_transfer_state_letter() {
  transfer.state = 0;
}
void reset_server_display_flag() {
  settings.display = static_cast<std::uint8_t>(settings.display & ~kDisplayServer);
}
// A negotiation may have lowered the check type; each command starts from the chosen one.
void reset_block_check_type() {
  working_params.block_check = transfer.requested_block_check;
}
void clear_one_command_flags() {
  receive_state.local_name_given = false;
  receive_state.init_pending = 0;
}
void load_initial_key_definitions() {
  key_definitions.load_initial();
}
void compute_packet_data_size() {
  data_room();
}
// The start-up file is opened as TAKE opens a file; the default one is passed over
// silently when it is not there.
bool take_startup_file(const char* name, bool report_missing) {
  return take_open_file(name, report_missing);
}

}  // namespace brivet
