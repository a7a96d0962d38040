#include "protocol/encoding.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "plain_coder.h"
#include "protocol_fixture.h"
#include "test_program_state.h"

namespace brivet {
namespace {

// A file held in memory, read in pieces of at most `piece` bytes.
class TextSource : public ByteSource {
 public:
  explicit TextSource(std::string text, int piece = kReadBlockBytes)
      : text_(std::move(text)), piece_(piece) {}
  int read(std::uint8_t* buffer, int max_bytes) override {
    int n = static_cast<int>(text_.size() - position_);
    if (n > max_bytes) n = max_bytes;
    if (n > piece_) n = piece_;
    std::copy_n(text_.data() + position_, n, buffer);
    position_ += static_cast<std::size_t>(n);
    return n;
  }

 private:
  std::string text_;
  int piece_;
  std::size_t position_ = 0;
};

// CRC-32 bit by bit, apart from the table the encoder uses.
std::uint32_t crc32_of(const std::string& bytes) {
  std::uint32_t crc = ~0u;
  for (const char ch : bytes) {
    crc ^= static_cast<std::uint8_t>(ch);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

// A file read in pieces of random sizes, as a disk or a pipe may give them.
class RandomPieces : public ByteSource {
 public:
  RandomPieces(const std::string& text, std::uint32_t seed) : text_(text), random_(seed) {}
  int read(std::uint8_t* buffer, int max_bytes) override {
    int n = static_cast<int>(text_.size() - position_);
    const int piece = 1 + static_cast<int>(random_() % (random_() % 2 ? 40 : 3000));
    if (n > piece) n = piece;
    if (n > max_bytes) n = max_bytes;
    std::copy_n(text_.data() + position_, n, buffer);
    position_ += static_cast<std::size_t>(n);
    return n;
  }

 private:
  const std::string& text_;
  std::mt19937 random_;
  std::size_t position_ = 0;
};

// Content of several kinds that exercise the fast paths and their edges: long plain runs
// broken by single prefixed bytes, runs of every length, and the bytes that are prefixes,
// line characters or Control-Z, with and without the eighth bit.
std::string mixed_content(std::mt19937& random) {
  static const char special[] =
      "#&~\x00\x7f\r\n\x01\x02\x0c\x11\x13\x1a\x1b \xa3\xa6\xfe\x80\x8d\x9a\xff";
  std::string content;
  const std::size_t size = random() % 4000;
  const int kind = static_cast<int>(random() % 4);
  while (content.size() < size) {
    const int pick = static_cast<int>(random() % 100);
    if (kind == 0) {
      content += static_cast<char>(random() % 256);
    } else if (pick < 60) {
      const std::size_t plain = random() % (kind == 1 ? 40 : 8);
      for (std::size_t i = 0; i < plain; ++i) content += static_cast<char>('A' + random() % 26);
    } else if (pick < 85) {
      content += special[random() % (sizeof special - 1)];
    } else {
      const char b = random() % 2 ? special[random() % (sizeof special - 1)] : 'z';
      content += std::string(1 + random() % 200, b);
    }
  }
  content.resize(size);
  return content;
}

class Collect : public ByteSink {
 public:
  bool write(const std::uint8_t* bytes, int count) override {
    writes.push_back(count);
    text.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
    return !fail;
  }
  std::string text;
  std::vector<int> writes;
  bool fail = false;
};

class Encoding : public ProtocolFixture {
 protected:
  void use(std::uint8_t repeat, std::uint8_t eight_bit) {
    link.transfer.repeat_prefix = repeat;
    link.params.eight_bit_prefix = eight_bit;
  }
  // All the fields a file encodes to, joined.
  std::string encode_file(const std::string& content, std::vector<int>* lengths = nullptr,
                          int piece = kReadBlockBytes) {
    TextSource source(content, piece);
    encode_start_file(link.encoder, &source);
    std::string all;
    while (const std::optional<int> n = encode_data(link)) {
      if (lengths) lengths->push_back(*n);
      all.append(reinterpret_cast<const char*>(link.encoder.staging), static_cast<std::size_t>(*n));
    }
    return all;
  }
  std::string decode(const std::string& field) {
    Collect sink;
    DecodeBuffer out;
    EXPECT_TRUE(decode_data(link, reinterpret_cast<const std::uint8_t*>(field.data()),
                            static_cast<int>(field.size()), out, sink));
    return sink.text;
  }
};

TEST_F(Encoding, UnitsFollowThePrefixRules) {
  struct Case {
    std::uint8_t repeat;
    std::uint8_t eight_bit;
    std::string input;
    std::string encoded;
  };
  const Case cases[] = {
      {'~', 'Y', "AAAAA", "~%A"},
      {'~', 'Y', "AA", "AA"},
      {'~', 'Y', "AAA", "~#A"},
      {'~', 'Y', "~", "#~"},
      {'~', 'Y', "~~", "#~#~"},
      {0, 'Y', "~", "~"},
      {'~', 'Y', "\x01", "#A"},
      {'~', 'Y', "\x7F", "#?"},
      {'~', 'Y', "#", "##"},
      {'~', 'Y', "\x81", "#\xC1"},
      {'~', 'Y', "\xE1", "\xE1"},
      {'~', '&', "\x81", "&#A"},
      {'~', '&', "\xA6", "&#&"},
      {'~', '&', "&", "#&"},
      {'~', '&', "\xE1", "&a"},
      {0, 'Y', "&", "&"},
      {'~', 'Y', std::string(5, '\x01'), "~%#A"},
      {'~', 'Y', std::string(94, 'x'), "~~x"},
      {'~', 'Y', std::string(95, 'x'), "~~xx"},
      {'~', 'Y', std::string(96, 'x'), "~~xxx"},
      {'~', 'Y', std::string(100, 'x'), "~~x~&x"},
      {'~', 'Y', "xyyz", "xyyz"},
      {0, 'Y', "AAAAA", "AAAAA"},
  };
  for (const Case& c : cases) {
    use(c.repeat, c.eight_bit);
    EXPECT_EQ(encode_file(c.input), c.encoded) << "input " << c.input.size() << " bytes";
  }
}

TEST_F(Encoding, RunEndsAtTheEndOfARead) {
  const std::string expected = "~~a~~a~~a~~a~~a~Jaaa";
  EXPECT_EQ(encode_file(std::string(514, 'a')), expected);
  // A file read in large pieces is still taken 512 bytes at a time: the same fields.
  EXPECT_EQ(encode_file(std::string(514, 'a'), nullptr, kFileReadBytes), expected);
  const std::string runs = std::string(700, 'b') + std::string(kFileReadBytes, 'c') + "d";
  EXPECT_EQ(encode_file(runs, nullptr, kFileReadBytes), encode_file(runs));
}

TEST_F(Encoding, FieldStopsOnceTheRoomIsUsed) {
  use(0, 'Y');
  link.transfer.data_room = 9;
  std::vector<int> lengths;
  const std::string all = encode_file(std::string(20, '\x01'), &lengths);
  EXPECT_EQ(lengths, (std::vector<int>{10, 10, 10, 10}));
  EXPECT_EQ(decode(all), std::string(20, '\x01'));
}

TEST_F(Encoding, RunOfTwoSplitByTheRoomStaysSingle) {
  link.transfer.data_room = 1;
  std::vector<int> lengths;
  const std::string all = encode_file("bcc~~d", &lengths);
  EXPECT_EQ(all, "bcc#~#~d");
  EXPECT_EQ(decode(all), "bcc~~d");
}

TEST_F(Encoding, ControlZEndsTheFileWhenAsked) {
  settings.eof_ctrl_z = 1;
  EXPECT_EQ(encode_file("AB\x1A"
                        "CD"),
            "AB");
  EXPECT_EQ(link.encoder.sent_crc.value(), crc32_of("AB")) << "the check covers what was sent";
  EXPECT_TRUE(link.encoder.stopped_at_ctrl_z);
  settings.eof_ctrl_z = 0;
  EXPECT_EQ(encode_file("AB\x1A"
                        "CD"),
            "AB#ZCD");
  EXPECT_EQ(link.encoder.sent_crc.value(), crc32_of("AB\x1A"
                                                    "CD"));
  EXPECT_FALSE(link.encoder.stopped_at_ctrl_z);
}

TEST_F(Encoding, EmptyFileIsAtItsEndAtOnce) {
  TextSource source("");
  encode_start_file(link.encoder, &source);
  EXPECT_FALSE(encode_data(link).has_value());
}

TEST_F(Encoding, DataRoomFromTheAgreedParameters) {
  EXPECT_EQ(data_room(link), 9015) << "start-up: long packets of 9024";
  link.params.send_long_size = 1000;
  EXPECT_EQ(data_room(link), 991) << "a peer that takes 1000";
  link.params.send_long_size = 94;
  EXPECT_EQ(data_room(link), 88);
  link.params.block_check = 3;
  link.params.eight_bit_prefix = '&';
  EXPECT_EQ(data_room(link), 85);
  link.transfer.repeat_prefix = 0;
  link.params.eight_bit_prefix = 'N';
  link.params.block_check = 1;
  EXPECT_EQ(data_room(link), 90);
  EXPECT_EQ(link.transfer.data_room, 90);
}

// On a line of known speed a long packet holds what the line carries in about a second,
// never less than 1000 characters nor more than was agreed; where the speed is unknown (a
// pseudo-terminal) it is as long as was agreed.
TEST_F(Encoding, LongPacketsAreHeldToASecondOfAKnownLine) {
  struct Case {
    std::uint32_t speed;  // 0: the device reports none
    std::uint16_t agreed;
    int room;
  };
  const Case cases[] = {
      {0, 9024, 9015},   {115200, 9024, 9015}, {57600, 9024, 5751}, {19200, 9024, 1911},
      {9600, 9024, 991}, {1200, 9024, 991},    {57600, 2000, 1991}, {1200, 500, 491},
  };
  for (const Case& c : cases) {
    port_.speed = c.speed;
    port_prepare(link.port);
    link.params.send_long_size = c.agreed;
    EXPECT_EQ(data_room(link), c.room) << c.speed << " baud, agreed " << c.agreed;
  }
}

TEST_F(Encoding, DecodesPrefixedAndCountedCharacters) {
  struct Case {
    std::uint8_t repeat;
    std::uint8_t eight_bit;
    std::string field;
    std::string decoded;
  };
  const Case cases[] = {
      {'~', 'Y', "#a", "a"},
      {'~', 'Y', "~!x", "x"},
      {'~', 'Y', "~ x", "x"},
      {'~', 'Y', "~%A", "AAAAA"},
      {'~', 'Y', "#?", "\x7F"},
      {'~', 'Y', std::string("#@", 2), std::string(1, '\0')},
      {'~', 'Y', "#_", "\x1F"},
      {'~', 'Y', "##", "#"},
      {'~', 'Y', "#~", "~"},
      {'~', 'Y', "#\xC1", "\x81"},
      {'~', '&', "&#A", "\x81"},
      {'~', '&', "&a", "\xE1"},
      {'~', '&', "~#&#&", "\xA6\xA6\xA6"},
      {0, 'Y', "~%A", "~%A"},
  };
  for (const Case& c : cases) {
    use(c.repeat, c.eight_bit);
    EXPECT_EQ(decode(c.field), c.decoded) << "field " << c.field;
  }
}

TEST_F(Encoding, PrefixAtTheEndOfTheFieldIsDropped) {
  use('~', '&');
  for (const std::string field : {"ab#", "ab~", "ab~#", "ab&", "ab&#", "~"}) {
    EXPECT_EQ(decode(field), field == "~" ? "" : "ab") << field;
  }
}

TEST_F(Encoding, DecodeToFileWritesLongFieldsInParts) {
  std::string field;
  for (int i = 0; i < 97; ++i) field += "~~x";
  set_data(field);
  Collect file;
  EXPECT_TRUE(decode_to_file(link, file));
  EXPECT_EQ(file.writes, (std::vector<int>{kDecodeBufferBytes, 94 * 97 - kDecodeBufferBytes}));
  EXPECT_EQ(file.text, std::string(94 * 97, 'x'));
  set_data(field);
  file.fail = true;
  EXPECT_FALSE(decode_to_file(link, file));
  EXPECT_EQ(file.writes.size(), 3u) << "decoding stops at the first failed write";
}

TEST_F(Encoding, DecodeInPlaceGivesTextOrNothingWhenTooLong) {
  set_data("a#Mb");
  decode_in_place(link);
  EXPECT_EQ(link.transfer.data_length, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(link.packet.data())), "a\rb");
  std::string field;
  for (int i = 0; i < 11; ++i) field += "~~x";  // 1034 bytes
  set_data(field);
  decode_in_place(link);
  EXPECT_EQ(link.transfer.data_length, 0);
  EXPECT_EQ(link.packet.data()[0], 0);
  set_data("~~x~~x~~x~~x~~x~~x~~x~~x~~x~~x~\\x");  // exactly 1000
  decode_in_place(link);
  EXPECT_EQ(link.transfer.data_length, 0);
}

TEST_F(Encoding, StringReportsWhetherItFit) {
  link.transfer.data_room = 88;
  set_data("FILE.TXT");
  EXPECT_TRUE(encode_string(link, link.packet.data(), link.transfer.data_length));
  EXPECT_EQ(data_text(), "FILE.TXT");
  link.transfer.data_room = 4;
  set_data(
      "a\x01"
      "bcdef");
  EXPECT_FALSE(encode_string(link, link.packet.data(), link.transfer.data_length));
  EXPECT_EQ(data_text(), "a#Ab");
}

// Random files of several kinds, each split into fields, must decode to what was sent,
// and every field must stay within its room and printable where the prefixes require.
TEST_F(Encoding, RandomFilesSurviveTheRoundTrip) {
  std::mt19937 random(20240611);
  for (int trial = 0; trial < 400; ++trial) {
    // Every eighth file ends at its first Control-Z, if it has one.
    settings.eof_ctrl_z = trial % 8 == 7;
    const bool repeat = random() % 2;
    const bool eight_bit = random() % 2;
    use(repeat ? '~' : 0, eight_bit ? '&' : 'Y');
    link.params.block_check = static_cast<std::uint8_t>(1 + random() % 3);
    link.params.send_long_size = static_cast<std::uint16_t>(20 + random() % 981);
    link.params.send_packet_size = 94;
    const int room = data_room(link);
    std::string content(random() % 3000, '\0');
    const int kind = trial % 3;
    for (char& c : content) {
      if (kind == 0) c = static_cast<char>(random() % 256);
      if (kind == 1) c = "aab~#&\x01\x7F"[random() % 8];
      if (kind == 2) c = random() % 10 == 0 ? static_cast<char>(random() % 256) : 'r';
    }
    std::vector<int> lengths;
    const std::string all = encode_file(content, &lengths, 1 + static_cast<int>(random() % 600));
    for (int n : lengths) ASSERT_LE(n, room + 4);
    for (char c : all) {
      const auto ch = static_cast<std::uint8_t>(c);
      const std::uint8_t low = eight_bit ? ch : (ch & 0x7F);
      ASSERT_TRUE(low >= 32 && low < 127) << "trial " << trial;
    }
    const std::string sent =
        settings.eof_ctrl_z ? content.substr(0, content.find('\x1A')) : content;
    ASSERT_EQ(decode(all), sent) << "trial " << trial;
    ASSERT_EQ(link.encoder.sent_crc.value(), crc32_of(sent)) << "trial " << trial;
    ASSERT_EQ(link.encoder.stopped_at_ctrl_z, sent.size() < content.size()) << "trial " << trial;
  }
}

// A clean 8-bit line: every byte value (alone, in runs of two and of five) comes back; no
// character that a receiver or a line acts on travels unprefixed, and the other control
// characters do.
TEST_F(Encoding, MinimalPrefixingRoundTripsEveryByteValue) {
  struct Case {
    std::uint8_t repeat;
    std::uint8_t mark;
    std::uint8_t eol;
    bool flow_control;
  };
  const Case cases[] = {{'~', 1, 13, true}, {0, 1, 13, false}, {'~', 2, 12, false}};
  std::string content;
  for (int b = 0; b < 256; ++b) content += static_cast<char>(b);
  for (int b = 0; b < 256; ++b) content += std::string(2, static_cast<char>(b));
  for (int b = 0; b < 256; ++b) content += std::string(5, static_cast<char>(b));
  for (const Case& c : cases) {
    use(c.repeat, 'Y');
    link.params.minimal_prefixing = 1;
    link.params.send_mark = c.mark;
    link.params.send_eol = c.eol;
    link.port.receive_mask = 0xFF;
    link.port.xon_char = c.flow_control ? 17 : 0;
    link.port.xoff_char = c.flow_control ? 19 : 0;
    data_room(link);
    const std::string all = encode_file(content);
    std::string unprefixed;
    for (std::size_t i = 0; i < all.size(); ++i) {
      const auto ch = static_cast<std::uint8_t>(all[i]);
      if (ch == '#') {
        ++i;
        continue;
      }
      if ((ch & 0x7F) < 32 || (ch & 0x7F) == 127) unprefixed += all[i];
    }
    for (const std::uint8_t unsafe : {0, 127, 10, 13, int{c.mark}, int{c.eol}, 17, 19}) {
      const bool may_pass = !c.flow_control && (unsafe == 17 || unsafe == 19);
      EXPECT_EQ(unprefixed.find(static_cast<char>(unsafe)) != std::string::npos, may_pass)
          << "byte " << int{unsafe} << " with mark " << int{c.mark};
    }
    EXPECT_NE(unprefixed.find('\x1B'), std::string::npos);
    EXPECT_NE(unprefixed.find('\x81'), std::string::npos);
    EXPECT_NE(unprefixed.find('\xFF'), std::string::npos);
    EXPECT_EQ(decode(all), content) << "mark " << int{c.mark};
  }
  // With parity on the line every control character is prefixed again.
  link.port.receive_mask = 0x7F;
  const std::string all = encode_file(std::string("\x1B\x81", 2));
  EXPECT_EQ(all, "#[#\xC1");
}

// The encoder and the decoder give exactly what the byte-at-a-time rules give, field by field,
// under every combination of the prefix settings, the line's parity, Control-Z and the room,
// with the file read in pieces cut anywhere.
TEST_F(Encoding, FieldsAreExactlyThoseOfTheByteAtATimeRules) {
  struct Case {
    std::uint8_t repeat;
    std::uint8_t eight_bit;
    bool minimal;
    std::uint8_t mask;
    bool flow_control;
    bool ctrl_z;
  };
  std::vector<Case> cases;
  for (const std::uint8_t repeat : {std::uint8_t{0}, std::uint8_t{'~'}})
    for (const std::uint8_t eight_bit : {std::uint8_t{'Y'}, std::uint8_t{'&'}})
      for (const bool minimal : {false, true})
        for (const std::uint8_t mask : {std::uint8_t{0xFF}, std::uint8_t{0x7F}})
          for (const bool flow_control : {false, true})
            for (const bool ctrl_z : {false, true})
              cases.push_back({repeat, eight_bit, minimal, mask, flow_control, ctrl_z});
  std::mt19937 random(7031);
  for (const Case& c : cases) {
    use(c.repeat, c.eight_bit);
    link.params.minimal_prefixing = c.minimal ? 1 : 0;
    link.port.receive_mask = c.mask;
    link.port.xon_char = c.flow_control ? 17 : 0;
    link.port.xoff_char = c.flow_control ? 19 : 0;
    link.params.send_mark = static_cast<std::uint8_t>(1 + random() % 2);
    link.params.send_eol = static_cast<std::uint8_t>(random() % 2 ? 13 : 12);
    settings.eof_ctrl_z = c.ctrl_z ? 1 : 0;
    for (int trial = 0; trial < 100; ++trial) {
      SCOPED_TRACE(::testing::Message()
                   << "repeat " << int{c.repeat} << " eight-bit " << c.eight_bit << " minimal "
                   << c.minimal << " mask " << int{c.mask} << " flow " << c.flow_control
                   << " ctrl-z " << c.ctrl_z << " trial " << trial);
      link.params.block_check = static_cast<std::uint8_t>(1 + random() % 3);
      link.params.send_packet_size = 94;
      link.params.send_long_size =
          static_cast<std::uint16_t>(trial % 4 == 0 ? 10 + random() % 40 : 20 + random() % 1000);
      data_room(link);
      const std::string content = mixed_content(random);
      const std::uint32_t seed = random();
      RandomPieces source(content, seed);
      RandomPieces reference_source(content, seed);
      encode_start_file(link.encoder, &source);
      plain_coder::Encoder reference;
      reference.source = &reference_source;
      std::string decoded;
      int field = 0;
      while (true) {
        const std::optional<int> n = encode_data(link);
        const std::optional<std::string> expected = reference.next_field(link);
        ASSERT_EQ(n.has_value(), expected.has_value()) << "field " << field;
        if (!n) break;
        const std::string got(reinterpret_cast<const char*>(link.encoder.staging),
                              static_cast<std::size_t>(*n));
        ASSERT_EQ(got, *expected) << "field " << field;
        const auto* chars = reinterpret_cast<const std::uint8_t*>(got.data());
        Collect sink;
        DecodeBuffer out;
        ASSERT_TRUE(decode_data(link, chars, *n, out, sink));
        ASSERT_EQ(sink.text, plain_coder::decode(link, chars, *n)) << "field " << field;
        decoded += sink.text;
        ++field;
      }
      EXPECT_EQ(link.encoder.stopped_at_ctrl_z, reference.stopped_at_ctrl_z);
      const std::string sent = c.ctrl_z ? content.substr(0, content.find('\x1A')) : content;
      ASSERT_EQ(decoded, sent);
      EXPECT_EQ(link.encoder.sent_crc.value(), crc32_of(sent));
    }
  }
}

// Any field, well formed or not, decodes as the byte-at-a-time rules decode it, and the
// decoded bytes are handed over in fills of the buffer.
TEST_F(Encoding, AnyFieldDecodesAsTheByteAtATimeRules) {
  std::mt19937 random(9120);
  const char alphabet[] = "#&~!\"AZ `az\x00\x7f\x80\xa3\xa6\xfe\xff\x01";
  for (int trial = 0; trial < 3000; ++trial) {
    use(random() % 2 ? '~' : 0, random() % 2 ? '&' : 'Y');
    std::string field(random() % 2500, '\0');
    const int spread = 1 + static_cast<int>(random() % 12);
    for (char& ch : field)
      ch = random() % spread == 0 ? alphabet[random() % (sizeof alphabet - 1)]
                                  : static_cast<char>('A' + random() % 26);
    const auto* chars = reinterpret_cast<const std::uint8_t*>(field.data());
    Collect sink;
    DecodeBuffer out;
    ASSERT_TRUE(decode_data(link, chars, static_cast<int>(field.size()), out, sink));
    const std::string expected = plain_coder::decode(link, chars, static_cast<int>(field.size()));
    ASSERT_EQ(sink.text, expected) << "trial " << trial;
    for (std::size_t i = 0; i + 1 < sink.writes.size(); ++i)
      ASSERT_EQ(sink.writes[i], kDecodeBufferBytes) << "trial " << trial;
  }
}

}  // namespace
}  // namespace brivet
