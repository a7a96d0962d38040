#include "parser/variables.h"

namespace brivet {

// Variables arrive with the macro facility; until then no character completes a reference.
bool expand_variables_at(char) { return false; }

}  // namespace brivet
