// ECHO and OUTPUT: a line of text to the screen or to the host.
#include <string>

#include "logs/logs.h"
#include "parser/parser.h"
#include "platform/system.h"
#include "protocol/link.h"
#include "protocol/port.h"
#include "script/script_commands.h"
#include "script/script_io.h"
#include "settings/port_info.h"
#include "settings/settings.h"

namespace brivet {
namespace {

// The host's echo of a character is over once the line has been quiet this long.
constexpr int kEchoQuietMs = 11;

bool read_text_line(Parser& p, std::string& text, const char* help) {
  p.options.text_limit = kScriptTextLimit;
  return parse_text(p, text, help).has_value();
}

// What the host echoes is taken in (and shown) until the line falls quiet; false on
// Control-C.
bool await_host_echo(const InputTranslation& translation, Link& link, ScriptState& s) {
  for (;;) {
    script_wait(link, s, false, kEchoQuietMs);
    bool received = false;
    while (poll_script_port(translation, link, s)) received = true;
    check_script_keys(link, s);
    if ((s.script_flags & kScriptCancel) != 0) return false;
    if (!received && (s.script_flags & kScriptActivity) == 0) return true;
  }
}

void show_sent_char(Link& link, Logs& logs, std::uint8_t ch) {
  // The log holds the byte the host got, whatever the screen shows of it.
  if ((link.settings().log_files & kSessionLogBit) != 0)
    logs.session_log_write(static_cast<char>(ch), *link.system->console);
  if (link.program->script_settings.script_echo != 0) echo_script_char(link, ch);
}

}  // namespace

CommandResult handle_echo(Parser& p, Link& link) {
  std::string text;
  if (!read_text_line(p, text, "line of text to be Echoed to screen"))
    return CommandResult::kFailed;
  const auto bytes = convert_script_text(link, text, false);
  if (!bytes) return CommandResult::kFailed;
  echo_script_char(link, '\n');
  for (const char c : *bytes) echo_script_char(link, static_cast<std::uint8_t>(c));
  return CommandResult::kUnchanged;
}

CommandResult handle_output(Parser& p, Link& link, ScriptState& s,
                            const InputTranslation& translation) {
  std::string text;
  if (!read_text_line(p, text, "line of text to be sent to remote host"))
    return CommandResult::kFailed;
  echo_line_feed_if_shown(link, p);
  busy_wait_ms(*link.system, static_cast<std::uint16_t>(link.settings().send_pause + 3));
  s.script_flags = 0;
  if (!prepare_script_port(link)) return script_fail(link, p, s, kOutputFailureBit);
  set_script_receive_mask(link, s);
  const bool local_echo = link.port_info().local_echo != 0;
  const auto bytes = convert_script_text(link, text, false);
  if (!bytes) return CommandResult::kFailed;
  for (std::size_t i = 0; i < bytes->size(); ++i) {
    const auto ch = static_cast<std::uint8_t>((*bytes)[i]);
    const bool is_break = ch == '\\' && i + 1 < bytes->size() && ((*bytes)[i + 1] | 0x20) == 'b';
    if (is_break) {
      ++i;
      port_send_break(link.port);
    } else {
      if (!write_with_retries(link, ch)) return script_fail(link, p, s, kOutputFailureBit);
      if (local_echo) show_sent_char(link, s.logs, ch);
    }
    check_script_keys(link, s);
    if ((s.script_flags & kScriptCancel) != 0) return script_fail(link, p, s, kOutputFailureBit);
    if (link.program->script_settings.script_echo != 0 && !await_host_echo(translation, link, s))
      return script_fail(link, p, s, kOutputFailureBit);
  }
  port_flush_output(link.port);
  return CommandResult::kSuccess;
}

}  // namespace brivet
