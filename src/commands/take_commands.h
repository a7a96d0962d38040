// The commands that start and end command files and macros: TAKE, POP and STOP. Listed
// in the command table.
#pragma once

#include <cstddef>

namespace brivet {

// The work buffer in which TAKE and the local commands hold a name or command text,
// including its terminating NUL.
inline constexpr std::size_t kWorkBufferBytes = 128;

[[nodiscard]] bool handle_take();
[[nodiscard]] bool handle_pop();
[[nodiscard]] bool handle_stop();

// The message for a name that does not fit the work buffer (at most `limit` characters).
void print_name_too_long(std::size_t limit);

}  // namespace brivet
