// The settings records with their defaults, and the per-command state every part of the
// program reads (interrupt key, exit request, command status), held by the program state
// that main makes. Used everywhere.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "settings/port_info.h"
#include "settings/script_settings.h"

namespace brivet {

inline constexpr const char* kDefaultPrompt = "Brivet-MS>";

inline constexpr std::uint8_t kDisplayEightBit = 8;
inline constexpr std::uint8_t kDisplaySevenBit = 32;

struct Settings {
  std::uint8_t bell = 1;
  std::uint8_t incomplete_discard = 1;
  std::uint8_t debug = 0;  // 2 packets, 4 session
  std::uint8_t warning = 1;
  std::uint8_t take_echo = 0;
  std::uint8_t timer = 1;
  std::uint8_t destination = 1;  // 1 disk, 0 printer, 2 screen
  std::uint8_t to_screen = 0;
  std::uint8_t eof_ctrl_z = 0;
  // Bits 0-2 quiet/regular/serial; 8 8-bit and 32 7-bit characters as SET DISPLAY chose
  // (neither: as the parity gives, see shows_8_bit_characters); 16 server running.
  std::uint8_t display = 2;
  std::uint8_t mode_line = 1;
  std::uint8_t attributes = 1;
  std::uint8_t delay = 0;       // seconds, 0-63
  std::uint8_t send_pause = 0;  // milliseconds, 0-127
  std::uint8_t escape_char = 29;
  std::uint8_t errorlevel = 0;
  std::uint8_t retry_limit = 5;
  std::uint8_t init_retry_limit = 15;
  std::uint8_t server_timeout = 8;
  std::uint16_t server_disabled = 0;
  std::uint8_t log_files = 0;  // 2 packet, 4 session, 8 transaction
  std::string prompt = kDefaultPrompt;
  std::string dump_file = "BRIVET.SCN";
  std::uint8_t terminal_type = 0;
  std::uint8_t port_number = 1;
  std::uint8_t file_names = 0;  // kFileNames*: how received files are named
};

// Values of settings.file_names: a received name kept as Linux can hold it, or made the
// DOS file system's upper-case 8.3 form.
inline constexpr std::uint8_t kFileNamesLinux = 0;
inline constexpr std::uint8_t kFileNamesDos = 1;

// Interruption codes kept in `interrupt_key`.
inline constexpr std::uint8_t kInterruptNone = 0;
inline constexpr std::uint8_t kInterruptCancel = 'C';

// State of the command being run; reset by the command loop before each command.
struct CommandState {
  // Written by the interrupt-signal handler, hence volatile.
  volatile std::uint8_t interrupt_key = kInterruptNone;
  bool exit_requested = false;
  // What the last command left (CommandResult): written by the command loop alone.
  std::uint16_t command_status = 0;
};

// What stays for the whole run: the settings (the general ones, the two ports' and the
// script commands'), and the state of the command being run. The program's main makes one
// and hands it to the session; the line, the engine and the parser refer to it.
struct ProgramState {
  Settings settings;
  CommandState command;
  std::array<PortInfo, kPortCount> port_infos{};
  // The device path of each port number, index 0 for port 1.
  std::array<std::string, kPortCount> port_device_paths{"/dev/ttyS0", "/dev/ttyS1"};
  ScriptSettings script_settings;
  // Tested by IF ALARM; 00:00:00.00 until the first SET ALARM.
  TimeOfDay alarm_time;
};

// True when text is shown and logged with all 8 bits: SET DISPLAY 8-BIT, or no choice and
// a line without parity, whose eighth bit is data (UTF-8 from a host, typed accents).
// With parity, or SET DISPLAY 7-BIT, the eighth bit is cleared. `port` is the line's port.
bool shows_8_bit_characters(const Settings& settings, const PortInfo& port);

// 3 x retry_limit below 128, else 2 x retry_limit.
std::uint8_t derive_init_retry_limit(std::uint8_t retry_limit);

}  // namespace brivet
