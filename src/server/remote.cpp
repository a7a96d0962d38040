#include <iterator>
#include <string>

#include "parser/keyword_table.h"
#include "parser/parser.h"
#include "platform/print.h"
#include "platform/signals.h"
#include "protocol/encoding.h"
#include "protocol/link.h"
#include "protocol/packet.h"
#include "protocol/protocol_params.h"
#include "protocol/receive_packet.h"
#include "server/client.h"
#include "settings/settings.h"
#include "transfer/display.h"
#include "transfer/engine.h"
#include "transfer/packet_io.h"
#include "transfer/receive.h"
#include "transfer/statistics.h"

namespace brivet {
namespace {

enum class Prompts { kNone, kPassword, kLogin };

// A subcommand and the request it sends.
struct RemoteCommand {
  std::string_view name;
  std::uint8_t packet_type;
  std::uint8_t letter;  // 0 for the C and K requests, which carry the text alone
  bool argument_required;
  Prompts prompts;
};

// In table order; the keyword values count from 0.
constexpr RemoteCommand kRemoteCommands[] = {
    {"CD", 'G', 'C', false, Prompts::kPassword}, {"CWD", 'G', 'C', false, Prompts::kPassword},
    {"Delete", 'G', 'E', true, Prompts::kNone},  {"Directory", 'G', 'D', false, Prompts::kNone},
    {"Help", 'G', 'H', false, Prompts::kNone},   {"Host", 'C', 0, true, Prompts::kNone},
    {"Brivet", 'K', 0, true, Prompts::kNone},    {"Login", 'G', 'I', false, Prompts::kLogin},
    {"Message", 'G', 'M', true, Prompts::kNone}, {"Space", 'G', 'U', false, Prompts::kNone},
    {"Type", 'G', 'T', true, Prompts::kNone},    {"Who", 'G', 'W', false, Prompts::kNone},
};
constexpr auto kRemoteTable = build_row_keyword_table<kRemoteCommands, 0>();

constexpr const char* kRemoteHelp =
    "\r\nCD/CWD     change working directory"
    "\r\nDelete     a file"
    "\r\nDirectory  filespec"
    "\r\nHelp"
    "\r\nHost       command"
    "\r\nLogin      to remote Brivet server"
    "\r\nBrivet     command"
    "\r\nMessage    short one line message"
    "\r\nSpace      in a directory"
    "\r\nType       a file"
    "\r\nWho        user spec";
constexpr const char* kTextHelp = " Enter text to be sent to remote server ";

// The request buffer's size; one length character counts at most 94 characters, so no
// argument of a generic request is longer.
constexpr std::size_t kRequestBytes = 128;
constexpr std::size_t kLongestArgument = 94;
constexpr std::uint8_t kMissingArgumentBit = 2;
constexpr std::uint8_t kRemoteFailedBit = 4;

// Appends char(n) and the text, cut to what the buffer and a length character hold; an
// empty text adds nothing.
void append_argument(std::string& request, std::string_view text) {
  if (text.empty() || request.size() + 2 > kRequestBytes) return;
  std::size_t n = kRequestBytes - request.size() - 1;
  if (n > kLongestArgument) n = kLongestArgument;
  if (n > text.size()) n = text.size();
  request += static_cast<char>(to_char(static_cast<int>(n)));
  request.append(text.substr(0, n));
}

// One field on a prompted line of its own; nothing when the parser failed.
std::optional<std::string> ask(Parser& p, std::string_view prompt, bool hidden) {
  std::string answer;
  const auto got = at_prompt_point(p, prompt, [&] {
    p.options.no_echo = hidden;
    const auto text = parse_text(p, answer, nullptr);
    p.options.no_echo = false;
    return text;
  });
  if (!got) return std::nullopt;
  return answer;
}

bool ask_login_fields(Parser& p, std::string& request, bool user_given) {
  if (!user_given) {
    const auto user = ask(p, " Username: ", false);
    if (!user) return false;
    if (user->empty()) return true;
    append_argument(request, *user);
  }
  const auto password = ask(p, " Password: ", true);
  if (!password) return false;
  if (password->empty()) return true;
  append_argument(request, *password);
  const auto account = ask(p, " Account: ", false);
  if (!account) return false;
  append_argument(request, *account);
  return true;
}

bool ask_prompted_fields(Parser& p, const RemoteCommand& row, std::string& request,
                         bool text_given) {
  switch (row.prompts) {
    case Prompts::kNone:
      return true;
    case Prompts::kPassword: {
      const auto password = ask(p, " Password: ", true);
      if (!password) return false;
      append_argument(request, *password);
      return true;
    }
    case Prompts::kLogin:
      return ask_login_fields(p, request, text_given);
  }
  return true;
}

// Puts the request into the data field, cut (without a message) to what one packet holds.
void encode_request(Engine& engine, const std::string& request) {
  Link& link = engine.link;
  // Requests go with the 1-character check.
  const int room = data_room(link, 1);
  for (std::size_t n = request.size();; --n) {
    const bool all = encode_string(link, reinterpret_cast<const std::uint8_t*>(request.data()),
                                   static_cast<int>(n));
    if ((all && link.transfer.data_length <= room) || n == 0) return;
  }
}

ReceiveOutcome receive_text_answer(Engine& engine, std::uint8_t reply_type,
                                   std::uint8_t kept_block_check) {
  Link& link = engine.link;
  engine.settings().to_screen = 1;
  print(engine.console(), "\r\n");
  link.transfer.retries = 0;
  link.transfer.total_retries = 0;
  link.transfer.packet_count = 0;
  link.transfer.next_seq = 0;
  link.transfer.saved_block_check = kept_block_check;
  stats_start(engine);
  engine.receive.outcome = ReceiveOutcome::kCompleted;
  engine.receive.file_canceled_by_peer = false;
  if (reply_type == 'X') {
    receive_header_in_buffer(engine, 'X');
  } else {
    engine.receive.init_pending = 'S';
    link.transfer.state = 'R';
  }
  return receive_loop(engine);
}

enum class Exchange { kAnswered, kNoResponse, kStopped };

// The exchange of one request; a text answer leaves how its receive went in `received`.
Exchange exchange_request(Engine& engine, const RemoteCommand& row, const std::string& request,
                          ReceiveOutcome& received) {
  Link& link = engine.link;
  const TerminationDeferral deferral;
  link.transfer.total_retries = 0;
  // The request and its answer go with the 1-character check.
  for (;;) {
    if (link.transfer.state == 'A') return Exchange::kStopped;
    if (link.transfer.retries >= engine.settings().retry_limit) return Exchange::kNoResponse;
    encode_request(engine, request);
    ++link.transfer.retries;
    link.transfer.packet_seq = 0;
    show_packet_length(engine, 1);
    if (!transfer_send(engine, row.packet_type, 1)) return Exchange::kNoResponse;
    const ReceiveResult r = transfer_receive(engine, 1);
    if (!r.ok) continue;
    switch (r.type) {
      case 'Y':
      case 'E':
        decode_in_place(link);
        show_reply_text(engine,
                        std::string_view(reinterpret_cast<const char*>(link.packet.data()),
                                         link.transfer.data_length),
                        r.type == 'E');
        engine.settings().to_screen = 0;
        return Exchange::kAnswered;
      case 'X':
      case 'S':
        received = receive_text_answer(engine, r.type, link.params.block_check);
        return Exchange::kAnswered;
      default:
        break;
    }
  }
}

CommandResult remote_failed(Engine& engine, bool with_message) {
  if (with_message) print_on_new_line(engine.console(), kNoResponse);
  engine.settings().to_screen = 0;
  return with_errorlevel_bits(CommandResult::kRemoteFailed, kRemoteFailedBit);
}

// Reads the request's fields: letter, typed text and the prompted ones.
std::optional<std::string> read_request(Parser& p, Engine& engine, const RemoteCommand& row,
                                        bool& missing) {
  std::string request;
  std::string text;
  if (row.letter != 0) {
    request += static_cast<char>(row.letter);
    p.options.text_limit = static_cast<int>(kLongestArgument);
  }
  if (!parse_text(p, text, kTextHelp)) return std::nullopt;
  if (row.letter != 0) {
    append_argument(request, text);
  } else {
    request = text;
  }
  missing = row.argument_required && text.empty();
  if (missing) return request;
  engine.settings().to_screen = 1;
  if (!ask_prompted_fields(p, row, request, !text.empty())) return std::nullopt;
  return request;
}

}  // namespace

CommandResult handle_remote(Parser& p, Engine& engine) {
  Link& link = engine.link;
  const std::optional<std::uint16_t> which =
      parse_keyword(p, KeywordTable(kRemoteTable), kRemoteHelp);
  if (!which) return CommandResult::kFailed;
  const RemoteCommand* found = row_of_value<0>(kRemoteCommands, *which);
  if (found == nullptr) return CommandResult::kFailed;
  const RemoteCommand& row = *found;
  bool missing = false;
  const std::optional<std::string> request = read_request(p, engine, row, missing);
  if (!request) {
    engine.settings().to_screen = 0;
    return CommandResult::kFailed;
  }
  if (missing) {
    print_on_new_line(engine.console(), "?More parameters are needed");
    return with_errorlevel_bits(CommandResult::kReceiveFailed, kMissingArgumentBit);
  }
  if (p.command.interrupt_key == kInterruptCancel) {
    engine.settings().to_screen = 0;
    return CommandResult::kFailed;
  }
  link.transfer.retries = 0;
  // A device that cannot be opened has been reported: no server can answer.
  if (!prepare_port(engine)) return remote_failed(engine, false);
  if (!init_exchange(engine)) return remote_failed(engine, true);
  ReceiveOutcome received = ReceiveOutcome::kCompleted;
  const Exchange result = exchange_request(engine, row, *request, received);
  if (result == Exchange::kStopped) tell_server_of_quit(engine);
  if (result != Exchange::kAnswered)
    return finish_transfer_command(engine, engine.command(),
                                   remote_failed(engine, result == Exchange::kNoResponse));
  return finish_transfer_command(engine, engine.command(), receive_result(received));
}

}  // namespace brivet
