#include "script/script_io.h"

#include <algorithm>

#include "logs/logs.h"
#include "parser/input_stack.h"
#include "parser/parser.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/print.h"
#include "platform/system.h"
#include "protocol/link.h"
#include "protocol/port.h"
#include "settings/backslash.h"
#include "settings/port_info.h"
#include "settings/script_time.h"
#include "settings/settings.h"
#include "terminal/translation.h"

namespace brivet {
namespace {

constexpr std::uint8_t kControlC = 3;
constexpr std::uint8_t kReturn = 13;
constexpr std::uint32_t kDayCs = 24u * 3600u * 100u;
constexpr int kMaxIndirections = 100;
constexpr std::size_t kMaxIndirectName = 64;
constexpr int kKeyCheckMs = 50;

std::uint32_t now_cs(Link& link) {
  return link.system->clock != nullptr ? link.system->clock->time_of_day_cs() : 0;
}

bool shows_8_bit(const Link& link) {
  return shows_8_bit_characters(link.settings(), link.port_info());
}

bool keyboard_is_console(Link& link) {
  return link.system->console != nullptr && link.system->console->is_device();
}

int ms_until(Link& link, const TimeOfDay& target) {
  const std::uint32_t target_cs =
      ((target.hour * 60u + target.minute) * 60u + target.second) * 100u + target.hundredth;
  const std::uint32_t ahead_cs = (target_cs + kDayCs - now_cs(link) % kDayCs) % kDayCs;
  return static_cast<int>(ahead_cs * 10);
}

// Keys typed at the console up to Return, without echo.
std::optional<std::string> read_console_text(Link& link) {
  std::string text;
  while (text.size() < kScriptTextLimit) {
    const std::optional<KeyCode> key = link.system->console->wait_key();
    if (!key || *key == kReturn) break;
    if (*key == kControlC) {
      link.program->command.interrupt_key = kInterruptCancel;
      return std::nullopt;
    }
    if (*key < kExtendedKey) text += static_cast<char>(*key);
  }
  return text;
}

// The text an "@name" brings: the first line of the file, or a line typed at the console.
std::optional<std::string> read_indirect_text(Link& link, std::string_view name) {
  Files* files = link.system->files;
  const std::string path = to_system_path(name);
  const int handle = files != nullptr && !path.empty() ? open_script_file(link, *files, path) : -1;
  if (handle < 0) {
    if (link.program->command.interrupt_key != kInterruptCancel)
      print_on_new_line(*link.system->console, "?Indirect file not found");
    return std::nullopt;
  }
  std::optional<std::string> text;
  if (files->is_console_input(path) && keyboard_is_console(link)) {
    text = read_console_text(link);
  } else {
    std::uint8_t block[kScriptTextLimit];
    const long got = files->read(handle, block, sizeof block);
    if (got < 0) {
      print_on_new_line(*link.system->console, "?error reading indirect file");
    } else if (got > 0) {
      text.emplace(reinterpret_cast<const char*>(block), static_cast<std::size_t>(got));
    }
  }
  files->close(handle);
  if (!text || text->empty()) return std::nullopt;
  // A line of a Linux text file ends with a line feed alone.
  const std::size_t line_end = text->find_first_of("\r\n");
  if (line_end != std::string::npos) text->resize(line_end);
  return text;
}

}  // namespace

bool parse_script_time(Link& link, ScriptState& s, std::string_view text, std::size_t& next) {
  const TimeInText t =
      time_at_start(text, now_cs(link), link.program->script_settings.script_default_timeout);
  if (!t.time) return false;
  s.script_target_time = *t.time;
  next = t.next;
  return true;
}

bool time_reached(Link& link, ScriptState& s) {
  if (!time_reached(s.script_target_time, now_cs(link))) return false;
  s.script_flags |= kScriptTimedOut;
  return true;
}

void check_script_keys(Link& link, ScriptState& s) {
  s.script_flags &= static_cast<std::uint8_t>(~(kScriptActivity | kScriptCancel | kScriptProceed));
  if (link.program->command.interrupt_key == kInterruptCancel) {
    s.script_flags |= kScriptCancel;
    return;
  }
  if (!keyboard_is_console(link)) return;
  const std::optional<KeyCode> key = link.system->console->read_key();
  if (!key) return;
  s.script_flags |= kScriptActivity;
  if (*key == kControlC) {
    // As anywhere else while a command runs: the command loop then abandons the take
    // files and macros.
    link.program->command.interrupt_key = kInterruptCancel;
    s.script_flags |= kScriptCancel;
  } else if (*key == kReturn) {
    s.script_flags |= kScriptProceed;
  }
}

bool prepare_script_port(Link& link) {
  return port_prepare(link.port) && port_is_open(link.port);
}

bool script_port_failed(Link& link) {
  if (!port_failed(link.port)) return false;
  if (const std::optional<std::string> text = port_take_failure_report(link.port))
    print_on_new_line(*link.system->console, *text);
  return true;
}

bool write_with_retries(Link& link, std::uint8_t ch) {
  constexpr int kWriteAttempts = 5;
  for (int attempt = 0; attempt < kWriteAttempts; ++attempt)
    if (port_write_char(link.port, ch)) return true;
  script_port_failed(link);
  return false;
}

bool poll_script_port(const InputTranslation& translation, Link& link, ScriptState& s) {
  s.script_flags &= static_cast<std::uint8_t>(~kScriptActivity);
  // A device that could not be opened is not tried (and warned about) again on every poll.
  if (!port_is_open(link.port)) return false;
  const std::optional<std::uint8_t> got = port_read_char(link.port);
  if (!got) return false;
  std::uint8_t ch = translate_input(translation, *got & s.script_receive_mask);
  if ((link.settings().log_files & kSessionLogBit) != 0) {
    const bool keep_bit_7 = shows_8_bit(link) || link.settings().debug != 0;
    s.logs.session_log_write(static_cast<char>(keep_bit_7 ? ch : ch & 127), *link.system->console);
  }
  if (!shows_8_bit(link)) ch &= 127;
  if (link.program->script_settings.script_echo != 0) echo_script_char(link, ch);
  s.script_buffer.append(ch);
  s.script_flags |= kScriptActivity;
  return true;
}

std::optional<std::uint8_t> take_received_char(const InputTranslation& translation, Link& link,
                                               ScriptState& s) {
  poll_script_port(translation, link, s);
  return s.script_buffer.take();
}

void echo_script_char(Link& link, std::uint8_t ch) {
  if (!shows_8_bit(link)) ch &= 127;
  if (ch == 0 || ch == 127) return;
  const bool as_is = ch >= 32 || ch == 13 || ch == 10 || ch == 9 || ch == 7 || ch == 8 || ch == 27;
  Console& console = *link.system->console;
  if (as_is) {
    print_char(console, static_cast<char>(ch));
  } else {
    print_char(console, '^');
    print_char(console, static_cast<char>(ch + 64));
  }
}

void echo_line_feed_if_shown(Link& link, Parser& p) {
  if (link.program->script_settings.script_echo == 0) return;
  // The command's own line was shown, or a line was just answered (ASK in a command file):
  // the cursor is at the start of that line, which the host's echo must not overwrite.
  const bool line_shown = !source_active(p) || p.settings.take_echo != 0;
  if (line_shown || p.system.console->ended_with_return()) echo_script_char(link, '\n');
}

void set_script_receive_mask(const Link& link, ScriptState& s) {
  s.script_receive_mask = link.port_info().parity == kParityNone ? 255 : 127;
}

void script_wait(Link& link, const ScriptState& s, bool has_deadline, int max_ms, bool watch_port) {
  const bool keyboard = keyboard_is_console(link);
  if (keyboard && link.system->console->key_pending()) return;
  int ms = max_ms;
  if (has_deadline) {
    // One hundredth more, so that the wait never ends just before the target comes.
    const int until = ms_until(link, s.script_target_time);
    if (until == 0) return;
    if (until + 10 < ms) ms = until + 10;
  }
  if (watch_port) {
    port_wait_input(link.port, ms, keyboard);
  } else {
    // Nothing wakes this sleep, so it is kept short enough for a key to be seen at once.
    busy_wait_ms(*link.system, static_cast<std::uint16_t>(std::min(ms, kKeyCheckMs)));
  }
}

int open_script_file(Link& link, Files& files, const std::string& path) {
  if (link.system->console != nullptr) link.system->console->watch_control_c();
  return files.open_read(path);
}

std::optional<std::string> convert_script_text(Link& link, std::string_view text, bool fold) {
  std::string current(text);
  for (int indirections = 0; !current.empty() && current[0] == '@';) {
    std::size_t end = 1;
    while (end < current.size() && static_cast<unsigned char>(current[end]) > ' ' &&
           end <= kMaxIndirectName)
      ++end;
    std::optional<std::string> brought = read_indirect_text(link, current.substr(1, end - 1));
    if (!brought) return std::nullopt;
    if (++indirections > kMaxIndirections) {
      print_on_new_line(*link.system->console, "?error reading indirect file");
      return std::nullopt;
    }
    current = std::move(*brought);
  }
  std::string bytes =
      convert_backslash_text(current, fold ? link.program->script_settings.script_case_mask : 255);
  const std::size_t nul = bytes.find('\0');
  if (nul != std::string::npos) bytes.resize(nul);
  return bytes;
}

void end_program_if_redirected(Link& link) {
  if (!keyboard_is_console(link)) link.program->command.exit_requested = true;
}

CommandResult script_fail(Link& link, Parser& p, ScriptState& s, std::uint8_t errorlevel_bit) {
  if ((s.script_flags & kScriptTimedOut) != 0) {
    if (!source_active(p)) {
      print_on_new_line(*link.system->console, "?Timeout");
      print_char(*link.system->console, '\r');
    }
    if (link.program->script_settings.script_timeout_action == 0)
      return with_errorlevel_bits(CommandResult::kScriptFailed, errorlevel_bit);
    pop_input_source(p);
  }
  end_program_if_redirected(link);
  return with_errorlevel_bits(CommandResult::kFailed, errorlevel_bit);
}

}  // namespace brivet
