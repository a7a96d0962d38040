// The session the unit tests run in, and the names the tests reach its parts by (`parser`,
// `program_link()`, `program_logs()`, `key_definitions`...), as the command loop's handlers
// reach theirs through the session. Header-only; the test programs that include it link the
// commands library.
#pragma once

#include "commands/session.h"
#include "parser/parser.h"
#include "test_program_state.h"
#include "test_system.h"

namespace brivet {

inline Session& test_session() {
  static Session session(program_state_for_tests(), sys());
  return session;
}

inline Parser& parser = test_session().parser;
inline Link& program_link() {
  return test_session().link;
}
inline Engine& program_engine() {
  return test_session().engine;
}
inline Logs& program_logs() {
  return test_session().logs;
}
inline ScriptState& script_state() {
  return test_session().script;
}
inline KeyDefinitionTable& key_definitions = test_session().keys;
inline InputTranslation& input_translation = test_session().translation;

}  // namespace brivet
