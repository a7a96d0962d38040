#include "protocol/later_parts.h"

namespace brivet {

namespace {

PacketLogWriter packet_log_writer = nullptr;

}  // namespace

void set_packet_log_writer(PacketLogWriter writer) {
  packet_log_writer = writer;
}
bool packet_log_is_open() {
  return packet_log_writer != nullptr;
}

void packet_log_write(std::string_view text) {
  if (packet_log_writer != nullptr) packet_log_writer(text);
}

namespace {
DisplayOperations display_operations;
}  // namespace

void install_display_operations(const DisplayOperations& operations) {
  display_operations = operations;
}

bool transfer_display_is_up() {
  return display_operations.is_up != nullptr && display_operations.is_up();
}
void show_eight_bit_warning() {
  if (display_operations.eight_bit_warning != nullptr) display_operations.eight_bit_warning();
}
void show_interrupt_notice() {
  if (display_operations.interrupt_notice != nullptr) display_operations.interrupt_notice();
}
void show_file_progress() {
  if (display_operations.file_progress != nullptr) display_operations.file_progress();
}
void show_port_failure_notice() {
  if (display_operations.port_failure_notice != nullptr) display_operations.port_failure_notice();
}

PacketCounters packet_counters;

void stats_count_packet_sent() {
  ++packet_counters.packets_sent;
}
void stats_add_chars_sent(std::uint32_t count) {
  packet_counters.serial_chars_sent += count;
}
void stats_count_packet_received() {
  ++packet_counters.packets_received;
}
void stats_add_chars_received(std::uint32_t count) {
  packet_counters.serial_chars_received += count;
}
void stats_add_file_chars_sent(std::uint32_t count) {
  packet_counters.file_chars_sent += count;
}

}  // namespace brivet
