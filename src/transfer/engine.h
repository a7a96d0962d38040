// One protocol engine: a line and all the transfer layer keeps for it (display, output file, send
// batch, receive state, statistics, server mode). The machines, server and client take theirs.
#pragma once

#include "protocol/link.h"
#include "settings/command_result.h"
#include "settings/script_settings.h"
#include "transfer/display.h"
#include "transfer/file_select.h"
#include "transfer/output_file.h"
#include "transfer/receive.h"
#include "transfer/statistics.h"

namespace brivet {

// Server mode on the line (SERVER).
struct ServerState {
  bool time_limit_on = false;
  TimeOfDay time_limit;
  // What the last transfer in server mode left; SERVER ends with it.
  CommandResult last_transfer = CommandResult::kUnchanged;
};

// What an engine keeps besides its line; assigning a fresh one starts it anew.
struct EngineRecords {
  TransferDisplay display;
  OutputFile output;
  SendRequest request;
  SendBatch batch;
  ReceiveState receive;
  TransferStatistics statistics;
  ServerState server;
  // The exit-code bits the transfers earned since a command last took them.
  std::uint8_t errorlevel_bits = 0;
};

// An engine runs on its line and works with the line's settings and platform objects.
struct Engine : EngineRecords {
  explicit Engine(Link& line) : link(line) {}
  Settings& settings() const { return link.settings(); }
  System& system() const { return *link.system; }
  Link& link;
};

// `result` with the exit-code bits the engine's transfers earned, which the engine gives up:
// what a command that ran a transfer returns, so that the command loop ORs them in.
CommandResult take_errorlevel_bits(Engine& engine, CommandResult result);

// The engine and its line back to their start (tests): its files closed (a half-written
// temporary one removed), its line's device closed but kept.
void reset_engine(Engine& engine);

}  // namespace brivet
