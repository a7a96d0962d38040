// TRANSMIT: a text file sent to the host line by line, as if it were typed.
#include <string>

#include "logs/logs.h"
#include "parser/parser.h"
#include "platform/files.h"
#include "platform/print.h"
#include "platform/system.h"
#include "protocol/link.h"
#include "protocol/port.h"
#include "script/script_commands.h"
#include "script/script_io.h"
#include "settings/backslash.h"
#include "settings/port_info.h"
#include "settings/settings.h"

namespace brivet {
namespace {

constexpr std::size_t kBlockBytes = 134;
constexpr std::uint8_t kCtrlZ = 26;
constexpr int kLongestSleepMs = 1000;

enum class Step { kGoOn, kDone, kCanceled };

struct Transmission {
  ScriptState& s;
  Files& files;
  int handle;
  std::uint8_t prompt;
  bool local_echo;
};

void show_sent_char(Link& link, Logs& logs, std::uint8_t ch) {
  // The log holds the byte the host got, whatever the screen shows of it.
  if ((link.settings().log_files & kSessionLogBit) != 0)
    logs.session_log_write(static_cast<char>(ch), *link.system->console);
  echo_script_char(link, ch);
}

// After a carriage return: until the host sends the prompt character (or, with none,
// until nothing more is waiting from it), or Return is typed.
Step await_host(const InputTranslation& translation, Link& link, Transmission& t) {
  ScriptState& s = t.s;
  for (;;) {
    check_script_keys(link, s);
    if ((s.script_flags & kScriptCancel) != 0) return Step::kCanceled;
    if ((s.script_flags & kScriptProceed) != 0) {
      print_line_break(*link.system->console);
      return Step::kGoOn;
    }
    const auto ch = take_received_char(translation, link, s);
    if (t.prompt == 0) {
      if (!ch) return Step::kGoOn;
      continue;
    }
    if (ch) {
      if (*ch == t.prompt) return Step::kGoOn;
      continue;
    }
    if (script_port_failed(link)) return Step::kCanceled;
    script_wait(link, s, false, kLongestSleepMs);
  }
}

Step send_block(const InputTranslation& translation, Link& link, Transmission& t,
                const std::uint8_t* block, long size) {
  for (long i = 0; i < size; ++i) {
    const std::uint8_t ch = block[i];
    if (ch == kCtrlZ && link.settings().eof_ctrl_z != 0) return Step::kDone;
    if (ch != '\n' && !write_with_retries(link, ch)) return Step::kCanceled;
    if (t.local_echo) show_sent_char(link, t.s.logs, ch);
    if (ch != '\r') continue;
    const Step waited = await_host(translation, link, t);
    if (waited != Step::kGoOn) return waited;
  }
  return Step::kGoOn;
}

// Every way out after the file was opened: it is closed and only what the host sends
// from then on is left for later commands.
void finish(Link& link, Transmission& t) {
  t.files.close(t.handle);
  t.s.script_buffer.reset();
  port_flush_output(link.port);
  port_flush_input(link.port);
}

CommandResult transmit_file(const InputTranslation& translation, Link& link, Parser& p,
                            Transmission& t) {
  std::uint8_t block[kBlockBytes];
  for (;;) {
    const long got = t.files.read(t.handle, block, sizeof block);
    if (got < 0) {
      print_on_new_line(*link.system->console, "?error reading Transmit file");
      finish(link, t);
      return script_fail(link, p, t.s, kOutputFailureBit);
    }
    const Step step = got == 0 ? Step::kDone : send_block(translation, link, t, block, got);
    if (step == Step::kDone) {
      finish(link, t);
      return CommandResult::kSuccess;
    }
    if (step == Step::kCanceled) {
      print_on_new_line(*link.system->console, "?Transmission canceled");
      p.command.interrupt_key = kInterruptNone;
      finish(link, t);
      return script_fail(link, p, t.s, kOutputFailureBit);
    }
  }
}

}  // namespace

std::uint8_t transmit_prompt_char(std::string_view text) {
  if (text.empty()) return '\n';
  const BackslashNumber n = parse_backslash_number(text, 0);
  if (n.ok) return static_cast<std::uint8_t>(n.value & 0xFF);
  return static_cast<std::uint8_t>(text[0]);
}

CommandResult handle_transmit(Parser& p, Link& link, ScriptState& s,
                              const InputTranslation& translation) {
  std::string name;
  std::string prompt_text;
  if (!parse_word(p, name, " Name of file to be Transmitted")) return CommandResult::kFailed;
  if (!parse_text(p, prompt_text,
                  "\n Prompt character expected as an ACK from host (\\0 for none)")) {
    return CommandResult::kFailed;
  }
  s.script_flags = 0;
  Files* files = link.system->files;
  const int handle =
      files != nullptr && !name.empty() ? open_script_file(link, *files, to_system_path(name)) : -1;
  if (handle < 0) {
    if (p.command.interrupt_key != kInterruptCancel)
      print_on_new_line(*link.system->console, "?Transmit file not found");
    return script_fail(link, p, s, kOutputFailureBit);
  }
  Transmission t{s, *files, handle, transmit_prompt_char(prompt_text),
                 link.port_info().local_echo != 0};
  if (!prepare_script_port(link)) {
    files->close(handle);
    return script_fail(link, p, s, kOutputFailureBit);
  }
  s.script_buffer.reset();
  port_flush_input(link.port);
  s.script_flags = 0;
  set_script_receive_mask(link, s);
  print_line_break(*link.system->console);
  return transmit_file(translation, link, p, t);
}

}  // namespace brivet
