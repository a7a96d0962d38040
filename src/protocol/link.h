// One serial line's protocol state: device, port, packet buffer, parameters, transfer, coder and
// counters, and the settings and platform objects it works with. Every packet and port function
// takes its Link; the program's line belongs to its session (commands/session.h).
#pragma once

#include "platform/signals.h"
#include "platform/system.h"
#include "protocol/encoding.h"
#include "protocol/packet.h"
#include "protocol/port.h"
#include "protocol/protocol_params.h"
#include "protocol/window.h"
#include "settings/port_info.h"
#include "settings/settings.h"

namespace brivet {

class SerialPort;

struct Link {
  // A line of the program whose settings are `state` and whose clock, console and files are
  // `platform`'s; both outlive the line.
  Link(ProgramState& state, System& platform)
      : program(&state), system(&platform), port(state, platform) {}

  // The settings that rule this line (parameters, retry limit, display, escape character...).
  Settings& settings() const { return program->settings; }
  // Which of the program's ports (1 or 2) the line talks through, and that port's settings
  // (parity, echo, flow control, speed).
  std::uint8_t port_number() const { return port.number(); }
  PortInfo& port_info() const { return port.info(); }
  // The device path or network address of that port.
  std::string_view port_address() const { return port.address(); }

  ProgramState* program;
  System* system;
  // The interruption pending on this line's transfer: "C" (Control-C, or a termination
  // signal), "E", "X" or "Z" typed on its console, kInterruptNone otherwise. Each line has
  // its own, so a key that stops one engine leaves another running.
  std::uint8_t interrupt_key = kInterruptNone;
  // The interrupt signals counted when the line last looked (platform/signals.h).
  int interruptions_seen = interruption_count();
  // The port the line talks through: its device, what it received, its settings.
  Port port;
  PacketBuffer packet;
  PacketLayerState packet_layer;
  // The working parameters and the SET SEND values the peer's Send-Init falls back on.
  ProtocolParams params;
  ProtocolParams send_defaults;
  TransferState transfer;
  EncodeState encoder;
  DecodeBuffer decode_output;
  // The sliding window's tables, used while one is agreed.
  WindowState window;
};

// A block-check argument that stands for the line's working type (params.block_check):
// the exchanges that always use type 1 pass 1 instead, leaving the working type alone.
inline constexpr std::uint8_t kWorkingCheck = 0;
inline std::uint8_t check_in_use(const Link& link, std::uint8_t block_check) {
  return block_check == kWorkingCheck ? link.params.block_check : block_check;
}

// Forgets the line's interruption, and the interrupt signals so far: a command or a transfer
// starts afresh.
void clear_interruption(Link& link);

// Closes the device and puts the whole line back to its start (start-up, tests), keeping
// the device it talks to and whoever traces its packets; the data room is computed afresh from the
// default parameters.
void reset_link(Link& link);

}  // namespace brivet
