// Calls from the packet layer into the parts built after it: the packet log, the
// transfer display and the statistics. Each does nothing (or answers "none") until its
// owner replaces the body in later_parts.cpp.
#pragma once

#include <cstdint>
#include <string_view>

namespace brivet {

// The packet log. Its file and buffer live with the other logs, above the packet layer;
// while the log is open they hand the packet layer their writer (nullptr when closed).
using PacketLogWriter = void (*)(std::string_view text);
void set_packet_log_writer(PacketLogWriter writer);
bool packet_log_is_open();
void packet_log_write(std::string_view text);

// The transfer display. Its operations are installed by the display itself (it lives in
// a library above this one); until then, and in the packet layer's own tests, these calls
// do nothing.
struct DisplayOperations {
  bool (*is_up)() = nullptr;
  void (*eight_bit_warning)() = nullptr;
  void (*interrupt_notice)() = nullptr;
  void (*file_progress)() = nullptr;
  void (*port_failure_notice)() = nullptr;
};
void install_display_operations(const DisplayOperations& operations);

bool transfer_display_is_up();
// Shows "File contains 8-bit data" the first time in a transfer; the display keeps the
// flag that makes it once per transfer.
void show_eight_bit_warning();
// The interruption notice for the current interrupt key.
void show_interrupt_notice();
// The KBytes and percent fields after a block of file data was read.
void show_file_progress();
// The port's failure message, where the display shows errors (once per failure).
void show_port_failure_notice();

// The statistics counters. The packet layer counts into the current period's record,
// which the statistics own: they clear it when a period starts and add it to the totals
// when it ends. 64-bit, so a transfer of today's file sizes never wraps a count.
struct PacketCounters {
  std::uint64_t serial_chars_received = 0;
  std::uint64_t serial_chars_sent = 0;
  std::uint64_t packets_received = 0;
  std::uint64_t packets_sent = 0;
  // The bytes read from the file being sent since the last period ended.
  std::uint64_t file_chars_sent = 0;
};

extern PacketCounters packet_counters;

void stats_count_packet_sent();
void stats_add_chars_sent(std::uint32_t count);
void stats_count_packet_received();
void stats_add_chars_received(std::uint32_t count);
void stats_add_file_chars_sent(std::uint32_t count);

}  // namespace brivet
