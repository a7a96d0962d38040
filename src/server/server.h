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

struct Parser;

struct Engine;

// The name of the work file that holds a listing, a host command's output or the help
// text while it is sent (in a private directory of its own); the text's header names it.
inline constexpr std::string_view kWorkFileName = "$brivet$.tmp";

inline constexpr std::string_view kUnknownServerCommand =
    "Brivet-MS Server: Unknown server command";
inline constexpr std::string_view kCommandDisabled = "Brivet-MS Server: Command is Disabled";

// What a request handler asks the loop to do next.
enum class ServerNext { kNextCycle, kEndServer };

[[nodiscard]] CommandResult handle_server(Parser& p, Engine& engine);
// The loop of server mode until FINISH, LOGOUT, Control-C while waiting, or the time limit.
void server_loop(Engine& engine);
// Runs the handler of the request now in the packet buffer (decoded unless I or S).
ServerNext serve_request(Engine& engine, std::uint8_t type);

}  // namespace brivet
