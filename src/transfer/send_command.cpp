#include "transfer/send_command.h"

#include <string>

#include "parser/parser.h"
#include "protocol/port.h"
#include "settings/settings.h"
#include "transfer/engine.h"
#include "transfer/file_select.h"
#include "transfer/send.h"

namespace brivet {
namespace {

constexpr const char* kWildHelp = " A filename (possibly wild) ";
constexpr const char* kAddressHelp = " mailer address string (such as user@host or host::user)";
constexpr std::uint8_t kSendFailedBit = 1;
constexpr int kDelayUnitMs = 1024;

struct Dialogue {
  bool is_mail;
  const char* first_help() const {
    return is_mail ? " Filename  mail-address   or carriage return "
                   : " Local Source File   or carriage return ";
  }
  const char* second_prompt() const {
    return is_mail ? " Address: " : " Remote Destination File: ";
  }
  const char* second_help() const { return is_mail ? kAddressHelp : kWildHelp; }
  // A remote name as the request holds it; an address no longer than an attribute's
  // length character can count.
  int second_limit() const { return is_mail ? kMaxMailAddress : kMaxAsName; }
};

bool interruption_pending(const CommandState& state) {
  return state.interrupt_key != kInterruptNone;
}

bool read_second_field(Parser& p, Engine& engine, const Dialogue& d, const char* help) {
  p.options.text_limit = d.second_limit();
  return parse_text(p, engine.request.as_name, help).has_value();
}

// The first question, asked again until a name is typed or an interruption comes, or
// the input has ended.
bool ask_file_spec(Parser& p, Engine& engine) {
  for (;;) {
    const bool ok = at_prompt_point(p, " Local Source File: ", [&p, &engine] {
      return parse_word(p, engine.request.file_spec, kWildHelp).has_value() && parse_confirm(p);
    });
    if (!ok) return false;
    if (interruption_pending(p.command) || !engine.request.file_spec.empty()) return true;
    if (input_has_ended(p)) return false;
  }
}

// The second question, asked again until something is typed or the input has ended.
bool ask_second_field(Parser& p, Engine& engine, const Dialogue& d) {
  for (;;) {
    const bool ok = at_prompt_point(p, d.second_prompt(), [&p, &engine, &d] {
      return read_second_field(p, engine, d, d.is_mail ? kAddressHelp : kWildHelp);
    });
    if (!ok) return false;
    if (interruption_pending(p.command) || !engine.request.as_name.empty()) return true;
    if (input_has_ended(p)) return false;
  }
}

bool read_arguments(Parser& p, Engine& engine, const Dialogue& d) {
  engine.request.as_name.clear();
  if (!parse_word(p, engine.request.file_spec, d.first_help())) return false;
  if (interruption_pending(p.command)) return true;
  if (engine.request.file_spec.empty()) {
    if (!ask_file_spec(p, engine)) return false;
    if (interruption_pending(p.command)) return true;
    return ask_second_field(p, engine, d);
  }
  if (!read_second_field(p, engine, d, d.second_help())) return false;
  if (d.is_mail && engine.request.as_name.empty() && !interruption_pending(p.command)) {
    return ask_second_field(p, engine, d);
  }
  return true;
}

void apply_hash_rule(std::string& text) {
  if (!text.empty() && text[0] == '#') text[0] = '?';
}

CommandResult send_or_mail(Parser& p, Engine& engine, bool is_mail) {
  const Dialogue dialogue{is_mail};
  engine.request.mail_mode = false;
  if (!read_arguments(p, engine, dialogue)) return CommandResult::kFailed;
  if (interruption_pending(p.command)) {
    engine.request.as_name.clear();
    return with_errorlevel_bits(CommandResult::kSendInterrupted, kSendFailedBit);
  }
  engine.request.mail_mode = is_mail;
  busy_wait_ms(engine.system(),
               static_cast<std::uint16_t>(engine.settings().delay * kDelayUnitMs + 1));
  engine.settings().to_screen = 0;
  p.command.interrupt_key = kInterruptNone;
  apply_hash_rule(engine.request.file_spec);
  apply_hash_rule(engine.request.as_name);
  return send_result(send_files(engine));
}

}  // namespace

CommandResult handle_send(Parser& p, Engine& engine) {
  return finish_transfer_command(engine, engine.command(), send_or_mail(p, engine, false));
}
CommandResult handle_mail(Parser& p, Engine& engine) {
  return finish_transfer_command(engine, engine.command(), send_or_mail(p, engine, true));
}

}  // namespace brivet
