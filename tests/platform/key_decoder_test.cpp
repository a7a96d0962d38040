#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brivet {
namespace {

struct DecoderCase {
  const char* name;
  std::string bytes;
  bool ends_with_time_out;
  std::vector<KeyCode> keys;
};

std::vector<KeyCode> decode(const std::string& bytes, bool ends_with_time_out) {
  KeyDecoder decoder;
  std::vector<KeyCode> keys;
  for (char c : bytes) {
    decoder.feed(static_cast<std::uint8_t>(c));
    while (std::optional<KeyCode> key = decoder.take()) keys.push_back(*key);
  }
  if (ends_with_time_out) decoder.time_out();
  while (std::optional<KeyCode> key = decoder.take()) keys.push_back(*key);
  return keys;
}

const std::string kEsc = "\x1b";

TEST(KeyDecoder, SequencesGiveTheirKeys) {
  const DecoderCase cases[] = {
      {"plain letter", "a", false, {'a'}},
      {"bracket typed alone", "[", false, {'['}},
      {"O typed alone", "O", false, {'O'}},
      {"delete, control and 8-bit bytes",
       std::string("\x7f\x03\x00\xe9\r", 5),
       false,
       {0x7f, 3, 0, 0xe9, 13}},
      {"CSI cursor keys",
       kEsc + "[A" + kEsc + "[B" + kEsc + "[C" + kEsc + "[D",
       false,
       {kKeyUp, kKeyDown, kKeyRight, kKeyLeft}},
      {"CSI home and end", kEsc + "[H" + kEsc + "[F", false, {kKeyHome, kKeyEnd}},
      {"SS3 cursor keys",
       kEsc + "OA" + kEsc + "OD" + kEsc + "OH" + kEsc + "OF",
       false,
       {kKeyUp, kKeyLeft, kKeyHome, kKeyEnd}},
      {"SS3 F1-F4",
       kEsc + "OP" + kEsc + "OQ" + kEsc + "OR" + kEsc + "OS",
       false,
       {315, 316, 317, 318}},
      {"VT220 F1-F5",
       kEsc + "[11~" + kEsc + "[12~" + kEsc + "[13~" + kEsc + "[14~" + kEsc + "[15~",
       false,
       {315, 316, 317, 318, 319}},
      {"F6-F12",
       kEsc + "[17~" + kEsc + "[18~" + kEsc + "[19~" + kEsc + "[20~" + kEsc + "[21~" + kEsc +
           "[23~" + kEsc + "[24~",
       false,
       {320, 321, 322, 323, 324, kKeyF11, kKeyF12}},
      {"editing keypad",
       kEsc + "[1~" + kEsc + "[2~" + kEsc + "[3~" + kEsc + "[4~" + kEsc + "[5~" + kEsc + "[6~",
       false,
       {kKeyHome, kKeyInsert, kKeyDelete, kKeyEnd, kKeyPageUp, kKeyPageDown}},
      {"rxvt home and end", kEsc + "[7~" + kEsc + "[8~", false, {kKeyHome, kKeyEnd}},
      {"Linux console F1 and F5", kEsc + "[[A" + kEsc + "[[E", false, {315, 319}},
      {"xterm modified keys",
       kEsc + "[1;5A" + kEsc + "[15;2~" + kEsc + "[1;2P" + kEsc + "[3;5~" + kEsc + "[1;3D",
       false,
       {kControlKey + kKeyUp, kShiftKey + 319, kShiftKey + 315, kControlKey + kKeyDelete,
        kAltKey + kKeyLeft}},
      {"old xterm modified SS3", kEsc + "O5C", false, {kControlKey + kKeyRight}},
      {"rxvt modified keys",
       kEsc + "[2^" + kEsc + "[3$" + kEsc + "[5@" + kEsc + "[a" + kEsc + "Od",
       false,
       {kControlKey + kKeyInsert, kShiftKey + kKeyDelete, kControlKey + kShiftKey + kKeyPageUp,
        kShiftKey + kKeyUp, kControlKey + kKeyLeft}},
      {"shift and tab", kEsc + "[Z", false, {kKeyBackTab}},
      {"key then ordinary byte", kEsc + "[Ax", false, {kKeyUp, 'x'}},
      {"lone ESC waits for more", kEsc, false, {}},
      {"lone ESC with time-out", kEsc, true, {27}},
      {"ESC then ordinary key is the key with Alt", kEsc + "a", false, {kAltKey + 'a'}},
      {"Alt and BackSpace", kEsc + "\x7f", false, {kAltKey + 127}},
      {"two ESC keys", kEsc + kEsc, true, {27, 27}},
      {"ESC and bracket typed, time-out", kEsc + "[", true, {27, '['}},
      {"ESC and O typed, time-out", kEsc + "O", true, {27, 'O'}},
      {"sequence cut off in its parameters", kEsc + "[1;", true, {kKeySequence}},
      {"unknown number", kEsc + "[99~x", false, {kKeySequence, 'x'}},
      {"unknown final", kEsc + "[Yx", false, {kKeySequence, 'x'}},
      {"modifier out of range", kEsc + "[1;17A", false, {kKeySequence}},
      {"SGR mouse report", kEsc + "[<0;12;5Mx", false, {kKeySequence, 'x'}},
      {"X10 mouse report takes its three bytes", kEsc + "[M !!x", false, {kKeySequence, 'x'}},
      {"focus in and out", kEsc + "[I" + kEsc + "[O", false, {kKeySequence, kKeySequence}},
      {"paste brackets",
       kEsc + "[200~hi" + kEsc + "[201~",
       false,
       {kKeySequence, 'h', 'i', kKeySequence}},
      {"over-long sequence in pieces",
       kEsc + "[" + std::string(40, '1') + "Ay",
       false,
       {kKeySequence, kKeySequence, 'y'}},
      {"control byte breaks a sequence", kEsc + "[1\x03", false, {kKeySequence, 3}},
      {"ESC inside a sequence starts a new one",
       kEsc + "[1" + kEsc + "[B",
       false,
       {kKeySequence, kKeyDown}},
      {"unknown SS3", kEsc + "Oxz", false, {kKeySequence, 'z'}},
  };
  for (const DecoderCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.bytes, c.ends_with_time_out), c.keys);
  }
}

// Connect mode passes on the bytes of a key that has no definition: whatever the split of
// the input, the keys' bytes put together are the bytes fed, in order.
TEST(KeyDecoder, KeysCarryTheBytesTheyCameFrom) {
  const std::string input = kEsc + "[1;5D" + kEsc + "[200~pa" + kEsc + "[201~" + kEsc + "x" + kEsc +
                            "[<0;1;2M" + kEsc + "[M abc" + kEsc + "[" + std::string(40, '9') + "~" +
                            kEsc + "[" + kEsc + "OA\xc3\xa9";
  KeyDecoder decoder;
  std::string joined;
  std::vector<KeyCode> keys;
  for (char c : input) {
    decoder.feed(static_cast<std::uint8_t>(c));
    while (std::optional<KeyCode> key = decoder.take()) {
      keys.push_back(*key);
      joined += decoder.last_bytes();
    }
  }
  EXPECT_EQ(joined, input);
  ASSERT_GE(keys.size(), 2u);
  EXPECT_EQ(keys[0], kControlKey + kKeyLeft);
  EXPECT_EQ(keys[1], kKeySequence);
}

TEST(KeyDecoder, InSequenceOnlyBetweenEscAndItsEnd) {
  KeyDecoder decoder;
  decoder.feed('[');
  EXPECT_FALSE(decoder.is_in_sequence());
  decoder.feed(27);
  EXPECT_TRUE(decoder.is_in_sequence());
  decoder.feed('[');
  decoder.feed('2');
  EXPECT_TRUE(decoder.is_in_sequence());
  decoder.feed('~');
  EXPECT_FALSE(decoder.is_in_sequence());
  EXPECT_EQ(decoder.take(), KeyCode{'['});
  EXPECT_EQ(decoder.take(), kKeyInsert);
  EXPECT_EQ(decoder.take(), std::nullopt);
}

}  // namespace
}  // namespace brivet
