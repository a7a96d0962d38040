// Feeds arbitrary line bytes to packet reception and to the data decoders: whatever the
// other side sends must never crash, hang or write outside the buffers.
#include <cstddef>
#include <cstdint>

#include "platform/system.h"
#include "protocol/encoding.h"
#include "protocol/packet.h"
#include "protocol/port.h"
#include "protocol/protocol_params.h"
#include "protocol/receive_packet.h"
#include "settings/port_info.h"
#include "settings/settings.h"
#include "support/fake_clock.h"
#include "support/fake_console.h"
#include "support/fake_port.h"

namespace {

class NullSink : public brivet::ByteSink {
 public:
  bool write(const std::uint8_t*, int) override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brivet;
  if (size < 2) return 0;
  FakeClock clock;
  FakeConsole console;
  FakePort port(&clock);
  sys().console = &console;
  sys().clock = &clock;
  sys().port = &port;
  reset_settings();
  reset_port_info();
  reset_protocol_params();
  reset_packet_layer();
  reset_port_state();
  // The first two bytes choose the agreed parameters the line is read with.
  working_params.block_check = static_cast<std::uint8_t>(1 + data[0] % 3);
  working_params.receive_long_size = static_cast<std::uint16_t>(20 + (data[1] * 4) % 981);
  transfer.repeat_prefix = (data[0] & 8) ? '~' : 0;
  working_params.eight_bit_prefix = (data[0] & 16) ? '&' : 'Y';
  port.deliver_bytes(std::vector<std::uint8_t>(data + 2, data + size));
  NullSink sink;
  for (int packets = 0; packets < 64 && port.incoming_left() > 0; ++packets) {
    const ReceiveResult r = receive_packet();
    if (!r.ok) continue;
    if (r.type == 'D')
      decode_to_file(sink);
    else
      decode_in_place();
  }
  sys() = System{};
  return 0;
}
