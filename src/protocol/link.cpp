#include "protocol/link.h"

#include "platform/serial_port.h"
#include "platform/signals.h"
#include "protocol/encoding.h"
#include "settings/settings.h"

namespace brivet {

Link::Link(ProgramState& state, System& platform)
    : program(&state),
      system(&platform),
      interrupt_key(kInterruptNone),
      interruptions_seen(interruption_count()),
      port(state, platform),
      settings_(&state.settings) {}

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
