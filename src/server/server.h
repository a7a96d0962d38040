// Server mode: the SERVER command, the loop that waits for requests on the line and the
// handlers of the S, R, I, E and C requests. Used by the command table; the generic (G)
// services live in server_generic.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "settings/command_result.h"
#include "settings/script_settings.h"

namespace brivet {

// The work file in the current directory that holds a listing, a host command's output
// or the help text while it is sent.
inline constexpr std::string_view kWorkFileName = "$brivet$.tmp";

inline constexpr std::string_view kUnknownServerCommand =
    "Brivet-MS Server: Unknown server command";
inline constexpr std::string_view kCommandDisabled = "Brivet-MS Server: Command is Disabled";

// What a request handler asks the loop to do next.
enum class ServerNext { kNextCycle, kEndServer };

struct ServerState {
  bool time_limit_on = false;
  TimeOfDay time_limit;
  // What the last transfer in server mode left; SERVER ends with it.
  CommandResult last_transfer = CommandResult::kUnchanged;
};

extern ServerState server_state;

[[nodiscard]] CommandResult handle_server();
// The loop of server mode until FINISH, LOGOUT, Control-C while waiting, or the time limit.
void server_loop();
// Runs the handler of the request now in the packet buffer (decoded unless I or S).
ServerNext serve_request(std::uint8_t type);

void reset_server_state();

}  // namespace brivet
