#include "transfer/statistics.h"

#include <cstdio>

#include "logs/logs.h"
#include "platform/clock.h"
#include "platform/print.h"
#include "platform/system.h"
#include "protocol/link.h"
#include "protocol/packet.h"
#include "settings/settings.h"
#include "transfer/display.h"
#include "transfer/engine.h"

namespace brivet {
namespace {

constexpr const char* kMonths = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";
constexpr std::string_view kLogLineEnd = "\r\n";

std::string date_time_text(std::uint32_t time_cs, const DosDate& date) {
  const std::uint32_t seconds = time_cs / 100;
  const int month = (date.month >= 1 && date.month <= 12) ? date.month : 1;
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u %02d %.3s %d", seconds / 3600, seconds / 60 % 60,
                seconds % 60, date.day, kMonths + (month - 1) * 3, date.year);
  return text;
}

std::uint32_t now_cs(const Engine& engine) {
  return engine.system().clock != nullptr ? engine.system().clock->time_of_day_cs() : 0;
}

std::uint64_t now_ms(const Engine& engine) {
  return engine.system().clock != nullptr ? engine.system().clock->monotonic_ms() : 0;
}

void add_to_totals(Engine& engine, const TransferStats& p) {
  engine.statistics.totals.elapsed_ms += p.elapsed_ms;
  engine.statistics.totals.serial_chars_received += p.serial_chars_received;
  engine.statistics.totals.serial_chars_sent += p.serial_chars_sent;
  engine.statistics.totals.packets_received += p.packets_received;
  engine.statistics.totals.packets_sent += p.packets_sent;
  engine.statistics.totals.naks_received += p.naks_received;
  engine.statistics.totals.naks_sent += p.naks_sent;
  engine.statistics.totals.files_checked += p.files_checked;
  engine.statistics.totals.file_checks_failed += p.file_checks_failed;
}

// A receive logs the peer's name and the local one when they differ (compared over the
// length of the local name); a send logs the local name and the name it went out as.
std::string entry_names(Engine& engine, StatsDirection direction) {
  const std::string& local = engine.statistics.period.local_name;
  const std::string& other = engine.statistics.period.other_name;
  if (local.empty()) return "";
  if (direction == StatsDirection::kSend) return other.empty() ? local : local + " as " + other;
  if (other.empty()) return local;
  const bool same = other.size() >= local.size() && other.compare(0, local.size(), local) == 0;
  return same ? other : other + " as " + local;
}

const char* outcome_text(std::uint8_t outcome) {
  if (outcome == 0) return ", completed, bytes: ";
  if (outcome & kOutcomeInterrupted) return ", interrupted, bytes: ";
  return ", failed, bytes: ";
}

const char* check_text(FileCheckOutcome check) {
  switch (check) {
    case FileCheckOutcome::kNotChecked:
      return ", not checked";
    case FileCheckOutcome::kChecked:
      return ", checked";
    case FileCheckOutcome::kFailed:
      return ", check failed";
  }
  return "";
}

void write_log_entry(Engine& engine, StatsDirection direction) {
  if (!engine.logs.is_open(kTransactionLogBit)) return;
  std::string entry = direction == StatsDirection::kReceive ? "Recv " : "Sent ";
  entry += entry_names(engine, direction);
  entry += kLogLineEnd;
  entry += "  at ";
  entry += engine.statistics.period.start_text;
  entry += outcome_text(engine.statistics.period.record.outcome);
  entry += std::to_string(engine.statistics.period.file_bytes);
  entry += check_text(engine.statistics.period.check);
  entry += kLogLineEnd;
  engine.logs.transaction_log_write(entry);
}

// How the period's file ended: an interruption by Control-C, Control-E or a signal stops
// the transfer; any other (Control-X, Control-Z, the other side's) cancels the file.
EndOutcome period_end_outcome(const Engine& engine, std::uint8_t outcome) {
  if (outcome == 0) return EndOutcome::kCompleted;
  if ((outcome & kOutcomeInterrupted) == 0) return EndOutcome::kFailed;
  const std::uint8_t key = engine.link.interrupt_key;
  return key == kInterruptCancel || key == 'E' ? EndOutcome::kInterrupted : EndOutcome::kCanceled;
}

FileEnd file_end(Engine& engine, StatsDirection direction) {
  const StatsPeriod& period = engine.statistics.period;
  FileEnd end;
  const bool is_receive = direction == StatsDirection::kReceive;
  end.name = is_receive && !period.other_name.empty() ? period.other_name : period.local_name;
  end.other_name = is_receive ? period.local_name : period.other_name;
  end.bytes = period.file_bytes;
  end.elapsed_ms = period.record.elapsed_ms;
  end.outcome = period_end_outcome(engine, period.record.outcome);
  return end;
}

void show_record(const Engine& engine, const char* heading, const TransferStats& s) {
  print_line_break(engine.console());
  print_line_break(engine.console());
  print(engine.console(), " ");
  print(engine.console(), heading);
  print(engine.console(), seconds_text(s.elapsed_ms));
  print(engine.console(), " sec)");
  const struct {
    const char* label;
    std::uint64_t value;
  } lines[] = {
      {"  Serial port characters received ", s.serial_chars_received},
      {"  Serial port characters sent     ", s.serial_chars_sent},
      {"  File characters received        ", s.file_chars_received},
      {"  File characters sent            ", s.file_chars_sent},
      {"  Packets received                ", s.packets_received},
      {"  Packets sent                    ", s.packets_sent},
      {"  NAKs received                   ", s.naks_received},
      {"  NAKs sent                       ", s.naks_sent},
      {"  Files checked                   ", s.files_checked},
      {"  File checks failed              ", s.file_checks_failed},
      {"  Effective baud rate             ", effective_baud_rate(s)},
  };
  for (const auto& line : lines) {
    print_on_new_line(engine.console(), line.label);
    print(engine.console(), std::to_string(line.value));
  }
}

}  // namespace

void stats_start(Engine& engine) {
  Link& link = engine.link;
  if (engine.statistics.period.is_running) return;
  engine.statistics.period.record = TransferStats{};
  link.packet_layer.counters = PacketCounters{};
  engine.statistics.period.file_bytes = 0;
  engine.statistics.period.file_bytes_given = false;
  engine.statistics.period.check = FileCheckOutcome::kNotChecked;
  engine.statistics.period.start_cs = now_cs(engine);
  engine.statistics.period.start_ms = now_ms(engine);
  const DosDate today =
      engine.system().clock != nullptr ? engine.system().clock->today() : DosDate{};
  engine.statistics.period.start_text = date_time_text(engine.statistics.period.start_cs, today);
  engine.statistics.period.is_running = true;
}

void stats_end(Engine& engine, StatsDirection direction) {
  Link& link = engine.link;
  if (!engine.statistics.period.is_running) return;
  TransferStats& p = engine.statistics.period.record;
  p.elapsed_ms = period_elapsed_ms(engine);
  const TransferStats counted = period_stats(engine);
  add_to_totals(engine, counted);
  if (direction == StatsDirection::kSend)
    engine.statistics.period.file_bytes = link.packet_layer.counters.file_chars_sent;
  if (direction == StatsDirection::kReceive) {
    p.file_chars_received = engine.statistics.period.file_bytes;
    engine.statistics.totals.file_chars_received += engine.statistics.period.file_bytes;
  } else {
    p.file_chars_sent = engine.statistics.period.file_bytes;
    engine.statistics.totals.file_chars_sent += engine.statistics.period.file_bytes;
  }
  write_log_entry(engine, direction);
  if (engine.statistics.period.has_file) show_file_end(engine, file_end(engine, direction));
  engine.statistics.period.has_file = false;
  engine.statistics.period.file_bytes = 0;
  engine.statistics.period.file_bytes_given = false;
  link.packet_layer.counters.file_chars_sent = 0;
  // A later period names its own files (a text reply names none).
  engine.statistics.period.local_name.clear();
  engine.statistics.period.other_name.clear();
  engine.statistics.period.is_running = false;
}

bool stats_period_running(Engine& engine) {
  return engine.statistics.period.is_running;
}

void stats_add_outcome(Engine& engine, std::uint8_t bits) {
  engine.statistics.period.record.outcome |= bits;
}
void stats_count_nak_received(Engine& engine) {
  ++engine.statistics.period.record.naks_received;
}
void stats_count_nak_sent(Engine& engine) {
  ++engine.statistics.period.record.naks_sent;
}

void stats_note_check(Engine& engine, FileCheckOutcome outcome) {
  StatsPeriod& period = engine.statistics.period;
  if (!period.is_running) return;
  period.check = outcome;
  period.record.files_checked = outcome == FileCheckOutcome::kChecked ? 1 : 0;
  period.record.file_checks_failed = outcome == FileCheckOutcome::kFailed ? 1 : 0;
}

void stats_set_file_bytes(Engine& engine, std::uint64_t bytes) {
  engine.statistics.period.file_bytes = bytes;
  engine.statistics.period.file_bytes_given = true;
}

void stats_set_local_name(Engine& engine, std::string_view name) {
  engine.statistics.period.local_name = name;
  engine.statistics.period.has_file = true;
}
void stats_set_other_name(Engine& engine, std::string_view name) {
  engine.statistics.period.other_name = name;
}

TransferStats period_stats(Engine& engine) {
  Link& link = engine.link;
  TransferStats s = engine.statistics.period.record;
  s.serial_chars_received = link.packet_layer.counters.serial_chars_received;
  s.serial_chars_sent = link.packet_layer.counters.serial_chars_sent;
  s.packets_received = link.packet_layer.counters.packets_received;
  s.packets_sent = link.packet_layer.counters.packets_sent;
  return s;
}

const TransferStats& total_stats(Engine& engine) {
  return engine.statistics.totals;
}

std::string_view period_start_text(Engine& engine) {
  return engine.statistics.period.start_text;
}

std::uint64_t effective_baud_rate(const TransferStats& stats) {
  const std::uint64_t chars = stats.serial_chars_received + stats.serial_chars_sent;
  const std::uint64_t ms = stats.elapsed_ms == 0 ? 1 : stats.elapsed_ms;
  return chars * 10'000 / ms;
}

std::string seconds_text(std::uint64_t ms) {
  std::string text = std::to_string(ms / 1000);
  const std::uint64_t fraction = ms % 1000;
  if (fraction == 0) return text;
  char digits[4];
  std::snprintf(digits, sizeof digits, "%03u", static_cast<unsigned>(fraction));
  std::string_view kept(digits, 3);
  while (kept.back() == '0') kept.remove_suffix(1);
  return text + "." + std::string(kept);
}

std::uint64_t period_elapsed_ms(Engine& engine) {
  const std::uint64_t now = now_ms(engine);
  const std::uint64_t start = engine.statistics.period.start_ms;
  return now > start ? now - start : 0;
}

void show_statistics(Engine& engine) {
  if (engine.statistics.period.is_running) {
    stats_end(engine, engine.statistics.period.file_bytes_given ? StatsDirection::kReceive
                                                                : StatsDirection::kSend);
  }
  show_record(engine, "Totals for the last transfer    (", period_stats(engine));
  show_record(engine, "Totals since Brivet was started (", engine.statistics.totals);
}

}  // namespace brivet
