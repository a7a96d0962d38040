// The transfer display: the Regular full-screen form, the Serial line report and the
// Quiet display, their fields and the interruption notices. Each engine has its display; used
// by both transfer directions, the output files, the server and the client commands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/protocol_params.h"

namespace brivet {

struct Engine;

// Bits of settings.display.
inline constexpr std::uint8_t kDisplayQuiet = 1;
inline constexpr std::uint8_t kDisplayRegular = 2;
inline constexpr std::uint8_t kDisplaySerial = 4;
inline constexpr std::uint8_t kDisplayModeMask = 7;
inline constexpr std::uint8_t kDisplayServer = 16;

// Rows of the Regular form; every value starts at kValueColumn.
inline constexpr int kRowFileName = 3;
inline constexpr int kRowKbytes = 4;
inline constexpr int kRowPercent = 5;
inline constexpr int kRowStatus = 6;
inline constexpr int kRowPackets = 8;
inline constexpr int kRowPacketLength = 9;
inline constexpr int kRowRetries = 10;
inline constexpr int kRowError = 11;
inline constexpr int kRowMessage = 12;
// Rows the described form leaves free: how long the file has taken and has left.
inline constexpr int kRowElapsed = 18;
inline constexpr int kRowRate = 19;
inline constexpr int kRowTimeLeft = 20;
inline constexpr int kRowBatch = 21;
inline constexpr int kRowClosed = 23;
inline constexpr int kValueColumn = 22;

inline constexpr std::string_view kKeyLine =
    "^X cancels file, ^Z cancels batch, ^E quits protocol, ^C quits, Return retries";

// "None shown yet" for the remembered values.
inline constexpr std::int64_t kNoneShown = -1;

struct TransferDisplay {
  bool display_up = false;
  bool percent_label_shown = false;
  std::int64_t last_kbytes = kNoneShown;
  std::int64_t last_percent = kNoneShown;
  int last_packet_length = 0;
  bool eight_bit_warned = false;
  // The file being sent: the sending side adds every block it reads to file_bytes and
  // sets file_size (0: unknown).
  std::uint64_t file_bytes = 0;
  std::uint64_t file_size = 0;
  // Where the next text of the field being written goes in the form; -1 outside the form.
  int field_column = -1;
  // The file name the file-name field shows, for the local name written after it.
  std::string file_name_shown;
  // The file's place in a batch whose size is known (the sending side's matches);
  // batch_count 0 when it is not known.
  std::size_t batch_number = 0;
  std::size_t batch_count = 0;
  // The elapsed second the timing rows last showed (none at the start of each file), and
  // the bits of their labels already written in the form.
  std::int64_t last_timing_second = kNoneShown;
  std::uint8_t timing_labels = 0;
  // The line display wrote a line for a file of this transfer.
  bool file_line_written = false;
};

// How a file or a transfer ended, as the display words it (one place for the words).
enum class EndOutcome { kCompleted, kCanceled, kFailed, kInterrupted };
std::string_view end_word(EndOutcome outcome);
// The same, but a completed batch whose every file passed the whole-file check says so.
std::string_view end_word(EndOutcome outcome, bool all_checked);

// One file at its end, for the line display.
struct FileEnd {
  std::string_view name;        // the name received, or the local file sent
  std::string_view other_name;  // the name written locally, or the name sent as; may be empty
  std::uint64_t bytes = 0;
  std::uint64_t elapsed_ms = 0;
  EndOutcome outcome = EndOutcome::kCompleted;
};

// Display mode without the server bit.
std::uint8_t display_mode(const Engine& engine);
bool display_is_quiet(const Engine& engine);
bool display_is_serial(const Engine& engine);
// The Regular display on a terminal of at least 80 x 24: the full-screen form.
bool display_is_form(const Engine& engine);
// The Regular display where the form cannot be drawn (standard output is not a terminal,
// or the terminal is smaller than the form): a line per file, no cursor codes, no bells.
bool display_is_lines(const Engine& engine);
bool server_mode_display(const Engine& engine);

// Sets up the display for a transfer (and attaches it).
void display_start(Engine& engine);
// At the end of a transfer: the status line goes, the cursor is left at row 23.
void display_end(Engine& engine);
// Forgets the last KBytes and percent values, so that a new file shows them afresh.
void display_reset_file_progress(Engine& engine);
// Places at a field's value (cleared or not) in the form, else starts a new line.
void place_at_field(Engine& engine, int row, bool clear);
// Text of the field just placed at. In the form it never runs past the end of its row: a
// longer text keeps its end, after "..." where it was cut.
void show_field_text(Engine& engine, std::string_view text);
void show_file_name(Engine& engine, std::string_view name);
// "  as  " and the local name after the file name; in the form both share the row, the
// local name (with its file name at the end) getting at least half of it.
void show_local_name(Engine& engine, std::string_view name);
void show_status(Engine& engine, std::string_view word);
// The status row rewritten whole: "           Receiving: In progress" and a line break.
void show_status_line(Engine& engine, std::string_view label, std::string_view word);
void show_count(const Engine& engine, std::uint32_t count);
// The packets field with packet_count (not while received text goes to the screen).
void show_packet_count(Engine& engine);
// The retry field with total_retries.
void show_retries(Engine& engine);
void show_retry_label(Engine& engine);
void show_error_label(Engine& engine);
void show_message_label(Engine& engine);
void clear_message_field(Engine& engine);
// The error label followed by the text (nothing in the Quiet display).
void show_error(Engine& engine, std::string_view text);
// The message label followed by the text (nothing in the Quiet display).
void show_message(Engine& engine, std::string_view text);
// The length of the packet now in the packet buffer (with a check of that type), when it
// changed.
void show_packet_length(Engine& engine, std::uint8_t block_check = kWorkingCheck);

// The computations of the KBytes and percent fields, in 64 bits: right for files of any
// size (a 16-bit divisor would wrap, and divide by zero at 32 MB).
std::uint64_t kbytes_of(std::uint64_t bytes);
std::uint32_t percent_of(std::uint64_t bytes, std::uint64_t size);
void show_kbytes(Engine& engine, std::uint64_t bytes);
// Only for a known size (not 0).
void show_percent(Engine& engine, std::uint64_t bytes, std::uint64_t size);
// "100%" at the end of a complete file of known size.
void show_percent_complete(Engine& engine);

// "File contains 8-bit data", the first time in a transfer.
void show_eight_bit_warning(Engine& engine);
// The interruption notice for the current interrupt key.
void show_interrupt_notice(Engine& engine);
// The port's failure message, where the display shows errors (once per failure).
void show_port_failure_notice(Engine& engine);
// The KBytes and percent fields after a block of the file being sent was read.
void show_file_progress(Engine& engine);
// The KBytes, percent and timing fields for the bytes of a file so far (size 0: unknown).
void show_progress(Engine& engine, std::uint64_t bytes, std::uint64_t size);
// Elapsed time, rate in bytes per second, time left (size known) and the place in a batch
// (its size known), in the rows the form leaves free; rewritten once a second, or now when
// `now` is set.
void show_timing(Engine& engine, std::uint64_t bytes, std::uint64_t size, bool now);
// A file has ended: the line display writes its line (name, size, outcome, time, rate).
void show_file_end(Engine& engine, const FileEnd& end);
// The line display at the end of a transfer in which no file got a line: its status.
void show_transfer_end_line(Engine& engine, std::string_view label, std::string_view word);

// The data field of a message packet, decoded, on a new line.
void show_peer_text(Engine& engine);
// The data field of an error packet: state A, the text in the error field (as it came
// when it answered the initial exchange, else decoded).
void report_peer_error(Engine& engine, bool in_initial_exchange);

}  // namespace brivet
