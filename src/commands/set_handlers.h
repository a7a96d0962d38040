// The handlers behind the SET keywords and the small readers they share. Internal to the
// SET command; the keyword table in set_command.cpp dispatches to them.
#pragma once

#include <cstdint>
#include <optional>

#include "commands/set_command.h"
#include "parser/keyword_table.h"

namespace brivet {

// A keyword, then the end of the line; nothing when the parser failed.
std::optional<std::uint16_t> read_keyword_line(KeywordTable table, const char* help = nullptr);
// "off"/"on", the end of the line, then stores 0 or 1.
bool read_on_off_into(std::uint8_t& target);

// Reads a number setting and hands an accepted value to `store`. False only when the
// parser failed.
template <class Store>
bool read_number_into(std::uint16_t minimum, std::uint16_t maximum, const char* help,
                      const char* error_text, Store&& store) {
  const NumberResult r = read_number_setting(minimum, maximum, help, error_text);
  if (r.status == NumberStatus::kParseFailed) return false;
  if (r.status == NumberStatus::kOk) store(r.value);
  return true;
}

// Settings of the general record.
bool set_attributes();
bool set_bell();
bool set_debug();
bool set_default_disk();
bool set_delay();
bool set_destination();
bool set_display();
bool set_dump();
bool set_eof();
bool set_errorlevel();
bool set_escape();
bool set_incomplete();
bool set_key();
bool set_mode_line();
bool set_prompt();
bool set_remote();
bool set_retry();
bool set_server();
bool set_take_echo();
bool set_timer();
bool set_translation();
bool set_warning();

// Packet parameters.
bool set_block_check_type();
bool set_end_of_line();
bool set_receive();
bool set_send();

// The current port.
bool set_flow_control();
bool set_handshake();
bool set_local_echo();
bool set_parity();
bool set_port();
bool set_speed();
bool set_terminal();

// Scripts.
bool set_alarm();
bool set_count();
bool set_input();

}  // namespace brivet
