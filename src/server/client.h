// The client commands that drive a server on the other side: GET, FINISH, LOGOUT, BYE
// and REMOTE, with the parameter exchange and the generic exchange they share. Used by
// the command table.
#pragma once

#include <cstdint>
#include <string_view>

#include "settings/command_result.h"

namespace brivet {

struct Parser;

struct Engine;

[[nodiscard]] CommandResult handle_get(Parser& p, Engine& engine);
[[nodiscard]] CommandResult handle_finish(Parser& p, Engine& engine);
[[nodiscard]] CommandResult handle_logout(Parser& p, Engine& engine);
[[nodiscard]] CommandResult handle_bye(Parser& p, Engine& engine);
[[nodiscard]] CommandResult handle_remote(Parser& p, Engine& engine);

// The I packet exchange before GET and every REMOTE request; false when the server
// did not answer (or the user stopped it).
bool init_exchange(Engine& engine);
// Sends a one-letter generic request and shows the answer; false when nothing answered.
bool generic_exchange(Engine& engine, std::uint8_t letter);

// After Control-C (or a terminating signal) stopped a request that the server may have
// begun to answer with its Send-Init: one error packet (1-character check, as that
// exchange uses) tells it to stop, so that it answers the next request at once.
void tell_server_of_quit(Engine& engine);

// A short answer on the screen: a line break and the text (Control-Z shown as a blank
// unless eof_ctrl_z). An empty acknowledgement text shows nothing; an error text always
// gets its line break.
void show_reply_text(Engine& engine, std::string_view text, bool is_error);

inline constexpr std::string_view kNoResponse = "?No response from host";

}  // namespace brivet
