// The state of one serial line's protocol: the port, the packet buffer, the agreed
// parameters, the transfer in progress, the data encoder and decoder, and the counters.
// The program has one; the packet layer, the transfers, the server and SET reach it.
#pragma once

#include "protocol/encoding.h"
#include "protocol/packet.h"
#include "protocol/port.h"
#include "protocol/protocol_params.h"
#include "protocol/window.h"

namespace brivet {

struct Link {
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

// The program's line. The names working_params, send_defaults, transfer, packet,
// packet_layer, encoder, decode_output and port_state refer to its members.
Link& program_link();

// Closes the device and puts the whole line back to its start (start-up, tests); the data
// room is computed afresh from the default parameters.
void reset_link();

}  // namespace brivet
