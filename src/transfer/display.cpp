#include "transfer/display.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "platform/print.h"
#include "platform/screen.h"
#include "platform/system.h"
#include "protocol/encoding.h"
#include "protocol/link.h"
#include "protocol/packet.h"
#include "protocol/port.h"
#include "protocol/protocol_params.h"
#include "settings/settings.h"
#include "transfer/engine.h"
#include "transfer/statistics.h"

namespace brivet {

namespace {

constexpr std::string_view kBanner = "Brivet-MS: 2.32/A  21 Jan 1989";
constexpr std::string_view kServerLine = "Server mode: type Control-C to exit";
constexpr int kServerLineRow = 2;
constexpr int kServerLineColumn = 9;
constexpr std::string_view kPlaceNewLine = "\r\n";
constexpr std::string_view kLabels =
    "           File name:\r\n"
    "  KBytes transferred:\r\n"
    "\r\n\r\n\r\n"
    "   Number of packets:\r\n"
    "       Packet length:\r\n"
    "   Number of retries:\r\n"
    "          Last error:\r\n"
    "        Last message:\r\n";
constexpr std::string_view kPercentLabel = " Percent transferred:";
constexpr std::string_view kSerialHelp =
    "Type Control X to cancel file, Control Z to cancel batch,\n"
    " Control E to quit protocol, Control C to quit abruptly,\n"
    " or Return to retry\n";
// The Serial display marks every tenth count with "+" and starts a new line after 70.
constexpr std::uint32_t kSerialMarkEvery = 10;
constexpr std::uint32_t kSerialLineEvery = 70;
// A normal packet's length value is at most 94; a longer one has three more header
// characters.
constexpr int kLongHeaderExtra = 3;
// The last column a field may use: a character in the screen's last column could make
// the terminal wrap onto the next row.
constexpr int kLastFieldColumn = 78;
constexpr std::string_view kCutMark = "...";
constexpr std::string_view kLocalNameJoin = "  as  ";
// The form needs this much of a terminal; on less the line display is used.
constexpr int kFormColumns = 80;
constexpr int kFormRows = 24;
constexpr int kMsPerSecond = 1000;
// The timing rows' labels (ending at column 20, like the form's), one bit each once written.
struct TimingRow {
  int row;
  std::string_view label;
};
constexpr TimingRow kTimingRows[] = {{kRowElapsed, "        Elapsed time:"},
                                     {kRowRate, "       Transfer rate:"},
                                     {kRowTimeLeft, "           Time left:"},
                                     {kRowBatch, "               Batch:"}};

// The end of the text in at most `room` characters, marked where it was cut.
std::string_view fitted_tail(std::string_view text, std::size_t room, bool& is_cut) {
  is_cut = text.size() > room;
  if (!is_cut) return text;
  if (room <= kCutMark.size()) return text.substr(text.size() - room);
  return text.substr(text.size() - (room - kCutMark.size()));
}

void print_fitted(const Engine& engine, std::string_view text, std::size_t room) {
  bool is_cut = false;
  const std::string_view tail = fitted_tail(text, room, is_cut);
  if (is_cut && room > kCutMark.size()) print(engine.console(), kCutMark);
  print(engine.console(), tail);
}

Console& screen(const Engine& engine) {
  return engine.console();
}

bool is_regular(const Engine& engine) {
  return display_is_form(engine);
}

bool form_fits_screen(const Engine& engine) {
  Console* console = engine.system().console;
  if (console == nullptr) return true;
  return console->output_is_terminal() && console->screen_columns() >= kFormColumns &&
         console->screen_rows() >= kFormRows;
}

// Received text on the screen outside the server: the form is left alone.
bool text_on_screen(const Engine& engine) {
  return engine.settings().to_screen != 0 && !server_mode_display(engine);
}

// The packet-length, KBytes and percent fields are left alone while received text goes to
// the screen: the form may still be up, and the cursor would be moved into the text.
bool text_being_received(const Engine& engine) {
  return engine.settings().to_screen != 0;
}

void print_number(const Engine& engine, std::uint64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  print(engine.console(), std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void start_serial(Engine& engine) {
  print_line_break(engine.console());
  print(engine.console(), kSerialHelp);
  engine.display.percent_label_shown = true;
  engine.display.display_up = false;
}

void start_regular(Engine& engine) {
  Console& console = screen(engine);
  screen_clear(console);
  status_line_show(console, kKeyLine);
  engine.display.display_up = true;
  if (server_mode_display(engine)) {
    cursor_set(console, kServerLineRow, kServerLineColumn);
    print(engine.console(), kServerLine);
  }
  cursor_set(console, 0, 0);
  print(engine.console(), "           ");
  print(engine.console(), kBanner);
  print(engine.console(), "\r\n\n\r\n");
  print(engine.console(), kLabels);
  engine.display.percent_label_shown = false;
  engine.display.last_packet_length = 0;
}

}  // namespace

std::uint8_t display_mode(const Engine& engine) {
  return engine.settings().display & kDisplayModeMask;
}
bool display_is_quiet(const Engine& engine) {
  return display_mode(engine) == kDisplayQuiet;
}
bool display_is_serial(const Engine& engine) {
  return display_mode(engine) == kDisplaySerial;
}
bool server_mode_display(const Engine& engine) {
  return (engine.settings().display & kDisplayServer) != 0;
}
bool display_is_form(const Engine& engine) {
  return display_mode(engine) == kDisplayRegular && form_fits_screen(engine);
}
bool display_is_lines(const Engine& engine) {
  return display_mode(engine) == kDisplayRegular && !form_fits_screen(engine);
}

std::string_view end_word(EndOutcome outcome) {
  switch (outcome) {
    case EndOutcome::kCompleted:
      return "Completed";
    case EndOutcome::kCanceled:
      return "Canceled";
    case EndOutcome::kFailed:
      return "Failed";
    case EndOutcome::kInterrupted:
      return "Interrupted";
  }
  return "Failed";
}

std::string_view end_word(EndOutcome outcome, bool all_checked) {
  return outcome == EndOutcome::kCompleted && all_checked ? "Completed, checked"
                                                          : end_word(outcome);
}

void show_eight_bit_warning(Engine& engine) {
  if (display_is_quiet(engine) || engine.display.eight_bit_warned) return;
  engine.display.eight_bit_warned = true;
  if (is_regular(engine) && engine.display.display_up) place_at_field(engine, kRowMessage, true);
  // The line display keeps every text on a line of its own.
  if (display_is_lines(engine)) print_line_break(engine.console());
  print(engine.console(), "File contains 8-bit data");
  print_line_break(engine.console());
}

void show_interrupt_notice(Engine& engine) {
  if (engine.display.display_up) {
    if (text_on_screen(engine) || display_is_quiet(engine)) return;
    if (display_is_serial(engine)) {
      print_line_break(engine.console());
    } else {
      place_at_field(engine, kRowMessage, true);
    }
  } else {
    print_line_break(engine.console());
  }
  switch (engine.link.interrupt_key) {
    case 'X':
      print(engine.console(), "File interrupt");
      break;
    case 'Z':
      print(engine.console(), "File group interrupt");
      break;
    case 'C':
    case kInterruptNone:
      return;
    default: {
      const char notice[] = {
          'U', 's', 'e', 'r', ' ', '^', static_cast<char>(engine.link.interrupt_key),
          ' ', 'i', 'n', 't', 'e', 'r', 'r',
          'u', 'p', 't'};
      print(engine.console(), std::string_view(notice, sizeof notice));
      break;
    }
  }
  print_line_break(engine.console());
}

// In the error field of the form (or the Serial report); elsewhere, and in the Quiet
// display too, on a line of its own: a device that went away must not pass unnoticed.
void show_port_failure_notice(Engine& engine) {
  Link& link = engine.link;
  const std::optional<std::string> text = port_take_failure_report(link.port);
  if (!text) return;
  const bool in_form =
      engine.display.display_up || display_is_serial(engine) || server_mode_display(engine);
  if (display_is_quiet(engine) || !in_form) {
    print_on_new_line(engine.console(), *text);
  } else {
    show_error(engine, *text);
  }
}

void show_file_progress(Engine& engine) {
  show_progress(engine, engine.display.file_bytes, engine.display.file_size);
}

void show_progress(Engine& engine, std::uint64_t bytes, std::uint64_t size) {
  if (!display_is_form(engine)) return;
  show_kbytes(engine, bytes);
  show_percent(engine, bytes, size);
  show_timing(engine, bytes, size, false);
}

void display_start(Engine& engine) {
  engine.display.eight_bit_warned = false;
  display_reset_file_progress(engine);
  engine.display.batch_count = 0;
  engine.display.timing_labels = 0;
  engine.display.file_line_written = false;
  if (display_is_quiet(engine) || display_is_lines(engine)) {
    engine.display.percent_label_shown = true;
    engine.display.display_up = false;
  } else if (display_is_serial(engine)) {
    start_serial(engine);
  } else {
    start_regular(engine);
  }
}

void display_end(Engine& engine) {
  if (display_is_quiet(engine) || display_is_serial(engine) || display_is_lines(engine)) return;
  status_line_clear(screen(engine));
  if (engine.display.display_up) {
    cursor_set(screen(engine), kRowClosed, 0);
  } else {
    print_line_break(engine.console());
  }
  engine.display.display_up = false;
}

void display_reset_file_progress(Engine& engine) {
  engine.display.last_kbytes = kNoneShown;
  engine.display.last_percent = kNoneShown;
  engine.display.last_timing_second = kNoneShown;
}

void place_at_field(Engine& engine, int row, bool clear) {
  if (display_is_quiet(engine)) return;
  if (is_regular(engine) && engine.display.display_up) {
    cursor_set(screen(engine), row, kValueColumn);
    if (clear) clear_to_eol(screen(engine));
    engine.display.field_column = kValueColumn;
  } else {
    print(engine.console(), kPlaceNewLine);
    engine.display.field_column = -1;
  }
}

void show_field_text(Engine& engine, std::string_view text) {
  int& column = engine.display.field_column;
  if (column < 0) {
    print(engine.console(), text);
    return;
  }
  const int room = column > kLastFieldColumn ? 0 : kLastFieldColumn + 1 - column;
  print_fitted(engine, text, static_cast<std::size_t>(room));
  column += static_cast<int>(std::min(text.size(), static_cast<std::size_t>(room)));
}

void show_file_name(Engine& engine, std::string_view name) {
  if (display_is_quiet(engine)) return;
  engine.display.file_name_shown = std::string(name);
  if (display_is_lines(engine)) return;
  place_at_field(engine, kRowFileName, true);
  show_field_text(engine, name);
}

void show_local_name(Engine& engine, std::string_view name) {
  if (display_is_quiet(engine) || display_is_lines(engine)) return;
  const std::string_view shown = engine.display.file_name_shown;
  if (!(is_regular(engine) && engine.display.display_up)) {
    print(engine.console(), kLocalNameJoin);
    print(engine.console(), name);
    return;
  }
  const std::size_t room = kLastFieldColumn + 1 - kValueColumn - kLocalNameJoin.size();
  const std::size_t local_room =
      std::min(name.size(), std::max(room - std::min(room, shown.size()), room / 2));
  place_at_field(engine, kRowFileName, true);
  print_fitted(engine, shown, room - local_room);
  print(engine.console(), kLocalNameJoin);
  print_fitted(engine, name, local_room);
  engine.display.field_column = -1;
}

void show_status(Engine& engine, std::string_view word) {
  if (display_is_quiet(engine) || display_is_lines(engine)) return;
  place_at_field(engine, kRowStatus, true);
  print(engine.console(), word);
}

void show_status_line(Engine& engine, std::string_view label, std::string_view word) {
  if (display_is_quiet(engine) || display_is_lines(engine)) return;
  place_at_field(engine, kRowStatus, true);
  print(engine.console(), "\r           ");
  print(engine.console(), label);
  print(engine.console(), " ");
  print(engine.console(), word);
  print_line_break(engine.console());
}

void show_count(const Engine& engine, std::uint32_t count) {
  if (display_is_quiet(engine) || display_is_lines(engine)) return;
  if (!display_is_serial(engine)) {
    print_number(engine, count);
    return;
  }
  if (count == 0) return;
  if (count % kSerialMarkEvery != 0) {
    print_char(engine.console(), '.');
    return;
  }
  print_char(engine.console(), '+');
  if (count % kSerialLineEvery == 0) print(engine.console(), kPlaceNewLine);
}

void show_packet_count(Engine& engine) {
  Link& link = engine.link;
  if (display_is_quiet(engine) || text_on_screen(engine)) return;
  if (is_regular(engine)) place_at_field(engine, kRowPackets, false);
  show_count(engine, link.transfer.packet_count);
}

void show_retries(Engine& engine) {
  Link& link = engine.link;
  if (display_is_quiet(engine) || text_on_screen(engine)) return;
  show_retry_label(engine);
  show_count(engine, link.transfer.total_retries);
}

void show_retry_label(Engine& engine) {
  if (display_is_quiet(engine) || display_is_lines(engine) || text_on_screen(engine)) return;
  if (display_is_serial(engine)) {
    print_on_new_line(engine.console(), "Retry ");
  } else {
    place_at_field(engine, kRowRetries, true);
  }
}

void show_error_label(Engine& engine) {
  if (display_is_quiet(engine)) return;
  if (!text_on_screen(engine) &&
      (is_regular(engine) || (server_mode_display(engine) && !display_is_lines(engine)))) {
    cursor_set(screen(engine), kRowError, kValueColumn);
    engine.display.field_column = kValueColumn;
    return;
  }
  engine.display.field_column = -1;
  if (display_is_lines(engine)) {
    print_line_break(engine.console());
    return;
  }
  print_line_break(engine.console());
  print_line_break(engine.console());
  print(engine.console(), "Error ");
}

void show_message_label(Engine& engine) {
  place_at_field(engine, kRowMessage, true);
}

void clear_message_field(Engine& engine) {
  if (!is_regular(engine) || text_on_screen(engine) || !engine.display.display_up) return;
  place_at_field(engine, kRowMessage, true);
}

void show_error(Engine& engine, std::string_view text) {
  if (display_is_quiet(engine)) return;
  show_error_label(engine);
  show_field_text(engine, text);
}

void show_message(Engine& engine, std::string_view text) {
  if (display_is_quiet(engine)) return;
  show_message_label(engine);
  show_field_text(engine, text);
}

void show_packet_length(Engine& engine, std::uint8_t block_check) {
  Link& link = engine.link;
  if (!engine.display.display_up || text_being_received(engine)) return;
  const int check = check_in_use(link, block_check);
  int length = link.transfer.data_length + check + 3;
  if (link.transfer.data_length + 2 + check > kMaxNormalLength) length += kLongHeaderExtra;
  if (length == engine.display.last_packet_length) return;
  engine.display.last_packet_length = length;
  place_at_field(engine, kRowPacketLength, true);
  print_number(engine, static_cast<std::uint64_t>(length));
}

std::uint64_t kbytes_of(std::uint64_t bytes) {
  return (bytes + 512) / 1024;
}

// Rounded to 1/256 of the file for small files and to 1/512 for large ones, so that 995
// of 1000 bytes still shows 99%. The divisor for large files is 64-bit and at least 128.
std::uint32_t percent_of(std::uint64_t bytes, std::uint64_t size) {
  if (size == 0) return 0;
  std::uint64_t percent;
  if (size < 65536) {
    const std::uint64_t q = (bytes * 256 + size / 2) / size;
    percent = q * 100 / 256;
  } else {
    const std::uint64_t d = size / 512;
    const std::uint64_t q = (bytes + d / 2) / d;
    percent = q * 100 / 512;
  }
  return percent > 100 ? 100 : static_cast<std::uint32_t>(percent);
}

void show_kbytes(Engine& engine, std::uint64_t bytes) {
  if (!display_is_form(engine) || text_being_received(engine)) return;
  const std::int64_t kbytes = static_cast<std::int64_t>(kbytes_of(bytes));
  if (kbytes == engine.display.last_kbytes) return;
  engine.display.last_kbytes = kbytes;
  place_at_field(engine, kRowKbytes, true);
  print_number(engine, static_cast<std::uint64_t>(kbytes));
}

namespace {

void write_percent(Engine& engine, std::int64_t percent) {
  engine.display.last_percent = percent;
  if (!engine.display.percent_label_shown) {
    if (is_regular(engine) && engine.display.display_up) {
      cursor_set(screen(engine), kRowPercent, 0);
      clear_to_eol(screen(engine));
    } else {
      print(engine.console(), kPlaceNewLine);
    }
    print(engine.console(), kPercentLabel);
    engine.display.percent_label_shown = true;
  }
  place_at_field(engine, kRowPercent, true);
  print_number(engine, static_cast<std::uint64_t>(percent));
  print_char(engine.console(), '%');
}

}  // namespace

void show_percent(Engine& engine, std::uint64_t bytes, std::uint64_t size) {
  if (display_is_quiet(engine) || display_is_lines(engine) || size == 0 ||
      text_being_received(engine))
    return;
  const std::int64_t percent = percent_of(bytes, size);
  if (percent != engine.display.last_percent) write_percent(engine, percent);
}

void show_percent_complete(Engine& engine) {
  if (display_is_quiet(engine) || !engine.display.display_up || text_being_received(engine)) return;
  write_percent(engine, 100);
}

namespace {

// Hours, minutes and seconds: 0:01:05.
std::string clock_text(std::uint64_t ms) {
  const std::uint64_t seconds = ms / kMsPerSecond;
  char text[32];
  std::snprintf(text, sizeof text, "%llu:%02u:%02u",
                static_cast<unsigned long long>(seconds / 3600),
                static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
  return text;
}

std::uint64_t bytes_per_second(std::uint64_t bytes, std::uint64_t ms) {
  return bytes * kMsPerSecond / (ms == 0 ? 1 : ms);
}

void write_timing_row(Engine& engine, std::size_t which, std::string_view value) {
  const TimingRow& row = kTimingRows[which];
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << which);
  if ((engine.display.timing_labels & bit) == 0) {
    cursor_set(screen(engine), row.row, 0);
    clear_to_eol(screen(engine));
    print(engine.console(), row.label);
    engine.display.timing_labels |= bit;
  }
  cursor_set(screen(engine), row.row, kValueColumn);
  clear_to_eol(screen(engine));
  print(engine.console(), value);
}

}  // namespace

void show_timing(Engine& engine, std::uint64_t bytes, std::uint64_t size, bool now) {
  if (!display_is_form(engine) || !engine.display.display_up || text_being_received(engine)) return;
  const std::uint64_t ms = period_elapsed_ms(engine);
  const auto second = static_cast<std::int64_t>(ms / kMsPerSecond);
  if (!now && second == engine.display.last_timing_second) return;
  engine.display.last_timing_second = second;
  const std::uint64_t rate = bytes_per_second(bytes, ms);
  write_timing_row(engine, 0, clock_text(ms));
  write_timing_row(engine, 1, std::to_string(rate) + " bytes/s");
  if (size != 0 && rate != 0) {
    const std::uint64_t left = size > bytes ? size - bytes : 0;
    write_timing_row(engine, 2, clock_text(left * kMsPerSecond / rate));
  }
  if (engine.display.batch_count > 1) {
    write_timing_row(engine, 3,
                     "file " + std::to_string(engine.display.batch_number) + " of " +
                         std::to_string(engine.display.batch_count));
  }
}

void show_file_end(Engine& engine, const FileEnd& end) {
  if (engine.settings().to_screen != 0) return;
  if (display_is_form(engine)) {
    // The last figures of the file: a file shorter than a second has only its first ones.
    show_timing(engine, end.bytes, end.outcome == EndOutcome::kCompleted ? end.bytes : 0, true);
    return;
  }
  if (!display_is_lines(engine)) return;
  std::string line(end.name);
  if (!end.other_name.empty() && end.other_name != end.name) {
    line += kLocalNameJoin;
    line += end.other_name;
  }
  line += ": " + std::to_string(end.bytes) + " bytes, ";
  line += end_word(end.outcome);
  line += ", " + seconds_text(end.elapsed_ms) + " s, ";
  line += std::to_string(bytes_per_second(end.bytes, end.elapsed_ms)) + " bytes/s";
  if (engine.display.batch_count > 1) {
    line += ", file " + std::to_string(engine.display.batch_number) + " of " +
            std::to_string(engine.display.batch_count);
  }
  print_on_new_line(engine.console(), line);
  engine.display.file_line_written = true;
}

void show_transfer_end_line(Engine& engine, std::string_view label, std::string_view word) {
  if (!display_is_lines(engine)) return;
  if (!engine.display.file_line_written) {
    print_line_break(engine.console());
    print(engine.console(), label);
    print(engine.console(), " ");
    print(engine.console(), word);
  }
  print_line_break(engine.console());
}

void show_peer_text(Engine& engine) {
  Link& link = engine.link;
  decode_in_place(link);
  print(engine.console(), kPlaceNewLine);
  print(engine.console(), std::string_view(reinterpret_cast<const char*>(link.packet.data()),
                                           link.transfer.data_length));
}

void report_peer_error(Engine& engine, bool in_initial_exchange) {
  Link& link = engine.link;
  link.transfer.state = 'A';
  if (display_is_quiet(engine)) return;
  show_error_label(engine);
  if (!in_initial_exchange) decode_in_place(link);
  show_field_text(engine, std::string_view(reinterpret_cast<const char*>(link.packet.data()),
                                           link.transfer.data_length));
}

}  // namespace brivet
