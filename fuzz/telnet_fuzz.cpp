// Feeds arbitrary bytes from a telnet peer to the codec, and its subnegotiations to the
// COM-PORT-OPTION reader: whatever a terminal server sends must never crash, make more data
// than it sent, or make this side answer with anything but whole negotiation commands.
// The same bytes, taken as data, must come through an encode and a decode unchanged, and
// decode alike whether plain runs are taken whole or fed byte by byte.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "platform/com_port_option.h"
#include "platform/telnet_codec.h"

namespace {

using namespace brivet;

void check_replies_are_commands(const TelnetCodec& codec) {
  const auto replies = codec.pending_output();
  check(replies.size() % 3 == 0);
  for (std::size_t i = 0; i < replies.size(); i += 3) {
    check(replies[i] == telnet::kIac);
    check(replies[i + 1] >= telnet::kWill && replies[i + 1] <= telnet::kDont);
  }
}

void check_peer_bytes(const std::uint8_t* line, std::size_t size, bool with_com_port) {
  TelnetCodec codec;
  codec.start(with_com_port);
  codec.clear_pending_output();
  ComPortAnswers answers;
  std::size_t data = 0;
  std::size_t negotiations = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (line[i] == telnet::kIac) ++negotiations;
    switch (codec.feed(line[i])) {
      case TelnetCodec::Fed::kNothing:
        break;
      case TelnetCodec::Fed::kData:
        ++data;
        break;
      case TelnetCodec::Fed::kSubnegotiation: {
        const auto sub = codec.subnegotiation();
        check(!sub.empty() && sub.size() <= TelnetCodec::kMaxSubnegotiationBytes);
        if (sub[0] == telnet::kOptionComPort) read_com_port_answer(sub.subspan(1), answers);
        break;
      }
    }
  }
  check(data <= size);
  check_replies_are_commands(codec);
  check(codec.pending_output().size() <= 3 * negotiations);
}

// Taking plain runs whole (as the network port does) gives the data feeding every byte gives.
void check_runs_decode_alike(const std::uint8_t* line, std::size_t size) {
  TelnetCodec byte_by_byte;
  TelnetCodec with_runs;
  byte_by_byte.start(true);
  with_runs.start(true);
  std::vector<std::uint8_t> expected;
  for (std::size_t i = 0; i < size; ++i) {
    if (byte_by_byte.feed(line[i]) == TelnetCodec::Fed::kData)
      expected.push_back(byte_by_byte.data_byte());
  }
  std::vector<std::uint8_t> got;
  for (std::size_t i = 0; i < size;) {
    const int run = with_runs.data_run(line + i, static_cast<int>(size - i));
    if (run > 0) {
      got.insert(got.end(), line + i, line + i + run);
      i += static_cast<std::size_t>(run);
    } else if (with_runs.feed(line[i++]) == TelnetCodec::Fed::kData) {
      got.push_back(with_runs.data_byte());
    }
  }
  check(got == expected);
}

void check_round_trip(const std::uint8_t* data, std::size_t size, bool is_binary) {
  TelnetCodec sender;
  TelnetCodec receiver;
  sender.start(false);
  receiver.start(false);
  const std::uint8_t agree[] = {telnet::kIac, telnet::kDo,   telnet::kOptionBinary,
                                telnet::kIac, telnet::kWill, telnet::kOptionBinary};
  if (is_binary) {
    for (const std::uint8_t byte : agree) {
      sender.feed(byte);
      receiver.feed(byte);
    }
  }
  std::vector<std::uint8_t> line(2 * size + 1);
  int written = 0;
  const int taken = sender.encode(data, static_cast<int>(size), line.data(),
                                  static_cast<int>(line.size()), &written);
  check(taken == static_cast<int>(size));
  std::size_t at = 0;
  for (int i = 0; i < written; ++i) {
    if (receiver.feed(line[i]) != TelnetCodec::Fed::kData) continue;
    check(at < size && receiver.data_byte() == data[at]);
    ++at;
  }
  check(at == size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_peer_bytes(data, size, false);
  check_peer_bytes(data, size, true);
  check_runs_decode_alike(data, size);
  check_round_trip(data, size, false);
  check_round_trip(data, size, true);
  return 0;
}
