#include "main/hooks.h"

namespace brivet {

void release_serial_port() {}
void close_all_logs() {}
void reset_transfer_state_letter() {}
void reset_server_display_flag() {}
void reset_block_check_type() {}
void clear_one_command_flags() {}
void system_init() {}
void compute_packet_data_size() {}
bool take_startup_file(const char*, bool) { return false; }

}  // namespace brivet
