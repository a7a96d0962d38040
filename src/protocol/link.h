// One serial line's protocol state: device, port, packet buffer, parameters, transfer, coder and
// counters, and the settings and platform objects it works with. Every packet and port function
// takes its Link; the program's line belongs to its session (commands/session.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "protocol/coder_state.h"
#include "protocol/packet.h"
#include "protocol/port.h"
#include "protocol/protocol_params.h"

namespace brivet {

struct ProgramState;
struct Settings;
struct System;

struct Link {
  // A line of the program whose settings are `state` and whose clock, console and files are
  // `platform`'s; both outlive the line.
  Link(ProgramState& state, System& platform);

  // The settings that rule this line (parameters, retry limit, display, escape character...).
  Settings& settings() const { return *settings_; }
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
  std::uint8_t interrupt_key;
  // The interrupt signals counted when the line last looked (platform/signals.h).
  int interruptions_seen;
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

 private:
  Settings* settings_;
};

// The block check that kWorkingCheck stands for on this line.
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
