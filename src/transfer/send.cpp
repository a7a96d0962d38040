#include "transfer/send.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/print.h"
#include "platform/signals.h"
#include "platform/system.h"
#include "protocol/encoding.h"
#include "protocol/file_check.h"
#include "protocol/link.h"
#include "protocol/packet.h"
#include "protocol/port.h"
#include "protocol/protocol_params.h"
#include "protocol/receive_packet.h"
#include "protocol/window.h"
#include "settings/settings.h"
#include "transfer/display.h"
#include "transfer/engine.h"
#include "transfer/file_select.h"
#include "transfer/packet_io.h"
#include "transfer/receive.h"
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

bool quiet(const Engine& engine) {
  return display_is_quiet(engine);
}

std::string_view data_text(Engine& engine) {
  Link& link = engine.link;
  return std::string_view(reinterpret_cast<const char*>(link.packet.data()),
                          link.transfer.data_length);
}

void abort_send(Engine& engine) {
  Link& link = engine.link;
  engine.request.as_name.clear();
  engine.request.mail_mode = false;
  close_send_file(engine);
  link.transfer.state = 'A';
  engine.errorlevel_bits |= kSendFailedBit;
  stats_add_outcome(engine, kOutcomeSendFailed);
  engine.batch.outcome = SendOutcome::kFailed;
}

// The file was not sent whole: the other side is told to discard it.
void mark_file_interrupted(Engine& engine) {
  engine.errorlevel_bits |= kSendFailedBit;
  stats_add_outcome(engine, kOutcomeInterrupted);
  engine.batch.outcome = SendOutcome::kInterrupted;
}

// The error packets that may answer the Send-Init exchange use its type-1 check.
void send_error_with_type1_check(Engine& engine, std::string_view text) {
  transfer_send_error(engine, text, 1);
}

// Before each try: true when the packet has used up its tries and the send was aborted.
bool give_up(Engine& engine, std::uint8_t limit, std::string_view error_text, bool is_init) {
  Link& link = engine.link;
  if (link.transfer.retries < limit) {
    ++link.transfer.retries;
    return false;
  }
  if (!quiet(engine)) show_error(engine, kNoAcknowledgment);
  if (is_init) {
    send_error_with_type1_check(engine, error_text);
  } else {
    transfer_send_error(engine, error_text);
  }
  abort_send(engine);
  return true;
}

void count_retry(Engine& engine) {
  Link& link = engine.link;
  ++link.transfer.total_retries;
  show_retries(engine);
}

// A Control-C or Control-E typed while a packet was being sent is only recorded there, and
// the reception that follows acts only on keys that arrive during it. Left alone, such a
// key would be taken for a Control-X by the data state, or forgotten by the next file
// header; it stops the transfer here as the reception would have.
void act_on_recorded_quit(Engine& engine, std::uint8_t block_check) {
  Link& link = engine.link;
  if (link.transfer.state == 'A') return;
  const std::uint8_t key = engine.link.interrupt_key;
  if (key != 'C' && key != 'E') return;
  if (key == 'E') transfer_send_error(engine, "User intervention", block_check);
  link.transfer.state = 'A';
  show_interrupt_notice(engine);
}

// Awaits the reply; a failed reception raises the retry count before it is judged.
ReceiveResult await_reply(Engine& engine, std::uint8_t block_check = kWorkingCheck) {
  Link& link = engine.link;
  const ReceiveResult reply = transfer_receive(engine, block_check);
  act_on_recorded_quit(engine, reply.check_type != 0 ? reply.check_type : block_check);
  if (!reply.ok && link.transfer.state != 'A') count_retry(engine);
  return reply;
}

Verdict judge(Engine& engine, const ReceiveResult& reply) {
  Link& link = engine.link;
  const std::uint16_t following = (link.transfer.next_seq + 1) % kSequenceModulus;
  // A damaged reply is never acted upon: its type letter may itself be the damage, and the
  // data of a damaged acknowledgement may hold a stale "X" or "Z" that would drop the file.
  if (!reply.ok) return Verdict::kRetry;
  switch (reply.type) {
    case 'Y':
      if (link.transfer.packet_seq == link.transfer.next_seq) return Verdict::kAccepted;
      stats_count_nak_received(engine);
      return Verdict::kRetry;
    case 'N':
      stats_count_nak_received(engine);
      return link.transfer.packet_seq == following ? Verdict::kAccepted : Verdict::kRetry;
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

void accept(Engine& engine) {
  Link& link = engine.link;
  link.transfer.next_seq = (link.transfer.next_seq + 1) % kSequenceModulus;
  ++link.transfer.packet_count;
  link.transfer.retries = 0;
  engine.window.quick_wait_seq = -1;
}

// The verdicts every state treats alike. True when the reply was accepted and the state
// goes on with it; `message_is_retry` says whether the state sends its packet again after
// a message packet (S, F, D) or aborts (a, Z, B).
bool handle_verdict(Engine& engine, Verdict verdict, bool message_is_retry) {
  Link& link = engine.link;
  switch (verdict) {
    case Verdict::kAccepted:
      accept(engine);
      return true;
    case Verdict::kRetry:
      count_retry(engine);
      return false;
    case Verdict::kError:
      report_peer_error(engine, link.transfer.state == 'S');
      abort_send(engine);
      return false;
    case Verdict::kMessage:
      if (message_is_retry) {
        show_peer_text(engine);
      } else {
        abort_send(engine);
      }
      return false;
    case Verdict::kOther:
      abort_send(engine);
      return false;
  }
  return false;
}

bool is_late_window_answer(Link& link, const ReceiveResult& reply) {
  if (link.params.window_size <= 1 || link.transfer.state == 'A') return false;
  // A damaged one followed by more may have been a late answer as well: sending the packet
  // again at once would discard the answer to it that follows, and the other side may say
  // nothing more (the answer to the break packet is its last word).
  if (!reply.ok) return (reply.status & kStatusTimeout) == 0 && port_has_input(link.port);
  if (reply.type != 'Y' && reply.type != 'N') return false;
  return place_of(link.transfer.next_seq, link.transfer.packet_seq, link.params.window_size) ==
         SeqPlace::kStale;
}

// Once a window has measured the line, the answer to a packet sent one at a time (a file
// header, attributes, end of file, break) is first awaited only as long as the window's
// time-out, so that a lost answer costs about a second rather than a whole time-out; its
// later tries wait the agreed time-out. True when this try is the short one.
bool start_quick_wait(Link& link, WindowState& w) {
  if (link.params.window_size <= 1 || !w.round_trip.has_sample()) return false;
  if (w.quick_wait_seq == link.transfer.next_seq) return false;
  // The packet has to leave the line before its answer can come.
  const int quick_s =
      (w.round_trip.timeout_cs() + port_output_backlog_ms(link.port) / 10 + 99) / 100;
  if (link.params.send_timeout == 0 || quick_s >= link.params.send_timeout) return false;
  w.quick_wait_seq = link.transfer.next_seq;
  link.params.send_timeout = static_cast<std::uint8_t>(quick_s);
  return true;
}

// Sends the packet built in the data field as the one of the current sequence number.
void send_current(Engine& engine, std::uint8_t type) {
  Link& link = engine.link;
  link.transfer.packet_seq = link.transfer.next_seq;
  show_packet_length(engine);
  // A packet that could not be sent is a retry like a lost one: its reply is awaited
  // all the same.
  static_cast<void>(transfer_send(engine, type));
}

// Awaits the reply to the packet of the current sequence number.
ReceiveResult await_answer(Engine& engine) {
  Link& link = engine.link;
  const std::uint8_t agreed_timeout_s = link.params.send_timeout;
  const bool is_quick = start_quick_wait(link, engine.window);
  ReceiveResult reply = await_reply(engine);
  // After data sent in a window, late answers to its packets may still come; they are
  // no answer to this packet and are let pass.
  for (int skipped = 0; skipped < link.params.window_size && is_late_window_answer(link, reply);
       ++skipped) {
    reply = await_reply(engine);
  }
  link.params.send_timeout = agreed_timeout_s;
  // The short wait is not one of the packet's tries: they last as long as without a window.
  if (is_quick && (reply.status & kStatusTimeout) != 0 && link.transfer.retries > 0) {
    --link.transfer.retries;
  }
  return reply;
}

// Judges the reply; true when accepted.
bool take_answer(Engine& engine, const ReceiveResult& reply, bool message_is_retry) {
  // Control-C or Control-E during the reception already ended the transfer.
  if (engine.link.transfer.state == 'A') return false;
  return handle_verdict(engine, judge(engine, reply), message_is_retry);
}

// Sends the packet built in the data field and judges its reply. True when accepted.
bool exchange(Engine& engine, std::uint8_t type, bool message_is_retry) {
  send_current(engine, type);
  return take_answer(engine, await_answer(engine), message_is_retry);
}

// The reply's text from its second character on, in the message field.
void show_reply_text_after_first(Engine& engine) {
  Link& link = engine.link;
  if (link.transfer.data_length <= 1 || quiet(engine)) return;
  decode_in_place(link);
  // The peer's field may decode to less than it held, or to nothing.
  if (link.transfer.data_length <= 1) return;
  show_message(engine, data_text(engine).substr(1));
}

void show_reply_text(Engine& engine) {
  Link& link = engine.link;
  if (link.transfer.data_length == 0 || quiet(engine)) return;
  decode_in_place(link);
  show_message(engine, data_text(engine));
}

bool peer_takes_attributes(Engine& engine) {
  Link& link = engine.link;
  return engine.settings().attributes != 0 &&
         (link.params.peer_capabilities & kCapabilityAttributes) != 0;
}

void after_init_accepted(Engine& engine) {
  Link& link = engine.link;
  apply_peer_init(link, link.packet.data(), link.transfer.data_length);
  data_room(link);
  link.transfer.retries = 0;
  if (engine.request.mail_mode && !peer_takes_attributes(engine)) {
    if (!quiet(engine)) show_error(engine, "Host does not support Brivet MAIL command");
    link.transfer.state = 'B';
    return;
  }
  link.transfer.state = 'F';
  if (!open_first_file(engine)) abort_send(engine);
}

void send_init_state(Engine& engine) {
  Link& link = engine.link;
  if (give_up(engine, engine.settings().init_retry_limit, "Unable to send init packet", true))
    return;
  link.params.send_eol = link.send_defaults.send_eol;
  link.params.eight_bit_prefix = link.send_defaults.eight_bit_prefix;
  link.transfer.data_length = static_cast<std::uint16_t>(build_send_init(link));
  link.transfer.packet_seq = link.transfer.packet_count;
  // The Send-Init and its answer go with the 1-character check; the type in use stays.
  link.transfer.saved_block_check = link.params.block_check;
  show_packet_length(engine, 1);
  // As for every other packet, a failed send is a retry.
  static_cast<void>(transfer_send(engine, 'S', 1));
  const ReceiveResult reply = await_reply(engine, 1);
  if (link.transfer.state == 'A') return;
  if (!reply.ok) {
    count_retry(engine);
    return;
  }
  Verdict verdict = judge(engine, reply);
  // A NAK for the next packet means the other side took our Send-Init and its answer, which
  // holds the parameters it agreed, was lost. Taking defaults instead would leave the two
  // sides decoding with different prefixes: ask again, and it answers again.
  if (verdict == Verdict::kAccepted && reply.type == 'N') verdict = Verdict::kRetry;
  if (handle_verdict(engine, verdict, true)) after_init_accepted(engine);
}

std::uint8_t header_type(Engine& engine) {
  return engine.settings().to_screen != 0 ? 'X' : 'F';
}

void encode_name(Link& link, std::string_view name) {
  encode_string(link, reinterpret_cast<const std::uint8_t*>(name.data()),
                static_cast<int>(name.size()));
}

// Sends the file header, or takes the answer to the one that went ahead of it.
bool header_exchange(Engine& engine, std::string_view name) {
  Link& link = engine.link;
  const HeaderAhead ahead = engine.batch.header_ahead;
  engine.batch.header_ahead = HeaderAhead::kNone;
  if (ahead == HeaderAhead::kAccepted) {
    accept(engine);
    return true;
  }
  if (ahead == HeaderAhead::kAwaited) {
    link.transfer.packet_seq = link.transfer.next_seq;
    const ReceiveResult reply = await_answer(engine);
    // No answer at all: the receiver may discard what arrives while it answers. Headers
    // wait for the end of file's answer from now on; this one goes again.
    if ((reply.status & kStatusTimeout) != 0) engine.batch.header_ahead_dropped = true;
    return take_answer(engine, reply, true);
  }
  encode_name(link, name);
  return exchange(engine, header_type(engine), true);
}

void file_header_state(Engine& engine) {
  Link& link = engine.link;
  if (give_up(engine, engine.settings().retry_limit, "Unable to send file header", false)) return;
  const bool has_file = engine.batch.header_without_file.empty();
  if (has_file) {
    clear_interruption(engine.link);
    if (!engine.request.as_name.empty()) stats_set_other_name(engine, engine.request.as_name);
    if (link.transfer.retries == 1 && !quiet(engine)) {
      show_file_name(engine, displayed_name(engine));
      if (display_is_serial(engine)) print_line_break(engine.console());
    }
  }
  if (!header_exchange(engine, has_file ? header_name(engine)
                                        : std::string_view(engine.batch.header_without_file))) {
    return;
  }
  show_reply_text(engine);
  if (!has_file) {
    // The other side may have opened a file for the header: it is told to discard it.
    engine.batch.header_without_file.clear();
    if (engine.link.interrupt_key == kInterruptNone) engine.link.interrupt_key = 'X';
    link.transfer.state = 'Z';
    return;
  }
  link.transfer.state = 'a';
}

void refuse_file(Engine& engine) {
  Link& link = engine.link;
  if (!quiet(engine)) show_error(engine, "Host rejected the file");
  link.transfer.state = 'Z';
  engine.link.interrupt_key = 'X';
  mark_file_interrupted(engine);
}

// What the accepted answer to an attribute packet that offered the check says of it.
CheckPromise check_promise_of_answer(Engine& engine) {
  Link& link = engine.link;
  if (link.packet_layer.last_received_type == 'N') return CheckPromise::kUnknown;
  return is_check_promise(link.packet.data(), link.transfer.data_length) ? CheckPromise::kPromised
                                                                         : CheckPromise::kNone;
}

void attributes_state(Engine& engine) {
  Link& link = engine.link;
  engine.batch.check_promise = CheckPromise::kNone;
  if (!peer_takes_attributes(engine)) {
    link.transfer.state = 'd';
    return;
  }
  if (give_up(engine, engine.settings().retry_limit, "Unable to send attributes", false)) return;
  int length = build_attribute_field(engine.batch.stamp, engine.request.mail_mode,
                                     engine.request.as_name, link.packet.data());
  // The check is offered where it fits the packet (a long mail address may fill it).
  const bool offers_check = length + kFileCheckAttributeBytes <= link.transfer.data_room;
  if (offers_check) length += write_check_offer(link.packet.data() + length);
  link.transfer.data_length = static_cast<std::uint16_t>(length);
  if (!exchange(engine, 'A', false)) return;
  if (link.transfer.data_length > 0 && link.packet.data()[0] == 'N') {
    refuse_file(engine);
    return;
  }
  if (offers_check) engine.batch.check_promise = check_promise_of_answer(engine);
  link.transfer.state = 'd';
}

// Encodes the next data field; the end of the file moves on to the end-of-file packet.
void encode_next_field(Engine& engine) {
  Link& link = engine.link;
  const std::optional<int> length = encode_data(link);
  if (!length) {
    link.transfer.state = 'Z';
    return;
  }
  link.encoder.staged_length = *length;
}

// Up to the agreed number of data packets travel before the first is acknowledged; each
// is acknowledged, or asked for again, by its own sequence number.
bool window_in_use(const Link& link) {
  return link.params.window_size > 1;
}

std::uint32_t now_cs(const Engine& engine) {
  return engine.system().clock != nullptr ? engine.system().clock->time_of_day_cs() : 0;
}

// The time-out of one try without a window: the one the other side asked for.
int link_timeout_cs(const Link& link) {
  return (link.params.send_timeout > 0 ? link.params.send_timeout : 1) * 100;
}

bool timer_in_use(const Link& link) {
  return link.settings().timer != 0 && link.params.send_timeout != 0 &&
         link.system->clock != nullptr;
}

void start_window(const Link& link, WindowState& w) {
  w.send.start(link.params.window_size, link.transfer.next_seq);
  w.round_trip.start(link.params.send_timeout * 100);
  w.sizer.start(link.transfer.data_room);
  w.send_order = 0;
  w.is_draining = false;
  w.file_done = false;
}

// Sends one slot without discarding what has arrived: the answers to the packets before it.
// With `more_follow` it may stay queued for the packets sent with it.
void send_slot(Engine& engine, SendSlot& slot, bool more_follow = false) {
  Link& link = engine.link;
  link.transfer.packet_seq = slot.seq;
  link.transfer.data_length = slot.length;
  std::memcpy(link.packet.data(), slot.data, slot.length);
  show_packet_length(engine);
  if (slot.tries < 255) ++slot.tries;
  slot.order = ++engine.window.send_order;
  // As without a window, a packet that could not be sent is a lost one: its time-out
  // sends it again.
  static_cast<void>(transfer_send_keeping_input(engine, 'D', more_follow));
  slot.sent_cs = now_cs(engine);
  if (slot.tries == 1) slot.first_sent_cs = slot.sent_cs;
  slot.wire_cs = port_output_backlog_ms(link.port) / 10;
}

// Hundredths of a second since the slot's last copy left the line (negative while it
// may still be on its way out).
int cs_since_on_line(const Engine& engine, const SendSlot& slot) {
  return cs_between(slot.sent_cs, now_cs(engine)) - slot.wire_cs;
}

void send_new_slot(Engine& engine, bool more_follow) {
  Link& link = engine.link;
  WindowState& w = engine.window;
  SendSlot& slot = w.send.add();
  slot.length = static_cast<std::uint16_t>(link.encoder.staged_length);
  std::memcpy(slot.data, link.encoder.staging,
              static_cast<std::size_t>(link.encoder.staged_length));
  send_slot(engine, slot, more_follow);
  w.sizer.sent();
  // The next field is cut to the room the line is worth now; the agreed room stays the
  // limit of every other packet.
  const std::uint16_t agreed_room = link.transfer.data_room;
  if (w.sizer.room() < agreed_room)
    link.transfer.data_room = static_cast<std::uint16_t>(w.sizer.room());
  const std::optional<int> length = encode_data(link);
  link.transfer.data_room = agreed_room;
  if (length) {
    link.encoder.staged_length = *length;
  } else {
    w.file_done = true;
  }
}

// Before each try of a packet: false when it has used up its tries and the send was aborted.
// Its tries come sooner than without a window (a time-out fitted to the round trip, the
// other side's NAKs), so a packet is given up only once as much time has passed since it
// was first sent as every try of a packet would take without a window: a line that goes
// quiet for a while is survived as well with a window as without one.
bool try_slot_again(Engine& engine, const SendSlot& slot) {
  if (slot.tries < engine.settings().retry_limit) return true;
  const int patience_cs = engine.settings().retry_limit * link_timeout_cs(engine.link);
  if (cs_between(slot.first_sent_cs, now_cs(engine)) < patience_cs) return true;
  if (!quiet(engine)) show_error(engine, kNoAcknowledgment);
  transfer_send_error(engine, "Unable to send data");
  abort_send(engine);
  return false;
}

// A packet goes again only after this side's output is restarted: a stray XOFF that
// stopped it would keep every copy from leaving.
void resend_slot(Engine& engine, SendSlot& slot) {
  if (!try_slot_again(engine, slot)) return;
  port_restart_output(engine.link.port);
  send_slot(engine, slot);
}

void count_acknowledged(Link& link, int newly_acked) {
  link.transfer.packet_count = static_cast<std::uint16_t>(link.transfer.packet_count + newly_acked);
}

// The line keeps the order in which packets were sent, and the other side answers them
// in the order they arrive: the answer to a packet sent once, after the last copy of one
// still unanswered, is a measured round trip that the earlier one's answer (or its NAK)
// should have come within. It was lost, or its copy was: that packet goes again now
// instead of a time-out later. Each copy can be outrun only once, by the packets sent
// after it, so no packet goes twice for one loss.
void resend_outrun_packets(Engine& engine, std::uint32_t answered_order) {
  Link& link = engine.link;
  SendWindow& window = engine.window.send;
  for (int offset = 0; offset < window.count() && link.transfer.state != 'A'; ++offset) {
    SendSlot* slot = window.find(seq_add(window.base(), offset));
    if (slot == nullptr || slot->is_acked || slot->order >= answered_order) continue;
    count_retry(engine);
    resend_slot(engine, *slot);
  }
}

// The acknowledgement of a data packet may ask for the file or the batch to stop.
void take_acknowledgement(Engine& engine, const SendSlot* slot) {
  Link& link = engine.link;
  WindowState& w = engine.window;
  const bool is_measure = slot != nullptr && slot->tries == 1 && !slot->is_acked;
  const std::uint32_t answered_order = is_measure ? slot->order : 0;
  if (is_measure) w.round_trip.sample(std::max(0, cs_since_on_line(engine, *slot)));
  const AckFacts facts = w.send.acknowledge(link.transfer.packet_seq);
  count_acknowledged(link, facts.newly_acked);
  if (facts.newly_acked > 0 && link.transfer.data_length > 0) {
    const std::uint8_t first = link.packet.data()[0];
    show_reply_text_after_first(engine);
    if (first == 'X' || first == 'Z') {
      engine.link.interrupt_key = first;
      w.is_draining = true;
    }
  }
  // Only after the answer was read: a packet sent again takes over the packet buffer.
  if (is_measure) resend_outrun_packets(engine, answered_order);
}

// A NAK of the packet after those in flight acknowledges them all, as a NAK of the next
// packet does without a window; any other is a retry of the packet it names.
void take_negative_acknowledgement(Engine& engine) {
  Link& link = engine.link;
  stats_count_nak_received(engine);
  const AckFacts facts = engine.window.send.negative(link.transfer.packet_seq);
  count_acknowledged(link, facts.newly_acked);
  if (facts.newly_acked > 0) return;
  count_retry(engine);
  if (facts.resend == nullptr) return;
  // A NAK that comes sooner than the shortest round trip after the packet was last sent
  // was written before that copy could arrive (the packets in flight ahead of it were
  // damaged): the copy is already on its way. One that comes later may answer the copy
  // itself, damaged on the way: waiting for the time-out then would cost far more than
  // a copy too many (the other side asks again only once a round trip).
  if (facts.resend->tries > 1 &&
      cs_since_on_line(engine, *facts.resend) < engine.window.round_trip.least_cs()) {
    return;
  }
  engine.window.sizer.damaged();
  resend_slot(engine, *facts.resend);
}

// One reply to the packets in flight. True when it was worth a step of its own.
bool take_window_reply(Engine& engine) {
  Link& link = engine.link;
  SendWindow& window = engine.window.send;
  const ReceiveResult reply = await_reply(engine);
  if (link.transfer.state == 'A' || !reply.ok) return false;
  switch (reply.type) {
    case 'Y': {
      const int before = window.count();
      take_acknowledgement(engine, window.find(link.transfer.packet_seq));
      return window.count() != before;
    }
    case 'N':
      take_negative_acknowledgement(engine);
      return true;
    case 'E':
      report_peer_error(engine, false);
      abort_send(engine);
      return true;
    case 'M':
      show_peer_text(engine);
      return true;
    default:
      abort_send(engine);
      return true;
  }
}

// The oldest packet in flight had no answer in time: it alone is sent again.
void window_time_out(Engine& engine) {
  SendSlot* oldest = engine.window.send.oldest_unacked();
  if (oldest == nullptr) return;
  // Counted as without a window: the failed wait and the retry it causes.
  count_retry(engine);
  count_retry(engine);
  engine.window.round_trip.back_off();
  resend_slot(engine, *oldest);
}

// Waits for an answer until the oldest packet's time-out, and for `what` of the line; true
// when the time-out passed (or the user asked for it with Return). The caller has just found
// nothing waiting; what came since ends the wait at once.
bool wait_for_answer(Engine& engine, int most_ms = kWindowIdleWaitMs,
                     LineEvent what = LineEvent::kInput) {
  Link& link = engine.link;
  WindowState& w = engine.window;
  std::uint8_t status = 0;
  if (!poll_keyboard(engine.link, status)) {
    act_on_recorded_quit(engine, kWorkingCheck);
    return (status & kStatusTimeout) != 0;
  }
  const SendSlot* oldest = w.send.oldest_unacked();
  int wait_ms = most_ms;
  if (oldest != nullptr && timer_in_use(link)) {
    const int left_cs = w.round_trip.timeout_cs() - cs_since_on_line(engine, *oldest);
    if (left_cs <= 0) return true;
    if (left_cs * 10 < wait_ms) wait_ms = left_cs * 10;
  }
  const bool keyboard = engine.system().console != nullptr && engine.system().console->is_device();
  port_wait_for(link.port, what, wait_ms, keyboard);
  return false;
}

// How long a new packet is held back; kUnknownSpeedWaitMs (waiting for the device's room
// as well) when the line's speed is unknown.
constexpr int kUnknownSpeedWaitMs = 10;

// A slow line drains more slowly than a window fills: a new packet waits while more than
// itself is still waiting to go out, so that the device's buffer never overflows (a packet
// cut short there is a lost one) and no packet waits behind a window's worth of others
// for the answer that its time-out awaits. What waits is what the device reports or, where
// it reports less (a pseudo-terminal, many USB adapters), what this side wrote less what
// the line carried since. Gives 0 when the packet may go, else how long the line needs
// for the excess. At a known speed a packet may go while one more is waiting, and the
// sleep lasts until only one is: the answers, which come about once a packet's line time,
// then wake the sender at the moments it may send, and the timer hardly ever does.
int output_backlog_ms(Link& link) {
  constexpr int kHeaderAndCheckBytes = 16;
  const int packet = link.encoder.staged_length + kHeaderAndCheckBytes;
  if (port_pace_speed(link.port) == 0) {
    // What the device refused; the packets a burst keeps queued for one write are not.
    const int refused = port_output_pending(link.port) - link.port.kept_bytes;
    return refused > packet ? kUnknownSpeedWaitMs : 0;
  }
  const int excess = port_output_pending(link.port) - packet;
  if (excess <= 0) return 0;
  if (excess <= packet) return 0;
  return port_line_ms(link.port, excess) + 1;
}

// What a burst of new packets leaves queued at an unknown speed before it hands them over.
constexpr int kLongestBurstQueueBytes = 8192;

bool may_send_new(const WindowState& w) {
  return !w.is_draining && !w.file_done && !w.send.is_full();
}

// New packets go back to back while the window has room, the line takes them, and no
// answer or key has come meanwhile: the device gets them in one write, and the answers
// are read once for them all.
void send_new_slots(Engine& engine) {
  Link& link = engine.link;
  constexpr int kMostTogether = kMaxWindowSize;
  for (int sent = 1; sent <= kMostTogether; ++sent) {
    send_new_slot(engine, true);
    // At an unknown speed what waits is the queue of these packets themselves: once it holds
    // more than a packet the device is handed what it takes, and a device that took too
    // little ends the burst, so that the next packet never waits for room with the answers
    // unread (a window of long packets is many times what the queue holds).
    if (port_pace_speed(link.port) == 0 && link.port.kept_bytes > kLongestBurstQueueBytes) {
      port_flush_output(link.port);
    }
    if (link.transfer.state != 'D' || !may_send_new(engine.window) || link.port.waiting > 0 ||
        link.interrupt_key != kInterruptNone || output_backlog_ms(link) != 0)
      break;
  }
  port_flush_output(link.port);
}

// One step of the data phase with a window: sends the next packet while there is room,
// takes the answers as they come, and moves on to the end of file once every packet is
// acknowledged. Interruptions stop new packets; those in flight are still seen through,
// so that the other side has the whole file up to where it stopped before it is ended.
void window_data_state(Engine& engine) {
  Link& link = engine.link;
  WindowState& w = engine.window;
  for (;;) {
    if (link.transfer.state != 'D') return;
    if (port_failed(link.port)) {
      // The reception notes the failure and ends the transfer, as it does without a window.
      static_cast<void>(await_reply(engine));
      return;
    }
    const std::uint8_t key = engine.link.interrupt_key;
    if (key == kInterruptCancel) {
      link.transfer.state = 'A';
      return;
    }
    if (key != kInterruptNone && !w.is_draining) {
      show_interrupt_notice(engine);
      w.is_draining = true;
    }
    if (port_has_input(link.port)) {
      if (take_window_reply(engine)) return;
      continue;
    }
    if (may_send_new(engine.window)) {
      const int backlog_ms = output_backlog_ms(link);
      if (backlog_ms == 0) {
        send_new_slots(engine);
        return;
      }
      // At an unknown speed the device says when it has room (a tty wakes a writer
      // once little is left in it), else the hold is the line's time for the excess.
      const LineEvent what =
          port_pace_speed(link.port) == 0 ? LineEvent::kInputOrRoom : LineEvent::kInput;
      if (wait_for_answer(engine, backlog_ms, what)) {
        window_time_out(engine);
        return;
      }
      continue;
    }
    if (w.send.is_empty()) {
      link.transfer.next_seq = static_cast<std::uint16_t>(w.send.base());
      link.transfer.retries = 0;
      link.transfer.state = 'Z';
      return;
    }
    if (wait_for_answer(engine)) {
      window_time_out(engine);
      return;
    }
  }
}

void first_data_state(Engine& engine) {
  Link& link = engine.link;
  encode_start_file(link.encoder, &engine.batch.reader);
  link.transfer.state = 'D';
  if (window_in_use(link)) start_window(link, engine.window);
  encode_next_field(engine);
}

// The user's key or the other side's acknowledgement asked for the file (or the batch)
// to stop; Control-C leaves without an end-of-file packet.
bool act_on_interruption(Engine& engine) {
  Link& link = engine.link;
  const std::uint8_t key = engine.link.interrupt_key;
  if (key == kInterruptNone) return false;
  if (key == kInterruptCancel) {
    link.transfer.state = 'A';
    return true;
  }
  show_interrupt_notice(engine);
  link.transfer.state = 'Z';
  return true;
}

void data_state(Engine& engine) {
  Link& link = engine.link;
  if (window_in_use(link)) {
    window_data_state(engine);
    return;
  }
  if (act_on_interruption(engine)) return;
  if (give_up(engine, engine.settings().retry_limit, "Unable to send data", false)) return;
  link.transfer.data_length = static_cast<std::uint16_t>(link.encoder.staged_length);
  std::memcpy(link.packet.data(), link.encoder.staging,
              static_cast<std::size_t>(link.encoder.staged_length));
  if (!exchange(engine, 'D', true)) return;
  if (link.transfer.data_length > 0) {
    const std::uint8_t first = link.packet.data()[0];
    show_reply_text_after_first(engine);
    if (first == 'X' || first == 'Z') {
      engine.link.interrupt_key = first;
      link.transfer.state = 'Z';
      return;
    }
  }
  encode_next_field(engine);
}

// The header of the file after this one: the name it carries.
std::string_view next_header_name(Engine& engine) {
  if (!engine.request.as_name.empty() && !engine.request.mail_mode) return engine.request.as_name;
  return engine.batch.matches[engine.batch.next].name;
}

// Inside a window the next file's header follows the end of file without waiting for its
// answer. A receiver that keeps to the protocol answers the pair rightly whichever of
// them is lost or damaged: a header that finds it still reading the file is answered
// with a NAK of the end of file, and both go again. The break never goes ahead: a
// receiver still reading the file would abandon the transfer at it.
bool may_send_header_ahead(Engine& engine) {
  return window_in_use(engine.link) && !engine.batch.header_ahead_dropped &&
         engine.link.interrupt_key == kInterruptNone &&
         engine.batch.next < engine.batch.matches.size();
}

void send_header_ahead(Engine& engine) {
  Link& link = engine.link;
  encode_name(link, next_header_name(engine));
  link.transfer.packet_seq =
      static_cast<std::uint16_t>((link.transfer.next_seq + 1) % kSequenceModulus);
  show_packet_length(engine);
  // The answer to the end of file may arrive meanwhile and is kept.
  static_cast<void>(transfer_send_keeping_input(engine, header_type(engine)));
  engine.batch.header_ahead = HeaderAhead::kSent;
}

// An answer to the header sent ahead (or a NAK of the packet after it) answers the end of
// file too: the receiver took the header only once it had the end of file.
bool answers_header_ahead(const Link& link, const ReceiveResult& reply) {
  const std::uint16_t seq = link.transfer.packet_seq;
  const std::uint16_t header = (link.transfer.next_seq + 1) % kSequenceModulus;
  const std::uint16_t after = (link.transfer.next_seq + 2) % kSequenceModulus;
  return reply.ok && ((reply.type == 'Y' && seq == header) || (reply.type == 'N' && seq == after));
}

// Judges the answer to an end of file that had the next header behind it.
bool take_end_of_file_answer(Engine& engine, const ReceiveResult& reply) {
  Link& link = engine.link;
  HeaderAhead& ahead = engine.batch.header_ahead;
  if (ahead != HeaderAhead::kSent) return take_answer(engine, reply, false);
  if (link.transfer.state != 'A' && answers_header_ahead(link, reply)) {
    accept(engine);
    ahead = HeaderAhead::kAccepted;
    return true;
  }
  // Its own acknowledgement leaves the header's answer to come; a NAK of the header
  // (which accepts the end of file) or a retry sends it again.
  const bool is_own_ack =
      reply.ok && reply.type == 'Y' && link.transfer.packet_seq == link.transfer.next_seq;
  ahead = is_own_ack ? HeaderAhead::kAwaited : HeaderAhead::kNone;
  return take_answer(engine, reply, false);
}

void next_file_or_break(Engine& engine) {
  Link& link = engine.link;
  close_send_file(engine);
  const bool header_went = engine.batch.header_ahead == HeaderAhead::kAwaited ||
                           engine.batch.header_ahead == HeaderAhead::kAccepted;
  const std::string ahead_name = header_went ? std::string(next_header_name(engine)) : "";
  if (open_next_file(engine)) {
    link.transfer.state = 'F';
    if (engine.link.interrupt_key == 'X') clear_message_field(engine);
    clear_interruption(engine.link);
    return;
  }
  if (header_went) {
    // The batch ends (Control-Z) or the file cannot be read, but its header went: the
    // other side hears the end of that file before the break.
    engine.batch.header_without_file = ahead_name;
    link.transfer.state = 'F';
    return;
  }
  link.transfer.state = 'B';
  engine.request.as_name.clear();
}

// The end-of-file packet's data: the CRC-32 of what the data packets carried.
void put_check_value(Engine& engine) {
  Link& link = engine.link;
  std::uint8_t value[kFileCheckValueMaxBytes];
  const int length =
      write_check_value({link.encoder.sent_crc.value(), link.encoder.stopped_at_ctrl_z}, value);
  encode_string(link, value, length);
}

// The receiver answered the end of file with the error of a failed check. That text has no
// prefix characters, so it reads the same whether or not the display decoded it.
bool peer_found_check_failed(Engine& engine) {
  Link& link = engine.link;
  return link.packet_layer.last_received_type == 'E' && data_text(engine) == kFileCheckFailed;
}

// The receiver acknowledged a whole file: checked when it had promised to check it.
void note_file_taken(Engine& engine) {
  if (engine.batch.check_promise == CheckPromise::kPromised) {
    stats_note_check(engine, FileCheckOutcome::kChecked);
    ++engine.batch.files_checked;
  } else {
    ++engine.batch.files_unchecked;
  }
}

void end_of_file_state(Engine& engine) {
  Link& link = engine.link;
  if (give_up(engine, engine.settings().retry_limit, "Unable to send end-of-file packet", false))
    return;
  link.transfer.data_length = 0;
  const bool is_whole = engine.link.interrupt_key == kInterruptNone;
  const bool sends_check = is_whole && engine.batch.check_promise != CheckPromise::kNone;
  if (!is_whole) {
    link.packet.data()[0] = 'D';
    link.transfer.data_length = 1;
    mark_file_interrupted(engine);
  } else if (sends_check) {
    put_check_value(engine);
  }
  const bool ahead = may_send_header_ahead(engine);
  engine.batch.header_ahead = HeaderAhead::kNone;
  send_current(engine, 'Z');
  if (ahead) send_header_ahead(engine);
  if (!take_end_of_file_answer(engine, await_answer(engine))) {
    if (sends_check && peer_found_check_failed(engine))
      stats_note_check(engine, FileCheckOutcome::kFailed);
    return;
  }
  if (is_whole) note_file_taken(engine);
  // An answer to the header holds the header's text, shown with it.
  if (engine.batch.header_ahead != HeaderAhead::kAccepted) show_reply_text_after_first(engine);
  next_file_or_break(engine);
}

void break_state(Engine& engine) {
  Link& link = engine.link;
  if (give_up(engine, engine.settings().retry_limit, "Unable to send break packet", false)) return;
  link.transfer.data_length = 0;
  if (!exchange(engine, 'B', false)) return;
  show_reply_text(engine);
  link.transfer.state = 'C';
}

bool is_running_state(char state) {
  return state == 'S' || state == 'F' || state == 'a' || state == 'd' || state == 'D' ||
         state == 'Z' || state == 'B';
}

void run_step(Engine& engine, char state) {
  switch (state) {
    case 'S':
      send_init_state(engine);
      break;
    case 'F':
      file_header_state(engine);
      break;
    case 'a':
      attributes_state(engine);
      break;
    case 'd':
      first_data_state(engine);
      break;
    case 'D':
      data_state(engine);
      break;
    case 'Z':
      end_of_file_state(engine);
      break;
    case 'B':
      break_state(engine);
      break;
    default:
      break;  // the final states "C" and "A" never get here
  }
}

void report_no_file(Engine& engine) {
  Link& link = engine.link;
  engine.errorlevel_bits |= kSendFailedBit;
  engine.batch.outcome = SendOutcome::kFailed;
  if (link.transfer.state == 'R') {
    send_error_with_type1_check(engine, "Brivet-MS: File not found");
    link.transfer.state = 'A';
    return;
  }
  print_on_new_line(engine.console(), "?Unable to find file");
}

void start_transfer(Engine& engine) {
  Link& link = engine.link;
  prepare_port(engine);
  stats_start(engine);
  link.transfer.next_seq = 0;
  link.transfer.retries = 0;
  link.transfer.packet_count = 0;
  link.transfer.total_retries = 0;
  link.transfer.state = 'S';
  port_reset_input(link.port);
  display_start(engine);
  if (!quiet(engine) && !display_is_serial(engine)) {
    // Two blanks more than the receiving side's label, so that both labels end in the
    // same column.
    show_status_line(engine, "  Sending:", "In progress");
    show_retries(engine);
  }
}

void record_result(Engine& engine) {
  Link& link = engine.link;
  engine.request.mail_mode = false;
  if (link.transfer.state != 'C') {
    engine.errorlevel_bits |= kSendFailedBit;
    stats_add_outcome(engine, kOutcomeSendFailed);
    engine.batch.outcome = SendOutcome::kFailed;
  }
  if (engine.link.interrupt_key != kInterruptNone) {
    engine.errorlevel_bits |= kSendFailedBit;
    stats_add_outcome(engine, kOutcomeSendFailed | kOutcomeInterrupted);
    engine.batch.outcome = SendOutcome::kInterrupted;
  }
  stats_end(engine, StatsDirection::kSend);
}

// A batch that went to its end with a file canceled (Control-X, or refused by the other
// side) says so: it never shows "Completed".
EndOutcome send_end_outcome(Engine& engine) {
  if (engine.link.interrupt_key != kInterruptNone) return EndOutcome::kInterrupted;
  if (engine.link.transfer.state != 'C') return EndOutcome::kFailed;
  switch (engine.batch.outcome) {
    case SendOutcome::kCompleted:
      return EndOutcome::kCompleted;
    case SendOutcome::kFailed:
      return EndOutcome::kFailed;
    case SendOutcome::kInterrupted:
      return EndOutcome::kCanceled;
  }
  return EndOutcome::kFailed;
}

void show_result(Engine& engine) {
  if (quiet(engine)) return;
  const EndOutcome outcome = send_end_outcome(engine);
  const bool all_checked = engine.batch.files_checked > 0 && engine.batch.files_unchecked == 0;
  const std::string_view word = end_word(outcome, all_checked);
  if (display_is_lines(engine)) {
    show_transfer_end_line(engine, "Sending:", word);
    return;
  }
  show_status(engine, word);
  if (outcome != EndOutcome::kInterrupted) print_line_break(engine.console());
  if (engine.settings().bell != 0) {
    ring_bell(engine.console());
    ring_bell(engine.console());
  }
  display_end(engine);
}

// Whatever way the send ended, nothing of it carries over to the next one.
void forget_request(Engine& engine) {
  close_send_file(engine);
  engine.request.as_name.clear();
  engine.request.mail_mode = false;
  engine.request.inside_current_directory_only = false;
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

int build_attribute_field(const std::optional<FileStamp>& stamp, bool mail_mode,
                          std::string_view address, std::uint8_t* out) {
  std::uint8_t* at = out;
  if (stamp) {
    *at++ = '1';
    append_number(at, stamp->size_bytes);
    *at++ = '!';
    append_number(at, (stamp->size_bytes + 1023) / 1024);
    *at++ = '#';
    append_date(at, *stamp);
  }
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

SendOutcome send_files(Engine& engine) {
  Link& link = engine.link;
  const TerminationDeferral deferral;
  engine.batch.outcome = SendOutcome::kCompleted;
  engine.batch.files_checked = 0;
  engine.batch.files_unchecked = 0;
  engine.batch.header_ahead = HeaderAhead::kNone;
  engine.batch.header_ahead_dropped = false;
  engine.batch.header_without_file.clear();
  if (!find_first_file(engine)) {
    report_no_file(engine);
    forget_request(engine);
    return engine.batch.outcome;
  }
  // A device that cannot be opened has been reported: nothing can be sent.
  if (!prepare_port(engine)) {
    engine.errorlevel_bits |= kSendFailedBit;
    engine.batch.outcome = SendOutcome::kFailed;
    forget_request(engine);
    return engine.batch.outcome;
  }
  start_transfer(engine);
  while (is_running_state(link.transfer.state)) {
    show_packet_count(engine);
    run_step(engine, link.transfer.state);
  }
  show_send_facts(engine, send_quit_error(link, link.params.block_check));
  record_result(engine);
  show_result(engine);
  forget_request(engine);
  return engine.batch.outcome;
}

}  // namespace brivet
