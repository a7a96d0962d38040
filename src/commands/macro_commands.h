// The macro commands DEFINE, ASSIGN, DO and ASK, DO's argument extraction and the macro
// listing of SHOW MACROS. Listed in the command table; SHOW calls show_macros.
#pragma once

#include <string>
#include <string_view>

#include "settings/command_result.h"

namespace brivet {

struct Session;

struct Parser;

[[nodiscard]] CommandResult handle_define(Session& s);
[[nodiscard]] CommandResult handle_assign(Session& s);
[[nodiscard]] CommandResult handle_do(Session& s);
[[nodiscard]] CommandResult handle_ask(Session& s);

// SHOW MACROS after its keyword: reads an optional name prefix and the confirmation, then
// lists the macros whose names begin with it and the free space of both stores.
bool show_macros(Session& s);
// The listing itself, for the names that begin with `prefix` (letters in either case).
void print_macro_listing(Session& s, std::string_view prefix);

// The n-th (from 1) argument of a DO argument text: words separated by blanks, or groups
// in braces, which nest; empty when there is none.
std::string extract_argument(std::string_view text, int n);

}  // namespace brivet
