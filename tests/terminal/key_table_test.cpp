// The key definition table: strings stored and squeezed out of the pool, the fixed
// limits, the built-in VT definitions and the display of each kind of definition.
#include "terminal/key_table.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/key_decoder.h"

namespace brivet {
namespace {

using Kind = KeyDefinition::Kind;

TEST(KeyTable, RemovingAStringSqueezesThePoolAndKeepsTheOthers) {
  KeyDefinitionTable t;
  ASSERT_EQ(t.define_string('a', "first"), KeyStoreResult::kStored);
  ASSERT_EQ(t.define_string('b', "second"), KeyStoreResult::kStored);
  ASSERT_EQ(t.define_string('c', "third"), KeyStoreResult::kStored);
  EXPECT_EQ(t.free_pool_bytes(), 1000 - 6 - 7 - 6);

  t.define_character('b', 'x');  // b's string leaves the pool
  EXPECT_EQ(t.free_pool_bytes(), 1000 - 6 - 6);
  EXPECT_EQ(t.lookup('a').bytes, "first");
  EXPECT_EQ(t.lookup('c').bytes, "third");
  EXPECT_EQ(t.lookup('b').kind, Kind::kCharacter);
  EXPECT_EQ(t.lookup('b').character, 'x');

  t.remove('a');
  EXPECT_EQ(t.lookup('a').kind, Kind::kNone);
  EXPECT_EQ(t.lookup('c').bytes, "third");
  EXPECT_EQ(t.free_pool_bytes(), 1000 - 6);
  EXPECT_EQ(t.key_count, 2);
  EXPECT_EQ(t.keys[0], 'b');  // later entries moved up
  EXPECT_EQ(t.free_strings(), 63);

  // A slot freed in the middle is taken again; the new string goes at the pool's end.
  ASSERT_EQ(t.define_string('d', "fourth"), KeyStoreResult::kStored);
  EXPECT_EQ(t.lookup('d').bytes, "fourth");
  EXPECT_EQ(t.lookup('c').bytes, "third");
}

TEST(KeyTable, LimitsOfKeysStringsAndPool) {
  KeyDefinitionTable t;
  for (int i = 0; i < kMaxDefinedKeys; ++i)
    ASSERT_EQ(t.define_character(static_cast<KeyCode>(kExtendedKey + i), 'x'),
              KeyStoreResult::kStored);
  EXPECT_EQ(t.define_character('a', 'b'), KeyStoreResult::kNoKeyRoom);
  EXPECT_EQ(t.lookup('a').kind, Kind::kNone);
  // A key already in a full list can still be redefined.
  EXPECT_EQ(t.define_verb(kExtendedKey, kVerbBreak), KeyStoreResult::kStored);

  KeyDefinitionTable s;
  for (int i = 0; i < kMaxKeyStrings; ++i)
    ASSERT_EQ(s.define_string(static_cast<KeyCode>(i), "ab"), KeyStoreResult::kStored);
  EXPECT_EQ(s.define_string('z', "ab"), KeyStoreResult::kNoStringRoom);
  EXPECT_EQ(s.lookup('z').kind, Kind::kNone);

  // 1000 bytes: three strings of 250 (251 with the length byte) leave 247, too few for 247.
  KeyDefinitionTable p;
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(p.define_string(static_cast<KeyCode>('a' + i), std::string(250, 'x')),
              KeyStoreResult::kStored);
  EXPECT_EQ(p.define_string('d', std::string(247, 'y')), KeyStoreResult::kNoStringRoom);
  EXPECT_EQ(p.define_string('d', std::string(246, 'y')), KeyStoreResult::kStored);
  EXPECT_EQ(p.free_pool_bytes(), 0);
  // A key whose new string does not fit loses its old one and is left undefined.
  EXPECT_EQ(p.define_string('a', std::string(252, 'z')), KeyStoreResult::kNoStringRoom);
  EXPECT_EQ(p.lookup('a').kind, Kind::kNone);
  EXPECT_EQ(p.lookup('d').bytes, std::string(246, 'y'));
}

TEST(KeyTable, InitialDefinitionsSendVtSequences) {
  KeyDefinitionTable t;
  t.define_string('q', "quit");
  t.load_initial();
  EXPECT_EQ(t.lookup('q').kind, Kind::kNone);
  EXPECT_EQ(t.lookup(kKeyUp).bytes, "\x1b[A");
  EXPECT_EQ(t.lookup(kKeyLeft).bytes, "\x1b[D");
  EXPECT_EQ(t.lookup(kKeyHome).bytes, "\x1b[H");
  EXPECT_EQ(t.lookup(kKeyPageDown).bytes, "\x1b[6~");
  EXPECT_EQ(t.lookup(kKeyDelete).bytes, "\x1b[3~");
  EXPECT_EQ(t.lookup(kKeyF1).bytes, "\x1bOP");
  EXPECT_EQ(t.lookup(kKeyF12).bytes, "\x1b[24~");
  EXPECT_EQ(t.lookup('a').kind, Kind::kNone);

  t.clear();
  EXPECT_EQ(key_free_space_text(t),
            " Free space: 128 key and 64 string definitions, 1000 string characters.");
}

struct DescribeCase {
  KeyCode key;
  void (*define)(KeyDefinitionTable&);
  const char* shown;
};

class KeyDescription : public ::testing::TestWithParam<DescribeCase> {};

TEST_P(KeyDescription, ShowsKeyAndDefinition) {
  KeyDefinitionTable t;
  if (GetParam().define != nullptr) GetParam().define(t);
  EXPECT_EQ(describe_key(t, GetParam().key), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    EachKind, KeyDescription,
    ::testing::Values(
        DescribeCase{315, [](KeyDefinitionTable& k) { k.define_verb(315, kVerbBreak); },
                     " Scan Code \\315 decimal is defined as\n Verb: break  \\Kbreak"},
        DescribeCase{'a', nullptr,
                     " Ascii char: a  \\97 decimal is defined as\n Self, no translation."},
        DescribeCase{1, [](KeyDefinitionTable& k) { k.define_string(1, "\x1b[A"); },
                     " Ascii char: ^A  \\1 decimal is defined as\n String: ^[[A"},
        DescribeCase{127, [](KeyDefinitionTable& k) { k.define_character(127, 8); },
                     " Ascii char: DEL  \\127 decimal is defined as\n Ascii char: ^H  \\8"}));

}  // namespace
}  // namespace brivet
