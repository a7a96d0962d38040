// One run of the program: the settings and command state, the platform objects, the line and its
// engine, the parser with its input sources and macros, and what start-up found. Made once by the
// program's main; every command handler is given it; tests make their own.
#pragma once

#include "commands/startup_state.h"
#include "logs/logs.h"
#include "parser/parser.h"
#include "platform/system.h"
#include "protocol/link.h"
#include "script/script_io.h"
#include "settings/settings.h"
#include "terminal/key_table.h"
#include "terminal/translation.h"
#include "transfer/engine.h"

namespace brivet {

struct Session {
  // `state` is the run's settings records and `platform` the objects it runs on (console,
  // clock, files...), both made before the session and kept after it.
  Session(ProgramState& state, System& platform);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The platform objects, which the line and the parser are given too.
  System& system;
  ProgramState& state;
  Settings& settings;
  CommandState& command;
  // The packet, session and transaction logs, written by the engine, connect mode and the
  // script commands; made before the line and closed after it.
  Logs logs;
  // The program's line and the engine on it.
  Link link;
  Engine engine;
  Parser parser;
  StartupState startup;
  ScriptState script;
  KeyDefinitionTable keys;
  InputTranslation translation;
};

}  // namespace brivet
