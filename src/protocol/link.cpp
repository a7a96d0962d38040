#include "protocol/link.h"

#include "platform/serial_port.h"

namespace brivet {

void reset_link(Link& link) {
  if (link.device != nullptr) link.device->close();
  SerialPort* const device = link.device;
  link = Link(*link.program, *link.system);
  link.device = device;
  data_room(link);
}

}  // namespace brivet
