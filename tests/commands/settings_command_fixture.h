// A fresh settings state with a fake console, clock and serial port, and a small command
// reader that runs SET, SHOW, STATUS and HANGUP lines as the command loop would.
#pragma once

#include <string>
#include <string_view>

#include "command_status.h"
#include "commands/set_command.h"
#include "commands/show_command.h"
#include "fake_port.h"
#include "logs/logs.h"
#include "parser/parser.h"
#include "parser_fixture.h"
#include "platform/files.h"
#include "platform/system.h"
#include "protocol/link.h"
#include "protocol/port.h"
#include "protocol/protocol_params.h"
#include "settings/port_info.h"
#include "settings/script_settings.h"
#include "test_program_state.h"
#include "transfer/engine.h"
#include "transfer/statistics.h"

namespace brivet {

inline constexpr KeywordSpec kTestCommands[] = {
    {"Set", 1}, {"Show", 2}, {"Status", 3}, {"Hangup", 4}};
inline constexpr auto kTestCommandTable = build_keyword_table<kTestCommands>();

class SettingsCommandTest : public ParserFixture {
 protected:
  static inline Link& link = program_link();
  static inline Engine& engine = program_engine();
  void SetUp() override {
    ParserFixture::SetUp();
    reset_protocol_params(link);
    reset_port_state(link.port);
    reset_engine(engine);
    program_logs().reset(settings.log_files);
    program_link().port.device = &port_;
    sys().files = &files_;
  }

  void TearDown() override {
    reset_port_state(link.port);
    program_link().port.device = nullptr;
    sys().files = nullptr;
    ParserFixture::TearDown();
  }

  static bool read_and_run() {
    const auto word = parse_keyword(parser, KeywordTable(kTestCommandTable), nullptr);
    if (!word) return false;
    switch (*word) {
      case 1:
        return store_result(handle_set(test_session()));
      case 2:
        return store_result(handle_show(test_session()));
      case 3:
        return store_result(handle_status(test_session()));
      default:
        return store_result(handle_hangup(test_session()));
    }
  }

  // Types the line (ended by a carriage return) and runs it; gives the handler's result.
  bool run(std::string_view line) {
    type(line);
    type("\r");
    return at_prompt_point(parser, "P>", read_and_run);
  }

  // Runs the line and gives what it printed after the echo of the line itself.
  std::string run_output(std::string_view line) {
    take_output();
    run(line);
    const std::string out = take_output();
    const std::string echo = "P>" + std::string(line) + "\r";
    const std::size_t at = out.find(echo);
    return at == std::string::npos ? out : out.substr(at + echo.size());
  }

  FakePort port_{&clock_};
  LinuxFiles files_;
};

}  // namespace brivet
