// Puts the test session (and what it still shares with the program's records) back to its
// start-up value, so that a transfer, server or SET test starts from a fresh set. Header-only:
// the test programs that include it link the commands library.
#pragma once

#include "line_state.h"
#include "logs/logs.h"
#include "parser/input_stack.h"
#include "parser/parser.h"
#include "protocol/packet.h"
#include "protocol/port.h"
#include "protocol/protocol_params.h"
#include "settings/port_info.h"
#include "settings/script_settings.h"
#include "settings/settings.h"
#include "test_program_state.h"
#include "test_session.h"
#include "transfer/display.h"
#include "transfer/engine.h"
#include "transfer/file_select.h"
#include "transfer/output_file.h"
#include "transfer/receive.h"
#include "transfer/statistics.h"

namespace brivet {

inline void reset_program_state() {
  reset_settings();
  reset_parser(parser);
  pop_all_input_sources(parser);
  program_logs().reset(settings.log_files);
  reset_engine(program_engine());
}

}  // namespace brivet
