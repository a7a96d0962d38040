#include "protocol/link.h"

#include "platform/serial_port.h"
#include "platform/signals.h"

namespace brivet {

void clear_interruption(Link& link) {
  link.interrupt_key = kInterruptNone;
  link.interruptions_seen = interruption_count();
}

void reset_link(Link& link) {
  if (link.port.device != nullptr) link.port.device->close();
  SerialPort* const device = link.port.device;
  PacketTrace* const trace = link.packet_layer.trace;
  link = Link(*link.program, *link.system);
  link.port.device = device;
  link.packet_layer.trace = trace;
  data_room(link);
}

}  // namespace brivet
