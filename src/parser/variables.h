// Expansion of variable references (backslash, "%" and one character) while a command is
// read. Used by the character reader; the prompt point resets the recognition.
#pragma once

namespace brivet {

// Sees each character as it is newly taken into the line; true when it completed a
// reference, which was then replaced in the line by the variable's value (or removed),
// so that the line must be parsed again.
bool expand_variables_at(char c);

// Recognition starts afresh at every prompt and re-parse.
void reset_variable_recognition();

}  // namespace brivet
