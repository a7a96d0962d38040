#include "protocol/receive_packet.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <string>

#include "platform/signals.h"
#include "protocol_fixture.h"
#include "test_program_state.h"

namespace brivet {
namespace {

constexpr std::uint32_t kNoonCs = 12 * 360'000;

class ReceivePacket : public ProtocolFixture {
 protected:
  void SetUp() override {
    ProtocolFixture::SetUp();
    clock_.set_time_cs(kNoonCs);
  }
  std::uint32_t elapsed_cs() const {
    return (const_cast<FakeClock&>(clock_).time_of_day_cs() + FakeClock::kDayCs - kNoonCs) %
           FakeClock::kDayCs;
  }
  // A hand-made packet: mark, the given header and data, the check over them, CR.
  static std::string hand_made(const std::string& header_and_data, int check_type = 1) {
    std::uint8_t check[3];
    const int n =
        make_block_check(check_type, reinterpret_cast<const std::uint8_t*>(header_and_data.data()),
                         static_cast<int>(header_and_data.size()), check);
    return "\x01" + header_and_data + std::string(reinterpret_cast<char*>(check), n) + "\r";
  }
  // Mark, the header characters from LEN on, and their correct HCHECK.
  static std::string long_header(const std::string& header) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(header.data());
    const int n = static_cast<int>(header.size());
    return "\x01" + header + static_cast<char>(to_char(checksum1(sum_bytes(bytes, n))));
  }
};

TEST_F(ReceivePacket, WellFormedPacketIsRead) {
  port_.deliver(frame('D', 3, "hello"));
  const ReceiveResult r = receive_packet(link, link.params.block_check);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.type, 'D');
  EXPECT_EQ(link.transfer.packet_seq, 3);
  EXPECT_EQ(data_text(), "hello");
  EXPECT_EQ(elapsed_cs(), 0u);
}

TEST_F(ReceivePacket, PacketsThatArriveTogetherAreReadOneAfterTheOther) {
  port_.deliver(frame('D', 3, std::string(80, 'a')) + std::string(1, '\0') + frame('D', 4, "next"));
  ASSERT_TRUE(receive_packet(link, link.params.block_check).ok);
  EXPECT_EQ(link.transfer.packet_seq, 3);
  EXPECT_EQ(data_text(), std::string(80, 'a'));
  ASSERT_TRUE(receive_packet(link, link.params.block_check).ok);
  EXPECT_EQ(link.transfer.packet_seq, 4);
  EXPECT_EQ(data_text(), "next");
}

TEST_F(ReceivePacket, AnswerGoesOutWithTheReceivedSequenceNumber) {
  port_.deliver(frame('D', 3, "hello"));
  ASSERT_TRUE(receive_packet(link, link.params.block_check).ok);
  link.transfer.data_length = 0;
  ASSERT_TRUE(send_packet(link, 'Y', link.params.block_check));
  EXPECT_EQ(port_.take_written().substr(0, 4), "\x01#\x23Y");
}

TEST_F(ReceivePacket, LongPacketsOfEachCheckType) {
  link.params.receive_long_size = 1000;
  for (int type = 1; type <= 3; ++type) {
    link.params.block_check = static_cast<std::uint8_t>(type);
    const std::string data(1000 - 2 - type, 'q');
    port_.deliver(frame('D', 7, data));
    const ReceiveResult r = receive_packet(link, link.params.block_check);
    EXPECT_TRUE(r.ok) << "type " << type << " status " << int(r.status);
    EXPECT_EQ(data_text(), data);
  }
}

TEST_F(ReceivePacket, NothingArrivingTimesOutAfterTheSendTimeout) {
  const ReceiveResult r = receive_packet(link, link.params.block_check);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.type, 'T');
  EXPECT_EQ(r.status, kStatusTimeout);
  EXPECT_EQ(elapsed_cs(), 800u);
  EXPECT_GT(port_.waits, 0) << "the wait is the port's, not a spin";
}

TEST_F(ReceivePacket, TimeOutRestartsOutputAStrayXoffMayHaveStopped) {
  port_prepare(link.port);
  port_.take_written();
  receive_packet(link, link.params.block_check);
  EXPECT_EQ(port_.output_restarts, 1);
  EXPECT_EQ(port_.take_written(), "\x11") << "and XON lets the other side go on";
  port_.deliver(frame('Y', 0, ""));
  receive_packet(link, link.params.block_check);
  EXPECT_EQ(port_.output_restarts, 1) << "only after a time-out";
}

TEST_F(ReceivePacket, VanishedDeviceEndsTheReceptionAndTheTransferAtOnce) {
  port_prepare(link.port);
  link.transfer.state = 'D';
  port_.vanish();
  const ReceiveResult r = receive_packet(link, link.params.block_check);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.status & kStatusPortFailed, kStatusPortFailed);
  EXPECT_EQ(link.transfer.state, 'A');
  EXPECT_TRUE(r.port_failed);
  EXPECT_EQ(console_.take_output(), "") << "the layer above shows the failure";
  EXPECT_EQ(elapsed_cs(), 0u) << "nothing is waited for on a line that is gone";
}

TEST_F(ReceivePacket, TimeoutDeadlineLiesPastMidnight) {
  link.params.send_timeout = 10;
  clock_.set_time_cs(FakeClock::kDayCs - 500);  // 23:59:55.00
  const ReceiveResult r = receive_packet(link, link.params.block_check);
  EXPECT_EQ(r.type, 'T');
  EXPECT_EQ(clock_.time_of_day_cs(), 500u) << "00:00:05.00";
}

TEST_F(ReceivePacket, NulAndDelAreIgnoredAndRestartTheTimeout) {
  bool sent = false;
  port_.peer = [&](FakePort& line) {
    if (!sent && elapsed_cs() >= 700) {
      line.deliver(std::string("\0\x7F", 2));
      sent = true;
    }
  };
  const ReceiveResult r = receive_packet(link, link.params.block_check);
  EXPECT_EQ(r.type, 'T');
  EXPECT_EQ(elapsed_cs(), 700u + 800u);
}

TEST_F(ReceivePacket, NulInsidePacketIsSkipped) {
  std::string wire = frame('D', 1, "abc");
  wire.insert(5, std::string(1, '\0'));
  wire.insert(2, "\x7F");
  port_.deliver(wire);
  EXPECT_TRUE(receive_packet(link, link.params.block_check).ok);
  EXPECT_EQ(data_text(), "abc");
}

TEST_F(ReceivePacket, NoTimeoutWhileTheTimerIsOff) {
  settings.timer = 0;
  const std::string late = frame('D', 1, "late");
  port_.peer = [&](FakePort& line) {
    if (elapsed_cs() >= 6000 && line.incoming_left() == 0) line.deliver(late);
  };
  EXPECT_TRUE(receive_packet(link, link.params.block_check).ok);
  EXPECT_EQ(data_text(), "late");
}

TEST_F(ReceivePacket, StrayCharactersBeforeTheMarkAreSkippedAndLogged) {
  settings.debug = 2;
  port_.deliver("xy\r" + frame('N', 5, ""));
  console_.take_output();
  const ReceiveResult r = receive_packet(link, link.params.block_check);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(console_.take_output(), "Rpack: xy^M^A#%N8^M\r\n");
}

TEST_F(ReceivePacket, MarkInsideThePacketStartsItAgain) {
  const std::string good = frame('D', 2, "good data");
  for (std::size_t cut = 1; cut < good.size() - 1; ++cut) {
    port_.deliver(frame('D', 1, "abandoned").substr(0, cut) + good);
    const ReceiveResult r = receive_packet(link, link.params.block_check);
    EXPECT_TRUE(r.ok) << "cut after " << cut;
    EXPECT_EQ(link.transfer.packet_seq, 2) << "cut after " << cut;
    EXPECT_EQ(data_text(), "good data");
  }
}

TEST_F(ReceivePacket, OwnEchoIsIgnoredOncePerPacketSent) {
  const std::string first = frame('D', 1, "echo");
  const std::string second = frame('D', 2, "real");
  link.packet_layer.last_sent_type = 'D';
  port_.deliver(first + second);
  EXPECT_TRUE(receive_packet(link, link.params.block_check).ok);
  EXPECT_EQ(link.transfer.packet_seq, 2);
  port_.deliver(first);
  EXPECT_TRUE(receive_packet(link, link.params.block_check).ok)
      << "only one packet is taken for the echo";
  EXPECT_EQ(link.transfer.packet_seq, 1);
}

TEST_F(ReceivePacket, WithLocalEchoOnNothingIsTakenForAnEcho) {
  current_port_info().local_echo = 1;
  port_.deliver(frame('D', 1, "x"));
  link.packet_layer.last_sent_type = 'D';
  EXPECT_TRUE(receive_packet(link, link.params.block_check).ok);
  EXPECT_EQ(link.transfer.packet_seq, 1);
}

// S and I always go with the 1-character check, an empty NAK's length names its own, any
// other packet has the type it is read with. The working type is the caller's to change.
TEST_F(ReceivePacket, EachPacketIsReadWithTheCheckTypeOfItsKind) {
  const struct {
    std::uint8_t type;
    const char* data;
    std::uint8_t framed_with;
    std::uint8_t asked;
  } cases[] = {{'N', "", 2, 1},
               {'N', "", 3, 2},
               {'S', "~- @-#Y3~*  ~", 1, 3},
               {'I', "~- @-#Y3~*  ~", 1, 2},
               {'D', "data", 3, 3},
               {'Y', "", 2, 2}};
  for (const auto& c : cases) {
    link.params.block_check = c.framed_with;
    const std::string packet = frame(c.type, 5, c.data);
    link.params.block_check = 1;
    port_.deliver(packet);
    const ReceiveResult r = receive_packet(link, c.asked);
    EXPECT_TRUE(r.ok) << c.type;
    EXPECT_EQ(r.check_type, c.framed_with) << c.type;
    EXPECT_EQ(link.params.block_check, 1) << "the working type is left alone";
  }
}

TEST_F(ReceivePacket, LengthCodeTwoIsABadCheck) {
  port_.deliver("\x01\"%N\r");
  const ReceiveResult r = receive_packet(link, link.params.block_check);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.status & kStatusBadCheck, kStatusBadCheck);
  EXPECT_EQ(r.type, 'N');
  EXPECT_EQ(port_.incoming_left(), 0u) << "SEQ, TYPE and one more character were read";
}

TEST_F(ReceivePacket, LengthCodeOneAnnouncesThreeLengthCharacters) {
  link.params.receive_long_size = 1000;
  // 10 data characters and a 1-character check: length 11 = 0 x 9025 + 0 x 95 + 11.
  std::string header = "! D  +";
  header += static_cast<char>(
      to_char(checksum1(sum_bytes(reinterpret_cast<const std::uint8_t*>(header.data()), 6))));
  port_.deliver(hand_made(header + "0123456789"));
  const ReceiveResult r = receive_packet(link, link.params.block_check);
  EXPECT_TRUE(r.ok) << int(r.status);
  EXPECT_EQ(data_text(), "0123456789");
  EXPECT_EQ(link.packet.bytes[0], 1) << "an 8-character header fills the header room";
}

TEST_F(ReceivePacket, WrongHeaderCheckIsABadCheck) {
  link.params.receive_long_size = 1000;
  std::string wire = frame('D', 1, std::string(200, 'x'));
  wire[6] = static_cast<char>(wire[6] + 1);
  port_.deliver(wire);
  const ReceiveResult r = receive_packet(link, link.params.block_check);
  EXPECT_EQ(r.status & kStatusBadCheck, kStatusBadCheck);
}

TEST_F(ReceivePacket, WrongBlockCheckFailsAfterReadingTheWholePacket) {
  for (int type = 1; type <= 3; ++type) {
    link.params.block_check = static_cast<std::uint8_t>(type);
    std::string wire = frame('D', 1, "payload");
    wire[wire.size() - 2] = static_cast<char>(wire[wire.size() - 2] ^ 1);
    port_.deliver(wire);
    const ReceiveResult r = receive_packet(link, link.params.block_check);
    EXPECT_EQ(r.status, kStatusBadCheck) << "type " << type;
    EXPECT_EQ(r.type, 'D');
    EXPECT_EQ(port_.incoming_left(), 0u);
  }
}

TEST_F(ReceivePacket, LongSizeLimitsTheDataAccepted) {
  // With a limit of 94, 91 data characters fit a normal packet and the long form takes
  // up to 93.
  const std::pair<int, bool> cases[] = {{91, true}, {92, true}, {93, true}, {94, false}};
  for (const auto& [data, ok] : cases) {
    port_.deliver(frame('D', 1, std::string(static_cast<std::size_t>(data), 'd')));
    const ReceiveResult r = receive_packet(link, link.params.block_check);
    EXPECT_EQ(r.ok, ok) << data;
    if (!ok) {
      EXPECT_EQ(r.status & kStatusBadLength, kStatusBadLength);
    }
  }
}

TEST_F(ReceivePacket, CharacterAfterTheCheckMustBeAControlCharacter) {
  // Any control character may end a packet (a peer chooses its end-of-line below 32).
  for (const char end : {'\r', '\n', '\x1f'}) {
    std::string wire = frame('D', 1, "abc");
    wire.back() = end;
    port_.deliver(wire);
    EXPECT_TRUE(receive_packet(link, link.params.block_check).ok) << static_cast<int>(end);
  }
  // A printable character or one with the eighth bit means the packet was read shifted.
  for (const char end : {'z', ' ', '\xc1'}) {
    std::string wire = frame('D', 1, "abc");
    wire.back() = end;
    port_.deliver(wire);
    const ReceiveResult r = receive_packet(link, link.params.block_check);
    EXPECT_EQ(r.status, kStatusBadCheck) << static_cast<int>(end);
    EXPECT_EQ(r.type, 'D');
  }
  std::string wire = frame('D', 1, "abc");
  wire.pop_back();
  port_.deliver(wire);
  const ReceiveResult r = receive_packet(link, link.params.block_check);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.type, 'T') << "a time-out waiting for the end-of-line";
}

TEST_F(ReceivePacket, ShiftedPacketWhoseLastDataCharacterPassesAsTheCheckIsDamaged) {
  // Find a data field whose last character happens to be the type-1 check of the rest:
  // a packet that lost one character of its length, or gained one on the line, reads so.
  std::mt19937 random(64);
  int found = 0;
  for (int tries = 0; found < 3 && tries < 100000; ++tries) {
    std::string data(10, ' ');
    for (char& c : data) c = static_cast<char>('!' + random() % 90);
    const std::string real = frame('D', 1, data);  // mark LEN SEQ TYPE data check CR
    // The same bytes with one extra character inserted before the data: LEN now covers
    // one character less than arrives, so the last data character is read as the check.
    std::string shifted = real;
    shifted.insert(4, 1, data[0]);
    const std::string body = shifted.substr(1, shifted.size() - 4);
    std::uint8_t check[1];
    make_block_check(1, reinterpret_cast<const std::uint8_t*>(body.data()),
                     static_cast<int>(body.size()), check);
    if (check[0] != static_cast<std::uint8_t>(shifted[shifted.size() - 3])) continue;
    ++found;
    port_.deliver(shifted);
    const ReceiveResult r = receive_packet(link, link.params.block_check);
    EXPECT_FALSE(r.ok) << shifted;
    EXPECT_EQ(r.status & kStatusBadCheck, kStatusBadCheck);
  }
  EXPECT_EQ(found, 3);
}

TEST_F(ReceivePacket, EndOfLineInsideThePacketFails) {
  port_.deliver("\x01(!Dab\rcde");
  const ReceiveResult r = receive_packet(link, link.params.block_check);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.status, kStatusEolSeen);
  EXPECT_EQ(r.type, 'D');
  EXPECT_EQ(elapsed_cs(), 0u) << "nothing more is awaited";
}

TEST_F(ReceivePacket, FailureBeforeTheTypeReportsThePreviousType) {
  port_.deliver(frame('Y', 1, ""));
  ASSERT_EQ(receive_packet(link, link.params.block_check).type, 'Y');
  port_.deliver("\x01\r");
  EXPECT_EQ(receive_packet(link, link.params.block_check).type, 'Y');
}

TEST_F(ReceivePacket, HandshakeCharacterIsAwaitedAfterThePacket) {
  current_port_info().handshake_on = 1;
  port_.deliver(frame('D', 1, "abc") + "noise\x11");
  EXPECT_TRUE(receive_packet(link, link.params.block_check).ok);
  EXPECT_EQ(port_.incoming_left(), 0u);
  port_.deliver(frame('D', 1, "abc"));
  EXPECT_TRUE(receive_packet(link, link.params.block_check).ok)
      << "a time-out in the handshake wait is no error";
}

TEST_F(ReceivePacket, ReturnKeyGivesAnImmediateTimeout) {
  console_.type_key(13);
  const ReceiveResult r = receive_packet(link, link.params.block_check);
  EXPECT_EQ(r.type, 'T');
  EXPECT_EQ(r.status, kStatusTimeout);
  EXPECT_EQ(elapsed_cs(), 0u);
}

TEST_F(ReceivePacket, ControlXAndZAreRecordedWithoutFailing) {
  for (const auto& [key, letter] : {std::pair{24, 'X'}, std::pair{26, 'Z'}}) {
    link.interrupt_key = 0;
    console_.type_key(static_cast<KeyCode>(key));
    port_.deliver(frame('D', 1, "abc"));
    EXPECT_TRUE(receive_packet(link, link.params.block_check).ok);
    EXPECT_EQ(link.interrupt_key, letter);
    EXPECT_EQ(link.transfer.state, 0);
  }
}

TEST_F(ReceivePacket, ControlCIsReportedAndKeepsFailingUntilCleared) {
  link.transfer.state = 'D';
  console_.type_key(3);
  ReceiveResult r = receive_packet(link, link.params.block_check);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.status & kStatusStoppedByKey, kStatusStoppedByKey);
  EXPECT_EQ(link.interrupt_key, 'C');
  EXPECT_EQ(command.interrupt_key, kInterruptNone) << "the key is the line's, not the command's";
  EXPECT_EQ(link.transfer.state, 'D') << "the machine decides what the key ends";
  EXPECT_EQ(r.ended_by_key, 'C');
  port_.deliver(frame('D', 1, "abc"));
  r = receive_packet(link, link.params.block_check);
  EXPECT_EQ(r.type, 'D') << "a packet already waiting is still read";
  EXPECT_EQ(r.status, kStatusStoppedByKey) << "but the pending Control-C fails it";
  EXPECT_EQ(r.ended_by_key, 0) << "the notice is due once";
  EXPECT_EQ(r.status & kStatusStoppedByKey, kStatusStoppedByKey);
  EXPECT_EQ(elapsed_cs(), 0u);
}

TEST_F(ReceivePacket, ControlEIsReportedAndSendsNothing) {
  link.transfer.state = 'D';
  console_.type_key(5);
  const ReceiveResult r = receive_packet(link, link.params.block_check);
  EXPECT_EQ(r.status & kStatusStoppedByKey, kStatusStoppedByKey);
  EXPECT_EQ(link.transfer.state, 'D');
  EXPECT_EQ(r.ended_by_key, 'E');
  EXPECT_EQ(port_.take_written(), "") << "the error packet is the machine's to send";
  EXPECT_EQ(elapsed_cs(), 0u);
}

// The handler only counts the signal: every line that polls takes it as its own Control-C,
// once, and a line cleared afterwards does not see it again.
TEST_F(ReceivePacket, InterruptSignalStopsEachPollingLineOnce) {
  install_signal_handlers(nullptr, nullptr);
  Link other(program_state, sys());
  clear_interruption(link);
  clear_interruption(other);
  std::raise(SIGINT);
  EXPECT_EQ(receive_packet(link, link.params.block_check).ended_by_key, 'C');
  EXPECT_FALSE(poll_keyboard(other));
  EXPECT_EQ(other.interrupt_key, 'C');
  clear_interruption(link);
  EXPECT_TRUE(poll_keyboard(link));
  EXPECT_EQ(link.interrupt_key, kInterruptNone);
}

TEST_F(ReceivePacket, RedirectedInputIsNeverReadForKeys) {
  console_.device = false;
  console_.type_key(13);
  port_.deliver(frame('D', 1, "abc"));
  EXPECT_TRUE(receive_packet(link, link.params.block_check).ok);
  EXPECT_EQ(receive_packet(link, link.params.block_check).type, 'T');
  EXPECT_EQ(console_.keys_left(), 1u);
}

TEST_F(ReceivePacket, MalformedInputEndsWithinTheTimeoutAndInsideTheBuffer) {
  link.params.receive_long_size = 1000;
  const std::string cases[] = {
      frame('D', 1, "truncated packet").substr(0, 9),
      "\x01*!Dshort\r",
      long_header(" !D~~") + std::string(50, 'x'),
      long_header("!!D~~~") + std::string(50, 'x'),
      long_header(" !D\xFF\xFF") + std::string(50, 'x'),
      "\x01\xFF!D" + std::string(300, 'x') + "\r",
      "\x01#!D\r",
      "\x01&!N\r",
      "\x01",
      std::string(5000, '\x01'),
      "#" + std::string(3, '\x01') + "~",
  };
  for (const std::string& wire : cases) {
    port_.deliver(wire);
    clock_.set_time_cs(kNoonCs);
    const ReceiveResult r = receive_packet(link, link.params.block_check);
    EXPECT_FALSE(r.ok) << wire.substr(0, 12);
    EXPECT_LE(elapsed_cs(), 800u);
    EXPECT_LE(link.transfer.data_length, kDataFieldBytes);
    port_.flush_input();
  }
}

TEST_F(ReceivePacket, StreamOfMarksOrGarbageThenAPacketIsRead) {
  std::mt19937 random(7);
  std::string garbage;
  for (int i = 0; i < 3000; ++i) {
    char c = static_cast<char>(random() % 256);
    garbage += c == '\x01' ? 'g' : c;
  }
  for (const std::string& before : {std::string(5000, '\x01'), garbage}) {
    port_.deliver(before + frame('D', 4, "after"));
    const ReceiveResult r = receive_packet(link, link.params.block_check);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(data_text(), "after");
  }
}

TEST_F(ReceivePacket, RandomLineNoiseNeverEscapesTheBuffer) {
  link.params.receive_long_size = 1000;
  std::mt19937 random(99);
  for (int trial = 0; trial < 300; ++trial) {
    std::string wire;
    const int length = static_cast<int>(random() % 1500);
    for (int i = 0; i < length; ++i) {
      const unsigned pick = random() % 10;
      wire += pick == 0 ? '\x01' : pick == 1 ? '\r' : static_cast<char>(random() % 256);
    }
    port_.deliver(wire);
    clock_.set_time_cs(kNoonCs);
    receive_packet(link, link.params.block_check);
    ASSERT_LE(link.transfer.data_length, kDataFieldBytes);
    port_.flush_input();
  }
}

TEST_F(ReceivePacket, LossyLineEitherDeliversThePacketOrFails) {
  link.params.block_check = 3;
  port_.set_faults({0.02, 0.02}, {}, 1234);
  int good = 0;
  for (int trial = 0; trial < 200; ++trial) {
    const std::string data = "packet number " + std::to_string(trial);
    port_.deliver(frame('D', trial % 64, data));
    clock_.set_time_cs(kNoonCs);
    const ReceiveResult r = receive_packet(link, link.params.block_check);
    if (r.ok) {
      ++good;
      EXPECT_EQ(data_text(), data);
    }
    port_.flush_input();
  }
  EXPECT_GT(good, 50);
  EXPECT_LT(good, 200);
}

}  // namespace
}  // namespace brivet
