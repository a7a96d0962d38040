#include "protocol/port.h"

#include <bit>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/serial_port.h"
#include "platform/system.h"
#include "settings/port_info.h"
#include "settings/settings.h"

namespace brivet {

std::uint8_t Port::number() const {
  return program->settings.port_number;
}

PortInfo& Port::info() const {
  return program->port_infos[number() == 2 ? 1 : 0];
}

std::string_view Port::address() const {
  return program->port_device_paths[number() == 2 ? 1 : 0];
}

namespace {

constexpr int kLongBreakMs = 1800;

FlowControl flow_of(const PortInfo& info) {
  if (info.flow_control == kFlowRtsCts) return FlowControl::kRtsCts;
  return info.flow_control != 0 ? FlowControl::kXonXoff : FlowControl::kNone;
}

void apply_stored_line_settings(Port& port) {
  const PortInfo& info = port.info();
  port.device->set_flow_control(flow_of(info));
  port.device->set_stop_bits(info.stop_bits);
  // A port whose speed was never set keeps whatever speed the device has.
  const std::uint32_t baud = stored_baud(info);
  if (baud != 0) port.device->set_speed(baud);
}

std::uint64_t monotonic_us(const Port& port) {
  Clock* clock = port.system->clock;
  return clock != nullptr ? clock->monotonic_ms() * 1000 : 0;
}

void refresh_pace(Port& port) {
  port.pace_baud = port_is_open(port) ? port.device->pace_speed() : 0;
}

// Ten bits a character on the line.
std::uint64_t line_us(std::uint32_t baud, std::uint64_t bytes) {
  return baud == 0 ? 0 : bytes * 10'000'000 / baud;
}

// Bytes the device took: they leave the line after those before them.
void note_written(Port& port, int bytes) {
  const std::uint32_t baud = port.pace_baud;
  if (baud == 0 || bytes <= 0) return;
  const std::uint64_t now = monotonic_us(port);
  if (port.line_free_us < now) port.line_free_us = now;
  port.line_free_us += line_us(baud, static_cast<std::uint64_t>(bytes));
}

bool open_device(Port& port, std::string_view path) {
  port.open_path = std::string(path);
  port.waiting = 0;
  port.read_position = 0;
  if (!port.device->open(path)) return false;
  port.failure = PortFailure{};
  port.failure_reported = false;
  apply_stored_line_settings(port);
  refresh_pace(port);
  port.line_free_us = 0;
  // Locked by flock only: programs that look for lock files would take the line too.
  if (const std::string blocked = port.device->lock_file_blocked_by(); !blocked.empty())
    port.open_notice =
        "?Warning: no lock file for " + std::string(path) + ": " + blocked + " is in its place";
  return true;
}

// The device could not be opened: that is noted as the port's failure, so that nothing
// tries it again (and says so again) before the next command or the next port_prepare; the
// layer above says it once.
void note_open_failure(Port& port) {
  port.failure = PortFailure{PortFault::kCannotOpen, 0};
  port.open_failure = port.device->last_open_failure();
  port.failure_reported = false;
}

// The open-on-demand rule: every operation that needs the device opens it when it is
// closed, and a device that SET PORT has replaced is closed first. A device that failed
// (or could not be opened) is not tried again here: that would warn on every character.
bool ensure_open(Port& port) {
  SerialPort* device = port.device;
  if (device == nullptr || port_failed(port)) return false;
  const std::string_view path = port.address();
  if (device->is_open()) {
    if (path == port.open_path) return true;
    device->close();
  }
  if (!open_device(port, path)) {
    note_open_failure(port);
    return false;
  }
  return true;
}

// The device reported a hang-up or an I/O error. It is closed at once: an unplugged
// adapter that is still held open comes back under another name.
void note_failure(Port& port) {
  if (port_failed(port)) return;
  port.failure = port.device->failure();
  if (port.failure.fault == PortFault::kNone) port.failure.fault = PortFault::kHungUp;
  port.failure_reported = false;
  port.waiting = 0;
  port.read_position = 0;
  port.device->close();
}

// True while the device works; notes its failure otherwise.
bool device_works(Port& port) {
  if (port.device->failure().fault == PortFault::kNone) return true;
  note_failure(port);
  return false;
}

void clear_failure(Port& port) {
  port.failure = PortFailure{};
  port.failure_reported = false;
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

void reset_port_state(Port& port) {
  if (port.device != nullptr) port.device->close();
  static_cast<PortState&>(port) = PortState{};
}

bool port_is_open(Port& port) {
  return port.device != nullptr && port.device->is_open();
}

bool port_prepare(Port& port) {
  clear_failure(port);
  const PortInfo& info = port.info();
  port.receive_mask = info.parity == kParityNone ? 255 : 127;
  port.xoff_char = info.xoff_char;
  port.xon_char = info.xon_char;
  const bool was_open = port_is_open(port);
  if (!ensure_open(port)) return false;
  // A device just opened has the stored settings already.
  if (was_open) port.device->set_flow_control(flow_of(info));
  refresh_pace(port);
  return true;
}

namespace {

// Kept answers go together once they are about eight acknowledgements, or once they have
// waited for a long packet's worth of input: with long packets eight of them would hold
// back a quarter of the sender's window, which then waits for them.
constexpr int kKeptAnswerBytes = 64;
constexpr int kKeptForInputBytes = 8192;

void forget_kept(Port& port) {
  port.kept_bytes = 0;
  port.kept_for_input_bytes = 0;
}

void hand_over_output(Port& port) {
  forget_kept(port);
  port.device->flush_output();
}

// False when nothing is waiting and the device has nothing either.
bool fill_receive_buffer(Port& port) {
  if (!ensure_open(port)) return false;
  if (port.waiting > 0) return true;
  // Characters written so far must be on the line before an answer can come. Only the
  // short answers of a window, while more packets keep coming, wait for a few more: they
  // go together, once they are enough or the line has nothing more.
  const bool keeps = port.kept_bytes > 0 && port.kept_bytes < kKeptAnswerBytes &&
                     port.kept_for_input_bytes < kKeptForInputBytes;
  if (!keeps) hand_over_output(port);
  const int got = port.device->read(port.receive_buffer, kReceiveBufferBytes);
  if (got < 0) device_works(port);
  if (got <= 0 && keeps) hand_over_output(port);
  if (got <= 0) return false;
  if (keeps) port.kept_for_input_bytes += got;
  port.read_position = 0;
  port.waiting = got;
  return true;
}

}  // namespace

std::optional<std::uint8_t> port_read_char(Port& port) {
  if (!fill_receive_buffer(port)) return std::nullopt;
  --port.waiting;
  return port.receive_buffer[port.read_position++];
}

std::span<const std::uint8_t> port_read_waiting(Port& port) {
  if (!fill_receive_buffer(port)) return {};
  const std::span<const std::uint8_t> bytes(port.receive_buffer + port.read_position,
                                            static_cast<std::size_t>(port.waiting));
  port.read_position += port.waiting;
  port.waiting = 0;
  return bytes;
}

bool port_has_input(Port& port) {
  return fill_receive_buffer(port);
}

int port_output_pending(Port& port) {
  if (!port_is_open(port)) return 0;
  const int reported = port.device->output_pending();
  const std::uint32_t baud = port.pace_baud;
  const std::uint64_t now = monotonic_us(port);
  if (baud == 0 || port.line_free_us <= now) return reported;
  const std::uint64_t estimated = (port.line_free_us - now) * baud / 10'000'000;
  return estimated > static_cast<std::uint64_t>(reported) ? static_cast<int>(estimated) : reported;
}

std::uint32_t port_pace_speed(Port& port) {
  return port_is_open(port) ? port.pace_baud : 0;
}

int port_line_ms(Port& port, int bytes) {
  if (bytes <= 0) return 0;
  return static_cast<int>(line_us(port_pace_speed(port), static_cast<std::uint64_t>(bytes)) / 1000);
}

int port_output_backlog_ms(Port& port) {
  if (port_pace_speed(port) == 0) return 0;
  const int pending = port_output_pending(port);
  // Rounded up: what is left of a byte still has to leave.
  return pending > 0 ? port_line_ms(port, pending) + 1 : 0;
}

std::span<const std::uint8_t> port_peek_waiting(Port& port) {
  if (!fill_receive_buffer(port)) return {};
  return std::span<const std::uint8_t>(port.receive_buffer + port.read_position,
                                       static_cast<std::size_t>(port.waiting));
}

void port_take_waiting(Port& port, int count) {
  if (count > port.waiting) count = port.waiting;
  if (count <= 0) return;
  port.read_position += count;
  port.waiting -= count;
}

int port_write_chars(Port& port, const std::uint8_t* chars, int count) {
  if (count <= 0) return 0;
  if (!ensure_open(port)) return port_failed(port) ? 0 : count;
  SerialPort& device = *port.device;
  const std::uint8_t parity = port.info().parity;
  int taken = 0;
  if (parity == kParityNone) {
    taken = device.write_some(chars, count);
    note_written(port, taken);
  } else {
    // The bytes as they go on the line, a piece at a time.
    std::uint8_t piece[256];
    while (taken < count) {
      const int n = count - taken < 256 ? count - taken : 256;
      for (int i = 0; i < n; ++i) piece[i] = with_parity(parity, chars[taken + i]);
      const int put = device.write_some(piece, n);
      note_written(port, put);
      taken += put;
      if (put < n) break;
    }
  }
  if (taken < count) device_works(port);
  return taken;
}

bool port_write_char(Port& port, std::uint8_t ch) {
  // A device that has failed or cannot be opened takes none, so that a packet is not
  // tried again and again; a line without a device takes every character.
  if (!ensure_open(port)) return !port_failed(port);
  const std::uint8_t byte = apply_parity(port, ch);
  if (port.device->write(&byte, 1)) {
    note_written(port, 1);
    return true;
  }
  device_works(port);
  return false;
}

bool port_flush_output(Port& port) {
  forget_kept(port);
  if (!port_is_open(port)) return false;
  if (port.device->flush_output()) return true;
  device_works(port);
  return false;
}

bool port_wait_room(Port& port, int timeout_ms) {
  if (!port_is_open(port)) return false;
  if (port.device->wait_output(timeout_ms)) return true;
  device_works(port);
  return false;
}

void port_flush_input(Port& port) {
  port.waiting = 0;
  port.read_position = 0;
  if (port_is_open(port)) port.device->flush_input();
}

void port_send_xon(Port& port) {
  const std::uint8_t xon = port.info().xon_char;
  if (xon != 0) {
    port_write_char(port, xon);
    port_flush_output(port);
  }
}

void port_send_xoff(Port& port) {
  const std::uint8_t xoff = port.info().xoff_char;
  if (xoff != 0) {
    port_write_char(port, xoff);
    port_flush_output(port);
  }
}

void port_reset_input(Port& port) {
  port_send_xon(port);
  port_flush_input(port);
}

void port_send_break(Port& port) {
  if (ensure_open(port)) port.device->send_break();
}

void port_send_long_break(Port& port) {
  if (ensure_open(port)) port.device->send_long_break(kLongBreakMs);
}

void port_drop_modem_lines(Port& port) {
  if (port_is_open(port)) port.device->hangup();
}

void port_close(Port& port) {
  if (port.device != nullptr) port.device->close();
  port.waiting = 0;
  port.read_position = 0;
  clear_failure(port);
}

void port_clear_failure(Port& port) {
  if (!port_is_open(port)) clear_failure(port);
}

void port_release(Port& port) {
  if (port_is_open(port)) port.device->release();
}

void port_take_back(Port& port) {
  if (!port_is_open(port)) return;
  if (port.device->take_back()) {
    apply_stored_line_settings(port);
    return;
  }
  port.waiting = 0;
  port.read_position = 0;
  note_open_failure(port);
}

std::uint8_t port_modem_status(Port& port) {
  if (!ensure_open(port)) return 0;
  return port.device->modem_status();
}

ModemLines port_modem_lines(Port& port) {
  if (!ensure_open(port)) return {};
  return port.device->modem_lines();
}

bool port_is_ready(Port& port) {
  return ensure_open(port) && port.device->output_ready();
}

std::uint8_t apply_parity(const Port& port, std::uint8_t ch) {
  return with_parity(port.info().parity, ch);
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

void busy_wait_ms(const System& system, std::uint16_t ms) {
  if (ms == 0 || system.clock == nullptr) return;
  // What was written before a pause (the SEND delay, say) is seen during it.
  if (system.console != nullptr) system.console->flush();
  system.clock->sleep_ms(ms);
}

WaitResult port_wait_input(Port& port, int timeout_ms, bool watch_console) {
  return port_wait_for(port, LineEvent::kInput, timeout_ms, watch_console);
}

WaitResult port_wait_for(Port& port, LineEvent what, int timeout_ms, bool watch_console) {
  if (what != LineEvent::kNothingYet && port.waiting > 0) return WaitResult::kPortInput;
  // The screen must be current while the program waits for the line.
  if (port.system->console != nullptr) port.system->console->flush();
  WaitResult result = WaitResult::kTimeout;
  if (port.device != nullptr) {
    // The wait hands the queue over first.
    forget_kept(port);
    result = port.device->wait_for(what, timeout_ms, watch_console);
    if (result == WaitResult::kConsoleInput) port.console_woke = true;
    // A failed device is closed, so later waits sleep on the console alone.
    if (result == WaitResult::kPortFailed) note_failure(port);
  } else if (port.system->clock != nullptr && timeout_ms > 0) {
    port.system->clock->sleep_ms(timeout_ms);
  }
  return result;
}

bool port_select(Port& port, int port_number) {
  if (port_number < 1 || port_number > kPortCount) return false;
  port.program->settings.port_number = static_cast<std::uint8_t>(port_number);
  return true;
}

bool port_map_device(Port& port, int port_number, std::string_view path) {
  return set_port_device_path(port.program->port_device_paths, port_number, path);
}

bool port_set_speed_index(Port& port, std::uint16_t speed_index) {
  PortInfo& info = port.info();
  info.speed_index = speed_index;
  bool applied = stored_baud(info) != 0;
  if (applied && port_is_open(port)) applied = port.device->set_speed(stored_baud(info));
  refresh_pace(port);
  if (!applied) info.speed_index = kSpeedUnknown;
  return applied;
}

bool port_set_speed_baud(Port& port, std::uint32_t baud) {
  const std::uint16_t index = speed_index_of_baud(baud);
  if (index != kSpeedUnknown) return port_set_speed_index(port, index);
  port.info().speed_baud = baud;
  return port_set_speed_index(port, kSpeedOther);
}

void port_refresh_speed_index(Port& port) {
  if (!port_is_open(port)) return;
  PortInfo& info = port.info();
  const std::uint32_t baud = port.device->current_speed();
  info.speed_index = speed_index_of_baud(baud);
  if (info.speed_index == kSpeedUnknown && baud != 0) {
    info.speed_index = kSpeedOther;
    info.speed_baud = baud;
  }
}

void port_set_flow_control(Port& port) {
  if (port_is_open(port)) port.device->set_flow_control(flow_of(port.info()));
}

bool port_set_stop_bits(Port& port) {
  return !port_is_open(port) || port.device->set_stop_bits(port.info().stop_bits);
}

bool port_hangup(Port& port) {
  if (!ensure_open(port)) return true;
  const bool has_lines = port.device->hangup() != HangupResult::kNotImplemented;
  port_close(port);
  return has_lines;
}

void system_init(Port& port) {
  port.program->settings.terminal_type = 0;
  port_close(port);
}

bool port_failed(Port& port) {
  return port.failure.fault != PortFault::kNone;
}

std::string port_failure_message(Port& port) {
  if (!port_failed(port)) return "";
  if (port.failure.fault == PortFault::kCannotOpen)
    return open_failure_message(port.open_failure, port.open_path);
  std::string text = "?Communications port ";
  text += port.open_path;
  if (port.failure.fault == PortFault::kHungUp) {
    text += " was disconnected";
  } else {
    text += ": ";
    text += std::strerror(port.failure.error_number);
  }
  return text;
}

std::optional<std::string> port_take_open_notice(Port& port) {
  if (port.open_notice.empty()) return std::nullopt;
  std::string text = std::move(port.open_notice);
  port.open_notice.clear();
  return text;
}

std::vector<std::string> port_take_reports(Port& port) {
  std::vector<std::string> texts;
  if (std::optional<std::string> notice = port_take_open_notice(port))
    texts.push_back(std::move(*notice));
  if (std::optional<std::string> failure = port_take_failure_report(port))
    texts.push_back(std::move(*failure));
  return texts;
}

std::optional<std::string> port_take_failure_report(Port& port) {
  if (!port_failed(port) || port.failure_reported) return std::nullopt;
  port.failure_reported = true;
  return port_failure_message(port);
}

bool port_reopen(Port& port) {
  SerialPort* device = port.device;
  if (device == nullptr) return false;
  device->close();
  port.waiting = 0;
  port.read_position = 0;
  const std::string path = port.open_path.empty() ? std::string(port.address()) : port.open_path;
  return open_device(port, path);
}

void port_restart_output(Port& port) {
  if (!port_is_open(port)) return;
  port.device->restart_output();
  port_send_xon(port);
}

}  // namespace brivet
