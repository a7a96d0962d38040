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

// Each ends in the line that says how a time is written.
constexpr const char* kInputHelp =
    "time-limit and line of text expected from remote host"
    "\n Time is number of seconds or until a specific hh:mm:ss (24 hour clock)";
constexpr const char* kPauseHelp =
    "amount of time to pause"
    "\n Time is number of seconds or until a specific hh:mm:ss (24 hour clock)";
constexpr const char* kWaitHelp =
    "time-limit and modem status signals \\CD, \\CTS, and \\DSR"
    "\n Time is number of seconds or until a specific hh:mm:ss (24 hour clock)";

// Modem lines cannot wake a sleep, so a WAIT for them looks again this often.
constexpr int kModemCheckMs = 100;
constexpr int kLongestSleepMs = 1000;

bool read_script_text(Parser& p, std::string& text, const char* help) {
  p.options.text_limit = kScriptTextLimit;
  return parse_text(p, text, help).has_value();
}

// REINPUT's end without success: TIMEOUT-ACTION whatever the reason, never "?Timeout".
CommandResult reinput_fail(Link& link, Parser& p) {
  if (link.program->script_settings.script_timeout_action == 0)
    return with_errorlevel_bits(CommandResult::kScriptFailed, kInputFailureBit);
  pop_input_source(p);
  end_program_if_redirected(link);
  return with_errorlevel_bits(CommandResult::kFailed, kInputFailureBit);
}

CommandResult input_fail(Link& link, Parser& p, ScriptState& s, bool is_reinput) {
  return is_reinput ? reinput_fail(link, p) : script_fail(link, p, s, kInputFailureBit);
}

// REINPUT reads the 128 saved characters first, then new ones while the ring has room.
std::optional<std::uint8_t> take_saved_char(const InputTranslation& translation, Link& link,
                                            ScriptState& s) {
  if (const auto saved = s.reinput_position.next_saved(s.script_buffer)) return saved;
  if (s.script_buffer.count < kScriptBufferBytes && poll_script_port(translation, link, s))
    return s.reinput_position.next_new(s.script_buffer);
  return std::nullopt;
}

// An INPUT without a pattern: received characters are dropped until the time comes or
// Return is typed.
CommandResult drain_until_time(const InputTranslation& translation, Link& link, Parser& p,
                               ScriptState& s) {
  for (;;) {
    check_script_keys(link, s);
    if ((s.script_flags & kScriptCancel) != 0) return script_fail(link, p, s, kInputFailureBit);
    if ((s.script_flags & kScriptProceed) != 0) return CommandResult::kSuccess;
    if (time_reached(link, s)) return script_fail(link, p, s, kInputFailureBit);
    if (take_received_char(translation, link, s)) continue;
    if (script_port_failed(link)) return script_fail(link, p, s, kInputFailureBit);
    script_wait(link, s, true, kLongestSleepMs);
  }
}

CommandResult match_pattern(const InputTranslation& translation, Link& link, Parser& p,
                            ScriptState& s, const std::string& pattern, bool is_reinput) {
  PatternMatcher matcher(pattern, link.program->script_settings.script_case_mask);
  for (;;) {
    if (matcher.is_complete()) return CommandResult::kSuccess;
    check_script_keys(link, s);
    if ((s.script_flags & kScriptCancel) != 0) return input_fail(link, p, s, is_reinput);
    if ((s.script_flags & kScriptProceed) != 0) return CommandResult::kSuccess;
    const bool reached = time_reached(link, s);
    if (reached || (s.script_flags & kScriptActivity) != 0)
      return input_fail(link, p, s, is_reinput);
    const auto ch = is_reinput ? take_saved_char(translation, link, s)
                               : take_received_char(translation, link, s);
    if (ch) {
      matcher.feed(*ch);
      continue;
    }
    if (script_port_failed(link)) return input_fail(link, p, s, is_reinput);
    // A ring full of characters INPUT has not taken is not read on, so the line would wake
    // every sleep at once: then only the keyboard and the clock end it.
    const bool ring_full = s.script_buffer.count == kScriptBufferBytes;
    script_wait(link, s, true, kLongestSleepMs, !(is_reinput && ring_full));
  }
}

CommandResult run_input(const InputTranslation& translation, ScriptState& s, Link& link, Parser& p,
                        bool is_reinput) {
  std::string text;
  if (!read_script_text(p, text, kInputHelp)) return CommandResult::kFailed;
  if (!is_reinput) echo_line_feed_if_shown(link, p);
  s.script_flags = 0;
  if (!prepare_script_port(link)) return input_fail(link, p, s, is_reinput);
  std::size_t rest = 0;
  if (!parse_script_time(link, s, text, rest)) return input_fail(link, p, s, is_reinput);
  const std::string pattern =
      convert_script_text(link, std::string_view(text).substr(rest), true).value_or("");
  set_script_receive_mask(link, s);
  s.reinput_position = {s.script_buffer.write_position, kScriptBufferBytes};
  if (pattern.empty())
    return is_reinput ? input_fail(link, p, s, true) : drain_until_time(translation, link, p, s);
  return match_pattern(translation, link, p, s, pattern, is_reinput);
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
CommandResult wait_for_signals(const InputTranslation& translation, Link& link, Parser& p,
                               ScriptState& s, std::uint8_t wanted) {
  echo_line_feed_if_shown(link, p);
  s.script_flags = 0;
  // Without the line a pause still lasts its time; signals cannot be had.
  if (!prepare_script_port(link) && wanted != 0) return script_fail(link, p, s, kInputFailureBit);
  set_script_receive_mask(link, s);
  for (;;) {
    if (wanted != 0 && (port_modem_status(link.port) & wanted) == wanted)
      return CommandResult::kSuccess;
    const bool received = poll_script_port(translation, link, s);
    check_script_keys(link, s);
    if ((s.script_flags & kScriptCancel) != 0) return script_fail(link, p, s, kInputFailureBit);
    const bool reached = time_reached(link, s);
    if (reached || (s.script_flags & kScriptActivity) != 0) {
      if (wanted == 0) return CommandResult::kSuccess;
      return script_fail(link, p, s, kInputFailureBit);
    }
    if (received) continue;
    // A pause lasts its time without the line; signals can no longer come.
    if (script_port_failed(link) && wanted != 0) return script_fail(link, p, s, kInputFailureBit);
    script_wait(link, s, true, wanted != 0 ? kModemCheckMs : kLongestSleepMs);
  }
}

}  // namespace

CommandResult handle_clear(Parser& p, Link& link, ScriptState& s) {
  if (!parse_confirm(p)) return CommandResult::kFailed;
  s.script_buffer.reset();
  port_flush_input(link.port);
  return CommandResult::kSuccess;
}

CommandResult handle_input(Parser& p, Link& link, ScriptState& s,
                           const InputTranslation& translation) {
  return run_input(translation, s, link, p, false);
}

CommandResult handle_reinput(Parser& p, Link& link, ScriptState& s,
                             const InputTranslation& translation) {
  return run_input(translation, s, link, p, true);
}

CommandResult handle_pause(Parser& p, Link& link, ScriptState& s,
                           const InputTranslation& translation) {
  std::string word;
  if (!parse_word(p, word, kPauseHelp) || !parse_confirm(p)) return CommandResult::kFailed;
  std::size_t rest = 0;
  if (!parse_script_time(link, s, word, rest)) return CommandResult::kFailed;
  return wait_for_signals(translation, link, p, s, 0);
}

CommandResult handle_wait(Parser& p, Link& link, ScriptState& s,
                          const InputTranslation& translation) {
  std::string text;
  if (!read_script_text(p, text, kWaitHelp)) return CommandResult::kFailed;
  std::size_t rest = 0;
  if (!parse_script_time(link, s, text, rest)) return CommandResult::kFailed;
  const auto signals = convert_script_text(link, std::string_view(text).substr(rest), true);
  if (!signals) return CommandResult::kFailed;
  return wait_for_signals(translation, link, p, s, wanted_modem_signals(*signals));
}

}  // namespace brivet
