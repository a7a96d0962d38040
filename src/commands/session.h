// One run of the program: the settings and command state, the platform objects, the line and its
// engine, the parser with its input sources and macros, and what start-up found. Made once by the
// program's main; every command handler is given it; tests make their own.
#pragma once

#include "commands/startup_state.h"
#include "logs/logs.h"
#include "parser/parser.h"
#include "platform/system.h"
#include "protocol/link.h"
#include "settings/settings.h"
#include "transfer/engine.h"

namespace brivet {

struct Session {
  Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  System& system;
  ProgramState& state;
  Settings& settings;
  CommandState& command;
  Link& link;
  Engine& engine;
  Logs& logs;
  Parser parser;
  StartupState startup;
};

}  // namespace brivet
