// The serial device on Linux: a tty (or pseudo-terminal) in raw mode with its previous
// settings kept for close, locked while open. Installed by main as the program's line device; the
// pty tests use it directly.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/device_lock.h"
#include "platform/serial_port.h"

namespace brivet {

class Console;

class LinuxSerialPort : public SerialPort {
 public:
  LinuxSerialPort() = default;
  // A device whose waits may also watch `keys` (the program's console) for a key.
  explicit LinuxSerialPort(Console& keys) : keys_(&keys) {}
  // Lock files in the given directories instead of the system's (tests).
  explicit LinuxSerialPort(std::vector<std::string> lock_directories)
      : lock_(std::move(lock_directories)) {}
  ~LinuxSerialPort() override;
  LinuxSerialPort(const LinuxSerialPort&) = delete;
  LinuxSerialPort& operator=(const LinuxSerialPort&) = delete;

  bool open(std::string_view path) override;
  PortOpenFailure last_open_failure() const override { return last_failure_; }
  std::string lock_file_blocked_by() const override { return lock_file_blocked_by_; }
  void close() override;
  bool is_open() const override { return fd_ >= 0; }
  void release() override;
  bool take_back() override;
  int read(std::uint8_t* buffer, int max_bytes) override;
  bool write(const std::uint8_t* bytes, int count) override;
  int write_some(const std::uint8_t* bytes, int count) override;
  bool flush_output() override;
  bool wait_output(int timeout_ms) override;
  void flush_input() override;
  bool send_break() override;
  bool send_long_break(int duration_ms) override;
  bool set_speed(std::uint32_t baud) override;
  std::uint32_t current_speed() override;
  std::uint32_t pace_speed() override;
  bool set_flow_control(FlowControl flow) override;
  bool set_stop_bits(int count) override;
  std::uint8_t modem_status() override;
  ModemLines modem_lines() override;
  HangupResult hangup() override;
  bool output_ready() override;
  int output_pending() override;
  int fd() const override { return fd_; }
  void restart_output() override;
  PortFailure failure() const override { return failure_; }
  WaitResult wait_input(int timeout_ms, bool watch_console) override;
  WaitResult wait_for(LineEvent what, int timeout_ms, bool watch_console) override;

 private:
  // Large enough for a window of the longest packets with their padding, so the packets
  // that a window sends together are one write.
  static constexpr int kQueueBytes = 32768;
  // Input read while waiting for room to write, kept for the next read.
  static constexpr int kHeldInputBytes = 16384;
  // A pseudo-terminal passes what is written to its other end through the kernel's input
  // worker, which fills the reader's 4 KB buffer and stops until the reader has emptied
  // it. Output handed over in pieces this small keeps that worker busy while the reader
  // reads, so the reader takes up to twice as much a read and wakes half as often; one
  // large write fills the device at once and leaves the worker idle meanwhile.
  static constexpr int kPseudoTerminalPieceBytes = 512;

  bool apply_mode(const ::termios& mode);
  // XON/XOFF done by the program: takes the flow characters out of what was read, in
  // place, and stops or restarts this side's output as the last of them says. Returns
  // how many bytes are left.
  int take_flow_characters(std::uint8_t* bytes, int count);
  void set_output_stopped(bool stopped);
  // Reads what is waiting into held_input_, as far as it has room, so that the flow
  // characters in it are seen while the program waits to write.
  void hold_input();
  // Sleeps until the device takes output, XON restarts stopped output, or timeout_ms
  // passes, reading the input meanwhile.
  void await_room_reading_input(int timeout_ms);
  // Writes what is queued and waits while the device's buffer empties, for as long as it
  // makes progress; drops what cannot leave.
  void drain_output();
  // Records why the device stopped working: errno from a failed call, or a hang-up when
  // the device reports one (a write to a hung-up tty fails with EIO).
  void fail(int error_number);
  bool has_failed() const { return failure_.fault != PortFault::kNone; }
  bool reports_hangup() const;
  // Readable or hung up: a read that gave nothing then met the end of the input.
  bool reports_end_of_input() const;

  // The console a wait watches for keys when asked to; none: no key ends a wait.
  Console* keys_ = nullptr;
  int fd_ = -1;
  std::string path_;
  bool is_tty_ = false;
  // A pseudo-terminal's speed is only a number it keeps, unless the program set it.
  bool is_pseudo_terminal_ = false;
  bool speed_was_set_ = false;
  // Handed to another program for a while: open, but unlocked and in its old settings.
  bool is_released_ = false;
  DeviceLock lock_;
  PortOpenFailure last_failure_;
  std::string lock_file_blocked_by_;
  ::termios saved_mode_{};
  std::uint8_t queue_[kQueueBytes] = {};
  int queued_ = 0;
  // XON/XOFF by the program instead of the tty: on a pseudo-terminal, where the tty's own
  // handling (IXON) makes the kernel look at every byte received one at a time, and there
  // is no wire on which a stop could come too late. start_char_/stop_char_ are the tty's
  // own (VSTART/VSTOP, 0 for none); output_stopped_ while an XOFF holds this side's output
  // (tcflow(TCOOFF), so the device holds it as it would after its own XOFF).
  bool flow_by_program_ = false;
  std::uint8_t start_char_ = 0;
  std::uint8_t stop_char_ = 0;
  bool output_stopped_ = false;
  std::uint8_t held_input_[kHeldInputBytes] = {};
  int held_start_ = 0;
  int held_end_ = 0;
  PortFailure failure_;
};

}  // namespace brivet
