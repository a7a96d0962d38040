#include "protocol/protocol_params.h"

#include <gtest/gtest.h>

#include <string>

#include "protocol_fixture.h"
#include "test_program_state.h"

namespace brivet {
namespace {

class SendInit : public ProtocolFixture {
 protected:
  // The peer's field laid over our 13-character default, replacing from `position` on.
  static void apply(const std::string& field) {
    apply_peer_init(link, reinterpret_cast<const std::uint8_t*>(field.data()),
                    static_cast<int>(field.size()));
  }
  static std::string peer_with(int position, char value) {
    std::string field = "~- @-#Y1~*  ~";
    field[static_cast<std::size_t>(position)] = value;
    return field;
  }
  static std::string built() {
    std::uint8_t field[kSendInitLength];
    const int n = build_send_init(link, field);
    return std::string(reinterpret_cast<char*>(field), static_cast<std::size_t>(n));
  }
};

TEST_F(SendInit, DefaultFieldIsThirteenCharacters) {
  EXPECT_EQ(built(), "~- @-#Y1~*  ~");
  settings.attributes = 0;
  link.transfer.repeat_prefix = 0;
  link.params.receive_long_size = 500;
  EXPECT_EQ(built(), "~- @-#Y1 \" %9") << "500 = 5 x 95 + 25";
}

TEST_F(SendInit, FieldOfOnlyMaxlTakesEveryOtherDefault) {
  link.send_defaults.eight_bit_prefix = 'Y';
  link.params.block_check = 3;
  apply("~");
  EXPECT_EQ(link.params.send_packet_size, 94);
  EXPECT_EQ(link.params.send_timeout, 8);
  EXPECT_EQ(link.params.send_padding, 0);
  EXPECT_EQ(link.params.send_padchar, 0);
  EXPECT_EQ(link.params.send_eol, 13);
  EXPECT_EQ(link.params.send_quote, '#');
  EXPECT_EQ(link.params.eight_bit_prefix, 'Y');
  EXPECT_EQ(link.params.block_check, 1);
  EXPECT_EQ(link.transfer.repeat_prefix, 0);
  EXPECT_EQ(link.params.peer_capabilities, 0);
  EXPECT_EQ(link.params.send_long_size, 94);
}

TEST_F(SendInit, EmptyOrNegativeLengthChangesNothingUnsafe) {
  apply_peer_init(link, nullptr, 0);
  EXPECT_EQ(link.params.send_packet_size, 94);
  apply_peer_init(link, nullptr, -5);
  EXPECT_EQ(link.params.send_long_size, 94);
}

TEST_F(SendInit, MaxlIsKeptWithinTwentyAndNinetyFour) {
  const std::pair<char, int> cases[] = {{'~', 94},    {'#', 20},    {'S', 51},   {'\xA0', 20},
                                        {'\xFF', 20}, {'\x05', 20}, {'\x7F', 94}};
  for (const auto& [maxl, size] : cases) {
    apply(std::string(1, maxl));
    EXPECT_EQ(link.params.send_packet_size, size) << int(static_cast<unsigned char>(maxl));
  }
}

TEST_F(SendInit, RuleTPrefersTheUsersTimeoutAndAvoidsOurOwn) {
  struct Case {
    std::uint8_t user_timeout;
    std::uint8_t receive_timeout;
    char peer_time;
    int agreed;
  };
  const Case cases[] = {
      {8, 13, '-', 14}, {8, 13, '*', 10}, {20, 13, '-', 20}, {20, 20, '-', 21},
      {8, 13, ' ', 0},  {8, 0, ' ', 1},   {8, 13, '(', 8},
  };
  for (const Case& c : cases) {
    link.send_defaults.send_timeout = c.user_timeout;
    link.params.receive_timeout = c.receive_timeout;
    apply(peer_with(1, c.peer_time));
    EXPECT_EQ(link.params.send_timeout, c.agreed)
        << "user " << int(c.user_timeout) << " peer " << c.peer_time;
  }
  link.send_defaults.send_timeout = 30;
  apply("~");
  EXPECT_EQ(link.params.send_timeout, 30) << "without TIME the SET SEND value, unadjusted";
}

TEST_F(SendInit, PaddingPadcharEolAndQuote) {
  apply(peer_with(2, '#'));
  EXPECT_EQ(link.params.send_padding, 3);
  apply(peer_with(2, '\xA0'));
  EXPECT_EQ(link.params.send_padding, 0);
  const std::pair<char, int> padchars[] = {{'@', 0}, {'A', 1}, {'?', 127}, {'`', 0}, {'~', 0}};
  for (const auto& [padc, padchar] : padchars) {
    apply(peer_with(3, padc));
    EXPECT_EQ(link.params.send_padchar, padchar) << padc;
  }
  const std::pair<char, int> eols[] = {{'-', 13}, {'#', 3}, {'~', 13}, {'\x05', 13}};
  for (const auto& [eol, value] : eols) {
    apply(peer_with(4, eol));
    EXPECT_EQ(link.params.send_eol, value) << eol;
  }
  const std::pair<char, char> quotes[] = {{'#', '#'}, {'!', '!'}, {'\x7F', '#'}, {'\x1F', '#'}};
  for (const auto& [quote, value] : quotes) {
    apply(peer_with(5, quote));
    EXPECT_EQ(link.params.send_quote, value) << int(quote);
  }
}

TEST_F(SendInit, RuleQPrefixesOnlyWhenOneAskedAndTheOtherAgreed) {
  struct Case {
    char request;
    char peer;  // 0: field ends before QBIN
    char outcome;
  };
  const Case cases[] = {
      {'Y', '&', '&'}, {'Y', 'Y', 'Y'}, {'Y', 'N', 'N'}, {'Y', '#', 'N'}, {'Y', ' ', 'Y'},
      {'&', 'Y', '&'}, {'&', '&', '&'}, {'&', '%', 'N'}, {'&', 'N', 'N'}, {'N', '&', 'N'},
      {'N', 'Y', 'N'}, {'Y', 0, 'Y'},   {'&', 0, 'N'},
  };
  for (const Case& c : cases) {
    link.send_defaults.eight_bit_prefix = static_cast<std::uint8_t>(c.request);
    apply(c.peer == 0 ? std::string("~- @-#") : peer_with(6, c.peer));
    EXPECT_EQ(link.params.eight_bit_prefix, c.outcome)
        << "request " << c.request << " peer " << (c.peer ? c.peer : '-');
  }
}

TEST_F(SendInit, RuleKAgreesOnlyOnTheSameType) {
  struct Case {
    int requested;
    char peer;
    int agreed;
  };
  const Case cases[] = {{3, '3', 3}, {1, '3', 1}, {2, '2', 2}, {2, 'x', 1}, {3, '2', 1}};
  for (const Case& c : cases) {
    link.params.block_check = static_cast<std::uint8_t>(c.requested);
    apply(peer_with(7, c.peer));
    EXPECT_EQ(link.params.block_check, c.agreed);
  }
  link.params.block_check = 1;
  apply(peer_with(7, '3'));
  EXPECT_EQ(built()[7], '1') << "the answer states the agreed type";
  link.params.block_check = 3;
  apply("~- @-#Y");
  EXPECT_EQ(link.params.block_check, 1);
}

TEST_F(SendInit, RuleRTakesOnlyTheTilde) {
  apply(peer_with(8, '~'));
  EXPECT_EQ(link.transfer.repeat_prefix, '~');
  apply(peer_with(8, '*'));
  EXPECT_EQ(link.transfer.repeat_prefix, 0);
  apply(peer_with(8, ' '));
  EXPECT_EQ(link.transfer.repeat_prefix, 0);
  link.params.receive_quote = '~';
  apply(peer_with(8, '~'));
  EXPECT_EQ(link.transfer.repeat_prefix, 0) << "a prefix already in use";
}

TEST_F(SendInit, CapabilitiesSkipContinuationBytes) {
  apply(peer_with(9, '*'));
  EXPECT_EQ(link.params.peer_capabilities, 10);
  // "+" has the continuation bit: the next character is one more capability byte, so
  // WINDO and the long size come one place later.
  apply("~- @-#Y1~+\" #!");
  EXPECT_EQ(link.params.peer_capabilities, 10);
  EXPECT_EQ(link.params.send_long_size, 3 * 95 + 1);
}

TEST_F(SendInit, RuleLTakesTheLongSizeWithinOurLimit) {
  apply("~- @-#Y1~* #!");
  EXPECT_EQ(link.params.send_long_size, 286);
  EXPECT_EQ(link.params.send_packet_size, 94);
  link.params.send_long_limit = 80;
  apply("~- @-#Y1~* #!");
  EXPECT_EQ(link.params.send_long_size, 80);
  EXPECT_EQ(link.params.send_packet_size, 80);
  link.params.send_long_limit = 1000;
  apply("~- @-#Y1~*   ");
  EXPECT_EQ(link.params.send_long_size, 94) << "both blank: the normal size";
  apply("~- @-#Y1~( #!");
  EXPECT_EQ(link.params.send_long_size, 94) << "no long-packet capability";
  link.params.send_long_limit = 80;
  apply("~");
  EXPECT_EQ(link.params.send_long_size, 80);
  EXPECT_EQ(link.params.send_packet_size, 80);
}

TEST_F(SendInit, TinyLongSizeStillLeavesRoomForData) {
  apply("~- @-#Y1~* \x20\x25");
  EXPECT_EQ(link.params.send_long_size, 20);
  EXPECT_GT(data_room(link), 0);
}

TEST_F(SendInit, WindowIsOfferedAboveOneAndAgreedAtTheSmallerSize) {
  EXPECT_EQ(built(), "~- @-#Y1~*  ~") << "a setting of 1 offers nothing";
  link.params.window_setting = 8;
  EXPECT_EQ(built(), "~- @-#Y1~.( ~") << "CAPAS with the window bit, WINDO char(8)";
  struct Case {
    int setting;
    const char* peer;
    int agreed;
  };
  const Case cases[] = {
      {8, "~- @-#Y1~.? ~", 8},       // the peer offers 31
      {31, "~- @-#Y1~.% ~", 5},      // the peer offers 5
      {31, "~- @-#Y1~.\x7F ~", 31},  // a size above 31 is held to 31
      {8, "~- @-#Y1~*? ~", 0},       // a size without the capability bit
      {8, "~- @-#Y1~.! ~", 0},       // a window of one is none
      {8, "~- @-#Y1~. ", 0},         // a size of 0
      {8, "~- @-#Y1~.", 0},          // WINDO absent
      {1, "~- @-#Y1~.? ~", 0},       // this side offers none
      {8, "~- @-#Y1~/\"( ~", 8},     // a continuation capability byte before WINDO
  };
  for (const Case& c : cases) {
    link.params.window_setting = static_cast<std::uint8_t>(c.setting);
    apply(c.peer);
    EXPECT_EQ(link.params.window_size, c.agreed) << c.setting << " against " << c.peer;
  }
}

TEST_F(SendInit, AnswerNamesTheAgreedWindowOrNoneAtAll) {
  std::uint8_t field[kSendInitLength];
  const auto answer = [&] {
    const int n = build_send_init_answer(link, field);
    return std::string(reinterpret_cast<char*>(field), static_cast<std::size_t>(n));
  };
  link.params.window_setting = 31;
  apply("~- @-#Y1~.* ~");
  EXPECT_EQ(answer(), "~- @-#Y1~.* ~");
  apply("~- @-#Y1~*  ~");
  EXPECT_EQ(answer(), "~- @-#Y1~*  ~") << "a peer without windows sees the plain field";
  EXPECT_EQ(answer(), built().replace(9, 2, "* ")) << "only CAPAS and WINDO differ";
}

}  // namespace
}  // namespace brivet
