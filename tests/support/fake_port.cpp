#include "support/fake_port.h"

#include <algorithm>

namespace brivet {

namespace {
// What a tty's output buffer holds while its output is stopped.
constexpr std::size_t kStoppedOutputRoom = 4096;
}  // namespace

void FakePort::deliver(std::string_view bytes) {
  const std::string arrived = to_program_.pass(bytes);
  incoming_.insert(incoming_.end(), arrived.begin(), arrived.end());
}

void FakePort::deliver_bytes(const std::vector<std::uint8_t>& bytes) {
  deliver(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string FakePort::take_written() {
  std::string recent = written_.substr(taken_);
  taken_ = written_.size();
  return recent;
}

void FakePort::set_faults(LineFaults to_program, LineFaults from_program, std::uint32_t seed) {
  auto random = std::make_shared<std::mt19937>(seed);
  set_faults(chance_plan(to_program, random), chance_plan(from_program, random));
}

void FakePort::set_faults(FaultPlan to_program, FaultPlan from_program) {
  to_program_ = FaultyStream(std::move(to_program));
  from_program_ = FaultyStream(std::move(from_program));
}

void FakePort::vanish(PortFault fault, int error_number) {
  failure_ = PortFailure{fault, error_number};
  incoming_.clear();
  queued_.clear();
}

bool FakePort::open(std::string_view path) {
  if (refuse_open) return false;
  opened_paths.emplace_back(path);
  open_ = true;
  failure_ = PortFailure{};
  return true;
}

void FakePort::close() {
  if (!open_) return;
  flush_output();
  open_ = false;
  released_ = false;
  failure_ = PortFailure{};
  ++closes;
}

int FakePort::read(std::uint8_t* buffer, int max_bytes) {
  if (!open_ || failure_.fault != PortFault::kNone) return -1;
  int count = 0;
  while (count < max_bytes && !incoming_.empty()) {
    buffer[count++] = incoming_.front();
    incoming_.pop_front();
  }
  if (count > 0) read_requests.push_back(max_bytes);
  return count;
}

bool FakePort::write(const std::uint8_t* bytes, int count) {
  return write_some(bytes, count) == count;
}

int FakePort::write_some(const std::uint8_t* bytes, int count) {
  if (!open_ || failure_.fault != PortFault::kNone) return 0;
  if (refuse_writes > 0) {
    --refuse_writes;
    return 0;
  }
  int taken = count;
  if (room_bytes >= 0) {
    taken = std::min(taken, room_bytes);
    room_bytes -= taken;
  }
  if (output_stopped) {
    taken = std::min(
        taken, static_cast<int>(kStoppedOutputRoom - std::min(kStoppedOutputRoom, queued_.size())));
  }
  queued_.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(taken));
  return taken;
}

bool FakePort::flush_output() {
  if (failure_.fault != PortFault::kNone) return false;
  if (queued_.empty()) return true;
  if (output_stopped) return false;
  if (slow_line_drain > 0) {
    most_pending_at_flush = std::max(most_pending_at_flush, pending_output);
    pending_output += static_cast<int>(queued_.size());
  }
  from_program_.pass(queued_, written_);
  queued_.clear();
  if (peer && !in_peer_) {
    in_peer_ = true;
    peer(*this);
    in_peer_ = false;
  }
  return true;
}

bool FakePort::wait_output(int timeout_ms) {
  ++room_waits;
  if (!open_ || failure_.fault != PortFault::kNone) return false;
  flush_output();
  const bool stopped_full = output_stopped && queued_.size() >= kStoppedOutputRoom;
  if (room_bytes != 0 && !stopped_full) return true;
  if (while_no_room) while_no_room(*this);
  const int slept = stopped_full ? timeout_ms : std::min(timeout_ms, no_room_ms);
  if (clock_ != nullptr) clock_->sleep_ms(slept);
  if (stopped_full) return false;
  no_room_ms -= slept;
  if (no_room_ms > 0) return false;
  room_bytes = -1;
  return true;
}

void FakePort::restart_output() {
  ++output_restarts;
  output_stopped = false;
}

void FakePort::flush_input() {
  ++input_flushes;
  incoming_.clear();
}

bool FakePort::send_break() {
  ++breaks;
  return open_;
}

bool FakePort::send_long_break(int duration_ms) {
  long_break_ms.push_back(duration_ms);
  return open_;
}

bool FakePort::set_speed(std::uint32_t baud) {
  speeds_set.push_back(baud);
  speed = baud;
  return true;
}

bool FakePort::set_flow_control(FlowControl flow) {
  flow_control_set.push_back(flow);
  return true;
}

bool FakePort::set_stop_bits(int count) {
  stop_bits_set.push_back(count);
  return count == 1 || count == 2;
}

ModemLines FakePort::modem_lines() {
  if (!open_ || !has_modem_lines) return {};
  return ModemLines{true, dtr, rts, modem_inputs};
}

HangupResult FakePort::hangup() {
  ++hangups;
  if (!has_modem_lines) return hangup_result;
  dtr = false;
  rts = false;
  ++lines_dropped;
  dtr = true;
  rts = true;
  return HangupResult::kDone;
}

void FakePort::release() {
  if (!open_ || released_) return;
  flush_output();
  released_ = true;
  ++releases;
}

bool FakePort::take_back() {
  if (!open_) return false;
  if (!released_) return true;
  released_ = false;
  ++take_backs;
  if (!refuse_take_back) return true;
  open_ = false;
  ++closes;
  return false;
}

WaitResult FakePort::wait_input(int timeout_ms, bool) {
  ++waits;
  pending_output = std::max(0, pending_output - slow_line_drain);
  if (open_ && failure_.fault != PortFault::kNone) {
    ++failed_waits;
    return WaitResult::kPortFailed;
  }
  flush_output();
  if (incoming_.empty() && peer && !in_peer_) {
    in_peer_ = true;
    peer(*this);
    in_peer_ = false;
  }
  if (!incoming_.empty()) return WaitResult::kPortInput;
  if (clock_ != nullptr) clock_->sleep_ms(timeout_ms > 0 ? timeout_ms : 1000);
  return WaitResult::kTimeout;
}

}  // namespace brivet
