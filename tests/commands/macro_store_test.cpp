// The macro name table and definition store: byte layout, free-space figures, sorted
// insertion, deletion with compaction while sources read from the store, and the take
// buffers and command-line buffer that share it.
#include "parser/macro_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/macro_commands.h"
#include "fake_files.h"
#include "parser/input_stack.h"
#include "parser_fixture.h"
#include "platform/print.h"
#include "platform/system.h"

namespace brivet {
namespace {

const std::string nl(kLineBreak);
const std::string kNoRoom = nl + "\a?No room for Take file buffer or Macro definition" + nl + "\a";

class MacroStoreTest : public ParserFixture {
 protected:
  void SetUp() override {
    ParserFixture::SetUp();
    reset_macro_store(parser);
    sys().files = &files_;
  }
  void TearDown() override {
    pop_all_input_sources(parser);
    sys().files = nullptr;
    reset_macro_store(parser);
    ParserFixture::TearDown();
  }

  static std::string body_of(std::string_view name) {
    const auto at = find_macro(parser, name);
    if (!at) return "<undefined>";
    return std::string(reinterpret_cast<const char*>(macro_store(parser) + *at + 1),
                       macro_store(parser)[*at]);
  }
  static std::vector<std::string> names() {
    std::vector<std::string> all;
    for (const KeywordEntry e : macro_table(parser)) all.emplace_back(e.text);
    return all;
  }
  // Reads n bytes of the top source.
  static std::string read_source(int n) {
    std::string got;
    for (int i = 0; i < n; ++i) {
      const int b = input_source_next(parser);
      if (b == kSourceEnd) break;
      got += static_cast<char>(b);
    }
    return got;
  }

  FakeFiles files_;
};

TEST_F(MacroStoreTest, StartsWithTheBuiltInMacroAnd493And2920BytesFree) {
  EXPECT_EQ(free_name_space(parser), 493u);
  EXPECT_EQ(free_definition_space(parser), 2920u);
  EXPECT_EQ(body_of("IBM"),
            "set timer on\rset parity mark\rset local-echo on\rset handshake xon\rset flow none\r");
  print_macro_listing(test_session(), "");
  EXPECT_EQ(output(), nl + "  IBM = set timer on<cr>" + nl + "  set parity mark<cr>" + nl +
                          "  set local-echo on<cr>" + nl + "  set handshake xon<cr>" + nl +
                          "  set flow none<cr>" + nl +
                          " Free space (bytes) for names: 493, for definitions: 2920" + nl);
}

TEST_F(MacroStoreTest, DeletingTheBuiltInMacroLeavesEmptyStores) {
  define_macro(parser, "ibm");
  print_macro_listing(test_session(), "");
  EXPECT_EQ(output(), nl + " No macro(s)" + nl +
                          " Free space (bytes) for names: 500, for definitions: 3000" + nl);
}

struct DefineCase {
  const char* text;
  const char* name;
  const char* body;  // as stored; nullptr when left undefined
  std::size_t names_used;
  std::size_t definitions_used;
};

class DefineCases : public MacroStoreTest, public ::testing::WithParamInterface<DefineCase> {};

TEST_P(DefineCases, StoresTheBodyAndTakesItsRoomFromBothStores) {
  const DefineCase& c = GetParam();
  define_macro(parser, c.text);
  EXPECT_EQ(body_of(c.name), c.body ? c.body : "<undefined>");
  EXPECT_EQ(493u - free_name_space(parser), c.names_used);
  EXPECT_EQ(2920u - free_definition_space(parser), c.definitions_used);
}

INSTANTIATE_TEST_SUITE_P(Texts, DefineCases,
                         ::testing::Values(DefineCase{"greet echo hello, echo bye", "GREET",
                                                      "echo hello\r echo bye", 9, 21},
                                           DefineCase{"x   padded   ", "X", "padded", 5, 7},
                                           DefineCase{"\\%a value", "\\%A", "value", 7, 6},
                                           DefineCase{"empty", "EMPTY", nullptr, 0, 0},
                                           DefineCase{"blank    ", "BLANK", nullptr, 0, 0}));

TEST_F(MacroStoreTest, NamesAreKeptInByteOrderShorterFirst) {
  for (const char* text : {"zz 1", "b 1", "ab 1", "a 1", "\\%1 1", "B2 1"})
    define_macro(parser, text);
  EXPECT_EQ(names(), (std::vector<std::string>{"A", "AB", "B", "B2", "IBM", "ZZ", "\\%1"}));
}

TEST_F(MacroStoreTest, InsertIntoAFullTableChangesNothing) {
  std::uint8_t table[12] = {0};
  EXPECT_TRUE(insert_keyword_sorted(table, sizeof table, "abc", 7));
  EXPECT_FALSE(insert_keyword_sorted(table, sizeof table, "d", 8));  // 1 + 7 + 5 > 12
  EXPECT_EQ(table[0], 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(table + 1), 7), std::string("\3abc$\7\0", 7));
}

TEST_F(MacroStoreTest, RedefiningCompactsAndKeepsOtherDefinitionsIntact) {
  define_macro(parser, "a first");
  define_macro(parser, "b second");
  define_macro(parser, "c third");
  define_macro(parser, "a replaced, twice");
  EXPECT_EQ(body_of("A"), "replaced\r twice");
  EXPECT_EQ(body_of("B"), "second");
  EXPECT_EQ(body_of("C"), "third");
  EXPECT_EQ(macro_store_end(parser), 80u + 7 + 6 + 16);
  define_macro(parser, "b");
  define_macro(parser, "a");
  EXPECT_EQ(body_of("C"), "third");
  EXPECT_EQ(free_definition_space(parser), 2920u - 6);
}

TEST_F(MacroStoreTest, RunningMacroKeepsReadingWhileAnEarlierDefinitionIsDeleted) {
  define_macro(parser, "first 0123456789");
  define_macro(parser, "runs abcdefgh");
  push_macro_source(parser, *find_macro(parser, "RUNS"));
  EXPECT_EQ(read_source(3), "abc");
  define_macro(parser, "first");  // moves RUNS down by 11 bytes
  EXPECT_EQ(read_source(10), "defgh");
}

TEST_F(MacroStoreTest, RunningTakeFileKeepsItsBufferWhileMacrosMove) {
  define_macro(parser, "before 0123456789");
  files_.add_file("cmd.txt", "line one\rline two\r");
  ASSERT_EQ(take_open_file(parser, "cmd.txt"), TakeOpen::kOpened);
  EXPECT_EQ(free_definition_space(parser), 2920u - 11 - 129);
  EXPECT_EQ(read_source(5), "line ");
  define_macro(parser, "before");
  EXPECT_EQ(read_source(20), "one\rline two\r");
  pop_input_source(parser);
  EXPECT_EQ(free_definition_space(parser), 2920u);
  EXPECT_EQ(free_name_space(parser), 493u);
  EXPECT_EQ(files_.open_handles(), 0);
}

TEST_F(MacroStoreTest, MacroThatIsDeletedWhileRunningEnds) {
  define_macro(parser, "self abcdef");
  define_macro(parser, "other xyz");
  push_macro_source(parser, *find_macro(parser, "SELF"));
  EXPECT_EQ(read_source(2), "ab");
  define_macro(parser, "self new body");
  EXPECT_EQ(input_source_next(parser), kSourceEnd);
}

TEST_F(MacroStoreTest, TakeBufferUsesAHiddenNameOfItsDepth) {
  ASSERT_TRUE(push_take_buffer(parser));
  ASSERT_TRUE(push_take_buffer(parser));
  EXPECT_EQ(free_definition_space(parser), 2920u - 2 * 129);
  EXPECT_EQ(free_name_space(parser), 493u - 2 * 7);
  EXPECT_TRUE(find_macro(parser, std::string("\0T1", 3)));
  EXPECT_TRUE(find_macro(parser, std::string("\0T2", 3)));
  EXPECT_EQ(macro_store(parser)[*find_macro(parser, std::string("\0T2", 3))], 128);
  print_macro_listing(test_session(), "");
  EXPECT_EQ(output().find("T1"), std::string::npos) << "hidden names are not listed";
  EXPECT_EQ(output().find("T2"), std::string::npos);
}

TEST_F(MacroStoreTest, CommandLineBufferStaysReservedAfterItsEnd) {
  const std::string text = "define a b\r" + std::string(140, 'x') + "\r\rexit\r";
  ASSERT_TRUE(push_text_source(parser, text));
  EXPECT_EQ(free_definition_space(parser), 2920u - (text.size() + 1))
      << "large enough for the text";
  EXPECT_EQ(read_source(500), text);
  pop_input_source(parser);
  EXPECT_EQ(free_definition_space(parser), 2920u - (text.size() + 1));
  files_.add_file("t", "x");
  ASSERT_EQ(take_open_file(parser, "t"),
            TakeOpen::kOpened);  // the take buffer at depth 1 replaces it
  EXPECT_EQ(free_definition_space(parser), 2920u - 129);
}

TEST_F(MacroStoreTest, ShortCommandLineTakesATakeBuffersRoom) {
  ASSERT_TRUE(push_text_source(parser, "version\r\rexit\r"));
  EXPECT_EQ(free_definition_space(parser), 2920u - 129);
  ASSERT_TRUE(rewind_top_source(parser));
  EXPECT_EQ(read_source(100), "version\r\rexit\r");
}

TEST_F(MacroStoreTest, TakeBufferNeedsMoreThan129FreeBytes) {
  define_macro(parser, "ibm");
  std::string big(250, 'x');
  for (char n = 'A'; n < 'A' + 11; ++n) define_macro(parser, std::string(1, n) + " " + big);
  define_macro(parser, "L " + std::string(107, 'y'));
  define_macro(parser, "M z");  // 3000 - 11*251 - 108 - 2 = 129 free: not enough
  EXPECT_EQ(free_definition_space(parser), 129u);
  take_output();
  EXPECT_FALSE(push_take_buffer(parser));
  EXPECT_EQ(take_output(), kNoRoom);
  EXPECT_EQ(input_depth(parser), 0);
  define_macro(parser, "M");
  ASSERT_TRUE(push_take_buffer(parser));
  EXPECT_EQ(free_definition_space(parser), 2u);
  EXPECT_EQ(input_depth(parser), 1);
}

TEST_F(MacroStoreTest, DefinitionNeedsMoreRoomThanItsSize) {
  define_macro(parser, "ibm");
  std::string big(250, 'x');
  for (char n = 'A'; n < 'A' + 11; ++n) define_macro(parser, std::string(1, n) + " " + big);
  EXPECT_EQ(free_definition_space(parser), 239u);
  take_output();
  define_macro(parser, "L " + std::string(238, 'y'));  // needs 239: refused
  EXPECT_EQ(take_output(), kNoRoom);
  EXPECT_FALSE(find_macro(parser, "L"));
  define_macro(parser, "L " + std::string(237, 'y'));
  EXPECT_TRUE(find_macro(parser, "L"));
  EXPECT_EQ(free_definition_space(parser), 1u);
}

TEST_F(MacroStoreTest, NameTableFullGivesTooManyMacroNames) {
  // 493 free; each two-letter name takes 6 bytes.
  int defined = 0;
  for (char a = 'A'; a <= 'Z' && free_name_space(parser) > 6; ++a)
    for (char b = 'A'; b <= 'Z' && free_name_space(parser) > 6; ++b, ++defined)
      define_macro(parser, std::string{a, b} + " 1");
  EXPECT_EQ(free_name_space(parser), 493u - 6 * defined);
  take_output();
  define_macro(parser, "QQ 1");
  EXPECT_EQ(take_output(), nl + "?Too many macro names");
  EXPECT_FALSE(find_macro(parser, "QQ"));
}

TEST_F(MacroStoreTest, StackHoldsTwentyFiveSources) {
  const std::uint16_t ibm = *find_macro(parser, "IBM");
  for (int i = 0; i < kMaxInputDepth; ++i) ASSERT_TRUE(push_macro_source(parser, ibm));
  EXPECT_FALSE(push_macro_source(parser, ibm));
  EXPECT_EQ(take_output(), nl + "?Too many active Take files and Macros" + nl + "\a");
  EXPECT_EQ(input_depth(parser), kMaxInputDepth);
}

TEST_F(MacroStoreTest, RewindPutsATakeFileBackToItsFirstByte) {
  files_.add_file("f", std::string(200, 'a') + "end");
  ASSERT_EQ(take_open_file(parser, "f"), TakeOpen::kOpened);
  EXPECT_EQ(read_source(203), std::string(200, 'a') + "end");
  ASSERT_TRUE(rewind_top_source(parser));
  EXPECT_EQ(read_source(3), "aaa");
  EXPECT_EQ(top_source(parser).kind, kTakeFileSource);
}

}  // namespace
}  // namespace brivet
