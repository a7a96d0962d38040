#include "protocol/link.h"

namespace brivet {

namespace {

Link the_link;

}  // namespace

ProtocolParams& working_params = the_link.params;
ProtocolParams& send_defaults = the_link.send_defaults;
TransferState& transfer = the_link.transfer;
PacketBuffer& packet = the_link.packet;
PacketLayerState& packet_layer = the_link.packet_layer;
EncodeState& encoder = the_link.encoder;
DecodeBuffer& decode_output = the_link.decode_output;
PortState& port_state = the_link.port;

Link& program_link() {
  return the_link;
}

void reset_link() {
  reset_port_state();
  the_link = Link{};
  data_room();
}

}  // namespace brivet
