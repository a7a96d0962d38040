#include "platform/network_serial_port.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/console.h"
#include "platform/queued_write.h"
#include "platform/signals.h"

namespace brivet {

namespace {

// The attempts and the pause of the character-sending rule, as on a local device.
// A telnet peer answers its options and an RFC 2217 server its requests at once; one that
// does not within this time is not waited for again.
constexpr int kAnswerMs = 1000;
constexpr int kBreakMs = 250;
constexpr int kHangupMs = 500;
constexpr int kIdleHangupWaitMs = 1000;
constexpr int kDrainReads = 16;
// A close holds the connection this long after the last bytes were written (see
// hold_until_delivered), and waits at most kCloseDrainMs for a full socket to take the rest.
constexpr int kCloseSettleMs = 300;
constexpr int kCloseDrainMs = 2000;

std::int64_t now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

int left_ms(std::int64_t deadline) {
  const std::int64_t left = deadline - now_ms();
  return left > 0 ? static_cast<int>(left) : 0;
}

void sleep_ms(int ms) {
  timespec pause{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

// A connection under way: finished (0), failed (an errno), or cut short by Control-C or a
// terminating signal (ECANCELED) or by the time limit (ETIMEDOUT).
int finish_connect(int fd, std::int64_t deadline, int interrupts_before, Console* keys) {
  // Control-C typed at the terminal is a key, not a signal, while the program is not
  // reading keys; the console makes it one for this wait.
  if (keys != nullptr) keys->watch_control_c();
  for (;;) {
    if (interruption_count() != interrupts_before) return ECANCELED;
    const int wait = left_ms(deadline);
    if (wait == 0) return ETIMEDOUT;
    pollfd out{fd, POLLOUT, 0};
    const int ready = poll(&out, 1, wait);
    if (ready < 0 && errno != EINTR) return errno;
    if (ready <= 0) continue;
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
    return error;
  }
}

// A connected socket to one address, or -1 with *error set.
int connect_address(const addrinfo& address, std::int64_t deadline, int interrupts_before,
                    Console* keys, int* error) {
  const int fd = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                        address.ai_protocol);
  if (fd < 0) {
    *error = errno;
    return -1;
  }
  int result = 0;
  if (connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
    result = errno == EINPROGRESS ? finish_connect(fd, deadline, interrupts_before, keys) : errno;
  }
  if (result != 0) {
    ::close(fd);
    *error = result;
    return -1;
  }
  // Packets are short and answered one by one: each goes out at once.
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  return fd;
}

std::string resolver_reason(int code) {
  if (code == EAI_NONAME || code == EAI_NODATA || code == EAI_FAIL) return "Unknown host";
  if (code == EAI_SYSTEM) return std::strerror(errno);
  return gai_strerror(code);
}

}  // namespace

NetworkSerialPort::~NetworkSerialPort() {
  close();
}

bool NetworkSerialPort::open(std::string_view path) {
  if (fd_ >= 0) close();
  last_failure_ = {};
  const std::optional<NetworkPortName> name = parse_network_port_name(path);
  if (!name) {
    last_failure_.reason = "Not a network port name (tcp://HOST:PORT, telnet://, rfc2217://)";
    return false;
  }
  name_ = *name;
  if (!connect_to(name_)) return false;
  queued_ = 0;
  last_write_ms_ = 0;
  is_write_unanswered_ = false;
  input_start_ = input_end_ = 0;
  failure_ = PortFailure{};
  is_peer_closed_ = false;
  answers_ = ComPortAnswers{};
  flow_value_ = 0;
  are_outputs_on_ = true;
  is_answering_ = true;
  if (is_telnet()) start_telnet();
  if (has_failed()) {
    last_failure_.reason = failure_.fault == PortFault::kHungUp
                               ? "Connection closed by the server"
                               : std::strerror(failure_.error_number);
    close();
    return false;
  }
  return true;
}

bool NetworkSerialPort::connect_to(const NetworkPortName& name) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(name.tcp_port);
  const int code = getaddrinfo(name.host.c_str(), service.c_str(), &hints, &found);
  if (code != 0) {
    last_failure_.reason = resolver_reason(code);
    return false;
  }
  const std::int64_t deadline = now_ms() + connect_timeout_ms_;
  const int interrupts_before = interruption_count();
  int error = 0;
  // A name with several addresses (localhost: ::1 and 127.0.0.1) is tried address by
  // address; the reason given is the last one's.
  for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
    fd_ = connect_address(*address, deadline, interrupts_before, keys_, &error);
    if (fd_ >= 0 || error == ECANCELED || error == ETIMEDOUT) break;
  }
  freeaddrinfo(found);
  if (fd_ < 0) last_failure_.reason = std::strerror(error);
  return fd_ >= 0;
}

// The options are agreed before the port is used, so that the first packet already goes
// in binary; a peer that answers nothing is used as it is.
void NetworkSerialPort::start_telnet() {
  codec_.start(name_.kind == NetworkPortKind::kRfc2217);
  queue_control();
  flush_output();
  await(&NetworkSerialPort::is_negotiated, kAnswerMs);
  if (is_com_port_on()) set_up_com_port();
}

bool NetworkSerialPort::is_negotiated() const {
  return codec_.is_settled();
}

bool NetworkSerialPort::is_com_port_on() const {
  return fd_ >= 0 && name_.kind == NetworkPortKind::kRfc2217 &&
         codec_.is_local_on(telnet::kOptionComPort);
}

// Parity is the program's (applied to each byte it sends), so the remote line carries
// eight bits without parity, as a local device is set. Flow control is turned off before
// the port's own is set: a client that went away may have left the remote line's output
// stopped by an XOFF it never followed with XON, and a Linux tty starts its output again
// when XON/XOFF is turned off. The rest is asked for so that SHOW reports the remote line
// as it is, and the modem lines so that they are reported.
void NetworkSerialPort::set_up_com_port() {
  using namespace com_port;
  send_request(kSetDataSize, 8);
  send_request(kSetParity, kParityNone);
  send_request(kSetModemStateMask, kModemMask);
  send_request(kSetStopSize, kRequestValue);
  send_request(kSetControl, kFlowNone);
  request_and_await(kSetBaudRate, kRequestValue);
}

void NetworkSerialPort::close() {
  if (fd_ < 0) return;
  hold_until_delivered();
  ::close(fd_);
  fd_ = -1;
  queued_ = 0;
  input_start_ = input_end_ = 0;
  failure_ = PortFailure{};
  is_peer_closed_ = false;
}

// A terminal server drops what its serial port has not sent yet when the client goes: ser2net
// flushes its device when the connection ends, and a device that hands bytes on some time
// after they were written (a pty behind it, a USB adapter's own buffer) still holds them
// then. The last packet of a transfer, the answer the other side waits for, is written just
// before the program ends, so the connection stays until a moment has passed since the last
// write, unless data came after it (bytes the far end answered have reached it). Meanwhile
// what arrives is read and dropped: a socket closed with unread data resets the connection
// instead of ending it.
void NetworkSerialPort::hold_until_delivered() {
  const std::int64_t drain_deadline = now_ms() + kCloseDrainMs;
  while (!flush_output() && !has_failed()) {
    const int wait = left_ms(drain_deadline);
    if (wait == 0) return;
    pollfd out{fd_, POLLOUT, 0};
    if (poll(&out, 1, wait) < 0 && errno != EINTR) return;
  }
  if (has_failed() || is_peer_closed_ || !is_write_unanswered_) return;
  const std::int64_t deadline = last_write_ms_ + kCloseSettleMs;
  for (int wait = left_ms(deadline); wait > 0; wait = left_ms(deadline)) {
    pollfd in{fd_, POLLIN, 0};
    const int ready = poll(&in, 1, wait);
    if (ready < 0 && errno != EINTR) return;
    if (ready <= 0) continue;
    const ssize_t got = recv(fd_, raw_, sizeof raw_, MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) return;
  }
}

void NetworkSerialPort::fail(int error_number) {
  if (has_failed()) return;
  // The server closed the connection or reset it (it ends with data of this side unread):
  // the port is gone as an unplugged adapter is.
  const bool is_hangup = error_number == 0 || error_number == EPIPE || error_number == ECONNRESET;
  failure_.fault = is_hangup ? PortFault::kHungUp : PortFault::kError;
  failure_.error_number = is_hangup ? 0 : error_number;
  queued_ = 0;
}

// Runs of plain data are copied as they are; the codec is fed only the bytes around
// commands (and every byte of a peer that does not send binary).
void NetworkSerialPort::take_bytes(int count) {
  for (int i = 0; i < count;) {
    const int run = is_telnet() ? codec_.data_run(raw_ + i, count - i) : count - i;
    if (run == 0) {
      take_byte(raw_[i++]);
      continue;
    }
    std::memcpy(input_ + input_end_, raw_ + i, static_cast<size_t>(run));
    input_end_ += run;
    i += run;
  }
}

void NetworkSerialPort::take_byte(std::uint8_t byte) {
  switch (codec_.feed(byte)) {
    case TelnetCodec::Fed::kNothing:
      return;
    case TelnetCodec::Fed::kData:
      input_[input_end_++] = codec_.data_byte();
      return;
    case TelnetCodec::Fed::kSubnegotiation: {
      const std::span<const std::uint8_t> sub = codec_.subnegotiation();
      if (sub[0] == telnet::kOptionComPort) read_com_port_answer(sub.subspan(1), answers_);
      return;
    }
  }
}

bool NetworkSerialPort::pump() {
  if (fd_ < 0 || has_failed()) return false;
  if (is_peer_closed_) return true;
  if (input_start_ > 0) {
    std::memmove(input_, input_ + input_start_, static_cast<size_t>(input_end_ - input_start_));
    input_end_ -= input_start_;
    input_start_ = 0;
  }
  // Decoding never makes more bytes than it is given.
  const int room = kInputBytes - input_end_;
  if (room == 0) return true;
  for (;;) {
    const ssize_t got = recv(fd_, raw_, static_cast<size_t>(room), MSG_DONTWAIT);
    if (got > 0) {
      // Acknowledged at once: a server that delays its small writes until the last one is
      // acknowledged (Nagle) would otherwise wait for this side's delayed acknowledgement
      // with every packet cut in two by its serial port.
      const int on = 1;
      setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
      const int had = input_end_;
      take_bytes(static_cast<int>(got));
      if (input_end_ > had) is_write_unanswered_ = false;
      if (is_telnet() && !codec_.pending_output().empty()) {
        queue_control();
        flush_output();
      }
      return !has_failed();
    }
    if (got == 0) {
      // What came before the end is still read; the failure shows once it is used up.
      is_peer_closed_ = true;
      return true;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    fail(errno);
    return false;
  }
}

int NetworkSerialPort::read(std::uint8_t* buffer, int max_bytes) {
  if (fd_ < 0 || max_bytes <= 0 || has_failed()) return -1;
  if (input_end_ == input_start_ && !pump()) return -1;
  const int waiting = input_end_ - input_start_;
  if (waiting == 0) {
    if (!is_peer_closed_) return 0;
    fail(0);
    return -1;
  }
  const int count = waiting < max_bytes ? waiting : max_bytes;
  std::memcpy(buffer, input_ + input_start_, static_cast<size_t>(count));
  input_start_ += count;
  if (input_start_ == input_end_) input_start_ = input_end_ = 0;
  return count;
}

bool NetworkSerialPort::write(const std::uint8_t* bytes, int count) {
  return write_some(bytes, count) == count;
}

int NetworkSerialPort::write_some(const std::uint8_t* bytes, int count) {
  if (fd_ < 0 || has_failed()) return 0;
  int taken = 0;
  while (taken < count) {
    if (queued_ >= kQueueBytes - 1) {
      flush_output();
      if (queued_ >= kQueueBytes - 1) break;
    }
    int put = 0;
    int part = 0;
    if (is_telnet()) {
      part = codec_.encode(bytes + taken, count - taken, queue_ + queued_, kQueueBytes - queued_,
                           &put);
    } else {
      part = count - taken < kQueueBytes - queued_ ? count - taken : kQueueBytes - queued_;
      std::memcpy(queue_ + queued_, bytes + taken, static_cast<size_t>(part));
      put = part;
    }
    queued_ += put;
    taken += part;
  }
  return taken;
}

void NetworkSerialPort::queue_control() {
  const std::span<const std::uint8_t> control = codec_.pending_output();
  std::size_t done = 0;
  while (done < control.size()) {
    if (queued_ == kQueueBytes) {
      flush_output();
      if (queued_ == kQueueBytes) break;
    }
    const std::size_t room = static_cast<std::size_t>(kQueueBytes - queued_);
    const std::size_t part = control.size() - done < room ? control.size() - done : room;
    std::memcpy(queue_ + queued_, control.data() + done, part);
    queued_ += static_cast<int>(part);
    done += part;
  }
  codec_.clear_pending_output();
}

bool NetworkSerialPort::flush_output() {
  if (fd_ < 0 || has_failed()) {
    queued_ = 0;
    return false;
  }
  int error = 0;
  const int done = write_queued(fd_, queue_, queued_, true, &error);
  if (error != 0) {
    fail(error);
    return false;
  }
  if (done > 0) {
    last_write_ms_ = now_ms();
    is_write_unanswered_ = true;
  }
  std::memmove(queue_, queue_ + done, static_cast<size_t>(queued_ - done));
  queued_ -= done;
  return queued_ == 0;
}

bool NetworkSerialPort::wait_output(int timeout_ms) {
  if (fd_ < 0 || has_failed()) return false;
  if (flush_output()) return true;
  if (has_failed()) return false;
  if (!await_room(fd_, timeout_ms)) return false;
  flush_output();
  return !has_failed() && queued_ < kQueueBytes - 1;
}

// As on a local device, this runs before every packet sent and usually finds nothing:
// then it costs one read. When something was waiting, more may be held by the server, whose
// port is told to drop what it has received; asking that every time would cost each packet
// one more answer from the server, which a server that delays small writes (Nagle) holds
// back until this side's acknowledgement, a round trip on every packet.
void NetworkSerialPort::flush_input() {
  if (fd_ < 0 || has_failed()) return;
  bool had_input = input_end_ > input_start_;
  input_start_ = input_end_ = 0;
  for (int reads = 0; reads < kDrainReads && pump() && input_end_ > 0; ++reads) {
    had_input = true;
    input_start_ = input_end_ = 0;
  }
  if (had_input && is_com_port_on()) {
    send_request(com_port::kPurgeData, com_port::kPurgeReceived);
  }
}

bool NetworkSerialPort::send_request(std::uint8_t command, std::uint32_t value) {
  if (!is_com_port_on() || has_failed()) return false;
  codec_.queue_subnegotiation(telnet::kOptionComPort, com_port_request(command, value).span());
  queue_control();
  return flush_output();
}

bool NetworkSerialPort::is_answer_in() const {
  return answers_.has_answered(awaited_);
}

// A server that left one request unanswered is not waited for again: every command would
// otherwise stand still for the time-out.
bool NetworkSerialPort::request_and_await(std::uint8_t command, std::uint32_t value) {
  answers_.forget_answer(command);
  if (!send_request(command, value)) return false;
  if (!is_answering_) return false;
  awaited_ = command;
  if (await(&NetworkSerialPort::is_answer_in, kAnswerMs)) return true;
  is_answering_ = false;
  return false;
}

// Reads (and keeps the data that comes meanwhile) until the condition holds, the time is
// up or the connection fails.
bool NetworkSerialPort::await(bool (NetworkSerialPort::*is_done)() const, int timeout_ms) {
  const std::int64_t deadline = now_ms() + timeout_ms;
  for (;;) {
    if ((this->*is_done)()) return true;
    if (!pump() || is_peer_closed_ || input_end_ == kInputBytes) return (this->*is_done)();
    if ((this->*is_done)()) return true;
    const int wait = left_ms(deadline);
    if (wait == 0) return false;
    pollfd in{fd_, POLLIN, 0};
    if (poll(&in, 1, wait) < 0 && errno != EINTR) return false;
  }
}

bool NetworkSerialPort::send_break() {
  return send_long_break(kBreakMs);
}

bool NetworkSerialPort::send_long_break(int duration_ms) {
  if (fd_ < 0 || has_failed()) return false;
  flush_output();
  if (is_com_port_on()) {
    if (!send_request(com_port::kSetControl, com_port::kBreakOn)) return false;
    sleep_ms(duration_ms);
    return send_request(com_port::kSetControl, com_port::kBreakOff);
  }
  if (!is_telnet()) return false;
  // Plain telnet has one BREAK of the server's own length.
  codec_.queue_command(telnet::kBreak);
  queue_control();
  return flush_output();
}

bool NetworkSerialPort::set_speed(std::uint32_t baud) {
  if (baud == 0 || !request_and_await(com_port::kSetBaudRate, baud)) return false;
  return answers_.baud != 0;
}

std::uint32_t NetworkSerialPort::current_speed() {
  if (!is_com_port_on()) return 0;
  pump();
  return answers_.baud;
}

// Every command that uses the port sets its flow control again; the server is asked only
// when it changes.
bool NetworkSerialPort::set_flow_control(FlowControl flow) {
  std::uint8_t value = com_port::kFlowNone;
  if (flow == FlowControl::kXonXoff) value = com_port::kFlowXonXoff;
  if (flow == FlowControl::kRtsCts) value = com_port::kFlowHardware;
  if (value == flow_value_ && answers_.flow == value) return true;
  if (!request_and_await(com_port::kSetControl, value)) return false;
  flow_value_ = value;
  return answers_.flow == value;
}

bool NetworkSerialPort::set_stop_bits(int count) {
  const std::uint8_t size = count == 2 ? com_port::kStopTwo : com_port::kStopOne;
  return request_and_await(com_port::kSetStopSize, size) && answers_.stop_size == size;
}

std::uint8_t NetworkSerialPort::modem_status() {
  if (!is_com_port_on()) return 0;
  pump();
  return answers_.modem_state & (kModemCarrierDetect | kModemDataSetReady | kModemClearToSend);
}

ModemLines NetworkSerialPort::modem_lines() {
  ModemLines lines;
  lines.absent = NoModemLines::kNetworkConnection;
  if (!is_com_port_on()) return lines;
  lines.has_lines = true;
  lines.dtr = are_outputs_on_;
  lines.rts = are_outputs_on_;
  pump();
  lines.inputs = answers_.modem_state & com_port::kModemStateLines;
  return lines;
}

bool NetworkSerialPort::set_modem_outputs(bool is_on) {
  using namespace com_port;
  are_outputs_on_ = is_on;
  return send_request(kSetControl, is_on ? kDtrOn : kDtrOff) &&
         send_request(kSetControl, is_on ? kRtsOn : kRtsOff);
}

HangupResult NetworkSerialPort::hangup() {
  if (fd_ < 0) return HangupResult::kFailed;
  if (!is_com_port_on()) return HangupResult::kNotImplemented;
  if (!set_modem_outputs(false)) return HangupResult::kFailed;
  sleep_ms(kHangupMs);
  return set_modem_outputs(true) ? HangupResult::kDone : HangupResult::kFailed;
}

// A remote Linux tty restarts output that an XOFF stopped when XON/XOFF is turned off;
// it is turned on again at once.
void NetworkSerialPort::restart_output() {
  if (flow_value_ != com_port::kFlowXonXoff || !is_com_port_on()) return;
  send_request(com_port::kSetControl, com_port::kFlowNone);
  send_request(com_port::kSetControl, com_port::kFlowXonXoff);
}

bool NetworkSerialPort::output_ready() {
  if (fd_ < 0 || has_failed()) return false;
  pollfd out{fd_, POLLOUT, 0};
  return poll(&out, 1, 0) == 1 && (out.revents & POLLOUT) != 0;
}

// What the connection has not sent yet: bytes sent and not yet acknowledged are on their
// way (a peer that delays its acknowledgements would make them look like a backlog), while
// a server whose own line is slower fills its buffer, closes the window and leaves bytes
// unsent here.
int NetworkSerialPort::output_pending() {
  if (fd_ < 0) return 0;
  int held = 0;
  if (ioctl(fd_, SIOCOUTQNSD, &held) != 0 || held < 0) held = 0;
  return queued_ + held;
}

WaitResult NetworkSerialPort::wait_input(int timeout_ms, bool watch_console) {
  flush_output();
  const std::int64_t deadline = timeout_ms >= 0 ? now_ms() + timeout_ms : -1;
  for (;;) {
    if (fd_ >= 0 && input_end_ > input_start_) return WaitResult::kPortInput;
    if (has_failed()) return WaitResult::kPortFailed;
    if (fd_ >= 0 && is_peer_closed_) {
      fail(0);
      return WaitResult::kPortFailed;
    }
    pollfd fds[2];
    int count = 0;
    if (fd_ >= 0) fds[count++] = pollfd{fd_, POLLIN, 0};
    const int key_fd = watch_console && keys_ != nullptr ? keys_->input_fd() : -1;
    const int console_slot = key_fd >= 0 ? count : -1;
    if (key_fd >= 0) fds[count++] = pollfd{key_fd, POLLIN, 0};
    const int wait = deadline < 0 ? -1 : left_ms(deadline);
    const int ready = poll(fds, static_cast<nfds_t>(count), wait);
    if (ready <= 0) return WaitResult::kTimeout;
    if (console_slot >= 0 && (fds[console_slot].revents & POLLIN)) {
      return WaitResult::kConsoleInput;
    }
    if (fd_ >= 0 && fds[0].revents != 0) {
      // Readable, closed or failed: the read tells which. Negotiation alone is no input,
      // so the wait goes on for the rest of its time.
      if (!pump()) return WaitResult::kPortFailed;
      continue;
    }
    // The console hung up or failed: its own reader finds that out; the wait is not spun.
    sleep_ms(wait >= 0 ? wait : kIdleHangupWaitMs);
    return WaitResult::kTimeout;
  }
}

}  // namespace brivet
