// An in-memory serial line for unit tests: what the program wrote and what the line
// delivers, each direction through its own faults, and a hook for a scripted peer.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "line_faults.h"
#include "platform/clock.h"
#include "platform/serial_port.h"

namespace brivet {

class FakePort : public SerialPort {
 public:
  // The clock that waits advance (none: waits return at once).
  explicit FakePort(Clock* clock = nullptr) : clock_(clock) {}

  // Test side of the line.
  void deliver(std::string_view bytes);
  void deliver_bytes(const std::vector<std::uint8_t>& bytes);
  // Everything the program wrote (and flushed) since the last call.
  std::string take_written();
  const std::string& written() const { return written_; }
  std::size_t incoming_left() const { return incoming_.size(); }
  // Faults on bytes the line delivers to the program and on bytes the program writes: by
  // chance from one seeded generator, or as the plans say.
  void set_faults(LineFaults to_program, LineFaults from_program, std::uint32_t seed);
  void set_faults(FaultPlan to_program, FaultPlan from_program);
  // Runs when the program flushes a write or waits for input with nothing to read; it
  // may look at written() and deliver() an answer.
  std::function<void(FakePort&)> peer;

  // Settings a test may arrange.
  bool refuse_open = false;
  PortOpenFailure open_failure;   // the reason a refused open gives
  std::uint8_t modem_inputs = 0;  // kModem* bits
  // A device with modem lines (a UART): hangup() then drops and raises DTR and RTS.
  bool has_modem_lines = false;
  HangupResult hangup_result = HangupResult::kNotImplemented;
  bool ready = true;
  // Writes refused before they are accepted again (for the retry rule).
  int refuse_writes = 0;
  // A device without room: it takes `room_bytes` more (-1: no limit), then nothing until
  // `no_room_ms` of waiting for room have passed, then everything again.
  int room_bytes = -1;
  int no_room_ms = 0;
  // Output held back as a received XOFF holds it: what is flushed stays queued (up to the
  // size of a tty's output buffer, then writes take nothing) until restart_output().
  bool output_stopped = false;
  // Runs in each wait for room that finds none; it may deliver() what the other side says.
  std::function<void(FakePort&)> while_no_room;
  // A slow line: flushed bytes stay pending on the device and each wait carries this many
  // of them away (0: the line takes everything at once and nothing is ever pending).
  int slow_line_drain = 0;
  // The device goes away (hang-up or I/O error) while open; a new open() brings it back
  // unless refuse_open is set too.
  void vanish(PortFault fault = PortFault::kHungUp, int error_number = 0);

  // What the program did.
  std::vector<std::string> opened_paths;
  int closes = 0;
  int releases = 0;
  int take_backs = 0;
  bool refuse_take_back = false;
  // DTR and RTS as the program left them, and how often each hang-up saw them down.
  bool dtr = true;
  bool rts = true;
  int lines_dropped = 0;
  std::vector<int> stop_bits_set;
  int breaks = 0;
  std::vector<int> long_break_ms;
  int hangups = 0;
  int input_flushes = 0;
  std::vector<int> read_requests;  // the counts asked for, one entry per read that gave data
  std::uint32_t speed = 9600;
  std::vector<std::uint32_t> speeds_set;
  std::vector<FlowControl> flow_control_set;
  int waits = 0;
  int room_waits = 0;
  // Waits that ended at once because the device had failed.
  int failed_waits = 0;
  int output_restarts = 0;
  // On a slow line: the bytes pending now, and the most that were pending when a flush
  // handed over more.
  int pending_output = 0;
  int most_pending_at_flush = 0;

  bool open(std::string_view path) override;
  PortOpenFailure last_open_failure() const override { return open_failure; }
  void close() override;
  bool is_open() const override { return open_; }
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
  std::uint32_t current_speed() override { return speed; }
  bool set_flow_control(FlowControl flow) override;
  bool set_stop_bits(int count) override;
  std::uint8_t modem_status() override { return modem_inputs; }
  ModemLines modem_lines() override;
  HangupResult hangup() override;
  bool output_ready() override { return ready; }
  int output_pending() override { return pending_output; }
  int fd() const override { return -1; }
  void restart_output() override;
  PortFailure failure() const override { return failure_; }
  WaitResult wait_input(int timeout_ms, bool watch_console) override;

 private:
  Clock* clock_;
  bool open_ = false;
  bool released_ = false;
  std::deque<std::uint8_t> incoming_;
  std::string queued_;
  std::string written_;
  std::size_t taken_ = 0;
  FaultyStream to_program_;
  FaultyStream from_program_;
  bool in_peer_ = false;
  PortFailure failure_;
};

}  // namespace brivet
