// The transfer statistics: the current period (normally one file) and the totals since
// start-up, the transaction-log entry of each period and the SHOW STATISTICS report.
// Used by both transfer directions, the server, the client commands and SHOW.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brivet {

struct Engine;

// Counts are 64-bit where a 32-bit one would wrap on today's files (a 5 GB file).
struct TransferStats {
  std::uint64_t serial_chars_received = 0;
  std::uint64_t serial_chars_sent = 0;
  std::uint64_t file_chars_received = 0;
  std::uint64_t file_chars_sent = 0;
  std::uint64_t packets_received = 0;
  std::uint64_t packets_sent = 0;
  std::uint32_t naks_received = 0;
  std::uint32_t naks_sent = 0;
  // Files whose whole-file check passed, and files it failed.
  std::uint32_t files_checked = 0;
  std::uint32_t file_checks_failed = 0;
  // Milliseconds: a fast transfer of a few seconds, or one of many short files, is timed
  // right (whole seconds made a 2.8 MB batch "1 sec" at 42 million baud).
  std::uint64_t elapsed_ms = 0;
  std::uint8_t outcome = 0;  // period record only: kOutcome* bits, 0 completed
};

inline constexpr std::uint8_t kOutcomeSendFailed = 1;
inline constexpr std::uint8_t kOutcomeReceiveFailed = 2;
inline constexpr std::uint8_t kOutcomeInterrupted = 0x80;

enum class StatsDirection { kReceive, kSend };

// What the whole-file check made of the period's file.
enum class FileCheckOutcome : std::uint8_t { kNotChecked, kChecked, kFailed };

// The period now or last counted, with what its transaction-log entry needs.
struct StatsPeriod {
  TransferStats record;
  bool is_running = false;
  std::uint32_t start_cs = 0;
  std::uint64_t start_ms = 0;  // on the monotonic clock
  std::string start_text = "00:00:00 00 Jan 1980";
  std::uint64_t file_bytes = 0;
  // The receiving side told the file's byte count (a period ended by SHOW is then a receive).
  bool file_bytes_given = false;
  std::string local_name;
  std::string other_name;
  FileCheckOutcome check = FileCheckOutcome::kNotChecked;
  // A file was opened in this period (its local name was given).
  bool has_file = false;
};

// The statistics of one line: its current period and its totals since start-up.
struct TransferStatistics {
  StatsPeriod period;
  TransferStats totals;
};

// Starts a period unless one is running: clears its counters and outcome, takes the
// start time and builds its date text.
void stats_start(Engine& engine);
// Ends a running period: elapsed time, totals, the file's byte count, the
// transaction-log entry; the period's counters keep their values until the next start.
void stats_end(Engine& engine, StatsDirection direction);
bool stats_period_running(Engine& engine);

// Set by the state machines while the period runs.
void stats_add_outcome(Engine& engine, std::uint8_t bits);
void stats_count_nak_received(Engine& engine);
void stats_count_nak_sent(Engine& engine);
// The whole-file check of the period's file passed or failed.
void stats_note_check(Engine& engine, FileCheckOutcome outcome);
// The receiving side's count of bytes written to the file (the sending side's is the
// packet layer's count of bytes read).
void stats_set_file_bytes(Engine& engine, std::uint64_t bytes);
// The local name and the name on the other side, for the transaction log.
void stats_set_local_name(Engine& engine, std::string_view name);
void stats_set_other_name(Engine& engine, std::string_view name);

// The records as SHOW STATISTICS shows them (the period including the packet layer's
// counts so far).
TransferStats period_stats(Engine& engine);
const TransferStats& total_stats(Engine& engine);
// The start date and time text of the period, e.g. "13:45:30 21 JAN 1989".
std::string_view period_start_text(Engine& engine);

// Characters per second times ten bits, over the elapsed milliseconds (at least 1).
std::uint64_t effective_baud_rate(const TransferStats& stats);
// Milliseconds as seconds the way SHOW STATISTICS writes them: "30", "2.812", "0.5".
std::string seconds_text(std::uint64_t ms);
// Milliseconds since the running (or last) period started.
std::uint64_t period_elapsed_ms(Engine& engine);
// The SHOW STATISTICS report (without reading the confirmation): ends a running period,
// then shows the period record and the totals.
void show_statistics(Engine& engine);

}  // namespace brivet
