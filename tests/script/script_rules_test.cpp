// The pure rules under the script commands: pattern matching with its fall-back, the ring
// of received characters as INPUT and REINPUT read it, GOTO's label lines and TRANSMIT's
// prompt character.
#include <gtest/gtest.h>

#include <string>

#include "script/script_buffer.h"
#include "script/script_commands.h"

namespace brivet {
namespace {

struct MatchCase {
  const char* pattern;
  const char* received;
  std::uint8_t case_mask;
  int completes_at;  // 1-based index of the received character that completes it, 0: never
};

TEST(PatternMatcher, CompletesAtTheDescribedCharacter) {
  const MatchCase cases[] = {
      {"abab", "ababab", 255, 4},   {"abab", "abac abab", 255, 9},
      {"aab", "aaab", 255, 4},       // the fall-back keeps "aa" when the third a meets b
      {"LOGIN:", "Login:", 223, 6},  // patterns are folded when converted
      {"LOGIN:", "LOGIN:", 223, 6}, {"login:", "LOGIN: login:", 255, 13},  // case observed
      {"a", "A", 223, 0},  // \97: a backslash number is never folded, received a is
      {"ok\xff", "ok\r", 255, 3},   {"ok\xff", "ok\n", 255, 3},
      {"ok\xff", "ok ", 255, 0},    {"x", "", 255, 0},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " <- " + c.received);
    PatternMatcher matcher(c.pattern, c.case_mask);
    int completed = 0;
    const std::string received = c.received;
    for (std::size_t i = 0; i < received.size() && completed == 0; ++i)
      if (matcher.feed(static_cast<std::uint8_t>(received[i]))) completed = static_cast<int>(i) + 1;
    EXPECT_EQ(completed, c.completes_at);
  }
}

TEST(PatternMatcher, FallBackMovesItsReferencePointDown) {
  // "abcab" has matched "abca" and an "a" comes: k = 3 matches it but "abc" differs from
  // "bca", so the reference point moves to 3; k = 0 matches with no prefix to test.
  PatternMatcher matcher("abcab", 255);
  for (const char c : std::string("abca")) matcher.feed(static_cast<std::uint8_t>(c));
  EXPECT_EQ(matcher.matched(), 4u);
  matcher.feed('a');
  EXPECT_EQ(matcher.matched(), 1u);
}

TEST(ScriptBuffer, KeepsTheLast128CharactersForInput) {
  ScriptBuffer ring;
  for (int i = 0; i < 130; ++i) ring.append(static_cast<std::uint8_t>(i));
  EXPECT_EQ(ring.count, 128);
  EXPECT_EQ(ring.take(), 2) << "the two oldest were lost";
  ring.reset();
  EXPECT_EQ(ring.take(), std::nullopt);
  EXPECT_EQ(ring.bytes[5], 0);
}

TEST(ScriptBuffer, ReinputReadsTheSavedCharactersOldestFirst) {
  ScriptBuffer ring;
  const std::string partial = "abc";
  for (const char c : partial) ring.append(static_cast<std::uint8_t>(c));
  ReinputPosition reinput{ring.write_position, kScriptBufferBytes};
  std::string seen;
  while (const auto ch = reinput.next_saved(ring)) seen += static_cast<char>(*ch);
  EXPECT_EQ(seen, std::string(125, '\0') + "abc") << "positions never written read as 0";

  ScriptBuffer full;
  for (int i = 0; i < 200; ++i) full.append(static_cast<std::uint8_t>(i));
  ReinputPosition again{full.write_position, kScriptBufferBytes};
  EXPECT_EQ(again.next_saved(full), 72) << "the oldest of the last 128";
  for (int i = 0; i < 126; ++i) again.next_saved(full);
  EXPECT_EQ(again.next_saved(full), 199);
  EXPECT_EQ(again.next_saved(full), std::nullopt);
  full.append(200);
  EXPECT_EQ(again.next_new(full), 200) << "a character polled afterwards is read next";
}

TEST(GotoLabels, MatchWholeLabelsInEitherCase) {
  struct Case {
    const char* line;
    const char* wanted;
    bool matches;
  };
  const Case cases[] = {
      {"loop", "LOOP", true},   {"Loop rest of line", "loop", true},
      {"LOOPS", "loop", false}, {"loo", "loop", false},
      {"anything", "", true},   {"", "", true},
      {"a-b", "A-B", true},     {"a_b", "a-b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " / " + c.wanted);
    EXPECT_EQ(label_line_matches(c.line, c.wanted), c.matches);
  }
}

TEST(TransmitPrompt, FromTheTextAfterTheFileName) {
  struct Case {
    const char* text;
    std::uint8_t prompt;
  };
  const Case cases[] = {{"", 10},      {">", '>'},    {"\\62", '>'}, {"\\0", 0},
                        {"\\x11", 17}, {"\\b", '\\'}, {"ab", 'a'},   {"\\300", 44}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(transmit_prompt_char(c.text), c.prompt);
  }
}

}  // namespace
}  // namespace brivet
