#include "protocol/packet.h"

#include <gtest/gtest.h>

#include <string>

#include "protocol_fixture.h"
#include "test_program_state.h"

namespace brivet {
namespace {

std::string bytes_of(std::string_view text) {
  return std::string(text);
}

TEST(BlockCheck, CrcOfDigitsAndOfNothing) {
  const std::string digits = "123456789";
  EXPECT_EQ(crc16(reinterpret_cast<const std::uint8_t*>(digits.data()), 9), 0x2189);
  EXPECT_EQ(crc16(nullptr, 0), 0);
}

// The CRC taken eight bytes at a step against its definition, one bit at a time, for every
// length around the step and at every alignment.
TEST(BlockCheck, CrcMatchesTheBitwiseDefinitionAtEveryLengthAndAlignment) {
  std::uint8_t bytes[1100];
  for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<std::uint8_t>(i * 151 + 7);
  for (const int offset : {0, 1, 3, 7}) {
    for (const int length : {1, 2, 7, 8, 9, 15, 16, 17, 31, 94, 1000, 1093 - 7}) {
      std::uint16_t expected = 0;
      for (int i = 0; i < length; ++i) {
        expected ^= bytes[offset + i];
        for (int bit = 0; bit < 8; ++bit)
          expected = (expected & 1) ? static_cast<std::uint16_t>((expected >> 1) ^ 0x8408)
                                    : static_cast<std::uint16_t>(expected >> 1);
      }
      EXPECT_EQ(crc16(bytes + offset, length), expected) << offset << " " << length;
    }
  }
}

TEST(BlockCheck, ChecksumFoldsTopBitsOfLowByte) {
  struct Case {
    std::uint32_t sum;
    std::uint8_t value;
  };
  const Case cases[] = {
      {0, 0},
      {63, 63},
      {64, 1 + 0},
      {192, (192 + 3) & 63},
      {255, (255 + 3) & 63},
      {256, 0},
      {0x1C0, (0xC0 + 3) & 63},
      {0x27F, (0x7F + 1) & 63},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(checksum1(c.sum), c.value) << "sum " << c.sum;
  }
}

TEST(BlockCheck, TypesGiveTheirCharacters) {
  struct Case {
    int type;
    std::string len_and_body;
    std::string check;
  };
  const Case cases[] = {{1, "#%N", "8"}, {2, "$%N", "\"7"}, {3, "%%N", ",QW"}};
  for (const Case& c : cases) {
    std::uint8_t out[3];
    const auto* body = reinterpret_cast<const std::uint8_t*>(c.len_and_body.data());
    const int n = make_block_check(c.type, body, static_cast<int>(c.len_and_body.size()), out);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), c.check) << "type " << c.type;
  }
  const std::string nak3 = "%%N";
  EXPECT_EQ(crc16(reinterpret_cast<const std::uint8_t*>(nak3.data()), 3), 0xCC77);
}

class SendPacket : public ProtocolFixture {};

TEST_F(SendPacket, EmptyNakForEachCheckType) {
  const std::pair<int, std::string> cases[] = {
      {1, "\x01#%N8\r"}, {2, "\x01$%N\"7\r"}, {3, "\x01%%N,QW\r"}};
  for (const auto& [type, wire] : cases) {
    link.params.block_check = static_cast<std::uint8_t>(type);
    EXPECT_EQ(frame('N', 5, ""), wire) << "type " << type;
  }
}

TEST_F(SendPacket, LengthValue94IsNormalAndOneMoreIsLong) {
  std::string wire = frame('D', 0, std::string(91, 'a'));
  ASSERT_EQ(wire.size(), 1u + 3 + 91 + 1 + 1);
  EXPECT_EQ(wire[1], '~');
  wire = frame('D', 0, std::string(92, 'a'));
  EXPECT_EQ(wire[1], ' ');
  // m = 92 + 1 = 93: LENX1 char(0), LENX2 char(93)
  EXPECT_EQ(wire.substr(4, 2), std::string(" }"));
  EXPECT_EQ(wire.size(), 1u + 6 + 92 + 1 + 1);
}

TEST_F(SendPacket, LongHeaderOfTwoHundredCharacters) {
  const std::string wire = frame('D', 1, std::string(200, 'x'));
  EXPECT_EQ(wire.substr(0, 7), bytes_of("\x01 !D\"+5"));
}

// The longest packet is the most the long header's two length characters can count.
TEST_F(SendPacket, LongestPacketGoesAndOneMoreFailsBeforeAnyHeaderCharacter) {
  link.params.send_padding = 3;
  set_data(std::string(9021, 'z'));
  EXPECT_TRUE(send_packet(link, 'D', link.params.block_check));
  const std::string sent = port_.take_written();
  ASSERT_EQ(sent.size(), 3u + 7 + 9021 + 1 + 1);
  // Length value 9024: 9022 after SEQ and TYPE, 94 x 95 + 92.
  EXPECT_EQ(sent.substr(3, 6), std::string("\x01  D~|"));
  for (int type = 1; type <= 3; ++type) {
    link.params.block_check = static_cast<std::uint8_t>(type);
    set_data(std::string(9023 - type, 'z'));
    EXPECT_FALSE(send_packet(link, 'D', link.params.block_check)) << "type " << type;
    EXPECT_EQ(port_.take_written(), std::string(3, '\0')) << "only the padding went out";
  }
}

TEST_F(SendPacket, PaddingPrecedesMarkAndStaysOutOfLog) {
  link.params.send_padding = 3;
  settings.debug = 2;
  EXPECT_EQ(frame('N', 5, ""), std::string(3, '\0') + "\x01#%N8\r");
  EXPECT_EQ(console_.take_output(), "Spack: ^A#%N8^M\r\n");
}

TEST_F(SendPacket, LogWrapsAfterSeventyColumns) {
  settings.debug = 2;
  frame('D', 0, std::string(70, 'a'));
  const std::string log = console_.take_output();
  // 7 prefix columns, ^A (2), LEN SEQ TYPE (3): 58 data characters fill the first line.
  const std::string first = "Spack: ^Ai D" + std::string(58, 'a');
  ASSERT_EQ(log.substr(0, first.size() + 2), first + "\r\n");
  EXPECT_EQ(log.substr(first.size() + 2, 12), std::string(12, 'a'));
}

TEST_F(SendPacket, EightBitDataWithParityGoesOutMaskedAndCheckedMasked) {
  current_port_info().parity = kParityEven;
  const std::string masked = frame('D', 0, "A");
  current_port_info().parity = kParityNone;
  const std::string plain = frame('D', 0, "\xC1");
  EXPECT_EQ(plain[4], '\xC1');
  current_port_info().parity = kParityEven;
  const std::string sent = frame('D', 0, "\xC1");
  EXPECT_EQ(sent, masked);
  EXPECT_EQ(sent[4], 'A');
  set_data("\xC1");
  EXPECT_TRUE(send_packet(link, 'D', link.params.block_check).eight_bit_data);
  set_data("A");
  EXPECT_FALSE(send_packet(link, 'D', link.params.block_check).eight_bit_data);
  EXPECT_EQ(console_.take_output(), "") << "the layer above shows the warning";
}

// A device with no room is waited for in its own wait, however long it takes to make room,
// and the packet goes out whole: a copy cut short reaches the other side as garbage.
TEST_F(SendPacket, DeviceWithoutRoomIsWaitedForAndThePacketGoesOutWhole) {
  port_.open("/dev/ttyS0");
  set_data("abcdefghij");
  for (const int room : {0, 3, 9}) {
    port_.room_bytes = room;
    port_.no_room_ms = 3000;
    port_.room_waits = 0;
    const std::uint64_t slept_before = clock_.slept_ms();
    EXPECT_TRUE(send_packet(link, 'D', link.params.block_check)) << room;
    const std::string wire = port_.take_written();
    EXPECT_EQ(wire.substr(4, 10), "abcdefghij") << room;
    EXPECT_EQ(wire.back(), '\r') << room;
    EXPECT_EQ(clock_.slept_ms() - slept_before, 3000u) << "asleep in the port's wait";
    EXPECT_LE(port_.room_waits, 31) << "no spin";
    EXPECT_EQ(port_.output_restarts, 0) << "a short wait is no sign of a stray XOFF";
  }
}

TEST_F(SendPacket, DeviceStoppedForATimeOutHasItsOutputRestarted) {
  port_.open("/dev/ttyS0");
  port_.room_bytes = 2;
  port_.no_room_ms = link.params.send_timeout * 1000 + 500;
  EXPECT_TRUE(send_packet(link, 'N', link.params.block_check));
  EXPECT_EQ(port_.output_restarts, 1);
  EXPECT_NE(port_.take_written().find("\x01#\x20N3\r"), std::string::npos);
}

TEST_F(SendPacket, DeviceThatNeverTakesMoreFailsThePacketAfterEveryTryWouldHaveTimedOut) {
  port_.open("/dev/ttyS0");
  port_.room_bytes = 0;
  port_.no_room_ms = 1'000'000;
  EXPECT_FALSE(send_packet(link, 'N', link.params.block_check));
  EXPECT_EQ(clock_.slept_ms(), 1000u * link.params.send_timeout * settings.retry_limit);
}

// Without a window the other side answers a packet only once it is whole: what it sends
// while the device has no room is its own word (an error packet after Control-C), which
// must be read rather than waited out. Inside a window answers come all the time.
TEST_F(SendPacket, WithoutAWindowThePeerSpeakingEndsTheWaitForRoom) {
  port_.open("/dev/ttyS0");
  port_.while_no_room = [](FakePort& p) {
    if (p.incoming_left() == 0) p.deliver("\x01(  ESTOP");
  };
  for (const int window : {0, 8}) {
    link.params.window_size = static_cast<std::uint8_t>(window);
    port_flush_input(link.port);
    port_.room_bytes = 3;
    port_.no_room_ms = 3000;
    const std::uint64_t slept_before = clock_.slept_ms();
    const bool ok = static_cast<bool>(send_packet(link, 'N', link.params.block_check));
    EXPECT_EQ(ok, window > 1) << window;
    EXPECT_EQ(clock_.slept_ms() - slept_before, window > 1 ? 3000u : 100u) << window;
  }
  port_.while_no_room = nullptr;
}

TEST_F(SendPacket, ErrorPacketCarriesTextUnencoded) {
  link.transfer.packet_seq = 2;
  EXPECT_TRUE(send_error_packet(link, "a#b~", link.params.block_check).ok);
  const std::string wire = port_.take_written();
  EXPECT_EQ(wire.substr(0, 8), bytes_of("\x01'\"Ea#b~"));
  EXPECT_EQ(link.packet_layer.last_sent_type, 'E');
}

TEST_F(SendPacket, InputWaitingBeforeSendingIsDiscarded) {
  port_.open("/dev/ttyS0");
  port_.deliver("stale");
  frame('N', 5, "");
  EXPECT_EQ(port_.incoming_left(), 0u);
}

}  // namespace
}  // namespace brivet
