#include "platform/telnet_codec.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/com_port_option.h"
#include "platform/network_port_name.h"
#include "test_program_state.h"

namespace brivet {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace telnet;

struct Decoded {
  Bytes data;
  std::vector<Bytes> subnegotiations;
  Bytes replies;
};

Decoded feed_all(TelnetCodec& codec, const Bytes& line) {
  Decoded out;
  for (const std::uint8_t byte : line) {
    switch (codec.feed(byte)) {
      case TelnetCodec::Fed::kNothing:
        break;
      case TelnetCodec::Fed::kData:
        out.data.push_back(codec.data_byte());
        break;
      case TelnetCodec::Fed::kSubnegotiation: {
        const auto sub = codec.subnegotiation();
        out.subnegotiations.emplace_back(sub.begin(), sub.end());
        break;
      }
    }
  }
  const auto pending = codec.pending_output();
  out.replies.assign(pending.begin(), pending.end());
  codec.clear_pending_output();
  return out;
}

// As the network port decodes: runs of plain data taken whole, the rest fed byte by byte.
Decoded feed_with_runs(TelnetCodec& codec, const Bytes& line) {
  Decoded out;
  const int size = static_cast<int>(line.size());
  for (int i = 0; i < size;) {
    const int run = codec.data_run(line.data() + i, size - i);
    if (run > 0) {
      out.data.insert(out.data.end(), line.begin() + i, line.begin() + i + run);
      i += run;
      continue;
    }
    const Decoded one = feed_all(codec, {line[static_cast<std::size_t>(i++)]});
    out.data.insert(out.data.end(), one.data.begin(), one.data.end());
    out.subnegotiations.insert(out.subnegotiations.end(), one.subnegotiations.begin(),
                               one.subnegotiations.end());
    out.replies.insert(out.replies.end(), one.replies.begin(), one.replies.end());
  }
  return out;
}

// A codec whose opening requests are taken, with the peer's answers to them fed.
TelnetCodec agreed_codec(bool is_binary, bool with_com_port = false) {
  TelnetCodec codec;
  codec.start(with_com_port);
  codec.clear_pending_output();
  if (is_binary) {
    feed_all(codec, {kIac, kDo, kOptionBinary, kIac, kWill, kOptionBinary});
  } else {
    feed_all(codec, {kIac, kDont, kOptionBinary, kIac, kWont, kOptionBinary});
  }
  feed_all(codec, {kIac, kDo, kOptionSuppressGoAhead, kIac, kWill, kOptionSuppressGoAhead});
  return codec;
}

TEST(TelnetCodec, StartAsksForBinaryAndSuppressGoAheadBothWaysAndComPortWhenWanted) {
  TelnetCodec plain;
  plain.start(false);
  const Bytes asked = {kIac, kWill, kOptionBinary,          kIac, kDo, kOptionBinary,
                       kIac, kWill, kOptionSuppressGoAhead, kIac, kDo, kOptionSuppressGoAhead};
  EXPECT_EQ(Bytes(plain.pending_output().begin(), plain.pending_output().end()), asked);
  EXPECT_FALSE(plain.is_settled());

  TelnetCodec com;
  com.start(true);
  Bytes with_com = asked;
  with_com.insert(with_com.end(), {kIac, kWill, kOptionComPort});
  EXPECT_EQ(Bytes(com.pending_output().begin(), com.pending_output().end()), with_com);
}

TEST(TelnetCodec, NegotiationAnswersOnceAndRefusesWhatIsNotNeeded) {
  struct Case {
    const char* name;
    Bytes peer;
    Bytes replies;
  };
  const Case cases[] = {
      {"our requests agreed: no answer",
       {kIac, kDo, kOptionBinary, kIac, kWill, kOptionBinary},
       {}},
      {"agreed again: still no answer (no loop)",
       {kIac, kDo, kOptionBinary, kIac, kDo, kOptionBinary, kIac, kWill, kOptionBinary},
       {}},
      {"echo offered: refused", {kIac, kWill, kOptionEcho}, {kIac, kDont, kOptionEcho}},
      {"echo asked for: refused", {kIac, kDo, kOptionEcho}, {kIac, kWont, kOptionEcho}},
      {"com port asked for without it: refused",
       {kIac, kDo, kOptionComPort},
       {kIac, kWont, kOptionComPort}},
      {"an unknown option each time it is offered",
       {kIac, kWill, 24, kIac, kWill, 24},
       {kIac, kDont, 24, kIac, kDont, 24}},
      {"binary withdrawn after agreement: acknowledged once",
       {kIac, kDo, kOptionBinary, kIac, kDont, kOptionBinary, kIac, kDont, kOptionBinary},
       {kIac, kWont, kOptionBinary}},
      {"refusal of a request: nothing to say", {kIac, kWont, kOptionSuppressGoAhead}, {}},
  };
  for (const Case& c : cases) {
    TelnetCodec codec;
    codec.start(false);
    codec.clear_pending_output();
    const Decoded out = feed_all(codec, c.peer);
    EXPECT_EQ(out.replies, c.replies) << c.name;
    EXPECT_TRUE(out.data.empty()) << c.name;
  }
}

TEST(TelnetCodec, AgreementSettlesAndTurnsBinaryOn) {
  TelnetCodec codec = agreed_codec(true, true);
  EXPECT_FALSE(codec.is_settled());  // COM-PORT-OPTION not answered yet
  feed_all(codec, {kIac, kDo, kOptionComPort});
  EXPECT_TRUE(codec.is_settled());
  EXPECT_TRUE(codec.is_local_on(kOptionBinary));
  EXPECT_TRUE(codec.is_remote_on(kOptionBinary));
  EXPECT_TRUE(codec.is_local_on(kOptionComPort));
}

TEST(TelnetCodec, NoCommandByteEverReachesTheData) {
  TelnetCodec codec = agreed_codec(true);
  const Bytes line = {
      'a',   kIac,        kIac,   'b',  kIac, 241 /* NOP */,  'c', kIac, 249 /* GA */, kIac,
      kWill, kOptionEcho, 'd',    kIac, kSb,  kOptionComPort, 107, 0x90, kIac,         kSe,
      'e',   kIac,        kBreak, kIac, kSe,  kIac,           17,  'f'};
  const Decoded out = feed_all(codec, line);
  EXPECT_EQ(out.data, (Bytes{'a', kIac, 'b', 'c', 'd', 'e', 'f'}));
  ASSERT_EQ(out.subnegotiations.size(), 1u);
  EXPECT_EQ(out.subnegotiations[0], (Bytes{kOptionComPort, 107, 0x90}));
}

TEST(TelnetCodec, SubnegotiationsUndoubleIacAndDropWhatIsBroken) {
  TelnetCodec codec = agreed_codec(true);
  // A doubled IAC inside, one cut off by a command (the peer never ended it), one too long.
  Bytes line = {kIac, kSb, kOptionComPort, 101, 0, kIac, kIac, 0, kIac, kIac, kIac, kSe};
  line.insert(line.end(), {kIac, kSb, kOptionComPort, 107, kIac, kWill, kOptionEcho, 'x'});
  line.insert(line.end(), {kIac, kSb, kOptionComPort});
  line.insert(line.end(), TelnetCodec::kMaxSubnegotiationBytes, 'z');
  line.insert(line.end(), {kIac, kSe, 'y'});
  const Decoded out = feed_all(codec, line);
  ASSERT_EQ(out.subnegotiations.size(), 1u);
  EXPECT_EQ(out.subnegotiations[0], (Bytes{kOptionComPort, 101, 0, kIac, 0, kIac}));
  EXPECT_EQ(out.data, (Bytes{'x', 'y'}));
  EXPECT_EQ(out.replies, (Bytes{kIac, kDont, kOptionEcho}));
}

TEST(TelnetCodec, CrNulFromAPeerThatIsNotBinaryIsACr) {
  TelnetCodec text = agreed_codec(false);
  EXPECT_EQ(feed_all(text, {'a', '\r', 0, 'b', '\r', '\n', 0, '\r', kIac, kIac, 0}).data,
            (Bytes{'a', '\r', 'b', '\r', '\n', 0, '\r', kIac, 0}));
  TelnetCodec binary = agreed_codec(true);
  EXPECT_EQ(feed_all(binary, {'a', '\r', 0, 'b'}).data, (Bytes{'a', '\r', 0, 'b'}));
}

TEST(TelnetCodec, EncodeDoublesIacAndSendsCrNulUnlessBinary) {
  const Bytes data = {'a', kIac, '\r', 'b', '\r', '\n'};
  std::uint8_t out[32];
  int written = 0;
  TelnetCodec binary = agreed_codec(true);
  EXPECT_EQ(binary.encode(data.data(), 6, out, 32, &written), 6);
  EXPECT_EQ(Bytes(out, out + written), (Bytes{'a', kIac, kIac, '\r', 'b', '\r', '\n'}));
  TelnetCodec text = agreed_codec(false);
  text.encode(data.data(), 6, out, 32, &written);
  EXPECT_EQ(Bytes(out, out + written), (Bytes{'a', kIac, kIac, '\r', 0, 'b', '\r', 0, '\n'}));
  // A pair is never cut at the end of the room.
  EXPECT_EQ(binary.encode(data.data(), 6, out, 2, &written), 1);
  EXPECT_EQ(written, 1);
}

TEST(TelnetCodec, QueuedSubnegotiationDoublesIac) {
  TelnetCodec codec = agreed_codec(true, true);
  codec.queue_subnegotiation(kOptionComPort,
                             com_port_request(com_port::kSetModemStateMask, 255).span());
  EXPECT_EQ(Bytes(codec.pending_output().begin(), codec.pending_output().end()),
            (Bytes{kIac, kSb, kOptionComPort, 11, kIac, kIac, kIac, kSe}));
}

// Whatever the data, what one side encodes the other decodes to the same bytes, binary or not.
TEST(TelnetCodec, RandomDataRoundTrips) {
  std::mt19937 random(27);
  for (const bool is_binary : {true, false}) {
    TelnetCodec sender = agreed_codec(is_binary);
    TelnetCodec receiver = agreed_codec(is_binary);
    for (int round = 0; round < 2000; ++round) {
      Bytes data(random() % 64);
      for (std::uint8_t& byte : data) {
        const unsigned pick = random() % 8;
        byte = pick == 0   ? kIac
               : pick == 1 ? '\r'
               : pick == 2 ? 0
                           : static_cast<std::uint8_t>(random());
      }
      std::uint8_t line[160];
      int written = 0;
      ASSERT_EQ(sender.encode(data.data(), static_cast<int>(data.size()), line, 160, &written),
                static_cast<int>(data.size()));
      const Decoded out = feed_all(receiver, Bytes(line, line + written));
      ASSERT_EQ(out.data, data) << "round " << round << (is_binary ? " binary" : " text");
    }
  }
}

// Taking plain runs whole decodes exactly as feeding every byte does: commands, doubled IAC,
// subnegotiations and the CR NUL rule of a peer that is not binary, also when a line is
// read in pieces that cut a command.
TEST(TelnetCodec, DataRunsDecodeAsEveryByteFedDoes) {
  std::mt19937 random(2217);
  for (const bool is_binary : {true, false}) {
    TelnetCodec byte_by_byte = agreed_codec(is_binary, true);
    TelnetCodec with_runs = agreed_codec(is_binary, true);
    for (int round = 0; round < 2000; ++round) {
      Bytes piece(random() % 48);
      for (std::uint8_t& byte : piece) {
        const unsigned pick = random() % 10;
        byte = pick == 0   ? kIac
               : pick == 1 ? kSb
               : pick == 2 ? kSe
               : pick == 3 ? '\r'
               : pick == 4 ? 0
                           : static_cast<std::uint8_t>(random());
      }
      const Decoded expected = feed_all(byte_by_byte, piece);
      const Decoded got = feed_with_runs(with_runs, piece);
      ASSERT_EQ(got.data, expected.data) << "round " << round << (is_binary ? " binary" : " text");
      ASSERT_EQ(got.subnegotiations, expected.subnegotiations) << "round " << round;
      ASSERT_EQ(got.replies, expected.replies) << "round " << round;
    }
  }
  TelnetCodec binary = agreed_codec(true);
  const Bytes line = {'a', 'b', kIac, kIac, 'c'};
  EXPECT_EQ(binary.data_run(line.data(), 5), 2);
  TelnetCodec text = agreed_codec(false);
  EXPECT_EQ(text.data_run(line.data(), 5), 0);
}

TEST(ComPortOption, RequestsAndAnswers) {
  const ComPortRequest speed = com_port_request(com_port::kSetBaudRate, 1500000);
  EXPECT_EQ(Bytes(speed.span().begin(), speed.span().end()), (Bytes{1, 0x00, 0x16, 0xE3, 0x60}));
  ComPortAnswers answers;
  EXPECT_TRUE(read_com_port_answer(Bytes{101, 0x00, 0x01, 0xC2, 0x00}, answers));
  EXPECT_EQ(answers.baud, 115200u);
  EXPECT_TRUE(answers.has_answered(com_port::kSetBaudRate));
  EXPECT_TRUE(read_com_port_answer(Bytes{104, 2}, answers));
  EXPECT_EQ(answers.stop_size, 2);
  EXPECT_TRUE(read_com_port_answer(Bytes{105, com_port::kFlowHardware}, answers));
  // A break or DTR answer is about another setting than the flow control.
  EXPECT_TRUE(read_com_port_answer(Bytes{105, com_port::kBreakOff}, answers));
  EXPECT_EQ(answers.flow, com_port::kFlowHardware);
  EXPECT_TRUE(read_com_port_answer(Bytes{107, 0xB0}, answers));
  EXPECT_EQ(answers.modem_state, 0xB0);
  // Too short, a client's request, an unknown command.
  EXPECT_FALSE(read_com_port_answer(Bytes{101, 0, 1}, answers));
  EXPECT_FALSE(read_com_port_answer(Bytes{1, 0, 0, 0, 0}, answers));
  EXPECT_FALSE(read_com_port_answer(Bytes{140, 1}, answers));
  EXPECT_EQ(answers.baud, 115200u);
}

TEST(NetworkPortName, NamesAndTheirParts) {
  struct Case {
    const char* name;
    bool is_valid;
    NetworkPortKind kind;
    const char* host;
    int port;
  };
  const Case cases[] = {
      {"tcp://127.0.0.1:2000", true, NetworkPortKind::kRawTcp, "127.0.0.1", 2000},
      {"TELNET://ts-1.lab:23", true, NetworkPortKind::kTelnet, "ts-1.lab", 23},
      {"rfc2217://[::1]:7000", true, NetworkPortKind::kRfc2217, "::1", 7000},
      {"rfc2217://[fe80::1%eth0]:7000/", true, NetworkPortKind::kRfc2217, "fe80::1%eth0", 7000},
      {"tcp://host:65535", true, NetworkPortKind::kRawTcp, "host", 65535},
      {"tcp://host:0", false, {}, "", 0},
      {"tcp://host:65536", false, {}, "", 0},
      {"tcp://host", false, {}, "", 0},
      {"tcp://:2000", false, {}, "", 0},
      {"tcp://::1:2000", false, {}, "", 0},
      {"tcp://[::1]2000", false, {}, "", 0},
      {"tcp://host name:2000", false, {}, "", 0},
      {"tcp://host:20x0", false, {}, "", 0},
      {"udp://host:2000", false, {}, "", 0},
      {"/dev/ttyUSB0", false, {}, "", 0},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_network_port_name(c.name);
    ASSERT_EQ(parsed.has_value(), c.is_valid) << c.name;
    if (!parsed) continue;
    EXPECT_EQ(parsed->kind, c.kind) << c.name;
    EXPECT_EQ(parsed->host, c.host) << c.name;
    EXPECT_EQ(parsed->tcp_port, c.port) << c.name;
  }
  // A mistyped network name is still no device path.
  EXPECT_TRUE(is_network_port_name("tcp://host"));
  EXPECT_FALSE(is_network_port_name("/dev/ttyS0"));
  EXPECT_EQ(describe_network_port(*parse_network_port_name("rfc2217://[::1]:7000")),
            "RFC 2217 (telnet COM-PORT-OPTION) to ::1 port 7000");
}

}  // namespace
}  // namespace brivet
