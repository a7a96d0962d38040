// Expansion of variable references (backslash, "%" and one character) while a command is
// read. Used by the character reader; the prompt point resets the recognition.
#pragma once

namespace brivet {

struct Parser;

// How far the characters just read have gone into a reference.
enum class VariableRecognition { kIdle, kAfterBackslash, kAfterPercent };

// Sees each character as it is newly taken into the line; true when it completed a
// reference, which was then replaced in the line by the variable's value (or removed),
// so that the line must be parsed again.
bool expand_variables_at(Parser& p, char c);

// Recognition starts afresh at every prompt and re-parse.
void reset_variable_recognition(Parser& p);

}  // namespace brivet
