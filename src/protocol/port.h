// The serial port as the rest of the program uses it: its device (local or network) opened on
// demand, a 16 KiB receive buffer, parity in software, XON, BREAK, speed and modem control.
// Each line has one; used by the packet layer, connect mode, the script commands, SET, SHOW.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial_port.h"
#include "settings/port_info.h"

namespace brivet {

struct ProgramState;
struct System;

// One read takes what a fast line or a pseudo-terminal holds at once (a tty gives up to
// 4 KB a read), so a flood costs few system calls.
inline constexpr int kReceiveBufferBytes = 16384;

struct PortState {
  std::uint8_t receive_buffer[kReceiveBufferBytes] = {};
  int read_position = 0;
  int waiting = 0;  // characters not yet taken
  // 127 when the current parity is not none, else 255; set by port_prepare.
  std::uint8_t receive_mask = 255;
  std::uint8_t xoff_char = 19;
  std::uint8_t xon_char = 17;
  // The path the open device was opened by (SET PORT may name another one meanwhile).
  std::string open_path;
  // Why the device in use stopped working, or kCannotOpen when it could not be opened;
  // kNone while it works. The device is closed when this is set, and stays closed (no
  // warning, no retry) until the port is prepared, reopened or closed, or the next command.
  PortFailure failure;
  // Why the last open failed, for kCannotOpen; open_path is then the path tried.
  PortOpenFailure open_failure;
  bool failure_reported = false;
  // The device's pace_speed(), taken when it is prepared or its speed is set (0: unknown).
  std::uint32_t pace_baud = 0;
  // When, on the monotonic clock in microseconds, the last byte written leaves the line
  // at that speed: what this side wrote and the time since tell what is still on its way
  // where the device cannot (a pseudo-terminal or many USB adapters report nothing).
  std::uint64_t line_free_us = 0;
  // The last wait of the line ended for a key: the next key check reads the console
  // however soon it comes.
  bool console_woke = false;
  // What the packets left queued hold (they go with the next ones); 0 once the queue has
  // been handed over.
  int kept_bytes = 0;
  // What has been read since the first of them was left queued.
  int kept_for_input_bytes = 0;
  // A warning the last open left for the layer above to show (a lock file that could not be
  // made), empty when none.
  std::string open_notice;
};

// One port of a line: the device it talks through, what the port keeps of it, and the
// settings of the port number the program has selected (SET PORT 1 or 2), which rule its
// parity, flow control and speed. The program's settings and platform objects outlive it.
struct Port : PortState {
  Port(ProgramState& state, System& platform) : program(&state), system(&platform) {}

  // Which of the program's ports (1 or 2) this is, its settings, and the device path or
  // network address that port number stands for.
  std::uint8_t number() const;
  PortInfo& info() const;
  std::string_view address() const;

  ProgramState* program;
  System* system;
  // The device; none in tests of what needs no line.
  SerialPort* device = nullptr;
};

// Closes the device and forgets all port state (start-up, tests).
void reset_port_state(Port& port);

// Opens the device if needed (closing first one that SET PORT has replaced) and loads the
// mask, the flow characters and the device's flow control from the current PortInfo.
// False when the device cannot be opened: port_take_failure_report then gives
// "?Cannot open DEVICE: REASON" for the caller to say, and the command that needed the port
// fails at once. Nothing is printed here: what an open met is left as facts.
bool port_prepare(Port& port);
bool port_is_open(Port& port);
// One received character exactly as it arrived, or nothing; never waits.
std::optional<std::uint8_t> port_read_char(Port& port);
// Everything received and not yet taken, exactly as it arrived, reading the device once
// (without waiting) when nothing is waiting; empty when nothing came. The bytes stay valid
// until the next port operation.
std::span<const std::uint8_t> port_read_waiting(Port& port);
// Everything received and not yet taken, left waiting: port_take_waiting then takes as
// much of it as was used. Reads the device once (without waiting) when nothing is
// waiting; empty when nothing came. The bytes stay valid until the next port operation.
std::span<const std::uint8_t> port_peek_waiting(Port& port);
void port_take_waiting(Port& port, int count);
// Whether a character is waiting, reading the device once (without waiting) when none is;
// nothing is taken.
bool port_has_input(Port& port);
// Bytes written that are not on the line yet: what the device reports, or, where that is
// more, what this side wrote less what the line can have carried since at its pace speed
// (0 when closed, or when neither can tell).
int port_output_pending(Port& port);
// The speed in bits per second at which bytes cross the line, 0 when it cannot be known
// (a pseudo-terminal whose speed was not set goes much faster than the speed it reports):
// nothing is paced or waited for by it then.
std::uint32_t port_pace_speed(Port& port);
// Milliseconds the line needs to carry `bytes` at its pace speed; 0 when that is unknown.
int port_line_ms(Port& port, int bytes);
// Milliseconds until what was written has left the line, by its pace speed; 0 when it
// has, or when the speed is unknown.
int port_output_backlog_ms(Port& port);
// Queues one character with the current parity applied.
bool port_write_char(Port& port, std::uint8_t ch);
// Queues characters with the current parity applied, as many as the device takes: the
// count taken, fewer than count only when the device refused the next one. A device that
// failed or cannot be opened takes none, as with port_write_char; a line without a device
// (tests of what needs none) takes them all.
int port_write_chars(Port& port, const std::uint8_t* chars, int count);
// Hands queued characters to the device (the end of a packet or of a burst).
bool port_flush_output(Port& port);
// After a write the device did not take whole: sleeps until it takes more output, at most
// timeout_ms; true when it has room again.
bool port_wait_room(Port& port, int timeout_ms);
void port_flush_input(Port& port);
void port_send_xon(Port& port);
void port_send_xoff(Port& port);
void port_reset_input(Port& port);
void port_send_break(Port& port);
// Holds the line in break for 1.8 s.
void port_send_long_break(Port& port);
// Closes the device (output drains first, bounded) and forgets what was received. The
// device stays open otherwise from its first use until SET PORT names another device,
// HANGUP, or the exit: closing it drops DTR and RTS, and loses what the host sends
// between two commands.
void port_close(Port& port);
// Each command tries a device that failed or could not be opened once more: forgets the
// failure of a device that is closed.
void port_clear_failure(Port& port);
// Around a child program that may use the line (RUN, PUSH): the device is handed over
// without a hang-up, then taken back with the stored settings; a device that cannot be
// taken back is closed, and that is said once.
void port_release(Port& port);
void port_take_back(Port& port);
// Drops DTR and RTS briefly where the device has them; says nothing where it has not.
void port_drop_modem_lines(Port& port);
// kModemCarrierDetect | kModemDataSetReady | kModemClearToSend, as the device reports them.
std::uint8_t port_modem_status(Port& port);
// Every modem line of the device, opening it if need be; has_lines false when it has none
// (a pseudo-terminal) or cannot be opened.
ModemLines port_modem_lines(Port& port);
// Whether the device is open (opening it if need be) and ready for output.
bool port_is_ready(Port& port);
std::uint8_t apply_parity(const Port& port, std::uint8_t ch);
// The same for a given parity (kParityEven, ...).
std::uint8_t with_parity(std::uint8_t parity, std::uint8_t ch);
// Sleeps on the system's clock, the console's output shown first.
void busy_wait_ms(const System& system, std::uint16_t ms);
// Flushes output and sleeps until a character arrives, a key is typed (when
// watch_console) or timeout_ms passes. Received characters are left for port_read_char.
WaitResult port_wait_input(Port& port, int timeout_ms, bool watch_console);
// The same wait for what `what` names (room for output as well, or nothing of the line).
WaitResult port_wait_for(Port& port, LineEvent what, int timeout_ms, bool watch_console);

// Operations behind SET PORT, SET SPEED, SHOW and HANGUP.
// Makes port 1 or 2 current; an open device stays in use until it is next closed.
bool port_select(Port& port, int port_number);
bool port_map_device(Port& port, int port_number, std::string_view path);
// Stores a speed index and applies it now if the device is open, else at the next open.
// False for a rate the system lacks: the speed is then left unknown.
[[nodiscard]] bool port_set_speed_index(Port& port, std::uint16_t speed_index);
// The same for any rate in bits per second: a table rate is stored by its index, any
// other as kSpeedOther with the rate.
[[nodiscard]] bool port_set_speed_baud(Port& port, std::uint32_t baud);
// Takes the stored speed from the open device's actual speed (before SHOW): its index, or
// kSpeedOther with the rate when the table has none.
void port_refresh_speed_index(Port& port);
// Apply the current PortInfo's flow control and stop bits to the open device at once
// (else they apply at the next open); false when the device refused the stop bits.
void port_set_flow_control(Port& port);
bool port_set_stop_bits(Port& port);
// Drops DTR and RTS briefly, then closes the device; false for a device without modem lines
// (closed all the same).
bool port_hangup(Port& port);
// "?Cannot open /dev/ttyUSB0: Permission denied" (with a hint naming a group the user
// lacks), or "?Port /dev/ttyUSB0 is in use by process 42".
std::string open_failure_message(const PortOpenFailure& failure, std::string_view path);
// Called once at start-up.
void system_init(Port& port);

// The device hung up or failed since the port was last prepared, reopened or closed.
bool port_failed(Port& port);
// "?Communications port /dev/ttyUSB0 was disconnected", or the system's error text after
// the device's path; empty while the port works.
std::string port_failure_message(Port& port);
// The warning an open left (port_take_open_notice), once.
std::optional<std::string> port_take_open_notice(Port& port);
// Everything the port has to say and has not said, each once, in order: the warning of an
// open, then the failure (the device cannot be opened or went away). Shown by the layer above.
std::vector<std::string> port_take_reports(Port& port);
// The failure message the first time it is asked for after a failure, else nothing: a
// failure is reported once, by whoever notices it first.
std::optional<std::string> port_take_failure_report(Port& port);
// Tries once, without a warning, to open the device again by the same path with the
// stored settings; true when it is open and working.
bool port_reopen(Port& port);
// After a time-out: restarts this side's output if a stray XOFF stopped it, then sends
// XON so that the other side's output goes on too.
void port_restart_output(Port& port);

}  // namespace brivet
