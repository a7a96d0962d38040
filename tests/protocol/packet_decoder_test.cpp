#include "protocol/packet_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "protocol_fixture.h"

namespace brivet {
namespace {

using Result = PacketDecoder::Result;

class RecordingLog : public DecoderLog {
 public:
  void line_chars(const std::uint8_t* chars, int count) override {
    text.append(reinterpret_cast<const char*>(chars), count);
  }
  std::string text;
};

class PacketDecoderTest : public ProtocolFixture {
 protected:
  // Feeds the line text and gives the result of the last character fed.
  Result feed_all(PacketDecoder& d, const std::string& line) {
    Result r = Result::kNeedMore;
    for (const char c : line) r = d.feed(static_cast<std::uint8_t>(c));
    return r;
  }
  std::string decoded_data(const PacketDecoder& d) const {
    return std::string(reinterpret_cast<const char*>(buffer_.data()), d.data_length());
  }

  PacketBuffer buffer_;
  DecoderSettings settings_;
};

// The sender's framing and the decoder agree for every check type, long and short
// packets, any sequence number and any data the encoder may put in a field.
TEST_F(PacketDecoderTest, RandomFramesOfEveryCheckTypeRoundTrip) {
  std::mt19937 random(13);
  link.params.receive_long_size = 1000;
  settings_.receive_long_size = 1000;
  for (int i = 0; i < 3000; ++i) {
    const int type = 1 + static_cast<int>(random() % 3);
    link.params.block_check = static_cast<std::uint8_t>(type);
    settings_.block_check = static_cast<std::uint8_t>(type);
    std::string data(random() % (1000 - 2 - type + 1), ' ');
    for (char& c : data) c = static_cast<char>(33 + random() % 94);
    const int seq = static_cast<int>(random() % 64);
    const std::string line = frame('D', seq, data);
    PacketDecoder d(buffer_, settings_);
    ASSERT_EQ(feed_all(d, line), Result::kPacket) << "frame " << i << " status " << int(d.status());
    EXPECT_EQ(d.seq(), seq);
    EXPECT_EQ(d.type(), 'D');
    EXPECT_EQ(decoded_data(d), data);
  }
}

TEST_F(PacketDecoderTest, NeedsMoreUntilTheEndOfLine) {
  const std::string line = frame('Y', 5, "ab");
  PacketDecoder d(buffer_, settings_);
  EXPECT_EQ(feed_all(d, line.substr(0, line.size() - 1)), Result::kNeedMore);
  EXPECT_EQ(d.feed('\r'), Result::kPacket);
  EXPECT_TRUE(d.is_done());
}

TEST_F(PacketDecoderTest, DamagedFramesSayWhy) {
  const std::string good = frame('D', 3, "hello");
  std::string bad_check = good;
  bad_check[bad_check.size() - 2] ^= 1;
  std::string early_eol = good;
  early_eol[6] = '\r';
  struct Case {
    const char* name;
    std::string line;
    std::uint8_t status;
    std::uint16_t long_size = 94;
  } cases[] = {
      {"wrong check", bad_check, kStatusBadCheck},
      {"end-of-line inside the data", early_eol, kStatusEolSeen},
      {"LEN of two", std::string("\x01\"#D") + "x\r", kStatusBadCheck},
      {"NAK naming no check type", std::string("\x01'%N") + "x\r", kStatusBadLength},
      {"longer than accepted", std::string("\x01~%D") + "x", kStatusBadLength, 60},
  };
  for (const Case& c : cases) {
    settings_.receive_long_size = c.long_size;
    PacketDecoder d(buffer_, settings_);
    EXPECT_EQ(feed_all(d, c.line), Result::kDamaged) << c.name;
    EXPECT_EQ(d.status(), c.status) << c.name;
  }
}

TEST_F(PacketDecoderTest, MarkInsideAPacketStartsAnotherAndStraysAreLogged) {
  const std::string good = frame('D', 9, "data");
  RecordingLog log;
  PacketDecoder d(buffer_, settings_, &log);
  EXPECT_EQ(feed_all(d, "noise\r" + good.substr(0, 6) + good), Result::kPacket);
  EXPECT_EQ(decoded_data(d), "data");
  d.flush_log();
  EXPECT_EQ(log.text, "noise\r" + good.substr(0, 6) + good);
}

TEST_F(PacketDecoderTest, TimeOutAndStopsEndTheReception) {
  PacketDecoder idle(buffer_, settings_);
  EXPECT_EQ(idle.time_out(), Result::kDamaged);
  EXPECT_EQ(idle.status(), kStatusTimeout);
  PacketDecoder halfway(buffer_, settings_);
  EXPECT_EQ(feed_all(halfway, "\x01(#D"), Result::kNeedMore);
  EXPECT_EQ(halfway.stop(kStatusStoppedByKey), Result::kDamaged);
  EXPECT_EQ(halfway.status(), kStatusStoppedByKey);
  EXPECT_EQ(halfway.seq(), 3) << "what was read is still reported";
  EXPECT_EQ(halfway.feed('x'), Result::kDamaged) << "a finished reception takes nothing more";
}

TEST_F(PacketDecoderTest, HandshakeIsAwaitedAndItsTimeOutIsNoError) {
  settings_.handshake_on = true;
  const std::string good = frame('Y', 1, "");
  PacketDecoder waits(buffer_, settings_);
  EXPECT_EQ(feed_all(waits, good + "zz"), Result::kNeedMore);
  EXPECT_EQ(waits.feed(17), Result::kPacket);
  PacketDecoder silent(buffer_, settings_);
  EXPECT_EQ(feed_all(silent, good), Result::kNeedMore);
  EXPECT_EQ(silent.time_out(), Result::kPacket);
}

// A run of characters fed at once reads exactly as the same characters fed one by one
// after the mask, with NUL and DEL dropped, and stops where the packet ends.
TEST_F(PacketDecoderTest, RunFedAtOnceReadsAsOneByOne) {
  const std::string good = frame('D', 7, std::string(300, 'q') + "#M#J" + std::string(200, 'r'));
  std::string with_noise = good;
  with_noise.insert(100, std::string("\0\x7f", 2));
  std::string high_bits = good;
  for (std::size_t i = 20; i < 40; ++i) high_bits[i] = static_cast<char>(high_bits[i] | 0x80);
  std::string early_eol = good;
  early_eol[200] = '\r';
  std::string bad_check = good;
  bad_check[bad_check.size() - 2] ^= 1;
  const std::string next = frame('D', 8, "next");
  struct Case {
    const char* name;
    std::string line;
    std::uint8_t mask;
  } cases[] = {
      {"plain", good, 255},
      {"NUL and DEL inside the data", with_noise, 255},
      {"eighth bits under parity", high_bits, 127},
      {"end-of-line inside the data", early_eol, 255},
      {"wrong check", bad_check, 255},
      {"mark inside the data", good.substr(0, 150) + good, 255},
      {"noise before the mark", "xy\r" + good, 255},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // The characters the run copy must stop at or drop, at random places of a long field.
  std::mt19937 random(4411);
  for (int trial = 0; trial < 300; ++trial) {
    std::string line = good;
    for (int k = static_cast<int>(random() % 4); k > 0; --k)
      line[8 + random() % (line.size() - 8)] = "\0\x7f\x81\x8d\r\x01\xff"[random() % 7];
    all.push_back({"random characters to look at", line,
                   static_cast<std::uint8_t>(random() % 2 ? 255 : 127)});
  }
  settings_.receive_long_size = 1000;
  settings_.block_check = 3;
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    const std::string line = c.line + next;
    PacketBuffer one_by_one_buffer;
    RecordingLog one_by_one_log;
    PacketDecoder one_by_one(one_by_one_buffer, settings_, &one_by_one_log);
    std::size_t taken = 0;
    std::uint32_t fed_singly = 0;
    while (taken < line.size() && !one_by_one.is_done()) {
      const std::uint8_t ch = static_cast<std::uint8_t>(line[taken++]) & c.mask;
      if (ch == 0 || ch == 127) continue;
      ++fed_singly;
      one_by_one.feed(ch);
    }
    RecordingLog run_log;
    PacketBuffer run_buffer;
    PacketDecoder run(run_buffer, settings_, &run_log);
    std::uint32_t fed = 0;
    const int used = run.feed_run(reinterpret_cast<const std::uint8_t*>(line.data()),
                                  static_cast<int>(line.size()), c.mask, fed);
    EXPECT_EQ(used, static_cast<int>(taken));
    EXPECT_EQ(fed, fed_singly);
    EXPECT_EQ(run.status(), one_by_one.status());
    EXPECT_EQ(run.data_length(), one_by_one.data_length());
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(run_buffer.bytes), kPacketBufferBytes),
        std::string(reinterpret_cast<const char*>(one_by_one_buffer.bytes), kPacketBufferBytes));
    run.flush_log();
    one_by_one.flush_log();
    EXPECT_EQ(run_log.text, one_by_one_log.text);
  }
}

TEST_F(PacketDecoderTest, OwnEchoIsSkippedOnce) {
  settings_.echo_type = 'D';
  const std::string echo = frame('D', 1, "mine");
  const std::string answer = frame('D', 2, "theirs");
  PacketDecoder d(buffer_, settings_);
  EXPECT_EQ(feed_all(d, echo + answer), Result::kPacket);
  EXPECT_TRUE(d.echo_skipped());
  EXPECT_EQ(d.seq(), 2);
  EXPECT_EQ(decoded_data(d), "theirs");
}

}  // namespace
}  // namespace brivet
