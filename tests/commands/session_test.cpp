// Two sessions in one process keep their own parser, sources, macros, key definitions, input
// translation, script state, logs and line: what one command does in one is not seen by the
// other.
#include "commands/session.h"

#include <gtest/gtest.h>

#include "fake_files.h"
#include "logs/logs.h"
#include "parser/input_stack.h"
#include "parser/macro_store.h"
#include "parser_fixture.h"
#include "terminal/key_table.h"

namespace brivet {
namespace {

class TwoSessions : public ParserFixture {
 protected:
  ProgramState first_state_;
  ProgramState second_state_;
  Session first_{first_state_, sys()};
  Session second_{second_state_, sys()};
};

TEST_F(TwoSessions, MacrosSourcesAndTablesAreEachSessionsOwn) {
  const std::size_t free_before = free_definition_space(second_.parser);
  define_macro(first_.parser, "ZQ show version");
  EXPECT_TRUE(find_macro(first_.parser, "ZQ").has_value());
  EXPECT_FALSE(find_macro(second_.parser, "ZQ").has_value());
  EXPECT_EQ(free_definition_space(second_.parser), free_before);

  ASSERT_TRUE(push_text_source(first_.parser, "echo one\r"));
  EXPECT_EQ(input_depth(first_.parser), 1);
  EXPECT_EQ(input_depth(second_.parser), 0);
  pop_all_input_sources(first_.parser);

  constexpr KeyCode kKey = 256 + 200;
  first_.keys.load_initial();
  second_.keys.load_initial();
  ASSERT_LT(second_.keys.find(kKey), 0);
  ASSERT_EQ(first_.keys.define_string(kKey, "ls\r"), KeyStoreResult::kStored);
  EXPECT_GE(first_.keys.find(kKey), 0);
  EXPECT_LT(second_.keys.find(kKey), 0);

  first_.translation.input_translation_on = true;
  EXPECT_FALSE(second_.translation.input_translation_on);

  first_.script.script_flags = 1;
  EXPECT_EQ(second_.script.script_flags, 0);

  first_.link.params.window_setting = 9;
  EXPECT_NE(second_.link.params.window_setting, 9);
  EXPECT_EQ(&first_.engine.link, &first_.link);
  EXPECT_EQ(&second_.engine.link, &second_.link);
}

// The engine's transaction entries and the script commands' capture go to their own session's
// logs: a log opened in one session is not written by the other's engine.
TEST_F(TwoSessions, EachSessionsEngineAndScriptsWriteItsOwnLogs) {
  FakeFiles files;
  ASSERT_EQ(first_.logs.open(kTransactionLogBit, "first.log", files, first_.settings.log_files),
            Logs::OpenOutcome::kOpened);
  EXPECT_TRUE(first_.engine.logs.is_open(kTransactionLogBit));
  EXPECT_FALSE(second_.engine.logs.is_open(kTransactionLogBit));
  EXPECT_EQ(second_.settings.log_files, 0);
  EXPECT_EQ(&first_.script.logs, &first_.logs);
  EXPECT_EQ(&second_.script.logs, &second_.logs);
  second_.engine.logs.transaction_log_write("second\r\n");
  first_.engine.logs.transaction_log_write("first\r\n");
  first_.logs.reset(first_.settings.log_files);
  EXPECT_EQ(files.content("first.log"), "first\r\n");
}

}  // namespace
}  // namespace brivet
