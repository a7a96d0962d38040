#include "protocol/port.h"

#include <bit>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/print.h"
#include "platform/serial_port.h"
#include "platform/system.h"
#include "settings/port_info.h"
#include "settings/settings.h"

namespace brivet {

namespace {

constexpr std::string_view kCannotOpen = "?Warning: Cannot open com port";
constexpr std::string_view kNotImplemented = "Command not implemented.";
constexpr int kLongBreakMs = 1800;

SerialPort* device() {
  return sys().port;
}

void apply_stored_line_settings() {
  const PortInfo& info = current_port_info();
  device()->set_flow_control(info.flow_control != 0);
  // A port whose speed was never set keeps whatever speed the device has.
  const SpeedEntry* entry = speed_entry(info.speed_index);
  if (entry != nullptr && entry->baud != 0) device()->set_speed(entry->baud);
}

bool open_device(std::string_view path) {
  if (!device()->open(path)) return false;
  port_state.open_path = std::string(path);
  port_state.failure = PortFailure{};
  port_state.failure_reported = false;
  apply_stored_line_settings();
  return true;
}

void report_open_failure(const PortOpenFailure& failure, std::string_view path) {
  if (!failure.is_in_use) {
    print_on_new_line(kCannotOpen);
    return;
  }
  print_on_new_line("?Port ");
  print(path);
  print(" is in use by ");
  print(failure.holder_pid != 0 ? "process " + std::to_string(failure.holder_pid)
                                : std::string("another program"));
}

// The open-on-demand rule: every operation that needs the device tries to open it and
// warns again for as long as it cannot be opened. A device that failed is not retried
// here: that would warn on every character.
bool ensure_open() {
  SerialPort* port = device();
  if (port == nullptr || port_failed()) return false;
  if (port->is_open()) return true;
  const std::string_view path = port_device_path(settings.port_number);
  if (!open_device(path)) {
    report_open_failure(port->last_open_failure(), path);
    return false;
  }
  return true;
}

// The device reported a hang-up or an I/O error. It is closed at once: an unplugged
// adapter that is still held open comes back under another name.
void note_failure() {
  if (port_failed()) return;
  port_state.failure = device()->failure();
  if (port_state.failure.fault == PortFault::kNone) port_state.failure.fault = PortFault::kHungUp;
  port_state.failure_reported = false;
  port_state.waiting = 0;
  port_state.read_position = 0;
  device()->close();
}

// True while the device works; notes its failure otherwise.
bool device_works() {
  if (device()->failure().fault == PortFault::kNone) return true;
  note_failure();
  return false;
}

void clear_failure() {
  port_state.failure = PortFailure{};
  port_state.failure_reported = false;
}

}  // namespace

void reset_port_state() {
  if (device() != nullptr) device()->close();
  port_state = PortState{};
}

bool port_is_open() {
  return device() != nullptr && device()->is_open();
}

bool port_prepare() {
  clear_failure();
  if (!port_is_open()) {
    ensure_open();
  } else {
    device()->set_flow_control(current_port_info().flow_control != 0);
  }
  const PortInfo& info = current_port_info();
  port_state.receive_mask = info.parity == kParityNone ? 255 : 127;
  port_state.xoff_char = info.xoff_char;
  port_state.xon_char = info.xon_char;
  return true;
}

namespace {

// False when nothing is waiting and the device has nothing either.
bool fill_receive_buffer() {
  if (!ensure_open()) return false;
  if (port_state.waiting > 0) return true;
  // Characters written so far must be on the line before an answer can come.
  device()->flush_output();
  const int got = device()->read(port_state.receive_buffer, kReceiveBufferBytes);
  if (got < 0) device_works();
  if (got <= 0) return false;
  port_state.read_position = 0;
  port_state.waiting = got;
  return true;
}

}  // namespace

std::optional<std::uint8_t> port_read_char() {
  if (!fill_receive_buffer()) return std::nullopt;
  --port_state.waiting;
  return port_state.receive_buffer[port_state.read_position++];
}

std::span<const std::uint8_t> port_read_waiting() {
  if (!fill_receive_buffer()) return {};
  const std::span<const std::uint8_t> bytes(port_state.receive_buffer + port_state.read_position,
                                            static_cast<std::size_t>(port_state.waiting));
  port_state.read_position += port_state.waiting;
  port_state.waiting = 0;
  return bytes;
}

bool port_has_input() {
  return fill_receive_buffer();
}

bool port_write_char(std::uint8_t ch) {
  // A device that cannot be opened takes every character, as callers expect; one that
  // has failed takes none, so that a packet is not tried again and again.
  if (!ensure_open()) return !port_failed();
  const std::uint8_t byte = apply_parity(ch);
  if (device()->write(&byte, 1)) return true;
  device_works();
  return false;
}

bool port_flush_output() {
  if (!port_is_open()) return false;
  if (device()->flush_output()) return true;
  device_works();
  return false;
}

void port_flush_input() {
  port_state.waiting = 0;
  port_state.read_position = 0;
  if (port_is_open()) device()->flush_input();
}

void port_send_xon() {
  const std::uint8_t xon = current_port_info().xon_char;
  if (xon != 0) {
    port_write_char(xon);
    port_flush_output();
  }
}

void port_send_xoff() {
  const std::uint8_t xoff = current_port_info().xoff_char;
  if (xoff != 0) {
    port_write_char(xoff);
    port_flush_output();
  }
}

void port_reset_input() {
  port_send_xon();
  port_flush_input();
}

void port_send_break() {
  if (ensure_open()) device()->send_break();
}

void port_send_long_break() {
  if (ensure_open()) device()->send_long_break(kLongBreakMs);
}

void port_drop_modem_lines() {
  if (port_is_open()) device()->hangup();
}

void port_close() {
  if (device() != nullptr) device()->close();
  port_state.waiting = 0;
  port_state.read_position = 0;
  clear_failure();
}

std::uint8_t port_modem_status() {
  if (!ensure_open()) return 0;
  return device()->modem_status();
}

void port_report_ready() {
  if (ensure_open() && device()->output_ready()) {
    print_on_new_line(" Communications port is ready.");
  } else {
    print_on_new_line(" Communications port is not ready.");
  }
}

std::uint8_t apply_parity(std::uint8_t ch) {
  const std::uint8_t low = ch & 0x7F;
  const bool odd_ones = (std::popcount(low) & 1) != 0;
  switch (current_port_info().parity) {
    case kParityNone:
      return ch;
    case kParitySpace:
      return low;
    case kParityMark:
      return low | 0x80;
    case kParityEven:
      return odd_ones ? (low | 0x80) : low;
    case kParityOdd:
      return odd_ones ? low : (low | 0x80);
  }
  return ch;
}

void busy_wait_ms(std::uint16_t ms) {
  if (ms == 0 || sys().clock == nullptr) return;
  // What was written before a pause (the SEND delay, say) is seen during it.
  if (sys().console != nullptr) sys().console->flush();
  sys().clock->sleep_ms(ms);
}

WaitResult port_wait_input(int timeout_ms, bool watch_console) {
  if (port_state.waiting > 0) return WaitResult::kPortInput;
  // The screen must be current while the program waits for the line.
  if (sys().console != nullptr) sys().console->flush();
  WaitResult result = WaitResult::kTimeout;
  if (device() != nullptr) {
    result = device()->wait_input(timeout_ms, watch_console);
    // A failed device is closed, so later waits sleep on the console alone.
    if (result == WaitResult::kPortFailed) note_failure();
  } else if (sys().clock != nullptr && timeout_ms > 0) {
    sys().clock->sleep_ms(timeout_ms);
  }
  return result;
}

bool port_select(int port_number) {
  if (port_number < 1 || port_number > kPortCount) return false;
  settings.port_number = static_cast<std::uint8_t>(port_number);
  return true;
}

bool port_map_device(int port_number, std::string_view path) {
  return set_port_device_path(port_number, path);
}

void port_set_speed_index(std::uint16_t speed_index) {
  PortInfo& info = current_port_info();
  info.speed_index = speed_index;
  const SpeedEntry* entry = speed_entry(speed_index);
  bool applied = entry != nullptr && entry->baud != 0;
  if (applied && port_is_open()) applied = device()->set_speed(entry->baud);
  if (!applied) {
    print_on_new_line(kNotImplemented);
    info.speed_index = kSpeedUnknown;
  }
}

void port_refresh_speed_index() {
  if (!port_is_open()) return;
  current_port_info().speed_index = speed_index_of_baud(device()->current_speed());
}

void port_hangup() {
  if (!ensure_open()) return;
  if (device()->hangup() == HangupResult::kNotImplemented) print_on_new_line(kNotImplemented);
}

std::string_view port_current_device_path() {
  return port_device_path(settings.port_number);
}

void system_init() {
  settings.terminal_type = 0;
  port_close();
}

bool port_failed() {
  return port_state.failure.fault != PortFault::kNone;
}

std::string port_failure_message() {
  if (!port_failed()) return "";
  std::string text = "?Communications port ";
  text += port_state.open_path;
  if (port_state.failure.fault == PortFault::kHungUp) {
    text += " was disconnected";
  } else {
    text += ": ";
    text += std::strerror(port_state.failure.error_number);
  }
  return text;
}

std::optional<std::string> port_take_failure_report() {
  if (!port_failed() || port_state.failure_reported) return std::nullopt;
  port_state.failure_reported = true;
  return port_failure_message();
}

bool port_reopen() {
  SerialPort* port = device();
  if (port == nullptr) return false;
  port->close();
  port_state.waiting = 0;
  port_state.read_position = 0;
  const std::string path =
      port_state.open_path.empty() ? std::string(port_current_device_path()) : port_state.open_path;
  return open_device(path);
}

void port_restart_output() {
  if (!port_is_open()) return;
  device()->restart_output();
  port_send_xon();
}

}  // namespace brivet
