#include "transfer/receive.h"

#include <limits>

#include "platform/print.h"
#include "platform/signals.h"
#include "protocol/encoding.h"
#include "protocol/link.h"
#include "protocol/packet.h"
#include "protocol/protocol_params.h"
#include "protocol/receive_packet.h"
#include "protocol/window.h"
#include "settings/settings.h"
#include "transfer/display.h"
#include "transfer/output_file.h"
#include "transfer/packet_io.h"
#include "transfer/statistics.h"

namespace brivet {

ReceiveState receive_state;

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

bool quiet_or_screen() {
  return display_is_quiet() || settings.destination == kDestinationScreen;
}

std::uint16_t previous_seq() {
  return (transfer.next_seq + kSequenceModulo - 1) % kSequenceModulo;
}

void advance_seq() {
  transfer.next_seq = (transfer.next_seq + 1) % kSequenceModulo;
  ++transfer.packet_count;
}

void note_outcome(ReceiveOutcome outcome) {
  if (outcome > receive_state.outcome) receive_state.outcome = outcome;
}

void record_failed() {
  settings.errorlevel |= kReceiveFailedBit;
  stats_add_outcome(kOutcomeReceiveFailed);
  note_outcome(ReceiveOutcome::kFailed);
}

// errorlevel takes only the failure bit of an interruption.
void record_interrupted(bool in_errorlevel) {
  if (in_errorlevel) settings.errorlevel |= kReceiveFailedBit;
  stats_add_outcome(kOutcomeInterrupted | kOutcomeReceiveFailed);
  note_outcome(ReceiveOutcome::kInterrupted);
}

void abandon() {
  abort_output_file();
  transfer.state = 'A';
  output_file.local_name.clear();
  record_failed();
  stats_end(StatsDirection::kReceive);
}

void ack() {
  if (!transfer_send('Y')) abandon();
}

void nak_uncounted() {
  if (command.interrupt_key == 'E') return;  // the error packet went out already
  if (command.interrupt_key == 'C') {
    transfer.state = 'A';
    return;
  }
  transfer.packet_seq = transfer.next_seq;
  transfer.data_length = 0;
  if (!transfer_send('N')) {
    abandon();
    return;
  }
  stats_count_nak_sent();
}

void nak() {
  if (transfer.state != 'A') ++transfer.total_retries;
  show_retries();
  nak_uncounted();
}

void give_up(std::string_view message) {
  if (!quiet_or_screen()) show_error(message);
  transfer_send_error(message);
  abandon();
}

void peer_error(bool in_initial_exchange) {
  report_peer_error(in_initial_exchange);
  abandon();
}

// A repetition of the previous packet is answered again; anything else is NAKed.
void answer_repeat(std::string_view message_at_limit) {
  if (transfer.retries >= settings.retry_limit) {
    give_up(message_at_limit);
    return;
  }
  if (transfer.packet_seq == previous_seq()) {
    transfer.retries = 0;
    transfer.data_length = 0;
    ack();
  } else {
    nak();
  }
}

// The Send-Init's answer always travels with the 1-character checksum.
void ack_with_type_one_check() {
  const std::uint8_t agreed = working_params.block_check;
  working_params.block_check = 1;
  ack();
  working_params.block_check = agreed;
}

void accept_send_init() {
  receive_state.init_pending = 0;
  transfer.retries = 0;
  transfer.next_seq = (transfer.packet_seq + 1) % kSequenceModulo;
  ++transfer.packet_count;
  apply_peer_init(packet.data(), transfer.data_length);
  data_room();
  receive_state.agreed_block_check = working_params.block_check;
  transfer.data_length = static_cast<std::uint16_t>(build_send_init_answer());
  ack_with_type_one_check();
  if (transfer.state != 'A') transfer.state = 'F';
}

// S or I in state F: the sender missed our answer to its Send-Init.
void repeated_send_init() {
  if (transfer.retries >= settings.init_retry_limit) {
    give_up(kNoInit);
    return;
  }
  if (transfer.packet_seq != previous_seq()) {
    nak();
    return;
  }
  transfer.retries = 0;
  working_params.block_check = receive_state.agreed_block_check;
  transfer.data_length = static_cast<std::uint16_t>(build_send_init_answer());
  ack_with_type_one_check();
}

void file_header(std::uint8_t type) {
  if (transfer.packet_seq != transfer.next_seq) {
    nak_uncounted();
    return;
  }
  advance_seq();
  output_file.open = false;
  if (type == 'X') settings.to_screen = 1;
  if (!open_output_file()) {
    abandon();
    return;
  }
  output_file.count = 0;
  if (display_is_serial()) print_line_break();
  // Nothing stored for an earlier file or transfer may be taken for this file's data.
  program_link().window.receive.start(working_params.window_size, transfer.next_seq);
  transfer.state = 'D';
  transfer.retries = 0;
  transfer.data_length = 0;
  ack();
}

void batch_end() {
  if (transfer.packet_seq != transfer.next_seq) {
    nak_uncounted();
    return;
  }
  transfer.state = 'C';
  transfer.data_length = 0;
  ack();
}

void data_packet() {
  if (transfer.packet_seq != transfer.next_seq) {
    answer_repeat(kNoData);
    return;
  }
  advance_seq();
  const std::uint8_t key = command.interrupt_key;
  bool is_written = true;
  if (key != kInterruptNone) {
    record_interrupted(false);
    is_written = !settings.incomplete_discard;
  }
  if (is_written && !decode_to_file(output_sink)) {
    abandon();
    return;
  }
  transfer.retries = 0;
  transfer.data_length = 0;
  if (key != kInterruptNone) encode_string(&key, 1);
  ack();
}

bool window_in_use() {
  return working_params.window_size > 1;
}

// Answers inside a window never discard what has arrived meanwhile: the packets after the
// one answered.
void send_in_window(std::uint8_t type) {
  if (!transfer_send_keeping_input(type)) abandon();
}

void nak_in_window(std::uint8_t seq) {
  transfer.packet_seq = seq;
  transfer.data_length = 0;
  send_in_window('N');
  if (transfer.state != 'A') stats_count_nak_sent();
}

// A failed reception inside a window: the packet wanted first is asked for.
void window_reception_failed() {
  if (transfer.state != 'A') ++transfer.total_retries;
  show_retries();
  if (command.interrupt_key == 'E') return;
  if (command.interrupt_key == 'C') {
    transfer.state = 'A';
    return;
  }
  nak_in_window(static_cast<std::uint8_t>(transfer.next_seq));
}

// The acknowledgement of a data packet carries the pending interruption, if any.
void ack_data_in_window(std::uint8_t seq) {
  const std::uint8_t key = command.interrupt_key;
  transfer.packet_seq = seq;
  transfer.data_length = 0;
  if (key != kInterruptNone) encode_string(&key, 1);
  send_in_window('Y');
}

// Writes one data field in order; false when the transfer was abandoned.
bool write_in_order(const std::uint8_t* data, int length) {
  bool is_written = true;
  if (command.interrupt_key != kInterruptNone) {
    record_interrupted(false);
    is_written = !settings.incomplete_discard;
  }
  decode_output.count = 0;
  if (is_written && !decode_data(data, length, decode_output, output_sink)) {
    abandon();
    return false;
  }
  advance_seq();
  program_link().window.receive.advance();
  return true;
}

void window_next_packet(std::uint8_t seq) {
  if (!write_in_order(packet.data(), transfer.data_length)) return;
  ack_data_in_window(seq);
  ReceiveWindow& window = program_link().window.receive;
  while (transfer.state != 'A') {
    const ReceiveSlot* slot = window.stored_next();
    if (slot == nullptr) return;
    if (!write_in_order(slot->data, slot->length)) return;
  }
}

// A packet ahead of the next one: the missing ones before it are asked for, once each, and
// it is kept and acknowledged.
void window_packet_ahead(std::uint8_t seq) {
  ReceiveWindow& window = program_link().window.receive;
  if (!window.is_stored(seq)) {
    std::uint8_t missing[kMaxWindowSize];
    window.store(seq, packet.data(), transfer.data_length);
    const int count = window.missing_before(seq, missing);
    for (int i = 0; i < count && transfer.state != 'A'; ++i) nak_in_window(missing[i]);
    if (transfer.state == 'A') return;
  }
  ack_data_in_window(seq);
}

// A data packet inside a window; acknowledged only once it is written or stored.
void window_data_packet() {
  ReceiveWindow& window = program_link().window.receive;
  if (window.next() != transfer.next_seq) {
    // The file's first data packet, after its attributes: the window starts empty there.
    window.start(working_params.window_size, transfer.next_seq);
  }
  const std::uint8_t seq = static_cast<std::uint8_t>(transfer.packet_seq);
  switch (window.place(seq)) {
    case SeqPlace::kNext:
      transfer.retries = 0;
      window_next_packet(seq);
      return;
    case SeqPlace::kAhead:
      transfer.retries = 0;
      window_packet_ahead(seq);
      return;
    case SeqPlace::kStale:
      // Written already; its acknowledgement was lost.
      transfer.retries = 0;
      transfer.data_length = 0;
      send_in_window('Y');
      return;
    case SeqPlace::kOutside:
      return;
  }
}

void attribute_packet() {
  if (transfer.packet_seq != transfer.next_seq) {
    nak_uncounted();
    return;
  }
  receive_state.refusal = read_attributes(packet.data(), transfer.data_length);
  transfer.retries = 0;
  transfer.data_length = 0;
  if (receive_state.refusal != 0) {
    packet.data()[0] = 'N';
    packet.data()[1] = receive_state.refusal;
    transfer.data_length = 2;
    // The file will not arrive: the batch failed for it, however it ends.
    record_failed();
  }
  advance_seq();
  ack();
}

bool peer_asks_discard() {
  return transfer.data_length == 1 && packet.data()[0] == 'D';
}

void end_of_file() {
  if (transfer.packet_seq != transfer.next_seq) {
    nak();
    return;
  }
  advance_seq();
  const std::uint8_t key = command.interrupt_key;
  bool keep = false;
  if (key == kInterruptNone) {
    if (output_file.size != 0) show_percent_complete();
    keep = !peer_asks_discard();
  }
  // With incomplete_discard off a file to be discarded is kept after all.
  const bool discards = !keep && settings.incomplete_discard;
  if (!finish_output_file(!discards)) {
    abandon();
    return;
  }
  if (discards && key == 'X') {
    clear_message_field();
    record_interrupted(true);
    if (!quiet_or_screen()) show_interrupt_notice();
    command.interrupt_key = kInterruptNone;
  }
  transfer.retries = 0;
  transfer.data_length = 0;
  transfer.state = 'F';
  ack();
  stats_end(StatsDirection::kReceive);
}

void finish_receive() {
  show_send_facts(send_termination_error());
  const bool interrupted = command.interrupt_key != kInterruptNone;
  if (interrupted) record_interrupted(true);
  stats_end(StatsDirection::kReceive);
  working_params.block_check = transfer.saved_block_check;
  output_file.local_name.clear();
  std::string_view result = "Completed";
  if (transfer.state != 'C') {
    record_failed();
    result = "Failed";
    abort_output_file();
  }
  if (settings.to_screen) {
    if (settings.destination != kDestinationScreen) settings.to_screen = 0;
    return;
  }
  if (quiet_or_screen()) return;
  show_status(interrupted ? "Interrupted" : result);
  if (settings.bell) {
    ring_bell();
    ring_bell();
  }
  if (!display_is_serial()) display_end();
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

std::uint8_t read_attributes(const std::uint8_t* data, int length) {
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
      output_file.size = letter == '1' ? amount : (amount > kilo_limit ? ~0ull : amount * 1024);
      size_known = true;
      if (!check_disk_space()) return letter;
    } else if (letter == '#') {
      std::uint16_t date = 0;
      std::uint16_t time = 0;
      if (parse_attribute_date(std::string_view(reinterpret_cast<const char*>(value), n), date,
                               time)) {
        output_file.date = date;
        output_file.time = time;
      }
    } else if (letter == '+') {
      if (n > 0 && value[0] == 'M') return '+';
    }
  }
  return 0;
}

void receive_state_r() {
  if (transfer.retries >= settings.init_retry_limit) {
    const std::uint8_t agreed = working_params.block_check;
    working_params.block_check = 1;
    give_up(kNoInit);
    working_params.block_check = agreed;
    return;
  }
  ++transfer.retries;
  std::uint8_t type = receive_state.init_pending;
  if (type == 0) {
    working_params.send_eol = send_defaults.send_eol;
    working_params.eight_bit_prefix = send_defaults.eight_bit_prefix;
    const std::uint8_t saved = working_params.block_check;
    working_params.block_check = 1;
    const ReceiveResult r = transfer_receive();
    if (!r.ok) {
      nak();
      working_params.block_check = saved;
      return;
    }
    show_packet_length();
    working_params.block_check = saved;
    if (command.interrupt_key != kInterruptNone) {
      abandon();
      return;
    }
    type = r.type;
  }
  switch (type) {
    case 'S':
      accept_send_init();
      break;
    case 'M':
      show_peer_text();
      break;
    case 'E':
      peer_error(true);
      break;
    default:
      abandon();
      break;
  }
}

void receive_state_f() {
  if (transfer.retries >= settings.retry_limit) {
    give_up(kNoFileName);
    return;
  }
  ++transfer.retries;
  const ReceiveResult r = transfer_receive();
  if (!r.ok) {
    nak();
    return;
  }
  show_packet_length();
  switch (r.type) {
    case 'S':
    case 'I':
      repeated_send_init();
      return;
    case 'M':
      show_peer_text();
      return;
    case 'E':
      peer_error(false);
      return;
    default:
      break;
  }
  decode_in_place();
  switch (r.type) {
    case 'Z':
      answer_repeat(kNoEndOfFile);
      break;
    case 'F':
    case 'X':
      file_header(r.type);
      break;
    case 'B':
      batch_end();
      break;
    default:
      abandon();
      break;
  }
}

void receive_state_d() {
  if (transfer.retries >= settings.retry_limit) {
    give_up(kNoData);
    return;
  }
  ++transfer.retries;
  const ReceiveResult r = transfer_receive();
  if (!r.ok) {
    if (window_in_use()) {
      window_reception_failed();
    } else {
      nak();
    }
    return;
  }
  show_packet_length();
  switch (r.type) {
    case 'D':
      if (window_in_use()) {
        window_data_packet();
      } else {
        data_packet();
      }
      return;
    case 'A':
      attribute_packet();
      return;
    case 'M':
      show_peer_text();
      return;
    case 'E':
      peer_error(false);
      return;
    default:
      break;
  }
  decode_in_place();
  switch (r.type) {
    case 'F':
    case 'X':
      answer_repeat(kNoFileName);
      break;
    case 'Z':
      end_of_file();
      break;
    default:
      abandon();
      break;
  }
}

ReceiveOutcome receive_loop() {
  const TerminationDeferral deferral;
  for (;;) {
    if (!settings.to_screen) show_packet_count();
    switch (transfer.state) {
      case 'R':
        receive_state_r();
        break;
      case 'F':
        receive_state_f();
        break;
      case 'D':
        receive_state_d();
        break;
      default:
        finish_receive();
        return receive_state.outcome;
    }
  }
}

void receive_header_in_buffer(std::uint8_t type) {
  decode_in_place();
  transfer.state = 'F';
  file_header(type);
}

ReceiveOutcome receive_files() {
  receive_state.outcome = ReceiveOutcome::kCompleted;
  stats_start();
  command.interrupt_key = kInterruptNone;
  transfer.saved_block_check = working_params.block_check;
  if (!quiet_or_screen()) {
    show_status_line("Receiving:", "In progress");
    if (!display_is_serial()) show_retries();
  }
  return receive_loop();
}

void reset_receive_state() {
  receive_state = ReceiveState{};
}

}  // namespace brivet
