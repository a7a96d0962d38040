// The session the unit tests run in, and the names the tests reach its parts by (`parser`, as
// the command loop's handlers reach theirs through the session). Header-only; the test programs
// that include it link the commands library.
#pragma once

#include "commands/session.h"
#include "parser/parser.h"

namespace brivet {

inline Session& test_session() {
  static Session session;
  return session;
}

inline Parser& parser = test_session().parser;

}  // namespace brivet
