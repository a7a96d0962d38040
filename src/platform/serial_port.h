// The serial device as the program sees it: open by path, raw non-blocking reads, queued
// writes, line control and a poll()-based wait. Used by the port operations of protocol/.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brivet {

// Modem input signals in the bit values the program reports them with.
inline constexpr std::uint8_t kModemCarrierDetect = 128;
inline constexpr std::uint8_t kModemRingIndicator = 64;
inline constexpr std::uint8_t kModemDataSetReady = 32;
inline constexpr std::uint8_t kModemClearToSend = 16;

// Why a device reports no modem lines: a local device without them (a pseudo-terminal, a
// file), or a network connection that carries none (raw TCP, telnet without RFC 2217).
enum class NoModemLines { kLocalDevice, kNetworkConnection };

// Every modem line as the device reports it; has_lines is false where the device has none,
// and then nothing else is meaningful but why.
struct ModemLines {
  bool has_lines = false;
  bool dtr = false;
  bool rts = false;
  std::uint8_t inputs = 0;  // kModem* bits
  NoModemLines absent = NoModemLines::kLocalDevice;
};

// How the device paces its output and input: not at all, by XON/XOFF characters, or by
// the RTS and CTS lines.
enum class FlowControl { kNone, kXonXoff, kRtsCts };

enum class HangupResult { kDone, kNotImplemented, kFailed };

// Why the last open() failed.
struct PortOpenFailure {
  bool is_in_use = false;  // another program has the device locked
  int holder_pid = 0;      // that program's process id when its lock file names it, else 0
  int error_number = 0;    // otherwise the errno of the failed open or set-up
  // When access was denied: the group that owns the device, when this user is not in it
  // (the usual "dialout"); empty otherwise.
  std::string missing_group;
  // The reason in words where no errno says it (a network port: "Unknown host"); it
  // comes before error_number when set.
  std::string reason;
};

// What ended a wait_input call.
enum class WaitResult { kPortInput, kConsoleInput, kTimeout, kPortFailed };

// What a wait_for call watches the line for, besides its time-out and the console.
enum class LineEvent {
  kInput,        // a byte waiting, as wait_input
  kInputOrRoom,  // that, or room for more output (a sender that also awaits answers)
  kNothingYet,   // nothing: the caller knows that what it awaits cannot have come sooner
};

// Why the device stopped working: it hung up (an unplugged adapter, a pseudo-terminal
// whose other side closed, a dropped line) or a call on it failed with error_number.
// kCannotOpen is what the port operations note when the device could not even be opened
// (a device never reports it).
enum class PortFault { kNone, kHungUp, kError, kCannotOpen };
struct PortFailure {
  PortFault fault = PortFault::kNone;
  int error_number = 0;  // the errno of the failed call, for kError
};

class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // Opens the device, locks it against other programs and puts it in raw mode; false
  // (and still closed) when it cannot, with the reason in last_open_failure().
  virtual bool open(std::string_view path) = 0;
  virtual PortOpenFailure last_open_failure() const { return {}; }
  // After an open that succeeded without a lock file, because something else (a directory)
  // holds its place: that path, for the caller to warn of. Empty otherwise.
  virtual std::string lock_file_blocked_by() const { return {}; }
  // Lets what was written drain (bounded: output held back by XOFF or CTS is dropped
  // after a while without progress, so a close never hangs), restores the device's
  // previous settings, releases its lock and closes it. No effect when closed.
  virtual void close() = 0;
  virtual bool is_open() const = 0;
  // Hands the device to another program for a while without hanging up the line: output
  // drains as for close, the previous settings come back and the lock is released, but the
  // device stays open (closing it would drop DTR). No effect when closed.
  virtual void release() {}
  // Takes a released device back: locks it again and puts it back in raw mode. False (and
  // then closed) when it cannot, with the reason in last_open_failure().
  virtual bool take_back() { return is_open(); }

  // Up to max_bytes waiting bytes, never waiting: the count, 0 when none, -1 on an error
  // (after a hang-up or an I/O error, failure() says which).
  virtual int read(std::uint8_t* buffer, int max_bytes) = 0;
  // Queues bytes for the line; false when the queue is full and the device takes nothing,
  // or when the device has failed.
  virtual bool write(const std::uint8_t* bytes, int count) = 0;
  // Queues as many of the bytes as the queue and the device take: the count taken, fewer
  // than count only when the device takes nothing more (or has failed). Packets are
  // written with it a field at a time.
  virtual int write_some(const std::uint8_t* bytes, int count) {
    return write(bytes, count) ? count : 0;
  }
  // Hands the queue to the device; false when part of it could not be written (a device
  // that hung up or failed drops the queue, and failure() says why).
  virtual bool flush_output() = 0;
  // After a write took less than it was given: hands the queue over and sleeps until the
  // device takes more, or timeout_ms passes; true when there is room for more output, false
  // when there is none yet or the device has failed. Fakes advance their clock instead.
  virtual bool wait_output(int timeout_ms) = 0;
  // Drops everything received, including what the device itself still holds.
  virtual void flush_input() = 0;
  virtual bool send_break() = 0;
  // Holds the line in break for the time given, then releases it.
  virtual bool send_long_break(int duration_ms) = 0;

  // Sets the line speed in bits per second, a standard rate or any other; false when the
  // device refuses it.
  virtual bool set_speed(std::uint32_t baud) = 0;
  // The device's output speed in bits per second, 0 when unknown.
  virtual std::uint32_t current_speed() = 0;
  // The speed at which bytes really cross the line, for estimates of how long they take;
  // 0 where the device's speed says nothing about that: a pseudo-terminal moves bytes as
  // fast as both ends go whatever speed it reports, unless the user set one (a relay
  // paces it, or the user wants it paced).
  virtual std::uint32_t pace_speed() { return current_speed(); }
  // The device's flow control in both directions; false when it refuses it.
  virtual bool set_flow_control(FlowControl flow) = 0;
  // One or two stop bits; false when the device refuses it.
  virtual bool set_stop_bits(int count) = 0;
  // The kModem* bits present; 0 where the device cannot report them (a pseudo-terminal).
  virtual std::uint8_t modem_status() = 0;
  // All modem lines, inputs and outputs.
  virtual ModemLines modem_lines() = 0;
  // Drops DTR and RTS for about half a second, where the device has those lines.
  virtual HangupResult hangup() = 0;
  // The device accepts output.
  virtual bool output_ready() = 0;
  // Bytes handed over but not yet on the line: those queued here and those the device
  // itself still holds; 0 where that cannot be told.
  virtual int output_pending() { return 0; }
  // The descriptor to poll(), -1 when closed (fakes give -1 too).
  virtual int fd() const = 0;
  // Restarts output that the device holds back after an XOFF it received; no effect
  // when closed or when output was not stopped.
  virtual void restart_output() = 0;
  // What made the open device fail; kNone while it works. Once failed, reads give -1,
  // writes false and wait_input kPortFailed at once, until the device is closed.
  virtual PortFailure failure() const = 0;

  // Flushes queued output, then waits until a byte is waiting, a key is waiting on the
  // console (when watch_console), or timeout_ms has passed (timeout_ms < 0: no limit).
  // A hang-up or error of the device ends the wait at once with kPortFailed. When closed,
  // only the console is watched. Fakes advance their clock instead of sleeping.
  virtual WaitResult wait_input(int timeout_ms, bool watch_console) = 0;
  // The same wait, watching the line for `what`; room for output ends it with kTimeout
  // (the caller looks again). Devices that cannot tell room apart wait as wait_input.
  virtual WaitResult wait_for(LineEvent what, int timeout_ms, bool watch_console) {
    static_cast<void>(what);
    return wait_input(timeout_ms, watch_console);
  }
};

}  // namespace brivet
