// Our own sender against our own receiver over a serial line simulated in time: each
// direction carries bytes at a baud rate and delivers them a latency later, the device
// holds what has not left yet and takes no more than its buffer, and the line may lose
// whole packets, damage bytes, go quiet for a while, stall a device or stop its output as
// a stray XOFF would. The two machines run side by side on one thread, each on its own
// settings, taking turns whenever one waits; the shared clock moves to the earliest moment one
// of them waits for when neither can go on, so every time shown is simulated and the same on
// every run, however loaded the machine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "fake_console.h"
#include "fake_files.h"
#include "fibers.h"
#include "logs/logs.h"
#include "platform/clock.h"
#include "platform/file_writer.h"
#include "platform/serial_port.h"
#include "platform/system.h"
#include "protocol/link.h"
#include "settings/settings.h"
#include "transfer/display.h"
#include "transfer/engine.h"
#include "transfer/receive_command.h"
#include "transfer/send.h"

namespace brivet {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kNever = UINT64_MAX;
// 10:00 in the morning: no transfer here reaches midnight.
constexpr std::uint64_t kStartMs = 10ull * 3600 * 1000;
// What a device holds that has not left yet (a tty's output buffer).
constexpr int kDeviceRoomBytes = 4096;

// The time the two sides share, and their turns: each side runs on a fiber of one thread
// until it waits, then passes the turn to the other; when neither can go on, the clock jumps
// to the earliest moment one of them waits for.
class SimTime {
 public:
  // The earliest arrival of a byte for a side, kNever when none is on the way.
  std::function<std::uint64_t(int)> next_arrival;

  std::uint64_t now_ms() const { return now_ms_; }

  // Runs the two sides' bodies (side 0 first) until both have returned.
  void run(const std::function<void()>& side_0, const std::function<void()>& side_1) {
    fibers_.add([this, side_0] { run_side(0, side_0); });
    fibers_.add([this, side_1] { run_side(1, side_1); });
    fibers_.run();
  }
  // Until `until_ms`, or until input arrives for the side when `on_input`.
  void sleep(std::uint64_t until_ms, bool on_input) {
    const int side = current_;
    const int other = 1 - side;
    waits_[side] = Wait{true, until_ms, on_input};
    while (wake_ms(side) > now_ms_) {
      if (!is_done_[other] && (!waits_[other].is_waiting || wake_ms(other) <= now_ms_)) {
        fibers_.pass();
        current_ = side;
      } else {
        const std::uint64_t other_ms = is_done_[other] ? kNever : wake_ms(other);
        now_ms_ = std::min(wake_ms(side), other_ms);
      }
    }
    waits_[side].is_waiting = false;
  }

 private:
  struct Wait {
    bool is_waiting = false;
    std::uint64_t until_ms = 0;
    bool on_input = false;
  };

  void run_side(int side, const std::function<void()>& body) {
    current_ = side;
    body();
    is_done_[side] = true;
  }
  std::uint64_t wake_ms(int side) const {
    const Wait& wait = waits_[side];
    return wait.on_input ? std::min(wait.until_ms, next_arrival(side)) : wait.until_ms;
  }

  Fibers fibers_;
  Wait waits_[2];
  bool is_done_[2] = {false, false};
  int current_ = 0;
  std::uint64_t now_ms_ = kStartMs;
};

class SimClock : public Clock {
 public:
  explicit SimClock(SimTime& time) : time_(time) {}
  std::uint32_t time_of_day_cs() override {
    return static_cast<std::uint32_t>(time_.now_ms() / 10 % 8'640'000);
  }
  DosDate today() override { return {2024, 1, 1}; }
  std::uint64_t monotonic_ms() override { return time_.now_ms(); }
  void sleep_ms(int ms) override {
    if (ms > 0) time_.sleep(time_.now_ms() + static_cast<std::uint64_t>(ms), false);
  }

 private:
  SimTime& time_;
};

struct DirectionFaults {
  double corrupt_rate = 0;          // per byte: one bit changed
  int packet_drop_one_in = 0;       // whole packets lost, 0 none
  std::uint64_t quiet_from_ms = 0;  // bytes leaving in [from, to) are lost
  std::uint64_t quiet_to_ms = 0;
};

// One direction of the line, from the device that writes into it.
class Direction {
 public:
  Direction(std::uint32_t baud, int latency_ms, DirectionFaults faults, std::uint32_t seed)
      : byte_ms_(10'000.0 / baud), latency_ms_(latency_ms), faults_(faults), random_(seed) {}

  void send(std::uint8_t byte, std::uint64_t now_ms) {
    carried_.push_back(static_cast<char>(byte));
    const double departs = std::max(static_cast<double>(now_ms), line_free_ms_) + byte_ms_;
    line_free_ms_ = departs;
    departures_.push_back(departs);
    if (byte == 1 && faults_.packet_drop_one_in > 0) {
      dropping_packet_ = random_() % static_cast<std::uint32_t>(faults_.packet_drop_one_in) == 0;
    }
    const bool quiet = departs >= static_cast<double>(faults_.quiet_from_ms) &&
                       departs < static_cast<double>(faults_.quiet_to_ms);
    if (dropping_packet_ || quiet) return;
    if (faults_.corrupt_rate > 0 &&
        std::uniform_real_distribution<double>(0, 1)(random_) < faults_.corrupt_rate) {
      byte ^= static_cast<std::uint8_t>(1u << (random_() % 8));
    }
    in_flight_.push_back({static_cast<std::uint64_t>(std::ceil(departs)) + latency_ms_, byte});
  }
  // Bytes written that have not left the device yet.
  int pending(std::uint64_t now_ms) {
    while (!departures_.empty() && departures_.front() <= static_cast<double>(now_ms)) {
      departures_.pop_front();
    }
    return static_cast<int>(departures_.size());
  }
  std::uint64_t next_departure_ms() const {
    return departures_.empty() ? kNever
                               : static_cast<std::uint64_t>(std::ceil(departures_.front()));
  }
  std::uint64_t next_arrival_ms() const {
    return in_flight_.empty() ? kNever : in_flight_.front().first;
  }
  int take_arrived(std::uint64_t now_ms, std::uint8_t* out, int most) {
    int count = 0;
    while (count < most && !in_flight_.empty() && in_flight_.front().first <= now_ms) {
      out[count++] = in_flight_.front().second;
      in_flight_.pop_front();
    }
    return count;
  }
  // Everything written into the line, before any fault.
  const std::string& carried() const { return carried_; }

 private:
  double byte_ms_;
  std::uint64_t latency_ms_;
  DirectionFaults faults_;
  std::mt19937 random_;
  double line_free_ms_ = 0;
  std::deque<double> departures_;
  std::deque<std::pair<std::uint64_t, std::uint8_t>> in_flight_;
  std::string carried_;
  bool dropping_packet_ = false;
};

// The device of one side: writes go into `out`, reads come from `in`.
class SimPort : public SerialPort {
 public:
  SimPort(SimTime& time, Direction& out, Direction& in, std::uint32_t baud)
      : time_(time), out_(out), in_(in), baud_(baud) {}

  // Every `stall_every_writes`-th write finds the device taking nothing for `stall_ms`.
  int stall_every_writes = 0;
  int stall_ms = 0;
  // Output held back from this moment as a received XOFF holds it, until restarted.
  std::uint64_t stop_output_at_ms = kNever;
  // What the device holds, and whether it tells how much of it has not left (a
  // pseudo-terminal and many USB adapters always say nothing is waiting).
  int room_bytes = kDeviceRoomBytes;
  bool reports_pending = true;
  int output_restarts = 0;

  bool open(std::string_view) override { return open_ = true; }
  void close() override { open_ = false; }
  bool is_open() const override { return open_; }
  int read(std::uint8_t* buffer, int max_bytes) override {
    return in_.take_arrived(now(), buffer, max_bytes);
  }
  bool write(const std::uint8_t* bytes, int count) override {
    return write_some(bytes, count) == count;
  }
  int write_some(const std::uint8_t* bytes, int count) override {
    if (!open_ || count <= 0) return 0;
    if (stall_every_writes > 0 && ++writes_ % stall_every_writes == 0) {
      stalled_until_ms_ = now() + static_cast<std::uint64_t>(stall_ms);
    }
    if (now() < stalled_until_ms_) return 0;
    const int taken = std::min(count, room());
    for (int i = 0; i < taken; ++i) {
      if (is_stopped()) {
        held_.push_back(static_cast<char>(bytes[i]));
      } else {
        out_.send(bytes[i], now());
      }
    }
    return taken;
  }
  bool flush_output() override { return true; }
  bool wait_output(int timeout_ms) override {
    if (now() >= stalled_until_ms_ && room() > 0) return true;
    std::uint64_t until = now() + static_cast<std::uint64_t>(timeout_ms);
    if (now() < stalled_until_ms_) {
      until = std::min(until, stalled_until_ms_);
    } else if (!is_stopped()) {
      until = std::min(until, out_.next_departure_ms());
    }
    time_.sleep(until, false);
    return now() >= stalled_until_ms_ && room() > 0;
  }
  void flush_input() override {
    std::uint8_t scratch[256];
    while (in_.take_arrived(now(), scratch, 256) > 0) {
    }
  }
  bool send_break() override { return true; }
  bool send_long_break(int) override { return true; }
  bool set_speed(std::uint32_t) override { return true; }
  std::uint32_t current_speed() override { return baud_; }
  bool set_flow_control(FlowControl) override { return true; }
  bool set_stop_bits(int) override { return true; }
  std::uint8_t modem_status() override { return 0; }
  ModemLines modem_lines() override { return {}; }
  HangupResult hangup() override { return HangupResult::kNotImplemented; }
  bool output_ready() override { return true; }
  int output_pending() override {
    return reports_pending ? out_.pending(now()) + static_cast<int>(held_.size()) : 0;
  }
  int fd() const override { return -1; }
  void restart_output() override {
    ++output_restarts;
    if (!is_stopped()) return;
    stop_output_at_ms = kNever;
    for (const char c : held_) out_.send(static_cast<std::uint8_t>(c), now());
    held_.clear();
  }
  PortFailure failure() const override { return {}; }
  WaitResult wait_input(int timeout_ms, bool) override {
    if (in_.next_arrival_ms() <= now()) return WaitResult::kPortInput;
    const std::uint64_t wait = timeout_ms < 0 ? 600'000 : static_cast<std::uint64_t>(timeout_ms);
    time_.sleep(now() + wait, true);
    return in_.next_arrival_ms() <= now() ? WaitResult::kPortInput : WaitResult::kTimeout;
  }

 private:
  std::uint64_t now() const { return time_.now_ms(); }
  bool is_stopped() const { return now() >= stop_output_at_ms; }
  int room() {
    const int used = is_stopped() ? static_cast<int>(held_.size()) : out_.pending(now());
    return std::max(0, room_bytes - used);
  }

  SimTime& time_;
  Direction& out_;
  Direction& in_;
  std::uint32_t baud_;
  bool open_ = false;
  int writes_ = 0;
  std::uint64_t stalled_until_ms_ = 0;
  std::string held_;
};

// Every packet in what one side wrote is whole: from its mark, as long as its length
// field says, then its end of line. Gives the first one that is not, or an empty text.
std::string first_cut_packet(const std::string& wire) {
  std::size_t at = 0;
  while ((at = wire.find('\x01', at)) != std::string::npos) {
    if (at + 6 >= wire.size()) return "cut at the end: " + wire.substr(at);
    const int len = static_cast<unsigned char>(wire[at + 1]) - 32;
    std::size_t eol = at + 2 + static_cast<std::size_t>(len);
    if (len == 0) {
      const int extended = (static_cast<unsigned char>(wire[at + 4]) - 32) * 95 +
                           (static_cast<unsigned char>(wire[at + 5]) - 32);
      eol = at + 7 + static_cast<std::size_t>(extended);
    }
    if (eol >= wire.size() || wire[eol] != '\r' || wire.find('\x01', at + 1) < eol) {
      return wire.substr(at, std::min<std::size_t>(60, wire.size() - at));
    }
    at = eol + 1;
  }
  return "";
}

std::string binary_file(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(random() & 0xFF);
  return data;
}

struct LineSetup {
  std::uint32_t baud = 115200;
  int latency_ms = 30;
  int window = 31;
  std::size_t file_bytes = 100'000;
  DirectionFaults to_receiver;
  DirectionFaults to_sender;
  int stall_every_writes = 0;
  int stall_ms = 0;
  // The receiver's output is stopped once this long after the start.
  std::uint64_t stop_receiver_output_after_ms = kNever;
  std::uint32_t seed = 1;
  int retry_limit = 5;
  int device_room_bytes = kDeviceRoomBytes;
  bool device_reports_pending = true;
};

struct Outcome {
  bool sent = false;
  bool received = false;
  bool identical = false;
  double seconds = 0;
  // When the receiver had the whole batch.
  double received_seconds = 0;
  std::string cut_to_receiver;
  std::string cut_to_sender;
  int receiver_restarts = 0;
  // Packets the sender sent again, and the bytes it put on the line.
  int sender_retries = 0;
  std::size_t sent_bytes = 0;
  // What both sides showed.
  std::string shown;
};

class TimedLine : public ::testing::Test {
 protected:
  void SetUp() override {
    old_directory_ = fs::current_path();
    char pattern[] = "/tmp/brivet-timed-XXXXXX";
    directory_ = ::mkdtemp(pattern);
  }
  void TearDown() override {
    fs::current_path(old_directory_);
    fs::remove_all(directory_);
  }

  Outcome transfer(const LineSetup& setup) {
    fs::remove_all(directory_ / "in");
    fs::create_directories(directory_ / "in");
    fs::current_path(directory_ / "in");
    SimTime time;
    SimClock clock(time);
    FakeConsole console;
    FakeFiles files;
    const std::string content = binary_file(setup.file_bytes, setup.seed);
    files.add_file("data.bin", content);
    LinuxFileWriter file_writer;
    // Both sides show on one console; each has settings of its own, as two programs have.
    System system{&console, &clock, &files, nullptr, nullptr, &file_writer};
    ProgramState states[2];
    for (ProgramState& state : states) {
      state.settings.display = kDisplaySerial;
      state.settings.retry_limit = static_cast<std::uint8_t>(setup.retry_limit);
    }
    // Side 0 receives, side 1 sends.
    Direction to_receiver(setup.baud, setup.latency_ms, setup.to_receiver, setup.seed + 10);
    Direction to_sender(setup.baud, setup.latency_ms, setup.to_sender, setup.seed + 20);
    SimPort ports[2] = {SimPort(time, to_sender, to_receiver, setup.baud),
                        SimPort(time, to_receiver, to_sender, setup.baud)};
    time.next_arrival = [&](int side) {
      return side == 0 ? to_receiver.next_arrival_ms() : to_sender.next_arrival_ms();
    };
    Link links[2] = {Link(states[0], system), Link(states[1], system)};
    for (int side = 0; side < 2; ++side) {
      ports[side].stall_every_writes = setup.stall_every_writes;
      ports[side].stall_ms = setup.stall_ms;
      ports[side].room_bytes = setup.device_room_bytes;
      ports[side].reports_pending = setup.device_reports_pending;
      links[side].port.device = &ports[side];
      reset_link(links[side]);
      links[side].transfer.requested_block_check = 3;
      links[side].params.block_check = 3;
      links[side].params.receive_long_size = 1000;
      links[side].params.window_setting = static_cast<std::uint8_t>(setup.window);
    }
    if (setup.stop_receiver_output_after_ms != kNever) {
      ports[0].stop_output_at_ms = kStartMs + setup.stop_receiver_output_after_ms;
    }
    Logs logs[2];
    Engine engines[2] = {Engine(links[0], logs[0]), Engine(links[1], logs[1])};
    Outcome run;
    time.run(
        [&] {
          run.received = run_receive(engines[0], "") == ReceiveOutcome::kCompleted;
          run.received_seconds = static_cast<double>(time.now_ms() - kStartMs) / 1000.0;
        },
        [&] {
          engines[1].request.file_spec = "data.bin";
          run.sent = send_files(engines[1]) == SendOutcome::kCompleted;
        });
    run.seconds = static_cast<double>(time.now_ms() - kStartMs) / 1000.0;
    std::ifstream in(directory_ / "in" / "data.bin", std::ios::binary);
    run.identical = std::string((std::istreambuf_iterator<char>(in)), {}) == content;
    run.cut_to_receiver = first_cut_packet(to_receiver.carried());
    run.cut_to_sender = first_cut_packet(to_sender.carried());
    run.receiver_restarts = ports[0].output_restarts;
    run.sender_retries = links[1].transfer.total_retries;
    run.sent_bytes = to_receiver.carried().size();
    run.shown = console.take_output();
    reset_engine(engines[0]);
    reset_engine(engines[1]);
    return run;
  }

  static void expect_completed(const Outcome& run, const std::string& what) {
    EXPECT_TRUE(run.sent) << what;
    EXPECT_TRUE(run.received) << what;
    EXPECT_TRUE(run.identical) << what << "\n" << run.shown;
  }

 private:
  fs::path old_directory_;
  fs::path directory_;
};

TEST_F(TimedLine, LostAcknowledgementsCostLittleMoreThanACleanLine) {
  // A short file ends before the window is full, so a lost answer is not hidden behind
  // the packets that follow; a long one keeps the line busy all the way.
  for (const std::size_t bytes : {27'000u, 300'000u}) {
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
      LineSetup clean;
      clean.file_bytes = bytes;
      clean.seed = seed;
      const Outcome clean_run = transfer(clean);
      expect_completed(clean_run, "clean");
      LineSetup lossy = clean;
      lossy.to_sender.packet_drop_one_in = 30;
      const Outcome lossy_run = transfer(lossy);
      expect_completed(lossy_run, "1 in 30 acknowledgements lost");
      std::printf(
          "%zu KB, window 31, 115200 baud, 30 ms each way, seed %u: clean %.2f s, 1 in 30 "
          "acknowledgements lost %.2f s (simulated)\n",
          bytes / 1000, seed, clean_run.seconds, lossy_run.seconds);
      EXPECT_LE(lossy_run.seconds, clean_run.seconds * 1.5) << bytes << " bytes, seed " << seed;
    }
  }
}

TEST_F(TimedLine, DeviceWithoutRoomForAWhileNeverCutsAPacket) {
  LineSetup setup;
  setup.to_sender.packet_drop_one_in = 30;
  setup.to_receiver.packet_drop_one_in = 50;
  setup.stall_every_writes = 7;
  setup.stall_ms = 300;
  const Outcome run = transfer(setup);
  expect_completed(run, "stalling devices");
  EXPECT_EQ(run.cut_to_receiver, "");
  EXPECT_EQ(run.cut_to_sender, "");
}

TEST_F(TimedLine, WindowsSurviveAThirtySecondBlackoutAsStopAndWaitDoes) {
  for (const int window : {1, 8, 31}) {
    LineSetup setup;
    setup.window = window;
    setup.file_bytes = 60'000;
    setup.to_receiver.quiet_from_ms = setup.to_sender.quiet_from_ms = kStartMs + 2'000;
    setup.to_receiver.quiet_to_ms = setup.to_sender.quiet_to_ms = kStartMs + 32'000;
    const Outcome run = transfer(setup);
    std::printf("60 KB through a 30 s blackout, window %d: %.2f s (simulated)\n", window,
                run.seconds);
    expect_completed(run, "window " + std::to_string(window));
  }
}

TEST_F(TimedLine, WindowsOnALineThatDamagesMostLongPacketsAreNoSlowerThanStopAndWait) {
  double seconds[3] = {};
  int i = 0;
  for (const int window : {1, 8, 31}) {
    LineSetup setup;
    setup.window = window;
    setup.file_bytes = 100'000;
    // A bit error rate of 1e-4: about one byte in 1250 damaged, both ways.
    setup.to_receiver.corrupt_rate = setup.to_sender.corrupt_rate = 8e-4;
    // Without a window a packet needs many tries there.
    setup.retry_limit = 20;
    const Outcome run = transfer(setup);
    std::printf(
        "100 KB at a bit error rate of 1e-4, 1000-byte packets, window %d: %.2f s "
        "(simulated)\n",
        window, run.received_seconds);
    // The answer to the break packet is the receiver's last word: when it is damaged the
    // sender cannot tell that the batch arrived, with a window or without.
    EXPECT_TRUE(run.received) << "window " << window << "\n" << run.shown;
    EXPECT_TRUE(run.identical) << "window " << window;
    seconds[i++] = run.received_seconds;
  }
  EXPECT_LE(seconds[1], seconds[0]);
  EXPECT_LE(seconds[2], seconds[0]);
}

TEST_F(TimedLine, StrayXoffIntoTheReceiverDoesNotFailAWindow) {
  for (const int window : {8, 31}) {
    LineSetup setup;
    setup.window = window;
    setup.file_bytes = 60'000;
    setup.stop_receiver_output_after_ms = 1'500;
    const Outcome run = transfer(setup);
    std::printf("60 KB, receiver's output stopped once, window %d: %.2f s (simulated)\n", window,
                run.seconds);
    expect_completed(run, "window " + std::to_string(window));
    EXPECT_GT(run.receiver_restarts, 0);
  }
}

TEST_F(TimedLine, WindowOnASlowLineResendsNothingOnACleanLine) {
  // 1200 baud: a window of 1000-byte packets is a minute of line or more, far beyond any
  // time-out, and a device that reports nothing waiting (a pseudo-terminal, many USB
  // adapters) takes a whole window at once unless this side counts what it wrote.
  struct Case {
    int window;
    int latency_ms;
    bool reports_pending;
    int room_bytes;
  };
  for (const Case c : {Case{8, 0, false, 65536}, Case{8, 30, false, 20000}, Case{8, 0, true, 4096},
                       Case{31, 0, false, 65536}}) {
    LineSetup setup;
    setup.baud = 1200;
    setup.latency_ms = c.latency_ms;
    setup.window = c.window;
    setup.file_bytes = 16'000;
    setup.device_reports_pending = c.reports_pending;
    setup.device_room_bytes = c.room_bytes;
    const std::string what = "window " + std::to_string(c.window) + ", " +
                             std::to_string(c.latency_ms) + " ms, device " +
                             (c.reports_pending ? "reports" : "silent");
    const Outcome run = transfer(setup);
    std::printf("16 KB at 1200 baud, %s: %.1f s, %zu bytes sent, %d retries (simulated)\n",
                what.c_str(), run.seconds, run.sent_bytes, run.sender_retries);
    expect_completed(run, what);
    EXPECT_EQ(run.sender_retries, 0) << what;
  }
}

}  // namespace
}  // namespace brivet
