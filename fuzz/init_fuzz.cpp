// Feeds a peer's Send-Init field, this side's own choices and a file to the parameter
// agreement and the encoder: every data packet built for the agreed parameters stays within
// what the peer allows, holds only printable characters, and decodes back to the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "line_state.h"
#include "platform/system.h"
#include "protocol/encoding.h"
#include "protocol/link.h"
#include "protocol/packet.h"
#include "protocol/protocol_params.h"
#include "settings/settings.h"
#include "support/fake_clock.h"
#include "support/fake_console.h"
#include "support/fake_port.h"
#include "test_program_state.h"
#include "test_session.h"

namespace {

using namespace brivet;

class MemorySource : public ByteSource {
 public:
  MemorySource(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
  int read(std::uint8_t* buffer, int max_bytes) override {
    std::size_t n = size_ - at_;
    if (n > static_cast<std::size_t>(max_bytes)) n = static_cast<std::size_t>(max_bytes);
    std::memcpy(buffer, bytes_ + at_, n);
    at_ += n;
    return static_cast<int>(n);
  }

 private:
  const std::uint8_t* bytes_;
  std::size_t size_;
  std::size_t at_ = 0;
};

class Collect : public ByteSink {
 public:
  bool write(const std::uint8_t* bytes, int count) override {
    text.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
    return true;
  }
  std::string text;
};

// The other side's view: it decodes with the control prefix this side announced.
std::string decode_as_peer(const std::vector<std::string>& fields) {
  Link& link = program_link();
  const std::uint8_t peer_quote = link.params.send_quote;
  link.params.send_quote = link.params.receive_quote;
  Collect sink;
  for (const std::string& f : fields) {
    DecodeBuffer out;
    decode_data(link, reinterpret_cast<const std::uint8_t*>(f.data()), static_cast<int>(f.size()),
                out, sink);
  }
  link.params.send_quote = peer_quote;
  return sink.text;
}

// After the padding, every character between the mark and the end-of-line is printable (the eighth
// bit aside when it travels as it is).
void check_wire(const std::string& wire) {
  Link& link = program_link();
  const std::size_t mark = link.params.send_padding;
  check(wire.size() >= mark + 6);
  check(static_cast<std::uint8_t>(wire[mark]) == link.params.send_mark);
  for (std::size_t i = mark + 1; i + 1 < wire.size(); ++i) {
    const std::uint8_t low = static_cast<std::uint8_t>(wire[i]) & 0x7F;
    check(low >= 32 && low < 127);
  }
}

// The length a packet with this data field announces, against what the peer accepts.
void check_length(int data_length) {
  Link& link = program_link();
  const int n = data_length + 2 + link.params.block_check;
  check(n <= 1000);
  const int normal_limit = link.params.send_packet_size > link.params.send_long_size
                               ? link.params.send_packet_size
                               : link.params.send_long_size;
  if (n <= 94) {
    check(n <= normal_limit);
  } else {
    check(n - 2 <= link.params.send_long_size);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Link& link = program_link();
  if (size < 4) return 0;
  FakeClock clock;
  FakeConsole console;
  FakePort port(&clock);
  sys().console = &console;
  sys().clock = &clock;
  program_link().port.device = &port;
  reset_line_state();
  // This side's choices: the check type asked for, the 8-bit request, attributes, the
  // longest packet accepted and the bound on the peer's.
  const std::uint8_t choice = data[0];
  const std::uint8_t requested = static_cast<std::uint8_t>(1 + choice % 3);
  link.transfer.requested_block_check = requested;
  link.params.block_check = requested;
  const std::uint8_t eight_bit = (choice & 4) ? '&' : (choice & 8) ? 'N' : 'Y';
  link.send_defaults.eight_bit_prefix = eight_bit;
  link.params.eight_bit_prefix = eight_bit;
  settings.attributes = (choice & 16) ? 1 : 0;
  link.params.receive_quote = (choice & 32) ? '!' : '#';
  link.params.send_long_limit = static_cast<std::uint16_t>(20 + (data[1] * 4) % 981);
  const std::size_t field_length = data[2] % 20 < size - 3 ? data[2] % 20 : size - 3;
  const std::uint8_t* field = data + 3;
  apply_peer_init(link, field, static_cast<int>(field_length));
  data_room(link);
  const std::uint8_t* content = field + field_length;
  const std::size_t content_size = size - 3 - field_length;

  MemorySource source(content, content_size);
  encode_start_file(link.encoder, &source);
  std::vector<std::string> fields;
  while (const std::optional<int> n = encode_data(link)) {
    check(*n > 0 && *n <= kStagingBytes);
    std::memcpy(link.packet.data(), link.encoder.staging, static_cast<std::size_t>(*n));
    link.transfer.data_length = static_cast<std::uint16_t>(*n);
    link.transfer.packet_seq = static_cast<std::uint16_t>(fields.size() % 64);
    check_length(*n);
    check(send_packet(link, 'D', link.params.block_check));
    check_wire(port.take_written());
    fields.emplace_back(reinterpret_cast<const char*>(link.encoder.staging),
                        static_cast<std::size_t>(*n));
  }
  check(decode_as_peer(fields) ==
        std::string(reinterpret_cast<const char*>(content), content_size));

  // A file name goes out with encode_string; when all of it fit, it comes back whole.
  const int name_length = content_size < 64 ? static_cast<int>(content_size) : 64;
  const bool fit = encode_string(link, content, name_length);
  check_length(link.transfer.data_length);
  if (fit) {
    const std::string encoded(reinterpret_cast<const char*>(link.packet.data()),
                              link.transfer.data_length);
    check(decode_as_peer({encoded}) == std::string(reinterpret_cast<const char*>(content),
                                                   static_cast<std::size_t>(name_length)));
  }
  sys() = System{};
  return 0;
}
