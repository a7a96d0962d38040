// The stack of input sources (take files, macros, the command-line text) that feed the
// parser before the keyboard. Used by the character reader, TAKE, DO, GOTO and SHOW.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brivet {

inline constexpr int kMaxInputDepth = 25;
inline constexpr int kSourceEnd = -1;

int input_depth();
bool source_active();
// The next byte of the top source, or kSourceEnd when it has nothing more.
int input_source_next();
void pop_input_source();
void pop_all_input_sources();
// Pushes an in-memory text (a macro body, the command-line text). False when the stack is full.
bool push_text_source(std::string_view text);

}  // namespace brivet
