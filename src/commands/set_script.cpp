// SET handlers for the script settings: SET INPUT, SET ALARM and SET COUNT.
#include <string>
#include <string_view>

#include "commands/session.h"
#include "commands/set_handlers.h"
#include "commands/settings_tables.h"
#include "parser/input_stack.h"
#include "parser/parser.h"
#include "platform/clock.h"
#include "platform/print.h"
#include "platform/system.h"
#include "settings/script_settings.h"
#include "settings/script_time.h"

namespace brivet {
namespace {

enum InputParameter : std::uint16_t {
  kInputCase = 1,
  kInputDefaultTimeout,
  kInputEcho,
  kInputTimeoutAction
};
constexpr KeywordSpec kInputSpecs[] = {{"Case", kInputCase},
                                       {"Default-timeout", kInputDefaultTimeout},
                                       {"Echo", kInputEcho},
                                       {"Timeout-action", kInputTimeoutAction}};
constexpr auto kInputTable = build_keyword_table<kInputSpecs>();

}  // namespace

bool set_input(Session& s) {
  Parser& p = s.parser;
  const auto parameter = parse_keyword(p, KeywordTable(kInputTable), nullptr);
  if (!parameter) return false;
  ScriptSettings& in = s.state.script_settings;
  switch (*parameter) {
    case kInputCase:
      return read_keyword_into(s, KeywordTable(kCaseTable), in.script_case_mask);
    case kInputDefaultTimeout:
      return read_number_into(s, 0, 65535, "number of seconds to wait before timeout", nullptr,
                              [&in](std::uint16_t v) { in.script_default_timeout = v; });
    case kInputEcho:
      return read_on_off_into(s, in.script_echo);
    case kInputTimeoutAction:
      return read_keyword_into(s, KeywordTable(kTimeoutActionTable), in.script_timeout_action);
  }
  return false;
}

bool set_alarm(Session& s) {
  Parser& p = s.parser;
  std::string word;
  if (!parse_word(p, word,
                  "\r\n Seconds from now or time of day (HH:MM:SS) for alarm, < 12H "
                  "from present") ||
      !parse_confirm(p))
    return false;
  const auto when = time_from_text(word, s.system.clock->time_of_day_cs(),
                                   s.state.script_settings.script_default_timeout);
  // An invalid time changes nothing and fails the command, without a message.
  if (!when) return false;
  s.state.alarm_time = *when;
  return true;
}

bool set_count(Session& s) {
  Parser& p = s.parser;
  return read_number_into(s, 0, 65535, "Value 0 to 65535 for COUNT in script IF COUNT command",
                          nullptr, [&s, &p](std::uint16_t v) {
                            if (source_active(p)) {
                              top_source(p).count = v;
                            } else {
                              print_on_new_line(
                                  *s.system.console,
                                  "?Note: command is valid only in Take files and Macros");
                            }
                          });
}

}  // namespace brivet
