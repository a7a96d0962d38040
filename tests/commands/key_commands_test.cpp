// SET KEY, SHOW KEY, SET TRANSLATION INPUT and SHOW TRANSLATION as typed at the prompt:
// what each form stores, the messages of its refusals, and the listings.
#include "terminal/key_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "commands/settings_command_fixture.h"
#include "terminal/key_table.h"
#include "terminal/translation.h"
#include "test_session.h"

namespace brivet {
namespace {

using Kind = KeyDefinition::Kind;

class KeyCommands : public SettingsCommandTest {
 protected:
  void SetUp() override {
    SettingsCommandTest::SetUp();
    key_definitions.load_initial();
    input_translation = InputTranslation{};
  }
  void TearDown() override {
    key_definitions.load_initial();
    input_translation = InputTranslation{};
    SettingsCommandTest::TearDown();
  }

  // Runs a line that then waits for key presses.
  std::string run_with_keys(std::string_view line, std::initializer_list<KeyCode> keys) {
    take_output();
    type(line);
    type("\r");
    for (KeyCode k : keys) console_.type_key(k);
    at_prompt_point(parser, "P>", read_and_run);
    return take_output();
  }
};

struct SetKeyCase {
  const char* line;
  KeyCode key;
  Kind kind;
  std::string stored;   // the character, the string or the verb's index as one byte
  const char* message;  // a fragment of the output, or ""
};

class SetKeyForms : public KeyCommands, public ::testing::WithParamInterface<SetKeyCase> {};

TEST_P(SetKeyForms, StoresWhatTheLineSays) {
  const SetKeyCase& c = GetParam();
  const std::string out = run_output(c.line);
  const KeyDefinition d = key_definitions.lookup(c.key);
  EXPECT_EQ(d.kind, c.kind) << c.line << "\n" << out;
  if (c.kind == Kind::kString) {
    EXPECT_EQ(d.bytes, c.stored);
  } else if (c.kind == Kind::kCharacter) {
    EXPECT_EQ(std::string(1, static_cast<char>(d.character)), c.stored);
  } else if (c.kind == Kind::kVerb) {
    EXPECT_EQ(d.verb, static_cast<std::uint16_t>(c.stored[0]));
  }
  EXPECT_NE(out.find(c.message), std::string::npos) << c.line << "\n" << out;
}

INSTANTIATE_TEST_SUITE_P(
    EveryForm, SetKeyForms,
    ::testing::Values(
        SetKeyCase{"set key a b", 'a', Kind::kCharacter, "b",
                   " Ascii char: a  \\97 decimal is defined as\n Ascii char: b  \\98"},
        SetKeyCase{"set key \\315 \\Kbreak", 315, Kind::kVerb, std::string(1, kVerbBreak),
                   " Scan Code \\315 decimal is defined as\n Verb: break  \\Kbreak"},
        SetKeyCase{"set key \\{X13B} \\{kEXIT}", 315, Kind::kVerb, std::string(1, kVerbExit), ""},
        SetKeyCase{"set key scan \\316 \\kprtscn", 316, Kind::kVerb, std::string(1, kVerbPrtscn),
                   ""},
        SetKeyCase{"set key 59 \\Kstatus", 315, Kind::kVerb, std::string(1, kVerbStatus),
                   " Notice: this form of Set Key is obsolete"},
        SetKeyCase{"set key a {\\kexit}", 'a', Kind::kString, "\\kexit", " String: \\kexit"},
        SetKeyCase{"set key a abc", 'a', Kind::kString, "abc", ""},
        SetKeyCase{"set key a {x{y}z} tail", 'a', Kind::kString, "x{y}z", ""},
        SetKeyCase{"set key a \\27[A\\300", 'a', Kind::kString, "\x1b[A\x2c\x01", ""},
        SetKeyCase{"set key \\29 abc", 29, Kind::kNone, "",
                   " Opps! That is Brivet's Escape Char. Translation is not permitted."},
        SetKeyCase{"set key a \\Knosuch", 'a', Kind::kNone, "", " No such verb"},
        SetKeyCase{"set key \\328", 328, Kind::kNone, "", " Free space: 107 key"},
        SetKeyCase{"set key ab x", 'a', Kind::kNone, "",
                   "  or as SCAN followed by its scan code"}));

TEST_F(KeyCommands, AnUnknownVerbKeepsTheOldDefinition) {
  run("set key \\328 \\Kbreak");
  run_output("set key \\328 \\Kbogus");
  EXPECT_EQ(key_definitions.lookup(328).kind, Kind::kVerb);
}

TEST_F(KeyCommands, EmptyDefinitionRemovesAndClearRestores) {
  run("set key a b");
  run("set key a");
  EXPECT_EQ(key_definitions.find('a'), -1);
  run("set key \\328");  // Up: a built-in loses its string
  EXPECT_EQ(key_definitions.lookup(328).kind, Kind::kNone);
  const std::string out = run_output("set key clear");
  EXPECT_EQ(key_definitions.lookup(328).bytes, "\x1b[A");
  KeyDefinitionTable fresh;
  fresh.load_initial();
  EXPECT_EQ(key_free_space_text(key_definitions), key_free_space_text(fresh));
}

TEST_F(KeyCommands, NoRoomForAStringIsReported) {
  key_definitions.clear();
  for (int i = 0; i < kMaxKeyStrings; ++i) key_definitions.define_string(kExtendedKey + i, "ab");
  const std::string out = run_output("set key a xyz");
  EXPECT_NE(out.find(" Not enough space for new string"), std::string::npos) << out;
  EXPECT_EQ(key_definitions.lookup('a').kind, Kind::kNone);

  for (int i = kMaxKeyStrings; i < kMaxDefinedKeys; ++i)
    key_definitions.define_character(kExtendedKey + i, 'x');
  EXPECT_NE(run_output("set key b c").find(" No more space to define keys"), std::string::npos);
}

TEST_F(KeyCommands, TypedWithoutIdentificationAsksForKeyAndDefinition) {
  take_output();
  type("set key\r");
  console_.type_key(315);
  type("  \\Kbreak\r");
  at_prompt_point(parser, "P>", read_and_run);
  const std::string out = take_output();
  EXPECT_NE(out.find(" Push key to be defined: "), std::string::npos) << out;
  EXPECT_NE(out.find("\n Scan Code \\315 decimal is defined as\n String: ^[OP"), std::string::npos)
      << out;
  EXPECT_NE(out.find("\n Enter new definition: "), std::string::npos) << out;
  EXPECT_EQ(key_definitions.lookup(315).kind, Kind::kVerb);
}

TEST_F(KeyCommands, ShowKeyListsAllInPagesOfTwelve) {
  // 22 built-in keys: one pause after the 12th.
  const std::string out = run_with_keys("show key", {'?', ' '});
  EXPECT_NE(out.find("Push key to be shown (? shows all): "), std::string::npos);
  EXPECT_EQ(out.find("... more, push any key to continue ..."),
            out.rfind("... more, push any key to continue ..."));
  EXPECT_NE(out.find("... more"), std::string::npos);
  EXPECT_NE(out.find(" Scan Code \\328 decimal is defined as\n String: ^[[A"), std::string::npos)
      << out;
  EXPECT_NE(out.find(" Free space: 106 key and 42 string definitions"), std::string::npos) << out;
  EXPECT_EQ(console_.keys_left(), 0u);

  const std::string one = run_with_keys("show key", {'x'});
  EXPECT_NE(one.find(" Ascii char: x  \\120 decimal is defined as\n Self, no translation."),
            std::string::npos)
      << one;
}

TEST_F(KeyCommands, TranslationTableAndSwitch) {
  run("set translation input \\27 \\35");
  run("set translation input a \\x62");
  EXPECT_EQ(translate_input(input_translation, 27), 27);  // set, but translation is still off
  EXPECT_NE(run_output("set translation input on").find(" Input Translation is on"),
            std::string::npos);
  EXPECT_EQ(translate_input(input_translation, 27), '#');
  EXPECT_EQ(translate_input(input_translation, 'a'), 'b');
  EXPECT_EQ(run_output("show translation"),
            "\n Input Translation is on"
            "\n Translation table of received byte codes while in CONNECT mode -"
            "\n Format: [received byte (decimal) -> local byte (decimal)]\n"
            " [\\27 -> \\35]  [\\97 -> \\98] \n");
  EXPECT_NE(run_output("set translation input OFFLINE").find(" Input Translation is off"),
            std::string::npos);
  EXPECT_EQ(translate_input(input_translation, 27), 27);
  for (const char* bad : {"set translation input xyz", "set translation input \\27",
                          "set translation input \\27 xyz", "set translation input of"})
    EXPECT_NE(run_output(bad).find("?Expected ON, OFF, or \\nnn"), std::string::npos) << bad;
}

TEST_F(KeyCommands, TranslationListingBreaksAfterFourItems) {
  for (int b = 1; b <= 5; ++b) input_translation.input_translation_table[b] = 0;
  EXPECT_EQ(translation_listing(input_translation),
            " [\\1 -> \\0]  [\\2 -> \\0]  [\\3 -> \\0]  [\\4 -> \\0] \n [\\5 -> \\0] ");
}

}  // namespace
}  // namespace brivet
