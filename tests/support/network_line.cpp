#include "network_line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace brivet {

bool has_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  }
  for (const char* extra : {"/usr/sbin/", "/sbin/"}) {
    if (::access((std::string(extra) + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

int free_tcp_port() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// A listening socket of the port in /proc/net/tcp (state 0A), so that the test need not
// connect to find out (a connection would take the server's one client place).
bool wait_until_listening(int tcp_port, int timeout_ms) {
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, ":%04X ", tcp_port);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
      std::ifstream in(table);
      std::string line;
      while (std::getline(in, line)) {
        const std::size_t local = line.find(wanted);
        if (local != std::string::npos && local < 40 && line.find(" 0A ") != std::string::npos)
          return true;
      }
    }
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

StalledTcpListener::StalledTcpListener() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(listener_, reinterpret_cast<sockaddr*>(&address), size);
  // A queue of none takes one connection; those after it wait for room.
  listen(listener_, 0);
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
  tcp_port_ = ntohs(address.sin_port);
  for (int& filler : fillers_) {
    filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    connect(filler, reinterpret_cast<sockaddr*>(&address), size);
  }
}

StalledTcpListener::~StalledTcpListener() {
  for (const int filler : fillers_) ::close(filler);
  ::close(listener_);
}

bool ServerProcess::run(const std::vector<std::string>& argv, const std::string& log_path) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = ::open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(log >= 0 ? log : null, 1);
    dup2(log >= 0 ? log : null, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    const std::string sbin = "/usr/sbin/" + argv[0];
    execv(sbin.c_str(), args.data());
    _exit(127);
  }
  pid_ = pid;
  if (wait_until_listening(tcp_port_)) return true;
  stop();
  return false;
}

bool ServerProcess::start_ser2net(const std::string& dir, const std::string& device,
                                  const std::string& accepter, int tcp_port) {
  stop();
  tcp_port_ = tcp_port != 0 ? tcp_port : free_tcp_port();
  const std::string config = dir + "/ser2net.yaml";
  std::ofstream(config) << "connection: &brivet\n"
                        << "  accepter: " << accepter << ",tcp,127.0.0.1," << tcp_port_ << "\n"
                        << "  connector: serialdev," << device << ",115200n81,local\n"
                        << "  options:\n"
                        << "    kickolduser: true\n"
                        << "    chardelay: false\n"
                        << "    dev-to-net-bufsize: 65536\n"
                        << "    net-to-dev-bufsize: 65536\n";
  // -n: in the foreground; -u: no UUCP lock of the device (the test's own pty).
  return run({"ser2net", "-n", "-u", "-P", dir + "/ser2net.pid", "-c", config},
             dir + "/ser2net.log");
}

bool ServerProcess::start_socat(const std::string& device, int tcp_port) {
  stop();
  tcp_port_ = tcp_port != 0 ? tcp_port : free_tcp_port();
  return run({"socat", "TCP-LISTEN:" + std::to_string(tcp_port_) + ",bind=127.0.0.1,reuseaddr",
              "OPEN:" + device + ",rawer"},
             "/dev/null");
}

void ServerProcess::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= end) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
}

}  // namespace brivet
