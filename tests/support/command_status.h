// Stores a command's result in command_status as the command loop does. Used by the tests
// that run a handler or a transfer machine without the loop.
#pragma once

#include "settings/command_result.h"
#include "settings/settings.h"
#include "test_program_state.h"

namespace brivet {

// Gives whether the command succeeded, as the loop sees it.
inline bool store_result(CommandResult result) {
  command.command_status = status_after(result, command.command_status);
  settings.errorlevel = errorlevel_after(result, settings.errorlevel);
  return result != CommandResult::kFailed;
}

}  // namespace brivet
