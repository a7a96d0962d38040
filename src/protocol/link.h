// One serial line's protocol state: device, port, packet buffer, parameters, transfer, coder and
// counters. Every packet and port function takes its Link; SET, SHOW, scripts use program_link().
#pragma once

#include "protocol/encoding.h"
#include "protocol/packet.h"
#include "protocol/port.h"
#include "protocol/protocol_params.h"
#include "protocol/window.h"

namespace brivet {

class SerialPort;

struct Link {
  // The device of this line; none in tests of what needs no line.
  SerialPort* device = nullptr;
  PortState port;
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

// The program's line.
Link& program_link();

// Closes the device and puts the whole line back to its start (start-up, tests), keeping
// the device it talks to; the data room is computed afresh from the default parameters.
void reset_link(Link& link);

}  // namespace brivet
