// The handlers behind the SET keywords and the small readers they share. Internal to the
// SET command; the keyword table in set_command.cpp dispatches to them.
#pragma once

#include <cstdint>
#include <optional>

#include "commands/set_command.h"
#include "parser/keyword_table.h"

namespace brivet {

struct Session;

struct Parser;

// A keyword, then the end of the line; nothing when the parser failed.
[[nodiscard]] std::optional<std::uint16_t> read_keyword_line(Session& s, KeywordTable table,
                                                             const char* help = nullptr);
// A keyword, the end of the line, then stores the keyword's value.
[[nodiscard]] bool read_keyword_into(Session& s, KeywordTable table, std::uint8_t& target);
// "off"/"on", the end of the line, then stores 0 or 1.
[[nodiscard]] bool read_on_off_into(Session& s, std::uint8_t& target);

// Reads a number setting and hands an accepted value to `store`. False only when the
// parser failed.
template <class Store>
bool read_number_into(Session& s, std::uint16_t minimum, std::uint16_t maximum, const char* help,
                      const char* error_text, Store&& store) {
  const NumberResult r = read_number_setting(s, minimum, maximum, help, error_text);
  if (r.status == NumberStatus::kParseFailed) return false;
  if (r.status == NumberStatus::kOk) store(r.value);
  return true;
}

// Settings of the general record.
[[nodiscard]] bool set_attributes(Session& s);
[[nodiscard]] bool set_bell(Session& s);
[[nodiscard]] bool set_debug(Session& s);
[[nodiscard]] bool set_delay(Session& s);
[[nodiscard]] bool set_destination(Session& s);
[[nodiscard]] bool set_display(Session& s);
[[nodiscard]] bool set_dump(Session& s);
[[nodiscard]] bool set_eof(Session& s);
[[nodiscard]] bool set_control_prefixing(Session& s);
[[nodiscard]] bool set_errorlevel(Session& s);
[[nodiscard]] bool set_escape(Session& s);
[[nodiscard]] bool set_incomplete(Session& s);
// SET FILE-NAMES LINUX (received names kept as sent) or DOS (the upper-case 8.3 form).
[[nodiscard]] bool set_file_names(Session& s);
[[nodiscard]] bool set_key(Session& s);
[[nodiscard]] bool set_mode_line(Session& s);
[[nodiscard]] bool set_prompt(Session& s);
[[nodiscard]] bool set_remote(Session& s);
[[nodiscard]] bool set_retry(Session& s);
[[nodiscard]] bool set_server(Session& s);
[[nodiscard]] bool set_take_echo(Session& s);
[[nodiscard]] bool set_timer(Session& s);
[[nodiscard]] bool set_translation(Session& s);
[[nodiscard]] bool set_warning(Session& s);

// Packet parameters.
[[nodiscard]] bool set_block_check_type(Session& s);
[[nodiscard]] bool set_end_of_line(Session& s);
[[nodiscard]] bool set_receive(Session& s);
[[nodiscard]] bool set_send(Session& s);
[[nodiscard]] bool set_window_size(Session& s);

// The current port.
[[nodiscard]] bool set_flow_control(Session& s);
[[nodiscard]] bool set_handshake(Session& s);
[[nodiscard]] bool set_local_echo(Session& s);
[[nodiscard]] bool set_parity(Session& s);
[[nodiscard]] bool set_port(Session& s);
[[nodiscard]] bool set_speed(Session& s);
[[nodiscard]] bool set_stop_bits(Session& s);
[[nodiscard]] bool set_terminal(Session& s);

// Scripts.
[[nodiscard]] bool set_alarm(Session& s);
[[nodiscard]] bool set_count(Session& s);
[[nodiscard]] bool set_input(Session& s);

}  // namespace brivet
