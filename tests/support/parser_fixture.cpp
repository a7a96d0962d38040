#include "parser_fixture.h"

#include "parser/input_stack.h"
#include "parser/parser.h"
#include "platform/system.h"
#include "settings/settings.h"
#include "test_program_state.h"
#include "test_session.h"

namespace brivet {

void ParserFixture::SetUp() {
  reset_settings();
  reset_parser(parser);
  pop_all_input_sources(parser);
  sys().console = &console_;
  sys().clock = &clock_;
}

void ParserFixture::TearDown() {
  pop_all_input_sources(parser);
  sys().console = nullptr;
  sys().clock = nullptr;
}

}  // namespace brivet
