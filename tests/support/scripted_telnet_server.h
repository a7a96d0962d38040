// A TCP server on 127.0.0.1 that plays a terminal server for the network port's tests: it
// speaks telnet and RFC 2217 by a fixed script (answers every option it is offered, answers
// COM-PORT-OPTION requests, optionally with a value of its own) and records what the client
// sent, the data apart from the requests. Used by the platform and end-to-end tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brivet {

class ScriptedTelnetServer {
 public:
  enum class Mode { kRawTcp, kTelnet };

  explicit ScriptedTelnetServer(Mode mode = Mode::kTelnet);
  // Stops the server and closes the connection.
  ~ScriptedTelnetServer();
  ScriptedTelnetServer(const ScriptedTelnetServer&) = delete;
  ScriptedTelnetServer& operator=(const ScriptedTelnetServer&) = delete;

  // Listens on an ephemeral port of 127.0.0.1 and serves one connection at a time.
  bool start();
  int tcp_port() const { return tcp_port_; }

  // Bytes sent to a client as soon as it connects, before anything else.
  void set_greeting(const std::string& bytes) { greeting_ = bytes; }
  // The rate answered to every SET-BAUDRATE (0: the rate asked for, and 9600 to a query).
  void set_answered_baud(std::uint32_t baud) { answered_baud_ = baud; }
  // What arrived in the last lag_ms before the client closed never reaches the line: ser2net
  // flushes its device when the client goes, and a device that passes bytes on some time
  // after they were written loses those (0: everything arrives).
  void set_line_lag_ms(int lag_ms) { line_lag_ms_ = lag_ms; }
  // Sends bytes to the client now (as they are: the test doubles IAC itself).
  void send(const std::string& bytes);
  // Closes the client's connection (a server that went away).
  void drop_client();

  // The data received (IAC IAC undone), the COM-PORT-OPTION requests (command and value
  // bytes), the other commands ("IAC verb option" and "IAC command") in order.
  std::string data() const;
  std::vector<std::string> requests() const;
  std::vector<std::string> commands() const;
  int connections() const { return connections_; }
  // Waits (up to timeout_ms) until the server has seen the client close count connections.
  bool wait_for_closes(int count, int timeout_ms = 2000) const;
  // Connections the client reset instead of closing (it left data of the server unread).
  int resets() const { return resets_; }
  // Waits (up to timeout_ms) until the data has at least count bytes.
  bool wait_for_data(std::size_t count, int timeout_ms = 2000) const;

 private:
  void run();
  void serve(int client);
  void take(int client, std::uint8_t byte);
  void answer_request(int client, const std::string& request);

  Mode mode_;
  int listen_fd_ = -1;
  int tcp_port_ = 0;
  std::string greeting_;
  std::uint32_t answered_baud_ = 0;
  std::atomic<bool> running_{false};
  std::atomic<bool> drop_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> closes_{0};
  std::atomic<int> resets_{0};
  int line_lag_ms_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::string outgoing_;
  std::string data_;
  std::vector<std::string> requests_;
  std::vector<std::string> commands_;
  // The reader's state: 0 data, 1 after IAC, 2 after a verb, 3 in a subnegotiation, 4 after
  // IAC in one.
  int state_ = 0;
  std::uint8_t verb_ = 0;
  std::string sub_;
};

}  // namespace brivet
