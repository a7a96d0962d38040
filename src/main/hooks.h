// What the command loop and start-up ask of the other subsystems: the port, the logs,
// the per-command transfer state and the start-up file. Used by the command loop.
#pragma once

namespace brivet {

void release_serial_port();
void close_all_logs();
void reset_transfer_state_letter();
void reset_server_display_flag();
void reset_block_check_type();
// Flags that live for one command only (RECEIVE's local-name flag, the server's first packet).
void clear_one_command_flags();
void system_init();
// The built-in key definitions, as SET KEY CLEAR restores them.
void load_initial_key_definitions();
void compute_packet_data_size();
// Opens a command file as TAKE does; false when it could not be taken.
bool take_startup_file(const char* name, bool report_missing);

}  // namespace brivet
