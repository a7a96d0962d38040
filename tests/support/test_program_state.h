// The settings records the unit tests run on, and the names the tests reach them by
// (`settings`, `command`, `current_port_info()` ...), as the program's layers reach theirs
// through the session, the line or the parser they are given. Header-only.
#pragma once

#include <array>
#include <string>

#include "settings/port_info.h"
#include "settings/settings.h"

namespace brivet {

inline ProgramState& program_state_for_tests() {
  static ProgramState state;
  return state;
}

inline ProgramState& program_state = program_state_for_tests();
inline Settings& settings = program_state.settings;
inline CommandState& command = program_state.command;
inline std::array<PortInfo, kPortCount>& port_infos = program_state.port_infos;
inline std::array<std::string, kPortCount>& port_device_paths = program_state.port_device_paths;
inline ScriptSettings& script_settings = program_state.script_settings;
inline TimeOfDay& alarm_time = program_state.alarm_time;

// Puts the whole program state back to its defaults with one assignment.
inline void reset_settings() {
  program_state = ProgramState{};
}

// The PortInfo of settings.port_number (port 1 for any number other than 2).
inline PortInfo& current_port_info() {
  return port_infos[settings.port_number == 2 ? 1 : 0];
}

inline std::string_view port_device_path(int port_number) {
  return port_device_path(port_device_paths, port_number);
}

}  // namespace brivet
