// Feeds arbitrary line bytes to the packet decoder and every packet it accepts to the data
// decoders: whatever the other side sends must never crash, hang or write outside the
// buffers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "protocol/encoding.h"
#include "protocol/link.h"
#include "protocol/packet.h"
#include "protocol/packet_decoder.h"
#include "protocol/plain_coder.h"
#include "protocol/protocol_params.h"
#include "test_program_state.h"
#include "test_session.h"

namespace {

class KeepAll : public brivet::ByteSink {
 public:
  bool write(const std::uint8_t* bytes, int count) override {
    kept.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
    return true;
  }
  std::string kept;
};

// The data decoder must give exactly what the byte-at-a-time rules give, for any field.
void check_decodes_as_byte_at_a_time(brivet::Link& link, const std::uint8_t* chars, int count) {
  using namespace brivet;
  static DecodeBuffer out;
  KeepAll sink;
  out.count = 0;
  check(decode_data(link, chars, count, out, sink));
  check(sink.kept == plain_coder::decode(link, chars, count));
}

// What arrives together is fed as one run, as the reception does: the decoder must read it
// exactly as the same characters fed one by one after the mask, with NUL and DEL dropped.
void check_run_reads_as_one_by_one(const std::uint8_t* line, std::size_t size,
                                   const brivet::DecoderSettings& settings, std::uint8_t mask) {
  using namespace brivet;
  static PacketBuffer single_buffer;
  static PacketBuffer run_buffer;
  PacketDecoder single(single_buffer, settings);
  std::size_t used_singly = 0;
  std::uint32_t fed_singly = 0;
  while (used_singly < size && !single.is_done()) {
    const std::uint8_t ch = line[used_singly++] & mask;
    if (ch == 0 || ch == 127) continue;
    ++fed_singly;
    single.feed(ch);
  }
  PacketDecoder run(run_buffer, settings);
  std::uint32_t fed = 0;
  const int used = run.feed_run(line, static_cast<int>(size), mask, fed);
  check(static_cast<std::size_t>(used) == used_singly);
  check(fed == fed_singly);
  check(run.is_done() == single.is_done());
  check(run.status() == single.status());
  check(run.data_length() == single.data_length());
  check(std::memcmp(run_buffer.bytes, single_buffer.bytes, kPacketBufferBytes) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brivet;
  Link& link = program_link();
  if (size < 2) return 0;
  reset_protocol_params(link);
  // The first two bytes choose the agreed parameters the line is read with.
  DecoderSettings decoder_settings;
  decoder_settings.block_check = static_cast<std::uint8_t>(1 + data[0] % 3);
  decoder_settings.receive_long_size = static_cast<std::uint16_t>(20 + (data[1] * 4) % 981);
  decoder_settings.echo_type = (data[0] & 32) ? 'D' : 0;
  decoder_settings.handshake_on = (data[0] & 64) != 0;
  link.transfer.repeat_prefix = (data[0] & 8) ? '~' : 0;
  link.params.eight_bit_prefix = (data[0] & 16) ? '&' : 'Y';
  static PacketBuffer buffer;
  check_decodes_as_byte_at_a_time(link, data + 2, static_cast<int>(size - 2));
  std::size_t at = 2;
  const std::uint8_t mask = (data[1] & 1) != 0 ? 127 : 255;
  while (at < size) {
    check_run_reads_as_one_by_one(data + at, size - at, decoder_settings, mask);
    PacketDecoder decoder(buffer, decoder_settings);
    while (at < size && !decoder.is_done()) decoder.feed(data[at++]);
    if (!decoder.is_done()) decoder.time_out();
    if (decoder.status() != 0 || !decoder.has_length()) continue;
    const int length =
        decoder.data_length() < kDataFieldBytes ? decoder.data_length() : kDataFieldBytes;
    check_decodes_as_byte_at_a_time(link, buffer.data(), length);
  }
  return 0;
}
