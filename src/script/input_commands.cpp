// CLEAR, INPUT, REINPUT, PAUSE and WAIT: waiting for the host's text, for a time or for
// modem signals.
#include <string>

#include "parser/input_stack.h"
#include "parser/parser.h"
#include "platform/print.h"
#include "platform/serial_port.h"
#include "protocol/link.h"
#include "protocol/port.h"
#include "script/script_commands.h"
#include "script/script_io.h"
#include "settings/settings.h"

namespace brivet {
namespace {

constexpr const char* kTimeHelpLine =
    "\n Time is number of seconds or until a specific hh:mm:ss (24 hour clock)";
const std::string kInputHelp =
    std::string("time-limit and line of text expected from remote host") + kTimeHelpLine;
const std::string kPauseHelp = std::string("amount of time to pause") + kTimeHelpLine;
const std::string kWaitHelp =
    std::string("time-limit and modem status signals \\CD, \\CTS, and \\DSR") + kTimeHelpLine;

// Modem lines cannot wake a sleep, so a WAIT for them looks again this often.
constexpr int kModemCheckMs = 100;
constexpr int kLongestSleepMs = 1000;

bool read_script_text(Parser& p, std::string& text, const std::string& help) {
  p.options.text_limit = kScriptTextLimit;
  return parse_text(p, text, help.c_str()).has_value();
}

// REINPUT's end without success: TIMEOUT-ACTION whatever the reason, never "?Timeout".
CommandResult reinput_fail(Parser& p) {
  settings.errorlevel |= kInputFailureBit;
  if (script_settings.script_timeout_action == 0) return CommandResult::kScriptFailed;
  pop_input_source(p);
  end_program_if_redirected();
  return CommandResult::kFailed;
}

CommandResult input_fail(Parser& p, ScriptState& s, bool is_reinput) {
  return is_reinput ? reinput_fail(p) : script_fail(p, s, kInputFailureBit);
}

// REINPUT reads the 128 saved characters first, then new ones while the ring has room.
std::optional<std::uint8_t> take_saved_char(ScriptState& s) {
  if (const auto saved = s.reinput_position.next_saved(s.script_buffer)) return saved;
  if (s.script_buffer.count < kScriptBufferBytes && poll_script_port(s))
    return s.reinput_position.next_new(s.script_buffer);
  return std::nullopt;
}

// An INPUT without a pattern: received characters are dropped until the time comes or
// Return is typed.
CommandResult drain_until_time(Parser& p, ScriptState& s) {
  for (;;) {
    check_script_keys(s);
    if ((s.script_flags & kScriptCancel) != 0) return script_fail(p, s, kInputFailureBit);
    if ((s.script_flags & kScriptProceed) != 0) return CommandResult::kSuccess;
    if (time_reached(s)) return script_fail(p, s, kInputFailureBit);
    if (take_received_char(s)) continue;
    if (script_port_failed()) return script_fail(p, s, kInputFailureBit);
    script_wait(s, true, kLongestSleepMs);
  }
}

CommandResult match_pattern(Parser& p, ScriptState& s, const std::string& pattern,
                            bool is_reinput) {
  PatternMatcher matcher(pattern, script_settings.script_case_mask);
  for (;;) {
    if (matcher.is_complete()) return CommandResult::kSuccess;
    check_script_keys(s);
    if ((s.script_flags & kScriptCancel) != 0) return input_fail(p, s, is_reinput);
    if ((s.script_flags & kScriptProceed) != 0) return CommandResult::kSuccess;
    const bool reached = time_reached(s);
    if (reached || (s.script_flags & kScriptActivity) != 0) return input_fail(p, s, is_reinput);
    const auto ch = is_reinput ? take_saved_char(s) : take_received_char(s);
    if (ch) {
      matcher.feed(*ch);
      continue;
    }
    if (script_port_failed()) return input_fail(p, s, is_reinput);
    // A ring full of characters INPUT has not taken is not read on, so the line would wake
    // every sleep at once: then only the keyboard and the clock end it.
    const bool ring_full = s.script_buffer.count == kScriptBufferBytes;
    script_wait(s, true, kLongestSleepMs, !(is_reinput && ring_full));
  }
}

CommandResult run_input(Parser& p, bool is_reinput) {
  std::string text;
  if (!read_script_text(p, text, kInputHelp)) return CommandResult::kFailed;
  ScriptState& s = script_state();
  if (!is_reinput) echo_line_feed_if_shown(p);
  s.script_flags = 0;
  if (!prepare_script_port()) return input_fail(p, s, is_reinput);
  std::size_t rest = 0;
  if (!parse_script_time(s, text, rest)) return input_fail(p, s, is_reinput);
  const std::string pattern =
      convert_script_text(std::string_view(text).substr(rest), true).value_or("");
  set_script_receive_mask(s);
  s.reinput_position = {s.script_buffer.write_position, kScriptBufferBytes};
  if (pattern.empty()) return is_reinput ? input_fail(p, s, true) : drain_until_time(p, s);
  return match_pattern(p, s, pattern, is_reinput);
}

std::uint8_t wanted_modem_signals(std::string_view text) {
  std::uint8_t wanted = 0;
  auto names = [&text](std::size_t at, std::string_view name) {
    if (text.size() - at < name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
      if ((text[at + i] & 0xDF) != name[i]) return false;
    return true;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') continue;
    if (names(i + 1, "CD")) wanted |= kModemCarrierDetect;
    if (names(i + 1, "DSR")) wanted |= kModemDataSetReady;
    if (names(i + 1, "CTS")) wanted |= kModemClearToSend;
  }
  return wanted;
}

// WAIT from its line feed on; PAUSE is a WAIT for no signals.
CommandResult wait_for_signals(Parser& p, ScriptState& s, std::uint8_t wanted) {
  Link& link = program_link();
  echo_line_feed_if_shown(p);
  s.script_flags = 0;
  // Without the line a pause still lasts its time; signals cannot be had.
  if (!prepare_script_port() && wanted != 0) return script_fail(p, s, kInputFailureBit);
  set_script_receive_mask(s);
  for (;;) {
    if (wanted != 0 && (port_modem_status(link.port) & wanted) == wanted)
      return CommandResult::kSuccess;
    const bool received = poll_script_port(s);
    check_script_keys(s);
    if ((s.script_flags & kScriptCancel) != 0) return script_fail(p, s, kInputFailureBit);
    const bool reached = time_reached(s);
    if (reached || (s.script_flags & kScriptActivity) != 0) {
      if (wanted == 0) return CommandResult::kSuccess;
      return script_fail(p, s, kInputFailureBit);
    }
    if (received) continue;
    // A pause lasts its time without the line; signals can no longer come.
    if (script_port_failed() && wanted != 0) return script_fail(p, s, kInputFailureBit);
    script_wait(s, true, wanted != 0 ? kModemCheckMs : kLongestSleepMs);
  }
}

}  // namespace

CommandResult handle_clear(Parser& p) {
  Link& link = program_link();
  if (!parse_confirm(p)) return CommandResult::kFailed;
  script_state().script_buffer.reset();
  port_flush_input(link.port);
  return CommandResult::kSuccess;
}

CommandResult handle_input(Parser& p) {
  return run_input(p, false);
}

CommandResult handle_reinput(Parser& p) {
  return run_input(p, true);
}

CommandResult handle_pause(Parser& p) {
  std::string word;
  if (!parse_word(p, word, kPauseHelp.c_str()) || !parse_confirm(p)) return CommandResult::kFailed;
  ScriptState& s = script_state();
  std::size_t rest = 0;
  if (!parse_script_time(s, word, rest)) return CommandResult::kFailed;
  return wait_for_signals(p, s, 0);
}

CommandResult handle_wait(Parser& p) {
  std::string text;
  if (!read_script_text(p, text, kWaitHelp)) return CommandResult::kFailed;
  ScriptState& s = script_state();
  std::size_t rest = 0;
  if (!parse_script_time(s, text, rest)) return CommandResult::kFailed;
  const auto signals = convert_script_text(std::string_view(text).substr(rest), true);
  if (!signals) return CommandResult::kFailed;
  return wait_for_signals(p, s, wanted_modem_signals(*signals));
}

}  // namespace brivet
