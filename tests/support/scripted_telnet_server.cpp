#include "scripted_telnet_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace brivet {

namespace {

constexpr std::uint8_t kIac = 255;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kSe = 240;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kComPort = 44;

void send_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::string bytes_of(std::initializer_list<int> values) {
  std::string text;
  for (const int v : values) text += static_cast<char>(v);
  return text;
}

}  // namespace

ScriptedTelnetServer::ScriptedTelnetServer(Mode mode) : mode_(mode) {}

ScriptedTelnetServer::~ScriptedTelnetServer() {
  running_ = false;
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

bool ScriptedTelnetServer::start() {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      listen(listen_fd_, 4) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return false;
  tcp_port_ = ntohs(address.sin_port);
  running_ = true;
  thread_ = std::thread([this] { run(); });
  return true;
}

void ScriptedTelnetServer::run() {
  while (running_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    const int client = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ++connections_;
    serve(client);
    ::close(client);
    ++closes_;
  }
}

void ScriptedTelnetServer::serve(int client) {
  state_ = 0;
  // Before the greeting: a test that has read it may ask for the drop at once.
  drop_ = false;
  send_all(client, greeting_);
  // When the data reached each size, for the line's lag.
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::size_t>> arrivals;
  const std::size_t before = data().size();
  while (running_ && !drop_) {
    std::string out;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      out.swap(outgoing_);
    }
    if (!out.empty()) send_all(client, out);
    pollfd p{client, POLLIN, 0};
    if (poll(&p, 1, 10) <= 0) continue;
    std::uint8_t buffer[4096];
    const ssize_t n = recv(client, buffer, sizeof buffer, 0);
    const auto now = std::chrono::steady_clock::now();
    if (n <= 0) {
      if (n < 0 && errno == ECONNRESET) ++resets_;
      std::lock_guard<std::mutex> lock(mutex_);
      std::size_t on_line = before;
      for (const auto& [when, size] : arrivals)
        if (now - when >= std::chrono::milliseconds(line_lag_ms_)) on_line = size;
      data_.resize(on_line);
      return;
    }
    for (ssize_t i = 0; i < n; ++i) {
      if (mode_ == Mode::kRawTcp) {
        std::lock_guard<std::mutex> lock(mutex_);
        data_ += static_cast<char>(buffer[i]);
      } else {
        take(client, buffer[i]);
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    arrivals.emplace_back(now, data_.size());
  }
}

void ScriptedTelnetServer::take(int client, std::uint8_t byte) {
  std::lock_guard<std::mutex> lock(mutex_);
  switch (state_) {
    case 0:
      if (byte == kIac) {
        state_ = 1;
      } else {
        data_ += static_cast<char>(byte);
      }
      return;
    case 1:
      if (byte == kIac) {
        data_ += static_cast<char>(byte);
        state_ = 0;
      } else if (byte == kSb) {
        sub_.clear();
        state_ = 3;
      } else if (byte >= kWill && byte <= kDont) {
        verb_ = byte;
        state_ = 2;
      } else {
        commands_.push_back(bytes_of({kIac, byte}));
        state_ = 0;
      }
      return;
    case 2: {
      commands_.push_back(bytes_of({kIac, verb_, byte}));
      state_ = 0;
      // Agrees to everything: WILL gets DO, DO gets WILL (once, for the first offer).
      if (verb_ == kWill) send_all(client, bytes_of({kIac, kDo, byte}));
      if (verb_ == kDo) send_all(client, bytes_of({kIac, kWill, byte}));
      return;
    }
    case 3:
      if (byte == kIac) {
        state_ = 4;
      } else {
        sub_ += static_cast<char>(byte);
      }
      return;
    case 4:
      if (byte == kIac) {
        sub_ += static_cast<char>(byte);
        state_ = 3;
        return;
      }
      state_ = 0;
      if (byte == kSe && sub_.size() >= 2 && static_cast<std::uint8_t>(sub_[0]) == kComPort) {
        requests_.push_back(sub_.substr(1));
        answer_request(client, sub_.substr(1));
      }
      return;
  }
}

void ScriptedTelnetServer::answer_request(int client, const std::string& request) {
  std::string value = request.substr(1);
  const std::uint8_t command = static_cast<std::uint8_t>(request[0]);
  if (command == 1 && value.size() == 4) {
    std::uint32_t baud = answered_baud_;
    if (baud == 0) {
      for (const char c : value) baud = (baud << 8) | static_cast<std::uint8_t>(c);
      if (baud == 0) baud = 9600;
    }
    value = bytes_of({static_cast<int>(baud >> 24), static_cast<int>((baud >> 16) & 255),
                      static_cast<int>((baud >> 8) & 255), static_cast<int>(baud & 255)});
  } else if ((command == 4 || command == 5) && value == std::string(1, '\0')) {
    value = std::string(1, '\1');
  }
  std::string answer = bytes_of({kIac, kSb, kComPort, command + 100});
  for (const char c : value) {
    answer += c;
    if (static_cast<std::uint8_t>(c) == kIac) answer += c;
  }
  answer += bytes_of({kIac, kSe});
  send_all(client, answer);
}

void ScriptedTelnetServer::send(const std::string& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  outgoing_ += bytes;
}

void ScriptedTelnetServer::drop_client() {
  drop_ = true;
}

std::string ScriptedTelnetServer::data() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return data_;
}

std::vector<std::string> ScriptedTelnetServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<std::string> ScriptedTelnetServer::commands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

bool ScriptedTelnetServer::wait_for_closes(int count, int timeout_ms) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (closes_ < count && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return closes_ >= count;
}

bool ScriptedTelnetServer::wait_for_data(std::size_t count, int timeout_ms) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (data().size() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return data().size() >= count;
}

}  // namespace brivet
