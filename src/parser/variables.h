// Expansion of variable references while a command is read. Used by the character reader.
#pragma once

namespace brivet {

// Sees each field character as it is read; true when it completed a reference that was
// replaced in the line, which then must be parsed again.
bool expand_variables_at(char c);

}  // namespace brivet
