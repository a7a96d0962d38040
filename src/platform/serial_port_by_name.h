// The program's line device: a local tty opened by its path, or a serial port across the
// network opened by a tcp://, telnet:// or rfc2217:// name, chosen at each open. Installed
// by main as the line's device.
#pragma once

#include "platform/linux_serial_port.h"
#include "platform/network_serial_port.h"
#include "platform/serial_port.h"

namespace brivet {

// Every method goes to the device opened last, those with a default in SerialPort too (a
// device's answer must never be replaced by the default's).
class SerialPortByName : public SerialPort {
 public:
  SerialPortByName() = default;
  // Either device's waits may also watch `keys` (the program's console) for a key.
  explicit SerialPortByName(Console& keys) : local_(keys), network_(keys) {}
  SerialPortByName(const SerialPortByName&) = delete;
  SerialPortByName& operator=(const SerialPortByName&) = delete;

  bool open(std::string_view path) override;
  PortOpenFailure last_open_failure() const override { return active_->last_open_failure(); }
  std::string lock_file_blocked_by() const override { return active_->lock_file_blocked_by(); }
  void close() override { active_->close(); }
  bool is_open() const override { return active_->is_open(); }
  void release() override { active_->release(); }
  bool take_back() override { return active_->take_back(); }
  int read(std::uint8_t* buffer, int max_bytes) override {
    return active_->read(buffer, max_bytes);
  }
  bool write(const std::uint8_t* bytes, int count) override { return active_->write(bytes, count); }
  int write_some(const std::uint8_t* bytes, int count) override {
    return active_->write_some(bytes, count);
  }
  bool flush_output() override { return active_->flush_output(); }
  bool wait_output(int timeout_ms) override { return active_->wait_output(timeout_ms); }
  void flush_input() override { active_->flush_input(); }
  bool send_break() override { return active_->send_break(); }
  bool send_long_break(int duration_ms) override { return active_->send_long_break(duration_ms); }
  bool set_speed(std::uint32_t baud) override { return active_->set_speed(baud); }
  std::uint32_t current_speed() override { return active_->current_speed(); }
  std::uint32_t pace_speed() override { return active_->pace_speed(); }
  bool set_flow_control(FlowControl flow) override { return active_->set_flow_control(flow); }
  bool set_stop_bits(int count) override { return active_->set_stop_bits(count); }
  std::uint8_t modem_status() override { return active_->modem_status(); }
  ModemLines modem_lines() override { return active_->modem_lines(); }
  HangupResult hangup() override { return active_->hangup(); }
  bool output_ready() override { return active_->output_ready(); }
  int output_pending() override { return active_->output_pending(); }
  int fd() const override { return active_->fd(); }
  void restart_output() override { active_->restart_output(); }
  PortFailure failure() const override { return active_->failure(); }
  WaitResult wait_input(int timeout_ms, bool watch_console) override {
    return active_->wait_input(timeout_ms, watch_console);
  }
  WaitResult wait_for(LineEvent what, int timeout_ms, bool watch_console) override {
    return active_->wait_for(what, timeout_ms, watch_console);
  }

 private:
  LinuxSerialPort local_;
  NetworkSerialPort network_;
  // The one opened last (the local device before any open); the other one is closed.
  SerialPort* active_ = &local_;
};

}  // namespace brivet
