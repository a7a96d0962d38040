#include "protocol/port.h"

#include <bit>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/print.h"
#include "platform/serial_port.h"
#include "platform/system.h"
#include "protocol/link.h"
#include "settings/port_info.h"
#include "settings/settings.h"

namespace brivet {

namespace {

constexpr std::string_view kNotImplemented = "Command not implemented.";
constexpr int kLongBreakMs = 1800;

FlowControl flow_of(const PortInfo& info) {
  if (info.flow_control == kFlowRtsCts) return FlowControl::kRtsCts;
  return info.flow_control != 0 ? FlowControl::kXonXoff : FlowControl::kNone;
}

void apply_stored_line_settings(Link& link) {
  const PortInfo& info = current_port_info();
  link.device->set_flow_control(flow_of(info));
  link.device->set_stop_bits(info.stop_bits);
  // A port whose speed was never set keeps whatever speed the device has.
  const std::uint32_t baud = stored_baud(info);
  if (baud != 0) link.device->set_speed(baud);
}

std::uint64_t monotonic_us(const Link& link) {
  Clock* clock = link.system->clock;
  return clock != nullptr ? clock->monotonic_ms() * 1000 : 0;
}

void refresh_pace(Link& link) {
  link.port.pace_baud = port_is_open(link) ? link.device->pace_speed() : 0;
}

// Ten bits a character on the line.
std::uint64_t line_us(std::uint32_t baud, std::uint64_t bytes) {
  return baud == 0 ? 0 : bytes * 10'000'000 / baud;
}

// Bytes the device took: they leave the line after those before them.
void note_written(Link& link, int bytes) {
  const std::uint32_t baud = link.port.pace_baud;
  if (baud == 0 || bytes <= 0) return;
  const std::uint64_t now = monotonic_us(link);
  if (link.port.line_free_us < now) link.port.line_free_us = now;
  link.port.line_free_us += line_us(baud, static_cast<std::uint64_t>(bytes));
}

bool open_device(Link& link, std::string_view path) {
  link.port.open_path = std::string(path);
  link.port.waiting = 0;
  link.port.read_position = 0;
  if (!link.device->open(path)) return false;
  link.port.failure = PortFailure{};
  link.port.failure_reported = false;
  apply_stored_line_settings(link);
  refresh_pace(link);
  link.port.line_free_us = 0;
  // Locked by flock only: programs that look for lock files would take the line too.
  if (const std::string blocked = link.device->lock_file_blocked_by(); !blocked.empty()) {
    print_on_new_line("?Warning: no lock file for ");
    print(path);
    print(": " + blocked + " is in its place");
  }
  return true;
}

// The device could not be opened: that is noted as the port's failure, so that nothing
// tries it again (and says so again) before the next command or the next port_prepare,
// and said once, at once.
void note_open_failure(Link& link) {
  link.port.failure = PortFailure{PortFault::kCannotOpen, 0};
  link.port.open_failure = link.device->last_open_failure();
  link.port.failure_reported = false;
  if (const std::optional<std::string> text = port_take_failure_report(link))
    print_on_new_line(*text);
}

// The open-on-demand rule: every operation that needs the device opens it when it is
// closed, and a device that SET PORT has replaced is closed first. A device that failed
// (or could not be opened) is not tried again here: that would warn on every character.
bool ensure_open(Link& link) {
  SerialPort* port = link.device;
  if (port == nullptr || port_failed(link)) return false;
  const std::string_view path = port_device_path(settings.port_number);
  if (port->is_open()) {
    if (path == link.port.open_path) return true;
    port->close();
  }
  if (!open_device(link, path)) {
    note_open_failure(link);
    return false;
  }
  return true;
}

// The device reported a hang-up or an I/O error. It is closed at once: an unplugged
// adapter that is still held open comes back under another name.
void note_failure(Link& link) {
  if (port_failed(link)) return;
  link.port.failure = link.device->failure();
  if (link.port.failure.fault == PortFault::kNone) link.port.failure.fault = PortFault::kHungUp;
  link.port.failure_reported = false;
  link.port.waiting = 0;
  link.port.read_position = 0;
  link.device->close();
}

// True while the device works; notes its failure otherwise.
bool device_works(Link& link) {
  if (link.device->failure().fault == PortFault::kNone) return true;
  note_failure(link);
  return false;
}

void clear_failure(Link& link) {
  link.port.failure = PortFailure{};
  link.port.failure_reported = false;
}

}  // namespace

std::string open_failure_message(const PortOpenFailure& failure, std::string_view path) {
  std::string text;
  if (failure.is_in_use) {
    text = "?Port " + std::string(path) + " is in use by ";
    text += failure.holder_pid != 0 ? "process " + std::to_string(failure.holder_pid)
                                    : std::string("another program");
    return text;
  }
  text = "?Cannot open " + std::string(path) + ": ";
  if (!failure.reason.empty()) {
    text += failure.reason;
  } else {
    text += failure.error_number != 0 ? std::strerror(failure.error_number) : "Unknown error";
  }
  if (!failure.missing_group.empty()) {
    text += "\r\n The device is for group " + failure.missing_group +
            ", which you are not in; to join it (then log in again):\r\n  sudo usermod -a -G " +
            failure.missing_group + " $USER";
  }
  return text;
}

void reset_port_state(Link& link) {
  if (link.device != nullptr) link.device->close();
  link.port = PortState{};
}

bool port_is_open(Link& link) {
  return link.device != nullptr && link.device->is_open();
}

bool port_prepare(Link& link) {
  clear_failure(link);
  const PortInfo& info = current_port_info();
  link.port.receive_mask = info.parity == kParityNone ? 255 : 127;
  link.port.xoff_char = info.xoff_char;
  link.port.xon_char = info.xon_char;
  const bool was_open = port_is_open(link);
  if (!ensure_open(link)) return false;
  // A device just opened has the stored settings already.
  if (was_open) link.device->set_flow_control(flow_of(info));
  refresh_pace(link);
  return true;
}

namespace {

// False when nothing is waiting and the device has nothing either.
bool fill_receive_buffer(Link& link) {
  if (!ensure_open(link)) return false;
  if (link.port.waiting > 0) return true;
  // Characters written so far must be on the line before an answer can come.
  link.device->flush_output();
  const int got = link.device->read(link.port.receive_buffer, kReceiveBufferBytes);
  if (got < 0) device_works(link);
  if (got <= 0) return false;
  link.port.read_position = 0;
  link.port.waiting = got;
  return true;
}

}  // namespace

std::optional<std::uint8_t> port_read_char(Link& link) {
  if (!fill_receive_buffer(link)) return std::nullopt;
  --link.port.waiting;
  return link.port.receive_buffer[link.port.read_position++];
}

std::span<const std::uint8_t> port_read_waiting(Link& link) {
  if (!fill_receive_buffer(link)) return {};
  const std::span<const std::uint8_t> bytes(link.port.receive_buffer + link.port.read_position,
                                            static_cast<std::size_t>(link.port.waiting));
  link.port.read_position += link.port.waiting;
  link.port.waiting = 0;
  return bytes;
}

bool port_has_input(Link& link) {
  return fill_receive_buffer(link);
}

int port_output_pending(Link& link) {
  if (!port_is_open(link)) return 0;
  const int reported = link.device->output_pending();
  const std::uint32_t baud = link.port.pace_baud;
  const std::uint64_t now = monotonic_us(link);
  if (baud == 0 || link.port.line_free_us <= now) return reported;
  const std::uint64_t estimated = (link.port.line_free_us - now) * baud / 10'000'000;
  return estimated > static_cast<std::uint64_t>(reported) ? static_cast<int>(estimated) : reported;
}

std::uint32_t port_pace_speed(Link& link) {
  return port_is_open(link) ? link.port.pace_baud : 0;
}

int port_line_ms(Link& link, int bytes) {
  if (bytes <= 0) return 0;
  return static_cast<int>(line_us(port_pace_speed(link), static_cast<std::uint64_t>(bytes)) / 1000);
}

int port_output_backlog_ms(Link& link) {
  if (port_pace_speed(link) == 0) return 0;
  const int pending = port_output_pending(link);
  // Rounded up: what is left of a byte still has to leave.
  return pending > 0 ? port_line_ms(link, pending) + 1 : 0;
}

std::span<const std::uint8_t> port_peek_waiting(Link& link) {
  if (!fill_receive_buffer(link)) return {};
  return std::span<const std::uint8_t>(link.port.receive_buffer + link.port.read_position,
                                       static_cast<std::size_t>(link.port.waiting));
}

void port_take_waiting(Link& link, int count) {
  if (count > link.port.waiting) count = link.port.waiting;
  if (count <= 0) return;
  link.port.read_position += count;
  link.port.waiting -= count;
}

int port_write_chars(Link& link, const std::uint8_t* chars, int count) {
  if (count <= 0) return 0;
  if (!ensure_open(link)) return port_failed(link) ? 0 : count;
  SerialPort& port = *link.device;
  const std::uint8_t parity = current_port_info().parity;
  int taken = 0;
  if (parity == kParityNone) {
    taken = port.write_some(chars, count);
    note_written(link, taken);
  } else {
    // The bytes as they go on the line, a piece at a time.
    std::uint8_t piece[256];
    while (taken < count) {
      const int n = count - taken < 256 ? count - taken : 256;
      for (int i = 0; i < n; ++i) piece[i] = with_parity(parity, chars[taken + i]);
      const int put = port.write_some(piece, n);
      note_written(link, put);
      taken += put;
      if (put < n) break;
    }
  }
  if (taken < count) device_works(link);
  return taken;
}

bool port_write_char(Link& link, std::uint8_t ch) {
  // A device that has failed or cannot be opened takes none, so that a packet is not
  // tried again and again; a line without a device takes every character.
  if (!ensure_open(link)) return !port_failed(link);
  const std::uint8_t byte = apply_parity(ch);
  if (link.device->write(&byte, 1)) {
    note_written(link, 1);
    return true;
  }
  device_works(link);
  return false;
}

bool port_flush_output(Link& link) {
  if (!port_is_open(link)) return false;
  if (link.device->flush_output()) return true;
  device_works(link);
  return false;
}

bool port_wait_room(Link& link, int timeout_ms) {
  if (!port_is_open(link)) return false;
  if (link.device->wait_output(timeout_ms)) return true;
  device_works(link);
  return false;
}

void port_flush_input(Link& link) {
  link.port.waiting = 0;
  link.port.read_position = 0;
  if (port_is_open(link)) link.device->flush_input();
}

void port_send_xon(Link& link) {
  const std::uint8_t xon = current_port_info().xon_char;
  if (xon != 0) {
    port_write_char(link, xon);
    port_flush_output(link);
  }
}

void port_send_xoff(Link& link) {
  const std::uint8_t xoff = current_port_info().xoff_char;
  if (xoff != 0) {
    port_write_char(link, xoff);
    port_flush_output(link);
  }
}

void port_reset_input(Link& link) {
  port_send_xon(link);
  port_flush_input(link);
}

void port_send_break(Link& link) {
  if (ensure_open(link)) link.device->send_break();
}

void port_send_long_break(Link& link) {
  if (ensure_open(link)) link.device->send_long_break(kLongBreakMs);
}

void port_drop_modem_lines(Link& link) {
  if (port_is_open(link)) link.device->hangup();
}

void port_close(Link& link) {
  if (link.device != nullptr) link.device->close();
  link.port.waiting = 0;
  link.port.read_position = 0;
  clear_failure(link);
}

void port_clear_failure(Link& link) {
  if (!port_is_open(link)) clear_failure(link);
}

void port_release(Link& link) {
  if (port_is_open(link)) link.device->release();
}

void port_take_back(Link& link) {
  if (!port_is_open(link)) return;
  if (link.device->take_back()) {
    apply_stored_line_settings(link);
    return;
  }
  link.port.waiting = 0;
  link.port.read_position = 0;
  note_open_failure(link);
}

std::uint8_t port_modem_status(Link& link) {
  if (!ensure_open(link)) return 0;
  return link.device->modem_status();
}

ModemLines port_modem_lines(Link& link) {
  if (!ensure_open(link)) return {};
  return link.device->modem_lines();
}

void port_report_ready(Link& link) {
  if (ensure_open(link) && link.device->output_ready()) {
    print_on_new_line(" Communications port is ready.");
  } else {
    print_on_new_line(" Communications port is not ready.");
  }
}

std::uint8_t apply_parity(std::uint8_t ch) {
  return with_parity(current_port_info().parity, ch);
}

std::uint8_t with_parity(std::uint8_t parity, std::uint8_t ch) {
  const std::uint8_t low = ch & 0x7F;
  const bool odd_ones = (std::popcount(low) & 1) != 0;
  switch (parity) {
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

WaitResult port_wait_input(Link& link, int timeout_ms, bool watch_console) {
  return port_wait_for(link, LineEvent::kInput, timeout_ms, watch_console);
}

WaitResult port_wait_for(Link& link, LineEvent what, int timeout_ms, bool watch_console) {
  if (what != LineEvent::kNothingYet && link.port.waiting > 0) return WaitResult::kPortInput;
  // The screen must be current while the program waits for the line.
  if (sys().console != nullptr) sys().console->flush();
  WaitResult result = WaitResult::kTimeout;
  if (link.device != nullptr) {
    result = link.device->wait_for(what, timeout_ms, watch_console);
    // A failed device is closed, so later waits sleep on the console alone.
    if (result == WaitResult::kPortFailed) note_failure(link);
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

void port_set_speed_index(Link& link, std::uint16_t speed_index) {
  PortInfo& info = current_port_info();
  info.speed_index = speed_index;
  bool applied = stored_baud(info) != 0;
  if (applied && port_is_open(link)) applied = link.device->set_speed(stored_baud(info));
  refresh_pace(link);
  if (!applied) {
    print_on_new_line(kNotImplemented);
    info.speed_index = kSpeedUnknown;
  }
}

void port_set_speed_baud(Link& link, std::uint32_t baud) {
  const std::uint16_t index = speed_index_of_baud(baud);
  if (index != kSpeedUnknown) return port_set_speed_index(link, index);
  current_port_info().speed_baud = baud;
  port_set_speed_index(link, kSpeedOther);
}

void port_refresh_speed_index(Link& link) {
  if (!port_is_open(link)) return;
  PortInfo& info = current_port_info();
  const std::uint32_t baud = link.device->current_speed();
  info.speed_index = speed_index_of_baud(baud);
  if (info.speed_index == kSpeedUnknown && baud != 0) {
    info.speed_index = kSpeedOther;
    info.speed_baud = baud;
  }
}

void port_set_flow_control(Link& link) {
  if (port_is_open(link)) link.device->set_flow_control(flow_of(current_port_info()));
}

bool port_set_stop_bits(Link& link) {
  return !port_is_open(link) || link.device->set_stop_bits(current_port_info().stop_bits);
}

void port_hangup(Link& link) {
  if (!ensure_open(link)) return;
  if (link.device->hangup() == HangupResult::kNotImplemented) print_on_new_line(kNotImplemented);
  port_close(link);
}

std::string_view port_current_device_path() {
  return port_device_path(settings.port_number);
}

void system_init(Link& link) {
  settings.terminal_type = 0;
  port_close(link);
}

bool port_failed(Link& link) {
  return link.port.failure.fault != PortFault::kNone;
}

std::string port_failure_message(Link& link) {
  if (!port_failed(link)) return "";
  if (link.port.failure.fault == PortFault::kCannotOpen)
    return open_failure_message(link.port.open_failure, link.port.open_path);
  std::string text = "?Communications port ";
  text += link.port.open_path;
  if (link.port.failure.fault == PortFault::kHungUp) {
    text += " was disconnected";
  } else {
    text += ": ";
    text += std::strerror(link.port.failure.error_number);
  }
  return text;
}

std::optional<std::string> port_take_failure_report(Link& link) {
  if (!port_failed(link) || link.port.failure_reported) return std::nullopt;
  link.port.failure_reported = true;
  return port_failure_message(link);
}

bool port_reopen(Link& link) {
  SerialPort* port = link.device;
  if (port == nullptr) return false;
  port->close();
  link.port.waiting = 0;
  link.port.read_position = 0;
  const std::string path =
      link.port.open_path.empty() ? std::string(port_current_device_path()) : link.port.open_path;
  return open_device(link, path);
}

void port_restart_output(Link& link) {
  if (!port_is_open(link)) return;
  link.device->restart_output();
  port_send_xon(link);
}

}  // namespace brivet
