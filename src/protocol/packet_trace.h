// The text of every packet sent and received, for the packet log and the debug display.
// Implemented above the packet layer, which formats the text; used by send_packet and
// receive_packet.
#pragma once

#include <string_view>

namespace brivet {

enum class TraceDirection { kSent, kReceived };

class PacketTrace {
 public:
  virtual ~PacketTrace() = default;
  // A packet's text begins; false when nobody wants it now (no debug, no packet log).
  virtual bool begin(TraceDirection direction) = 0;
  // The next piece of the text: printable, with its own line ends.
  virtual void write(std::string_view text) = 0;
};

}  // namespace brivet
