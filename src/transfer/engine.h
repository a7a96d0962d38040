// One protocol engine: a line and all the transfer layer keeps for it (display, output file, send
// batch, receive state, sliding window, statistics, server mode). The machines, server and client
// take theirs.
#pragma once

#include "platform/system.h"
#include "protocol/link.h"
#include "protocol/window.h"
#include "settings/command_result.h"
#include "settings/script_settings.h"
#include "settings/settings.h"
#include "transfer/display.h"
#include "transfer/file_select.h"
#include "transfer/output_file.h"
#include "transfer/packet_io.h"
#include "transfer/receive.h"
#include "transfer/statistics.h"

namespace brivet {

class FileWriter;
class Logs;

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
  // The sliding window's tables, used while one is agreed.
  WindowState window;
  // The exit-code bits the transfers earned since a command last took them.
  std::uint8_t errorlevel_bits = 0;
};

// An engine runs on its line and works with the line's settings and platform objects; the
// line's packets are traced by the engine (its console's debug display, the packet log).
struct Engine : EngineRecords {
  // `logs` are the program's, which the engine's trace and statistics write to; both outlive
  // the engine.
  Engine(Link& line, Logs& written_logs) : link(line), logs(written_logs), trace(*this) {
    link.packet_layer.trace = &trace;
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  Settings& settings() const { return link.settings(); }
  // The state of the command that runs the engine (a server told to log out ends it).
  CommandState& command() const { return link.program->command; }
  System& system() const { return *link.system; }
  // The console the engine's display writes to and its keys come from.
  Console& console() const { return *link.system->console; }
  // What the engine's received files are written through.
  FileWriter& file_writer() const { return *link.system->file_writer; }
  Link& link;
  Logs& logs;
  EngineTrace trace;
};

// What a command that ran the engine's transfers returns: `result` with the exit-code bits
// they earned, which the engine gives up (the command loop ORs them in). A Control-C that
// stopped them is the command's too, so its command file ends as after one typed at a
// prompt: `command_state` gets it.
CommandResult finish_transfer_command(Engine& engine, CommandState& command_state,
                                      CommandResult result);

// The engine and its line back to their start (tests): its files closed (a half-written
// temporary one removed), its line's device closed but kept.
void reset_engine(Engine& engine);

}  // namespace brivet
