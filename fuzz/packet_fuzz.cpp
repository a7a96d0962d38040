// Feeds arbitrary line bytes to the packet decoder and every packet it accepts to the data
// decoders: whatever the other side sends must never crash, hang or write outside the
// buffers.
#include <cstddef>
#include <cstdint>

#include "protocol/encoding.h"
#include "protocol/link.h"
#include "protocol/packet.h"
#include "protocol/packet_decoder.h"
#include "protocol/protocol_params.h"

namespace {

class NullSink : public brivet::ByteSink {
 public:
  bool write(const std::uint8_t*, int) override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brivet;
  Link& link = program_link();
  if (size < 2) return 0;
  reset_protocol_params(link);
  // The first two bytes choose the agreed parameters the line is read with.
  DecoderSettings settings;
  settings.block_check = static_cast<std::uint8_t>(1 + data[0] % 3);
  settings.receive_long_size = static_cast<std::uint16_t>(20 + (data[1] * 4) % 981);
  settings.echo_type = (data[0] & 32) ? 'D' : 0;
  settings.handshake_on = (data[0] & 64) != 0;
  link.transfer.repeat_prefix = (data[0] & 8) ? '~' : 0;
  link.params.eight_bit_prefix = (data[0] & 16) ? '&' : 'Y';
  static PacketBuffer buffer;
  static DecodeBuffer out;
  NullSink sink;
  std::size_t at = 2;
  while (at < size) {
    PacketDecoder decoder(buffer, settings);
    while (at < size && !decoder.is_done()) decoder.feed(data[at++]);
    if (!decoder.is_done()) decoder.time_out();
    if (decoder.status() != 0 || !decoder.has_length()) continue;
    const int length =
        decoder.data_length() < kDataFieldBytes ? decoder.data_length() : kDataFieldBytes;
    out.count = 0;
    decode_data(link, buffer.data(), length, out, sink);
  }
  return 0;
}
