#include "transfer/send.h"

#include <charconv>
#include <cstring>

#include "platform/clock.h"
#include "platform/print.h"
#include "platform/signals.h"
#include "platform/system.h"
#include "protocol/encoding.h"
#include "protocol/link.h"
#include "protocol/packet.h"
#include "protocol/port.h"
#include "protocol/protocol_params.h"
#include "protocol/receive_packet.h"
#include "protocol/window.h"
#include "settings/settings.h"
#include "transfer/display.h"
#include "transfer/file_select.h"
#include "transfer/packet_io.h"
#include "transfer/statistics.h"

namespace brivet {
namespace {

constexpr std::uint8_t kSendFailedBit = 1;
constexpr std::string_view kNoAcknowledgment = "?Unable to receive an acknowledgment from the host";
// The longest single sleep while answers inside a window are awaited: the keyboard and the
// interrupt signal are looked at again at least this often.
constexpr int kWindowIdleWaitMs = 1000;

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

bool is_late_window_answer(const ReceiveResult& reply) {
  if (working_params.window_size <= 1 || !reply.ok || transfer.state == 'A') return false;
  if (reply.type != 'Y' && reply.type != 'N') return false;
  return place_of(transfer.next_seq, transfer.packet_seq, working_params.window_size) ==
         SeqPlace::kStale;
}

// Sends the packet built in the data field and judges its reply. True when accepted.
bool exchange(std::uint8_t type, bool message_is_retry) {
  transfer.packet_seq = transfer.next_seq;
  show_packet_length();
  // A packet that could not be sent is a retry like a lost one: its reply is awaited
  // all the same.
  static_cast<void>(transfer_send(type));
  ReceiveResult reply = await_reply();
  // After data sent in a window, late answers to its packets may still come; they are
  // no answer to this packet and are let pass.
  for (int skipped = 0; skipped < working_params.window_size && is_late_window_answer(reply);
       ++skipped) {
    reply = await_reply();
  }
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

// Up to the agreed number of data packets travel before the first is acknowledged; each
// is acknowledged, or asked for again, by its own sequence number.
bool window_in_use() {
  return working_params.window_size > 1;
}

std::uint32_t now_cs() {
  return sys().clock != nullptr ? sys().clock->time_of_day_cs() : 0;
}

// Hundredths of a second from `from` to `to`, across midnight.
int elapsed_cs(std::uint32_t from, std::uint32_t to) {
  constexpr std::uint32_t kDayCs = 8'640'000;
  return static_cast<int>((to + kDayCs - from) % kDayCs);
}

bool timer_in_use() {
  return settings.timer != 0 && working_params.send_timeout != 0 && sys().clock != nullptr;
}

void start_window() {
  WindowState& w = program_link().window;
  w.send.start(working_params.window_size, transfer.next_seq);
  w.round_trip.start(working_params.send_timeout * 100);
  w.is_draining = false;
  w.file_done = false;
}

// Sends one slot without discarding what has arrived: the answers to the packets before it.
void send_slot(SendSlot& slot) {
  transfer.packet_seq = slot.seq;
  transfer.data_length = slot.length;
  std::memcpy(packet.data(), slot.data, slot.length);
  show_packet_length();
  ++slot.tries;
  slot.sent_cs = now_cs();
  // As without a window, a packet that could not be sent is a lost one: its time-out
  // sends it again.
  static_cast<void>(transfer_send_keeping_input('D'));
}

void send_new_slot() {
  WindowState& w = program_link().window;
  SendSlot& slot = w.send.add();
  slot.length = static_cast<std::uint16_t>(pending_length);
  std::memcpy(slot.data, encoder.staging, static_cast<std::size_t>(pending_length));
  send_slot(slot);
  const std::optional<int> length = encode_data(encoder);
  if (length) {
    pending_length = *length;
  } else {
    w.file_done = true;
  }
}

// Before each try of a packet: false when it has used up its tries and the send was aborted.
bool try_slot_again(SendSlot& slot) {
  if (slot.tries < settings.retry_limit) return true;
  if (!quiet()) show_error(kNoAcknowledgment);
  transfer_send_error("Unable to send data");
  abort_send();
  return false;
}

void resend_slot(SendSlot& slot) {
  if (try_slot_again(slot)) send_slot(slot);
}

void count_acknowledged(int newly_acked) {
  for (int i = 0; i < newly_acked; ++i) ++transfer.packet_count;
}

// The acknowledgement of a data packet may ask for the file or the batch to stop.
void take_acknowledgement(SendSlot* slot) {
  WindowState& w = program_link().window;
  if (slot != nullptr && slot->tries == 1) {
    w.round_trip.sample(elapsed_cs(slot->sent_cs, now_cs()));
  }
  const AckFacts facts = w.send.acknowledge(transfer.packet_seq);
  count_acknowledged(facts.newly_acked);
  if (facts.newly_acked == 0 || transfer.data_length == 0) return;
  const std::uint8_t first = packet.data()[0];
  show_reply_text_after_first();
  if (first == 'X' || first == 'Z') {
    command.interrupt_key = first;
    w.is_draining = true;
  }
}

// A NAK of the packet after those in flight acknowledges them all, as a NAK of the next
// packet does without a window; any other is a retry of the packet it names.
void take_negative_acknowledgement() {
  WindowState& w = program_link().window;
  stats_count_nak_received();
  const AckFacts facts = w.send.negative(transfer.packet_seq);
  count_acknowledged(facts.newly_acked);
  if (facts.newly_acked > 0) return;
  count_retry();
  if (facts.resend != nullptr) resend_slot(*facts.resend);
}

// One reply to the packets in flight. True when it was worth a step of its own.
bool take_window_reply() {
  WindowState& w = program_link().window;
  const ReceiveResult reply = await_reply();
  if (transfer.state == 'A' || !reply.ok) return false;
  switch (reply.type) {
    case 'Y': {
      const int before = w.send.count();
      take_acknowledgement(w.send.find(transfer.packet_seq));
      return w.send.count() != before;
    }
    case 'N':
      take_negative_acknowledgement();
      return true;
    case 'E':
      report_peer_error(false);
      abort_send();
      return true;
    case 'M':
      show_peer_text();
      return true;
    default:
      abort_send();
      return true;
  }
}

// The oldest packet in flight had no answer in time: it alone is sent again.
void window_time_out() {
  SendSlot* oldest = program_link().window.send.oldest_unacked();
  if (oldest == nullptr) return;
  // Counted as without a window: the failed wait and the retry it causes.
  count_retry();
  count_retry();
  program_link().window.round_trip.back_off();
  resend_slot(*oldest);
}

// Waits for an answer until the oldest packet's time-out; true when it passed (or the
// user asked for it with Return).
bool wait_for_answer() {
  WindowState& w = program_link().window;
  std::uint8_t status = 0;
  if (!poll_keyboard(status)) {
    act_on_recorded_quit();
    return (status & kStatusTimeout) != 0;
  }
  if (port_has_input()) return false;
  const SendSlot* oldest = w.send.oldest_unacked();
  int wait_ms = kWindowIdleWaitMs;
  if (oldest != nullptr && timer_in_use()) {
    const int left_cs = w.round_trip.timeout_cs() - elapsed_cs(oldest->sent_cs, now_cs());
    if (left_cs <= 0) return true;
    if (left_cs * 10 < wait_ms) wait_ms = left_cs * 10;
  }
  const bool keyboard = sys().console != nullptr && sys().console->is_device();
  port_wait_input(wait_ms, keyboard);
  return false;
}

// One step of the data phase with a window: sends the next packet while there is room,
// takes the answers as they come, and moves on to the end of file once every packet is
// acknowledged. Interruptions stop new packets; those in flight are still seen through,
// so that the other side has the whole file up to where it stopped before it is ended.
void window_data_state() {
  WindowState& w = program_link().window;
  for (;;) {
    if (transfer.state != 'D') return;
    if (port_failed()) {
      // The reception notes the failure and ends the transfer, as it does without a window.
      static_cast<void>(await_reply());
      return;
    }
    const std::uint8_t key = command.interrupt_key;
    if (key == kInterruptCancel) {
      transfer.state = 'A';
      return;
    }
    if (key != kInterruptNone && !w.is_draining) {
      show_interrupt_notice();
      w.is_draining = true;
    }
    if (port_has_input()) {
      if (take_window_reply()) return;
      continue;
    }
    if (!w.is_draining && !w.file_done && !w.send.is_full()) {
      send_new_slot();
      return;
    }
    if (w.send.is_empty()) {
      transfer.next_seq = static_cast<std::uint16_t>(w.send.base());
      transfer.retries = 0;
      transfer.state = 'Z';
      return;
    }
    if (wait_for_answer()) {
      window_time_out();
      return;
    }
  }
}

void first_data_state() {
  encode_start_file(encoder, &send_batch.reader);
  transfer.state = 'D';
  if (window_in_use()) start_window();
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
  if (window_in_use()) {
    window_data_state();
    return;
  }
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
