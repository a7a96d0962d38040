#include "transfer/send.h"

#include <charconv>
#include <cstring>

#include "platform/print.h"
#include "platform/signals.h"
#include "protocol/encoding.h"
#include "protocol/packet.h"
#include "protocol/port.h"
#include "protocol/protocol_params.h"
#include "protocol/receive_packet.h"
#include "settings/settings.h"
#include "transfer/display.h"
#include "transfer/file_select.h"
#include "transfer/packet_io.h"
#include "transfer/statistics.h"

namespace brivet {
namespace {

constexpr std::uint8_t kSendFailedBit = 1;
constexpr int kSequenceModulus = 64;
constexpr std::string_view kNoAcknowledgment = "?Unable to receive an acknowledgment from the host";

// What the reply to a packet means for the packet just sent.
enum class Verdict { kAccepted, kRetry, kError, kMessage, kOther };

// The encoded length of the data field waiting in the encoder's staging buffer, kept
// between tries so that a retry sends exactly the same characters.
int pending_length = 0;

bool quiet() {
  return display_is_quiet();
}

std::string_view data_text() {
  return std::string_view(reinterpret_cast<const char*>(packet.data()), transfer.data_length);
}

void abort_send() {
  send_request.as_name.clear();
  send_request.mail_mode = false;
  close_send_file();
  transfer.state = 'A';
  settings.errorlevel |= kSendFailedBit;
  stats_add_outcome(kOutcomeSendFailed);
  send_batch.outcome = SendOutcome::kFailed;
}

// The file was not sent whole: the other side is told to discard it.
void mark_file_interrupted() {
  settings.errorlevel |= kSendFailedBit;
  stats_add_outcome(kOutcomeInterrupted);
  send_batch.outcome = SendOutcome::kInterrupted;
}

// The error packets that may answer the Send-Init exchange use its type-1 check.
void send_error_with_type1_check(std::string_view text) {
  const std::uint8_t saved = working_params.block_check;
  working_params.block_check = 1;
  transfer_send_error(text);
  working_params.block_check = saved;
}

// Before each try: true when the packet has used up its tries and the send was aborted.
bool give_up(std::uint8_t limit, std::string_view error_text, bool is_init) {
  if (transfer.retries < limit) {
    ++transfer.retries;
    return false;
  }
  if (!quiet()) show_error(kNoAcknowledgment);
  if (is_init) {
    send_error_with_type1_check(error_text);
  } else {
    transfer_send_error(error_text);
  }
  abort_send();
  return true;
}

void count_retry() {
  ++transfer.total_retries;
  show_retries();
}

// A Control-C or Control-E typed while a packet was being sent is only recorded there, and
// the reception that follows acts only on keys that arrive during it. Left alone, such a
// key would be taken for a Control-X by the data state, or forgotten by the next file
// header; it stops the transfer here as the reception would have.
void act_on_recorded_quit() {
  if (transfer.state == 'A') return;
  const std::uint8_t key = command.interrupt_key;
  if (key != 'C' && key != 'E') return;
  if (key == 'E') transfer_send_error("User intervention");
  transfer.state = 'A';
  show_interrupt_notice();
}

// Awaits the reply; a failed reception raises the retry count before it is judged.
ReceiveResult await_reply() {
  const ReceiveResult reply = transfer_receive();
  act_on_recorded_quit();
  if (!reply.ok && transfer.state != 'A') count_retry();
  return reply;
}

Verdict judge(const ReceiveResult& reply) {
  const std::uint16_t following = (transfer.next_seq + 1) % kSequenceModulus;
  // A damaged reply is never acted upon: its type letter may itself be the damage, and the
  // data of a damaged acknowledgement may hold a stale "X" or "Z" that would drop the file.
  if (!reply.ok) return Verdict::kRetry;
  switch (reply.type) {
    case 'Y':
      if (transfer.packet_seq == transfer.next_seq) return Verdict::kAccepted;
      stats_count_nak_received();
      return Verdict::kRetry;
    case 'N':
      stats_count_nak_received();
      return transfer.packet_seq == following ? Verdict::kAccepted : Verdict::kRetry;
    case kTimeoutType:
      return Verdict::kRetry;
    case 'E':
      return Verdict::kError;
    case 'M':
      return Verdict::kMessage;
    default:
      return Verdict::kOther;
  }
}

void accept() {
  transfer.next_seq = (transfer.next_seq + 1) % kSequenceModulus;
  ++transfer.packet_count;
  transfer.retries = 0;
}

// The verdicts every state treats alike. True when the reply was accepted and the state
// goes on with it; `message_is_retry` says whether the state sends its packet again after
// a message packet (S, F, D) or aborts (a, Z, B).
bool handle_verdict(Verdict verdict, bool message_is_retry) {
  switch (verdict) {
    case Verdict::kAccepted:
      accept();
      return true;
    case Verdict::kRetry:
      count_retry();
      return false;
    case Verdict::kError:
      report_peer_error(transfer.state == 'S');
      abort_send();
      return false;
    case Verdict::kMessage:
      if (message_is_retry) {
        show_peer_text();
      } else {
        abort_send();
      }
      return false;
    case Verdict::kOther:
      abort_send();
      return false;
  }
  return false;
}

// Sends the packet built in the data field and judges its reply. True when accepted.
bool exchange(std::uint8_t type, bool message_is_retry) {
  transfer.packet_seq = transfer.next_seq;
  show_packet_length();
  // A packet that could not be sent is a retry like a lost one: its reply is awaited
  // all the same.
  static_cast<void>(transfer_send(type));
  const ReceiveResult reply = await_reply();
  // Control-C or Control-E during the reception already ended the transfer.
  if (transfer.state == 'A') return false;
  return handle_verdict(judge(reply), message_is_retry);
}

// The reply's text from its second character on, in the message field.
void show_reply_text_after_first() {
  if (transfer.data_length <= 1 || quiet()) return;
  decode_in_place();
  // The peer's field may decode to less than it held, or to nothing.
  if (transfer.data_length <= 1) return;
  show_message(data_text().substr(1));
}

void show_reply_text() {
  if (transfer.data_length == 0 || quiet()) return;
  decode_in_place();
  show_message(data_text());
}

bool peer_takes_attributes() {
  return settings.attributes != 0 &&
         (working_params.peer_capabilities & kCapabilityAttributes) != 0;
}

void after_init_accepted() {
  apply_peer_init(packet.data(), transfer.data_length);
  data_room();
  transfer.retries = 0;
  if (send_request.mail_mode && !peer_takes_attributes()) {
    if (!quiet()) show_error("Host does not support Brivet MAIL command");
    transfer.state = 'B';
    return;
  }
  transfer.state = 'F';
  if (!open_first_file()) abort_send();
}

void send_init_state() {
  if (give_up(settings.init_retry_limit, "Unable to send init packet", true)) return;
  working_params.send_eol = send_defaults.send_eol;
  working_params.eight_bit_prefix = send_defaults.eight_bit_prefix;
  transfer.data_length = static_cast<std::uint16_t>(build_send_init());
  transfer.packet_seq = transfer.packet_count;
  transfer.saved_block_check = working_params.block_check;
  working_params.block_check = 1;
  show_packet_length();
  // As for every other packet, a failed send is a retry.
  static_cast<void>(transfer_send('S'));
  const ReceiveResult reply = await_reply();
  working_params.block_check = transfer.saved_block_check;
  if (transfer.state == 'A') return;
  if (!reply.ok) {
    count_retry();
    return;
  }
  Verdict verdict = judge(reply);
  // A NAK for the next packet means the other side took our Send-Init and its answer, which
  // holds the parameters it agreed, was lost. Taking defaults instead would leave the two
  // sides decoding with different prefixes: ask again, and it answers again.
  if (verdict == Verdict::kAccepted && reply.type == 'N') verdict = Verdict::kRetry;
  if (handle_verdict(verdict, true)) after_init_accepted();
}

void file_header_state() {
  if (give_up(settings.retry_limit, "Unable to send file header", false)) return;
  command.interrupt_key = kInterruptNone;
  if (!send_request.as_name.empty()) stats_set_other_name(send_request.as_name);
  if (transfer.retries == 1 && !quiet()) {
    show_file_name(displayed_name());
    if (display_is_serial()) print_line_break();
  }
  const std::string_view name = header_name();
  encode_string(reinterpret_cast<const std::uint8_t*>(name.data()), static_cast<int>(name.size()));
  if (!exchange(settings.to_screen != 0 ? 'X' : 'F', true)) return;
  show_reply_text();
  transfer.state = 'a';
}

void refuse_file() {
  if (!quiet()) show_error("Host rejected the file");
  transfer.state = 'Z';
  command.interrupt_key = 'X';
  mark_file_interrupted();
}

void attributes_state() {
  if (!peer_takes_attributes()) {
    transfer.state = 'd';
    return;
  }
  if (give_up(settings.retry_limit, "Unable to send attributes", false)) return;
  transfer.data_length = static_cast<std::uint16_t>(build_attribute_field(
      send_batch.stamp, send_request.mail_mode, send_request.as_name, packet.data()));
  if (!exchange('A', false)) return;
  if (transfer.data_length > 0 && packet.data()[0] == 'N') {
    refuse_file();
    return;
  }
  transfer.state = 'd';
}

// Encodes the next data field; the end of the file moves on to the end-of-file packet.
void encode_next_field() {
  const std::optional<int> length = encode_data(encoder);
  if (!length) {
    transfer.state = 'Z';
    return;
  }
  pending_length = *length;
}

void first_data_state() {
  encode_start_file(encoder, &send_batch.reader);
  transfer.state = 'D';
  encode_next_field();
}

// The user's key or the other side's acknowledgement asked for the file (or the batch)
// to stop; Control-C leaves without an end-of-file packet.
bool act_on_interruption() {
  const std::uint8_t key = command.interrupt_key;
  if (key == kInterruptNone) return false;
  if (key == kInterruptCancel) {
    transfer.state = 'A';
    return true;
  }
  show_interrupt_notice();
  transfer.state = 'Z';
  return true;
}

void data_state() {
  if (act_on_interruption()) return;
  if (give_up(settings.retry_limit, "Unable to send data", false)) return;
  transfer.data_length = static_cast<std::uint16_t>(pending_length);
  std::memcpy(packet.data(), encoder.staging, static_cast<std::size_t>(pending_length));
  if (!exchange('D', true)) return;
  if (transfer.data_length > 0) {
    const std::uint8_t first = packet.data()[0];
    show_reply_text_after_first();
    if (first == 'X' || first == 'Z') {
      command.interrupt_key = first;
      transfer.state = 'Z';
      return;
    }
  }
  encode_next_field();
}

void next_file_or_break() {
  close_send_file();
  if (open_next_file()) {
    transfer.state = 'F';
    if (command.interrupt_key == 'X') clear_message_field();
    command.interrupt_key = kInterruptNone;
    return;
  }
  transfer.state = 'B';
  send_request.as_name.clear();
}

void end_of_file_state() {
  if (give_up(settings.retry_limit, "Unable to send end-of-file packet", false)) return;
  transfer.data_length = 0;
  if (command.interrupt_key != kInterruptNone) {
    packet.data()[0] = 'D';
    transfer.data_length = 1;
    mark_file_interrupted();
  }
  if (!exchange('Z', false)) return;
  show_reply_text_after_first();
  next_file_or_break();
}

void break_state() {
  if (give_up(settings.retry_limit, "Unable to send break packet", false)) return;
  transfer.data_length = 0;
  if (!exchange('B', false)) return;
  show_reply_text();
  transfer.state = 'C';
}

bool is_running_state(char state) {
  return state == 'S' || state == 'F' || state == 'a' || state == 'd' || state == 'D' ||
         state == 'Z' || state == 'B';
}

void run_step(char state) {
  switch (state) {
    case 'S':
      send_init_state();
      break;
    case 'F':
      file_header_state();
      break;
    case 'a':
      attributes_state();
      break;
    case 'd':
      first_data_state();
      break;
    case 'D':
      data_state();
      break;
    case 'Z':
      end_of_file_state();
      break;
    case 'B':
      break_state();
      break;
    default:
      break;  // the final states "C" and "A" never get here
  }
}

void report_no_file() {
  settings.errorlevel |= kSendFailedBit;
  send_batch.outcome = SendOutcome::kFailed;
  if (transfer.state == 'R') {
    send_error_with_type1_check("Brivet-MS: File not found");
    transfer.state = 'A';
    return;
  }
  print_on_new_line("?Unable to find file");
}

void start_transfer() {
  port_prepare();
  stats_start();
  transfer.next_seq = 0;
  transfer.retries = 0;
  transfer.packet_count = 0;
  transfer.total_retries = 0;
  transfer.state = 'S';
  port_reset_input();
  display_start();
  if (!quiet() && !display_is_serial()) {
    // Two blanks more than the receiving side's label, so that both labels end in the
    // same column.
    show_status_line("  Sending:", "In progress");
    show_retries();
  }
}

void record_result() {
  send_request.mail_mode = false;
  if (transfer.state != 'C') {
    settings.errorlevel |= kSendFailedBit;
    stats_add_outcome(kOutcomeSendFailed);
    send_batch.outcome = SendOutcome::kFailed;
  }
  if (command.interrupt_key != kInterruptNone) {
    settings.errorlevel |= kSendFailedBit;
    stats_add_outcome(kOutcomeSendFailed | kOutcomeInterrupted);
    send_batch.outcome = SendOutcome::kInterrupted;
  }
  stats_end(StatsDirection::kSend);
}

void show_result() {
  if (quiet()) return;
  if (command.interrupt_key != kInterruptNone) {
    show_status("Interrupted");
  } else {
    show_status(transfer.state == 'C' ? "Completed" : "Failed");
    print_line_break();
  }
  if (settings.bell != 0) {
    ring_bell();
    ring_bell();
  }
  display_end();
}

// Whatever way the send ended, nothing of it carries over to the next one.
void forget_request() {
  close_send_file();
  send_request.as_name.clear();
  send_request.mail_mode = false;
}

template <typename T>
void append_number(std::uint8_t*& at, T value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  const int count = static_cast<int>(end - digits);
  *at++ = to_char(count);
  std::memcpy(at, digits, static_cast<std::size_t>(count));
  at += count;
}

void append_two_digits(char*& at, int value) {
  *at++ = static_cast<char>('0' + value / 10 % 10);
  *at++ = static_cast<char>('0' + value % 10);
}

void append_date(std::uint8_t*& at, const FileStamp& s) {
  char text[17];
  char* p = text;
  append_two_digits(p, s.year / 100);
  append_two_digits(p, s.year % 100);
  append_two_digits(p, s.month);
  append_two_digits(p, s.day);
  *p++ = ' ';
  append_two_digits(p, s.hour);
  *p++ = ':';
  append_two_digits(p, s.minute);
  *p++ = ':';
  append_two_digits(p, s.second);
  *at++ = to_char(sizeof text);
  std::memcpy(at, text, sizeof text);
  at += sizeof text;
}

}  // namespace

int build_attribute_field(const FileStamp& stamp, bool mail_mode, std::string_view address,
                          std::uint8_t* out) {
  std::uint8_t* at = out;
  *at++ = '1';
  append_number(at, stamp.size_bytes);
  *at++ = '!';
  append_number(at, (stamp.size_bytes + 1023) / 1024);
  *at++ = '#';
  append_date(at, stamp);
  *at++ = '.';
  *at++ = to_char(2);
  *at++ = 'U';
  *at++ = '8';
  if (mail_mode) {
    if (address.size() > kMaxMailAddress) address = address.substr(0, kMaxMailAddress);
    *at++ = '+';
    *at++ = to_char(static_cast<int>(address.size()) + 1);
    *at++ = 'M';
    std::memcpy(at, address.data(), address.size());
    at += address.size();
  }
  return static_cast<int>(at - out);
}

SendOutcome send_files() {
  const TerminationDeferral deferral;
  send_batch.outcome = SendOutcome::kCompleted;
  if (!find_first_file()) {
    report_no_file();
    forget_request();
    return send_batch.outcome;
  }
  start_transfer();
  while (is_running_state(transfer.state)) {
    show_packet_count();
    run_step(transfer.state);
  }
  show_send_facts(send_termination_error());
  record_result();
  show_result();
  forget_request();
  return send_batch.outcome;
}

}  // namespace brivet
