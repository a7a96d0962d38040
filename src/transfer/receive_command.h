// The RECEIVE command: an optional local name or directory, then the receive state
// machine. Used by the command table.
#pragma once

#include <string_view>

#include "settings/command_result.h"
#include "transfer/receive.h"

namespace brivet {

struct Parser;

struct Engine;

[[nodiscard]] CommandResult handle_receive(Parser& p, Engine& engine);
// What RECEIVE does once its fields are read (also for tests).
[[nodiscard]] ReceiveOutcome run_receive(Engine& engine, std::string_view local_name);

}  // namespace brivet
