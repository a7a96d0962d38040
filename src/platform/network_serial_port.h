// A serial port across the network: a TCP connection to a terminal server or ser2net,
// raw, telnet or telnet with RFC 2217's COM-PORT-OPTION, behind the serial-port interface.
// Used by the program's line device when the port's name is a network port name.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com_port_option.h"
#include "platform/network_port_name.h"
#include "platform/serial_port.h"
#include "platform/telnet_codec.h"

namespace brivet {

class Console;

class NetworkSerialPort : public SerialPort {
 public:
  // How long a connection may take before the open fails (Control-C ends the wait sooner).
  static constexpr int kConnectTimeoutMs = 10000;

  NetworkSerialPort() = default;
  // A connection whose waits may also watch `keys` (the program's console) for a key, and
  // which lets Control-C typed there end a connection under way.
  explicit NetworkSerialPort(Console& keys) : keys_(&keys) {}
  // Another limit for the connection (tests).
  explicit NetworkSerialPort(int connect_timeout_ms) : connect_timeout_ms_(connect_timeout_ms) {}
  ~NetworkSerialPort() override;
  NetworkSerialPort(const NetworkSerialPort&) = delete;
  NetworkSerialPort& operator=(const NetworkSerialPort&) = delete;

  // Connects to the host and, for telnet, agrees the options; no lock is taken: the
  // terminal server decides who may use its port. False, with the reason in
  // last_open_failure(), when the name is no network port name or the connection fails.
  bool open(std::string_view path) override;
  PortOpenFailure last_open_failure() const override { return last_failure_; }
  void close() override;
  bool is_open() const override { return fd_ >= 0; }
  int read(std::uint8_t* buffer, int max_bytes) override;
  bool write(const std::uint8_t* bytes, int count) override;
  int write_some(const std::uint8_t* bytes, int count) override;
  bool flush_output() override;
  bool wait_output(int timeout_ms) override;
  // Also has an RFC 2217 server drop what its port has received and not yet sent.
  void flush_input() override;
  // RFC 2217: break on, then off; telnet: the BREAK command; raw TCP has none.
  bool send_break() override;
  bool send_long_break(int duration_ms) override;
  // RFC 2217 only: the request goes to the server and the port waits (briefly) for its
  // answer, which current_speed() then gives.
  bool set_speed(std::uint32_t baud) override;
  std::uint32_t current_speed() override;
  // The network and the buffers of the server on the way carry bytes at a pace that the
  // remote port's speed does not tell: nothing is paced by it.
  std::uint32_t pace_speed() override { return 0; }
  bool set_flow_control(FlowControl flow) override;
  bool set_stop_bits(int count) override;
  // The modem lines the RFC 2217 server last reported; 0 otherwise.
  std::uint8_t modem_status() override;
  // With RFC 2217 the lines as the server reported them and DTR and RTS as set from here;
  // otherwise none, which the connection does not carry.
  ModemLines modem_lines() override;
  // RFC 2217: DTR and RTS off for about half a second; not implemented otherwise.
  HangupResult hangup() override;
  bool output_ready() override;
  int output_pending() override;
  int fd() const override { return fd_; }
  void restart_output() override;
  PortFailure failure() const override { return failure_; }
  WaitResult wait_input(int timeout_ms, bool watch_console) override;

  // What the server answered last (zero fields: not answered).
  const ComPortAnswers& answers() const { return answers_; }
  bool is_com_port_on() const;

 private:
  // Large enough for the longest packet with its padding and its doubled IAC bytes.
  static constexpr int kQueueBytes = 4096;
  static constexpr int kInputBytes = 4096;

  bool connect_to(const NetworkPortName& name);
  void start_telnet();
  void set_up_com_port();
  // Reads and decodes what the socket has now; false once the connection has failed.
  bool pump();
  // Decodes raw_[0..count) into the input buffer, which has room for them.
  void take_bytes(int count);
  void take_byte(std::uint8_t byte);
  // Queues the codec's own output (answers, requests) behind the data queued so far.
  void queue_control();
  bool send_request(std::uint8_t command, std::uint32_t value);
  // Sends the request and waits up to kAnswerMs for the server's answer to it.
  bool request_and_await(std::uint8_t command, std::uint32_t value);
  bool await(bool (NetworkSerialPort::*is_done)() const, int timeout_ms);
  bool is_negotiated() const;
  bool is_answer_in() const;
  // Before the connection is closed: what is queued goes, and the server gets the time to
  // pass the last bytes on to its line.
  void hold_until_delivered();
  void fail(int error_number);
  bool has_failed() const { return failure_.fault != PortFault::kNone; }
  bool is_telnet() const { return name_.kind != NetworkPortKind::kRawTcp; }
  bool set_modem_outputs(bool is_on);

  // The console a wait watches for keys when asked to; none: no key ends a wait.
  Console* keys_ = nullptr;
  int connect_timeout_ms_ = kConnectTimeoutMs;
  int fd_ = -1;
  NetworkPortName name_;
  TelnetCodec codec_;
  ComPortAnswers answers_;
  std::uint8_t awaited_ = 0;  // the command whose answer await() looks for
  std::uint8_t flow_value_ = 0;
  bool are_outputs_on_ = true;  // DTR and RTS, as set from here
  bool is_answering_ = true;    // false once the server left a request unanswered
  PortOpenFailure last_failure_;
  PortFailure failure_;
  bool is_peer_closed_ = false;
  std::uint8_t queue_[kQueueBytes] = {};
  int queued_ = 0;
  std::int64_t last_write_ms_ = 0;    // when bytes last went to the socket
  bool is_write_unanswered_ = false;  // no data has come since then
  std::uint8_t input_[kInputBytes] = {};
  int input_start_ = 0;
  int input_end_ = 0;
  std::uint8_t raw_[kInputBytes] = {};
};

}  // namespace brivet
