#include "transfer/receive.h"

#include <limits>

#include "platform/clock.h"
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
#include "transfer/output_file.h"
#include "transfer/packet_io.h"
#include "transfer/statistics.h"

namespace brivet {

namespace {

constexpr std::uint16_t kSequenceModulo = 64;
constexpr std::string_view kNoInit = "?Unable to receive initiate-packet";
constexpr std::string_view kNoFileName = "?Unable to receive file name";
constexpr std::string_view kNoEndOfFile = "?Unable to receive end of file";
constexpr std::string_view kNoData = "?Unable to receive data";
// Packed dates count years from 1980 in seven bits.
constexpr int kFirstPackedYear = 1980;
constexpr int kLastPackedYear = 2107;
// A two-digit year below this is in the 2000s.
constexpr int kCenturyPivot = 80;

bool quiet_or_screen(const Engine& engine) {
  return display_is_quiet(engine) || engine.settings().destination == kDestinationScreen;
}

std::uint16_t previous_seq(Engine& engine) {
  Link& link = engine.link;
  return (link.transfer.next_seq + kSequenceModulo - 1) % kSequenceModulo;
}

void advance_seq(Engine& engine) {
  Link& link = engine.link;
  link.transfer.next_seq = (link.transfer.next_seq + 1) % kSequenceModulo;
  ++link.transfer.packet_count;
}

void note_outcome(Engine& engine, ReceiveOutcome outcome) {
  if (outcome > engine.receive.outcome) engine.receive.outcome = outcome;
}

void record_failed(Engine& engine) {
  engine.errorlevel_bits |= kReceiveFailedBit;
  stats_add_outcome(engine, kOutcomeReceiveFailed);
  note_outcome(engine, ReceiveOutcome::kFailed);
}

// errorlevel takes only the failure bit of an interruption.
void record_interrupted(Engine& engine, bool in_errorlevel) {
  if (in_errorlevel) engine.errorlevel_bits |= kReceiveFailedBit;
  stats_add_outcome(engine, kOutcomeInterrupted | kOutcomeReceiveFailed);
  note_outcome(engine, ReceiveOutcome::kInterrupted);
}

void abandon(Engine& engine) {
  Link& link = engine.link;
  abort_output_file(engine);
  link.transfer.state = 'A';
  engine.output.local_name.clear();
  record_failed(engine);
  stats_end(engine, StatsDirection::kReceive);
}

void ack(Engine& engine, std::uint8_t block_check = kWorkingCheck) {
  if (!transfer_send(engine, 'Y', block_check)) abandon(engine);
}

void nak_uncounted(Engine& engine, std::uint8_t block_check = kWorkingCheck) {
  Link& link = engine.link;
  if (engine.link.interrupt_key == 'E') return;  // the error packet went out already
  if (engine.link.interrupt_key == 'C') {
    link.transfer.state = 'A';
    return;
  }
  link.transfer.packet_seq = link.transfer.next_seq;
  link.transfer.data_length = 0;
  if (!transfer_send(engine, 'N', block_check)) {
    abandon(engine);
    return;
  }
  stats_count_nak_sent(engine);
}

void nak(Engine& engine, std::uint8_t block_check = kWorkingCheck) {
  Link& link = engine.link;
  if (link.transfer.state != 'A') ++link.transfer.total_retries;
  show_retries(engine);
  nak_uncounted(engine, block_check);
}

void give_up(Engine& engine, std::string_view message, std::uint8_t block_check = kWorkingCheck) {
  if (!quiet_or_screen(engine)) show_error(engine, message);
  transfer_send_error(engine, message, block_check);
  abandon(engine);
}

void peer_error(Engine& engine, bool in_initial_exchange) {
  report_peer_error(engine, in_initial_exchange);
  abandon(engine);
}

// A repetition of the previous packet is answered again; anything else is NAKed.
void answer_repeat(Engine& engine, std::string_view message_at_limit) {
  Link& link = engine.link;
  if (link.transfer.retries >= engine.settings().retry_limit) {
    give_up(engine, message_at_limit);
    return;
  }
  if (link.transfer.packet_seq == previous_seq(engine)) {
    link.transfer.retries = 0;
    link.transfer.data_length = 0;
    ack(engine);
  } else {
    nak(engine);
  }
}

// The Send-Init's answer always travels with the 1-character checksum.
void ack_with_type_one_check(Engine& engine) {
  ack(engine, 1);
}

void accept_send_init(Engine& engine) {
  Link& link = engine.link;
  engine.receive.init_pending = 0;
  link.transfer.retries = 0;
  link.transfer.next_seq = (link.transfer.packet_seq + 1) % kSequenceModulo;
  ++link.transfer.packet_count;
  apply_peer_init(link, link.packet.data(), link.transfer.data_length);
  data_room(link);
  engine.receive.agreed_block_check = link.params.block_check;
  link.transfer.data_length = static_cast<std::uint16_t>(build_send_init_answer(link));
  ack_with_type_one_check(engine);
  if (link.transfer.state != 'A') link.transfer.state = 'F';
}

// S or I in state F: the sender missed our answer to its Send-Init.
void repeated_send_init(Engine& engine) {
  Link& link = engine.link;
  if (link.transfer.retries >= engine.settings().init_retry_limit) {
    give_up(engine, kNoInit);
    return;
  }
  if (link.transfer.packet_seq != previous_seq(engine)) {
    nak(engine);
    return;
  }
  link.transfer.retries = 0;
  link.params.block_check = engine.receive.agreed_block_check;
  link.transfer.data_length = static_cast<std::uint16_t>(build_send_init_answer(link));
  ack_with_type_one_check(engine);
}

std::uint32_t now_cs(const Engine& engine) {
  return engine.system().clock != nullptr ? engine.system().clock->time_of_day_cs() : 0;
}

// A missing packet is asked for again once its new copy could have come and did not (or
// came damaged): after the shortest time a NAK has taken to be answered, and after a
// second while none has been. The packets in flight when the NAK went arrive before the
// copy, so they do not make it ask again.
constexpr int kFirstNakAgainCs = 100;
constexpr int kLeastNakAgainCs = 10;

void start_nak_round_trip(Engine& engine) {
  const Link& link = engine.link;
  engine.window.nak_round_trip.start(link.params.send_timeout * 100, kLeastNakAgainCs);
}

int nak_again_after_cs(const Engine& engine) {
  const RoundTrip& rtt = engine.window.nak_round_trip;
  if (!rtt.has_sample()) return kFirstNakAgainCs;
  return rtt.least_cs() > kLeastNakAgainCs ? rtt.least_cs() : kLeastNakAgainCs;
}

void file_header(Engine& engine, std::uint8_t type) {
  Link& link = engine.link;
  if (link.transfer.packet_seq != link.transfer.next_seq) {
    nak_uncounted(engine);
    return;
  }
  advance_seq(engine);
  engine.output.open = false;
  if (type == 'X') engine.settings().to_screen = 1;
  if (!open_output_file(engine)) {
    abandon(engine);
    return;
  }
  engine.output.count = 0;
  if (display_is_serial(engine)) print_line_break(engine.console());
  // Nothing stored for an earlier file or transfer may be taken for this file's data.
  engine.window.receive.start(link.params.window_size, link.transfer.next_seq);
  start_nak_round_trip(engine);
  link.transfer.state = 'D';
  link.transfer.retries = 0;
  link.transfer.data_length = 0;
  ack(engine);
}

void batch_end(Engine& engine) {
  Link& link = engine.link;
  if (link.transfer.packet_seq != link.transfer.next_seq) {
    nak_uncounted(engine);
    return;
  }
  link.transfer.state = 'C';
  link.transfer.data_length = 0;
  ack(engine);
}

void data_packet(Engine& engine) {
  Link& link = engine.link;
  if (link.transfer.packet_seq != link.transfer.next_seq) {
    answer_repeat(engine, kNoData);
    return;
  }
  advance_seq(engine);
  const std::uint8_t key = engine.link.interrupt_key;
  bool is_written = true;
  if (key != kInterruptNone) {
    record_interrupted(engine, false);
    is_written = !engine.settings().incomplete_discard;
  }
  OutputSink sink(engine);
  if (is_written && !decode_to_file(link, sink)) {
    abandon(engine);
    return;
  }
  link.transfer.retries = 0;
  link.transfer.data_length = 0;
  if (key != kInterruptNone) encode_string(link, &key, 1);
  ack(engine);
}

bool window_in_use(const Link& link) {
  return link.params.window_size > 1;
}

// Answers inside a window never discard what has arrived meanwhile: the packets after the
// one answered.
void send_in_window(Engine& engine, std::uint8_t type) {
  if (!transfer_send_keeping_input(engine, type)) abandon(engine);
}

void nak_in_window(Engine& engine, std::uint8_t seq) {
  Link& link = engine.link;
  link.transfer.packet_seq = seq;
  link.transfer.data_length = 0;
  send_in_window(engine, 'N');
  if (link.transfer.state != 'A') stats_count_nak_sent(engine);
}

// The window starts empty at a file's first data packet, after its attributes.
ReceiveWindow& window_at_next(Engine& engine) {
  const Link& link = engine.link;
  ReceiveWindow& window = engine.window.receive;
  if (window.next() != link.transfer.next_seq) {
    window.start(link.params.window_size, link.transfer.next_seq);
  }
  return window;
}

// A failed reception inside a window: the packet wanted first is asked for, after a
// damaged packet only when it was not asked for within a round trip, after a time-out
// always.
void window_reception_failed(Engine& engine, const ReceiveResult& reception) {
  Link& link = engine.link;
  if (link.transfer.state != 'A') ++link.transfer.total_retries;
  show_retries(engine);
  if (engine.link.interrupt_key == 'E') return;
  if (engine.link.interrupt_key == 'C') {
    link.transfer.state = 'A';
    return;
  }
  const bool timed_out = (reception.status & kStatusTimeout) != 0;
  const bool asks = window_at_next(engine).ask_for_next(now_cs(engine), nak_again_after_cs(engine));
  if (!asks && !timed_out) return;
  nak_in_window(engine, static_cast<std::uint8_t>(link.transfer.next_seq));
}

// The acknowledgement of a data packet carries the pending interruption, if any.
void ack_data_in_window(Engine& engine, std::uint8_t seq) {
  Link& link = engine.link;
  const std::uint8_t key = engine.link.interrupt_key;
  link.transfer.packet_seq = seq;
  link.transfer.data_length = 0;
  if (key != kInterruptNone) encode_string(link, &key, 1);
  send_in_window(engine, 'Y');
}

// Writes one data field in order; false when the transfer was abandoned.
bool write_in_order(Engine& engine, const std::uint8_t* data, int length) {
  Link& link = engine.link;
  bool is_written = true;
  if (engine.link.interrupt_key != kInterruptNone) {
    record_interrupted(engine, false);
    is_written = !engine.settings().incomplete_discard;
  }
  OutputSink sink(engine);
  link.decode_output.count = 0;
  if (is_written && !decode_data(link, data, length, link.decode_output, sink)) {
    abandon(engine);
    return false;
  }
  advance_seq(engine);
  engine.window.receive.advance();
  return true;
}

void window_next_packet(Engine& engine, std::uint8_t seq) {
  Link& link = engine.link;
  if (!write_in_order(engine, link.packet.data(), link.transfer.data_length)) return;
  ack_data_in_window(engine, seq);
  while (link.transfer.state != 'A') {
    const ReceiveSlot* slot = engine.window.receive.stored_next();
    if (slot == nullptr) return;
    if (!write_in_order(engine, slot->data, slot->length)) return;
  }
}

// A packet ahead of the next one: the missing ones before it are asked for, and asked for
// again while later packets keep coming a round trip after the last NAK (that NAK or the
// copy it asked for was lost), so that one packet's bad luck is mended by NAKs rather than
// by the sender's time-outs. The packet is kept and acknowledged.
void window_packet_ahead(Engine& engine, std::uint8_t seq) {
  Link& link = engine.link;
  ReceiveWindow& window = engine.window.receive;
  if (window.is_stored(seq)) {
    // Sent again: our answer was lost, or held back by a stray XOFF.
    port_restart_output(link.port);
  } else {
    window.store(seq, link.packet.data(), link.transfer.data_length);
  }
  std::uint8_t missing[kMaxWindowSize];
  const int count = window.missing_before(seq, missing, now_cs(engine), nak_again_after_cs(engine));
  for (int i = 0; i < count && link.transfer.state != 'A'; ++i) {
    const ReceiveSlot* slot = window.slot_of(missing[i]);
    if (slot != nullptr && slot->naks > 1) port_restart_output(link.port);
    nak_in_window(engine, missing[i]);
  }
  if (link.transfer.state == 'A') return;
  ack_data_in_window(engine, seq);
}

// The first copy to come after a single NAK measures how long a NAK takes to be answered.
void measure_nak_answer(Engine& engine, std::uint8_t seq) {
  const ReceiveSlot* slot = engine.window.receive.slot_of(seq);
  if (slot == nullptr || slot->is_stored || slot->naks != 1) return;
  engine.window.nak_round_trip.sample(cs_between(slot->nak_cs, now_cs(engine)));
}

// A data packet inside a window; acknowledged only once it is written or stored.
void window_data_packet(Engine& engine) {
  Link& link = engine.link;
  ReceiveWindow& window = window_at_next(engine);
  const std::uint8_t seq = static_cast<std::uint8_t>(link.transfer.packet_seq);
  measure_nak_answer(engine, seq);
  switch (window.place(seq)) {
    case SeqPlace::kNext:
      link.transfer.retries = 0;
      window_next_packet(engine, seq);
      return;
    case SeqPlace::kAhead:
      link.transfer.retries = 0;
      window_packet_ahead(engine, seq);
      return;
    case SeqPlace::kStale:
      // Written already; its acknowledgement was lost, or a stray XOFF holds it back.
      link.transfer.retries = 0;
      link.transfer.data_length = 0;
      port_restart_output(link.port);
      send_in_window(engine, 'Y');
      return;
    case SeqPlace::kOutside:
      return;
  }
}

void attribute_packet(Engine& engine) {
  Link& link = engine.link;
  if (link.transfer.packet_seq != link.transfer.next_seq) {
    nak_uncounted(engine);
    return;
  }
  engine.receive.refusal = read_attributes(engine, link.packet.data(), link.transfer.data_length);
  link.transfer.retries = 0;
  link.transfer.data_length = 0;
  if (engine.receive.refusal != 0) {
    engine.output.check_promised = false;
    link.packet.data()[0] = 'N';
    link.packet.data()[1] = engine.receive.refusal;
    link.transfer.data_length = 2;
    // The file will not arrive: the batch failed for it, however it ends.
    record_failed(engine);
  } else if (engine.output.check_promised) {
    link.transfer.data_length = static_cast<std::uint16_t>(write_check_promise(link.packet.data()));
  }
  advance_seq(engine);
  ack(engine);
}

bool peer_asks_discard(Engine& engine) {
  Link& link = engine.link;
  return link.transfer.data_length == 1 && link.packet.data()[0] == 'D';
}

// The received length against the announced size. A file may stop short of it where the
// sender ends files at a Control-Z: it says so with its check; a sender without one may do
// so when this side keeps that convention too.
bool has_announced_size(const OutputFile& out, bool may_stop_short) {
  const std::uint64_t got = out.received_bytes;
  switch (out.size_announced) {
    case AnnouncedSize::kNone:
      return true;
    case AnnouncedSize::kBytes:
      return got == out.size || (may_stop_short && got < out.size);
    case AnnouncedSize::kKilobytes: {
      const std::uint64_t kilobytes = (got + 1023) / 1024;
      const std::uint64_t announced = out.size / 1024;
      return kilobytes == announced || (may_stop_short && kilobytes < announced);
    }
  }
  return false;
}

// A file the sender ends as complete, against what it said of it: the check it was
// promised to send (whose absence fails the file: its end-of-file packet was damaged, or
// the promise never reached it), and the size it announced.
FileCheckOutcome judge_received_file(Engine& engine) {
  Link& link = engine.link;
  const OutputFile& out = engine.output;
  bool may_stop_short = engine.settings().eof_ctrl_z != 0;
  if (out.check_promised) {
    const std::optional<SentCheck> sent =
        read_check_value(link.packet.data(), link.transfer.data_length);
    if (!sent || sent->crc != out.received_crc.value()) return FileCheckOutcome::kFailed;
    may_stop_short = sent->stopped_at_ctrl_z;
  }
  if (!has_announced_size(out, may_stop_short)) return FileCheckOutcome::kFailed;
  return out.check_promised ? FileCheckOutcome::kChecked : FileCheckOutcome::kNotChecked;
}

void end_of_file(Engine& engine) {
  Link& link = engine.link;
  if (link.transfer.packet_seq != link.transfer.next_seq) {
    nak(engine);
    return;
  }
  advance_seq(engine);
  const std::uint8_t key = engine.link.interrupt_key;
  bool keep = false;
  FileCheckOutcome check = FileCheckOutcome::kNotChecked;
  if (key == kInterruptNone) {
    keep = !peer_asks_discard(engine);
    if (keep) check = judge_received_file(engine);
    if (check == FileCheckOutcome::kFailed) {
      // Kept or discarded as every failed file is, by SET INCOMPLETE.
      stats_note_check(engine, check);
      give_up(engine, kFileCheckFailed);
      return;
    }
    if (keep && engine.output.size != 0) show_percent_complete(engine);
    if (!keep) {
      engine.receive.file_canceled_by_peer = true;
      stats_add_outcome(engine, kOutcomeInterrupted);
    }
  }
  // With incomplete_discard off a file to be discarded is kept after all.
  const bool discards = !keep && engine.settings().incomplete_discard;
  if (!finish_output_file(engine, !discards)) {
    abandon(engine);
    return;
  }
  if (discards && key == 'X') {
    clear_message_field(engine);
    record_interrupted(engine, true);
    if (!quiet_or_screen(engine)) show_interrupt_notice(engine);
    clear_interruption(engine.link);
  }
  if (keep) {
    stats_note_check(engine, check);
    ++(check == FileCheckOutcome::kChecked ? engine.receive.files_checked
                                           : engine.receive.files_unchecked);
  }
  link.transfer.retries = 0;
  link.transfer.data_length = 0;
  link.transfer.state = 'F';
  // Inside a window the next file's header may follow the end of file at once: the answer
  // keeps what has arrived behind it.
  if (window_in_use(link)) {
    send_in_window(engine, 'Y');
  } else {
    ack(engine);
  }
  stats_end(engine, StatsDirection::kReceive);
}

// A batch that went to its end with a file canceled (Control-X, or the sender's discard)
// or refused says so: it never shows "Completed".
EndOutcome receive_end_outcome(Engine& engine, bool interrupted) {
  if (interrupted) return EndOutcome::kInterrupted;
  if (engine.link.transfer.state != 'C') return EndOutcome::kFailed;
  switch (engine.receive.outcome) {
    case ReceiveOutcome::kCompleted:
      return engine.receive.file_canceled_by_peer ? EndOutcome::kCanceled : EndOutcome::kCompleted;
    case ReceiveOutcome::kFailed:
      return EndOutcome::kFailed;
    case ReceiveOutcome::kInterrupted:
      return EndOutcome::kCanceled;
  }
  return EndOutcome::kFailed;
}

void finish_receive(Engine& engine) {
  Link& link = engine.link;
  show_send_facts(engine, send_quit_error(link, link.params.block_check));
  const bool interrupted = engine.link.interrupt_key != kInterruptNone;
  if (interrupted) record_interrupted(engine, true);
  stats_end(engine, StatsDirection::kReceive);
  link.params.block_check = link.transfer.saved_block_check;
  engine.output.local_name.clear();
  const bool all_checked = engine.receive.files_checked > 0 && engine.receive.files_unchecked == 0;
  engine.receive.files_checked = 0;
  engine.receive.files_unchecked = 0;
  if (link.transfer.state != 'C') {
    record_failed(engine);
    abort_output_file(engine);
  }
  if (engine.settings().to_screen) {
    if (engine.settings().destination != kDestinationScreen) engine.settings().to_screen = 0;
    return;
  }
  if (quiet_or_screen(engine)) return;
  const std::string_view word = end_word(receive_end_outcome(engine, interrupted), all_checked);
  if (display_is_lines(engine)) {
    show_transfer_end_line(engine, "Receiving:", word);
    return;
  }
  show_status(engine, word);
  if (engine.settings().bell) {
    ring_bell(engine.console());
    ring_bell(engine.console());
  }
  if (!display_is_serial(engine)) display_end(engine);
}

// Decimal digits up to the first other character; a value too large for 64 bits stays
// at the largest one, which no disk has room for.
std::uint64_t decimal_value(const std::uint8_t* text, int count) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (int i = 0; i < count && text[i] >= '0' && text[i] <= '9'; ++i) {
    const std::uint64_t digit = text[i] - '0';
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return value;
}

int two_digits(std::string_view text, std::size_t at) {
  if (at + 2 > text.size()) return -1;
  const char a = text[at];
  const char b = text[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
  return (a - '0') * 10 + (b - '0');
}

// hh:mm with an optional :ss, as packed time; 1 when there is none.
std::uint16_t attribute_time(std::string_view text) {
  const int hour = two_digits(text, 0);
  const int minute = two_digits(text, 3);
  if (hour < 0 || minute < 0 || text[2] != ':' || hour > 23 || minute > 59) return 1;
  int second = 0;
  if (text.size() >= 8 && text[5] == ':') second = two_digits(text, 6);
  if (second < 0 || second > 59) second = 0;
  return static_cast<std::uint16_t>(hour * 2048 + minute * 32 + second / 2);
}

}  // namespace

bool parse_attribute_date(std::string_view text, std::uint16_t& date, std::uint16_t& time) {
  int year = 0;
  std::size_t at = 0;
  if (text.size() >= 8 && text[6] != ' ') {
    const int century = two_digits(text, 0);
    const int within = two_digits(text, 2);
    if (century < 0 || within < 0) return false;
    year = century * 100 + within;
    at = 2;
  } else {
    const int within = two_digits(text, 0);
    if (within < 0) return false;
    year = within + (within < kCenturyPivot ? 2000 : 1900);
  }
  const int month = two_digits(text, at + 2);
  const int day = two_digits(text, at + 4);
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  if (year < kFirstPackedYear) year = kFirstPackedYear;
  if (year > kLastPackedYear) year = kLastPackedYear;
  date = static_cast<std::uint16_t>((year - kFirstPackedYear) * 512 + month * 32 + day);
  time = 1;
  const std::size_t time_at = at + 6;
  if (text.size() > time_at + 1 && text[time_at] == ' ')
    time = attribute_time(text.substr(time_at + 1));
  return true;
}

std::uint8_t read_attributes(Engine& engine, const std::uint8_t* data, int length) {
  bool size_known = false;
  int i = 0;
  while (i + 1 < length) {
    const std::uint8_t letter = data[i];
    int n = unchar(data[i + 1]);
    i += 2;
    if (n < 0) n = 0;
    if (n > length - i) n = length - i;
    const std::uint8_t* value = data + i;
    i += n;
    if (letter == '1' || (letter == '!' && !size_known)) {
      const std::uint64_t amount = decimal_value(value, n);
      const std::uint64_t kilo_limit = std::numeric_limits<std::uint64_t>::max() / 1024;
      engine.output.size = letter == '1' ? amount : (amount > kilo_limit ? ~0ull : amount * 1024);
      engine.output.size_announced =
          letter == '1' ? AnnouncedSize::kBytes : AnnouncedSize::kKilobytes;
      size_known = true;
      if (!check_disk_space(engine)) return letter;
    } else if (letter == '#') {
      std::uint16_t date = 0;
      std::uint16_t time = 0;
      if (parse_attribute_date(std::string_view(reinterpret_cast<const char*>(value), n), date,
                               time)) {
        engine.output.date = date;
        engine.output.time = time;
      }
    } else if (letter == '+') {
      if (n > 0 && value[0] == 'M') return '+';
    } else if (letter == kFileCheckTag) {
      if (is_known_check_method(value, n)) engine.output.check_promised = true;
    }
  }
  return 0;
}

void receive_state_r(Engine& engine) {
  Link& link = engine.link;
  // Everything of the Send-Init exchange goes with the 1-character check.
  if (link.transfer.retries >= engine.settings().init_retry_limit) {
    give_up(engine, kNoInit, 1);
    return;
  }
  ++link.transfer.retries;
  std::uint8_t type = engine.receive.init_pending;
  if (type == 0) {
    link.params.send_eol = link.send_defaults.send_eol;
    link.params.eight_bit_prefix = link.send_defaults.eight_bit_prefix;
    const ReceiveResult r = transfer_receive(engine, 1);
    if (!r.ok) {
      nak(engine, 1);
      return;
    }
    show_packet_length(engine, 1);
    if (engine.link.interrupt_key != kInterruptNone) {
      abandon(engine);
      return;
    }
    type = r.type;
  }
  switch (type) {
    case 'S':
      accept_send_init(engine);
      break;
    case 'M':
      show_peer_text(engine);
      break;
    case 'E':
      peer_error(engine, true);
      break;
    default:
      abandon(engine);
      break;
  }
}

void receive_state_f(Engine& engine) {
  Link& link = engine.link;
  if (link.transfer.retries >= engine.settings().retry_limit) {
    give_up(engine, kNoFileName);
    return;
  }
  ++link.transfer.retries;
  const ReceiveResult r = transfer_receive(engine);
  if (!r.ok) {
    nak(engine);
    return;
  }
  show_packet_length(engine);
  switch (r.type) {
    case 'S':
    case 'I':
      repeated_send_init(engine);
      return;
    case 'M':
      show_peer_text(engine);
      return;
    case 'E':
      peer_error(engine, false);
      return;
    default:
      break;
  }
  decode_in_place(link);
  switch (r.type) {
    case 'Z':
      answer_repeat(engine, kNoEndOfFile);
      break;
    case 'F':
    case 'X':
      file_header(engine, r.type);
      break;
    case 'B':
      batch_end(engine);
      break;
    default:
      abandon(engine);
      break;
  }
}

void receive_state_d(Engine& engine) {
  Link& link = engine.link;
  if (link.transfer.retries >= engine.settings().retry_limit) {
    give_up(engine, kNoData);
    return;
  }
  ++link.transfer.retries;
  const ReceiveResult r = transfer_receive(engine);
  if (!r.ok) {
    if (window_in_use(link)) {
      window_reception_failed(engine, r);
    } else {
      nak(engine);
    }
    return;
  }
  show_packet_length(engine);
  switch (r.type) {
    case 'D':
      if (window_in_use(link)) {
        window_data_packet(engine);
      } else {
        data_packet(engine);
      }
      return;
    case 'A':
      attribute_packet(engine);
      return;
    case 'M':
      show_peer_text(engine);
      return;
    case 'E':
      peer_error(engine, false);
      return;
    default:
      break;
  }
  decode_in_place(link);
  switch (r.type) {
    case 'F':
    case 'X':
      answer_repeat(engine, kNoFileName);
      break;
    case 'Z':
      end_of_file(engine);
      break;
    default:
      abandon(engine);
      break;
  }
}

ReceiveOutcome receive_loop(Engine& engine) {
  Link& link = engine.link;
  const TerminationDeferral deferral;
  for (;;) {
    if (!engine.settings().to_screen) show_packet_count(engine);
    switch (link.transfer.state) {
      case 'R':
        receive_state_r(engine);
        break;
      case 'F':
        receive_state_f(engine);
        break;
      case 'D':
        receive_state_d(engine);
        break;
      default:
        finish_receive(engine);
        return engine.receive.outcome;
    }
  }
}

void receive_header_in_buffer(Engine& engine, std::uint8_t type) {
  Link& link = engine.link;
  decode_in_place(link);
  link.transfer.state = 'F';
  file_header(engine, type);
}

ReceiveOutcome receive_files(Engine& engine) {
  Link& link = engine.link;
  engine.receive.outcome = ReceiveOutcome::kCompleted;
  engine.receive.file_canceled_by_peer = false;
  stats_start(engine);
  clear_interruption(engine.link);
  link.transfer.saved_block_check = link.params.block_check;
  if (!quiet_or_screen(engine)) {
    show_status_line(engine, "Receiving:", "In progress");
    if (!display_is_serial(engine)) show_retries(engine);
  }
  return receive_loop(engine);
}

void reset_receive_state(Engine& engine) {
  engine.receive = ReceiveState{};
}

}  // namespace brivet
