// The handlers behind the SET keywords and the small readers they share. Internal to the
// SET command; the keyword table in set_command.cpp dispatches to them.
#pragma once

#include <cstdint>
#include <optional>

#include "commands/set_command.h"
#include "parser/keyword_table.h"

namespace brivet {

// A keyword, then the end of the line; nothing when the parser failed.
[[nodiscard]] std::optional<std::uint16_t> read_keyword_line(KeywordTable table,
                                                             const char* help = nullptr);
// "off"/"on", the end of the line, then stores 0 or 1.
[[nodiscard]] bool read_on_off_into(std::uint8_t& target);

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
[[nodiscard]] bool set_attributes();
[[nodiscard]] bool set_bell();
[[nodiscard]] bool set_debug();
[[nodiscard]] bool set_delay();
[[nodiscard]] bool set_destination();
[[nodiscard]] bool set_display();
[[nodiscard]] bool set_dump();
[[nodiscard]] bool set_eof();
[[nodiscard]] bool set_control_prefixing();
[[nodiscard]] bool set_errorlevel();
[[nodiscard]] bool set_escape();
[[nodiscard]] bool set_incomplete();
// SET FILE-NAMES LINUX (received names kept as sent) or DOS (the upper-case 8.3 form).
[[nodiscard]] bool set_file_names();
[[nodiscard]] bool set_key();
[[nodiscard]] bool set_mode_line();
[[nodiscard]] bool set_prompt();
[[nodiscard]] bool set_remote();
[[nodiscard]] bool set_retry();
[[nodiscard]] bool set_server();
[[nodiscard]] bool set_take_echo();
[[nodiscard]] bool set_timer();
[[nodiscard]] bool set_translation();
[[nodiscard]] bool set_warning();

// Packet parameters.
[[nodiscard]] bool set_block_check_type();
[[nodiscard]] bool set_end_of_line();
[[nodiscard]] bool set_receive();
[[nodiscard]] bool set_send();
[[nodiscard]] bool set_window_size();

// The current port.
[[nodiscard]] bool set_flow_control();
[[nodiscard]] bool set_handshake();
[[nodiscard]] bool set_local_echo();
[[nodiscard]] bool set_parity();
[[nodiscard]] bool set_port();
[[nodiscard]] bool set_speed();
[[nodiscard]] bool set_stop_bits();
[[nodiscard]] bool set_terminal();

// Scripts.
[[nodiscard]] bool set_alarm();
[[nodiscard]] bool set_count();
[[nodiscard]] bool set_input();

}  // namespace brivet
