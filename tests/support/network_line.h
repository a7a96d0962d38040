// Terminal servers on 127.0.0.1 for the network-port tests and benchmark: ser2net with a
// pseudo-terminal as its serial device (its YAML configuration written to a directory of
// the test), and socat listening for raw TCP. Each picks a free port, waits (bounded) until
// it listens, and is stopped when the object goes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace brivet {

// True when the program is on PATH (the tests that need it say so and skip otherwise).
bool has_program(const std::string& name);
// A TCP port of 127.0.0.1 that nothing listens on now.
int free_tcp_port();

class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess() { stop(); }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // ser2net serving DEVICE on the port; accepter is "telnet(rfc2217)", "telnet" or "tcp".
  // The configuration lets a new client take the port from the old one (kickolduser).
  // tcp_port 0 picks a free port; the same port again restarts a stopped server there.
  bool start_ser2net(const std::string& dir, const std::string& device, const std::string& accepter,
                     int tcp_port = 0);
  // socat listening on the port for one raw TCP client, joined to DEVICE.
  bool start_socat(const std::string& device, int tcp_port = 0);
  // SIGTERM, then SIGKILL if it has not ended within two seconds.
  void stop();
  bool is_running() const { return pid_ > 0; }
  int tcp_port() const { return tcp_port_; }

 private:
  bool run(const std::vector<std::string>& argv, const std::string& log_path);

  pid_t pid_ = -1;
  int tcp_port_ = 0;
};

// A listener on 127.0.0.1 whose queue is full, so that a new connection to it waits as
// one to a host that does not answer does.
class StalledTcpListener {
 public:
  StalledTcpListener();
  ~StalledTcpListener();
  StalledTcpListener(const StalledTcpListener&) = delete;
  StalledTcpListener& operator=(const StalledTcpListener&) = delete;
  std::string name(const std::string& scheme = "tcp") const {
    return scheme + "://127.0.0.1:" + std::to_string(tcp_port_);
  }

 private:
  int listener_ = -1;
  int tcp_port_ = 0;
  int fillers_[4] = {};
};

// Waits (up to timeout_ms) until something listens on the port of 127.0.0.1.
bool wait_until_listening(int tcp_port, int timeout_ms = 5000);

}  // namespace brivet
