// The commands that start and end command files and macros: TAKE, POP and STOP. Listed
// in the command table.
#pragma once

#include <cstddef>

#include "parser/input_stack.h"
#include "settings/command_result.h"

namespace brivet {

struct Session;

struct Parser;

class Console;

// The work buffer in which TAKE and the local commands hold a name or command text,
// including its terminating NUL.
inline constexpr std::size_t kWorkBufferBytes = 128;

[[nodiscard]] CommandResult handle_take(Session& s);
[[nodiscard]] CommandResult handle_pop(Session& s);
[[nodiscard]] CommandResult handle_stop(Session& s);

// What TAKE ends with once it has tried to open its file (start-up's file ends the same).
[[nodiscard]] CommandResult take_result(const Session& s, TakeOpen opened);

// The message for a name that does not fit the work buffer (at most `limit` characters).
void print_name_too_long(Console& console, std::size_t limit);

}  // namespace brivet
