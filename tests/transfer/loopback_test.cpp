// Our own sender against our own receiver, each with its own Link and program state, over
// an in-memory line that drops, corrupts, duplicates and delays bytes from a seeded table.
// The two machines take turns on two threads: only the one holding the turn runs, and the
// turn passes whenever one waits for the line, with the whole state of the other put in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "command_status.h"
#include "fake_clock.h"
#include "fake_console.h"
#include "fake_files.h"
#include "fake_port.h"
#include "platform/system.h"
#include "program_state.h"
#include "protocol/link.h"
#include "settings/settings.h"
#include "transfer/display.h"
#include "transfer/file_select.h"
#include "transfer/output_file.h"
#include "transfer/receive.h"
#include "transfer/receive_command.h"
#include "transfer/send.h"

namespace brivet {
namespace {

namespace fs = std::filesystem;

enum class Fault { kDrop, kCorrupt, kDuplicate, kDelay };

// Faults by byte position of one direction of the line. Two faults are more than a packet
// apart: two in one packet can undo each other (a byte lost, one added) and then pass a
// one-character check one time in 64, which no receiver can tell.
class LossyLine {
 public:
  // Seed 0 is a clean line. What is written arrives `latency` exchanges later, so that a
  // sender with a window has several packets on the line before the first is answered.
  LossyLine(std::uint32_t seed, std::uint64_t mean_gap, std::size_t latency)
      : random_(seed), mean_gap_(mean_gap), latency_(latency) {
    next_fault_ = seed == 0 ? UINT64_MAX : draw_gap();
  }

  // Passes what one side wrote; a delay holds the rest back until the next exchange.
  void carry(const std::string& written, FakePort& to) {
    carried_ += written;
    in_flight_.push_back(written);
    if (in_flight_.size() <= latency_) return;
    const std::string bytes = in_flight_.front();
    in_flight_.pop_front();
    std::string out = held_;
    held_.clear();
    for (std::size_t i = 0; i < bytes.size(); ++i, ++position_) {
      const std::uint8_t byte = static_cast<std::uint8_t>(bytes[i]);
      if (position_ != next_fault_) {
        out.push_back(static_cast<char>(byte));
        continue;
      }
      next_fault_ = position_ + draw_gap();
      switch (static_cast<Fault>(random_() % 4)) {
        case Fault::kDrop:
          break;
        case Fault::kCorrupt:
          out.push_back(static_cast<char>(byte ^ (1u << (random_() % 8))));
          break;
        case Fault::kDuplicate:
          out.push_back(static_cast<char>(byte));
          out.push_back(static_cast<char>(byte));
          break;
        case Fault::kDelay:
          held_ = bytes.substr(i);
          position_ += bytes.size() - i - 1;
          i = bytes.size();
          break;
      }
    }
    to.deliver(out);
  }

  // Everything written into this direction of the line.
  const std::string& carried() const { return carried_; }

 private:
  std::uint64_t draw_gap() { return 300 + random_() % (2 * mean_gap_); }

  std::mt19937 random_;
  std::uint64_t mean_gap_;
  std::size_t latency_;
  std::deque<std::string> in_flight_;
  std::string carried_;
  std::uint64_t position_ = 0;
  std::uint64_t next_fault_ = 0;
  std::string held_;
};

// Everything one protocol engine changes while it runs.
struct EngineState {
  Link link;
  ProgramState program;
  System system;
  TransferDisplay display;
  ReceiveState receive;
  OutputFile output;
  SendRequest request;
  SendBatch batch;
};

void swap_in(EngineState& e) {
  std::swap(program_link(), e.link);
  std::swap(program_state, e.program);
  std::swap(sys(), e.system);
  std::swap(transfer_display, e.display);
  std::swap(receive_state, e.receive);
  std::swap(output_file, e.output);
  std::swap(send_request, e.request);
  std::swap(send_batch, e.batch);
}

// Two engines taking turns. Engine 0 receives, engine 1 sends.
class Turns {
 public:
  explicit Turns(EngineState (&states)[2]) : states_(states) {}

  // Called by engine `self` when it waits for the line: the other runs until it waits too.
  void pass(int self) {
    std::unique_lock lock(mutex_);
    const int other = 1 - self;
    if (done_[other]) return;
    swap_in(states_[self]);
    swap_in(states_[other]);
    turn_ = other;
    changed_.notify_all();
    changed_.wait(lock, [&] { return turn_ == self; });
  }
  void start(int self) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return turn_ == self; });
  }
  void finish(int self) {
    std::unique_lock lock(mutex_);
    done_[self] = true;
    const int other = 1 - self;
    swap_in(states_[self]);
    if (!done_[other]) swap_in(states_[other]);
    turn_ = other;
    changed_.notify_all();
  }
  // Puts engine 0's state in before the first turn.
  void begin() { swap_in(states_[0]); }

 private:
  EngineState (&states_)[2];
  std::mutex mutex_;
  std::condition_variable changed_;
  int turn_ = 0;
  bool done_[2] = {false, false};
};

std::string text_file(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) text += "Line " + std::to_string(random() % 100000) + ": data\r\n";
  text.resize(size);
  return text;
}

std::string binary_file(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(random() & 0xFF);
  return data;
}

struct LoopbackCase {
  int check_type;
  int packet_length;
  std::uint32_t seed;
  int window = 1;
};

class Loopback : public ::testing::TestWithParam<LoopbackCase> {
 protected:
  void SetUp() override {
    saved_ = sys();
    old_directory_ = fs::current_path();
    char pattern[] = "/tmp/brivet-loopback-XXXXXX";
    directory_ = ::mkdtemp(pattern);
    fs::current_path(directory_);
  }
  void TearDown() override {
    fs::current_path(old_directory_);
    fs::remove_all(directory_);
    sys() = saved_;
  }

  // Fresh program state for one engine, left in its record.
  void prepare(EngineState& e, FakeConsole& console, FakePort& port, FakeFiles* files) {
    sys() = System{};
    sys().console = &console;
    sys().clock = &clock_;
    sys().port = &port;
    sys().files = files;
    reset_program_state();
    settings.display = kDisplaySerial;
    const LoopbackCase c = GetParam();
    transfer.requested_block_check = static_cast<std::uint8_t>(c.check_type);
    working_params.block_check = static_cast<std::uint8_t>(c.check_type);
    working_params.receive_long_size = static_cast<std::uint16_t>(c.packet_length);
    working_params.window_setting = static_cast<std::uint8_t>(c.window);
    // Each exchange in which a side finds nothing to read costs it up to a second of the
    // shared clock; a slow line needs time-outs longer than its delay.
    if (c.window > 1) working_params.receive_timeout = 40;
    swap_in(e);
  }

  FakeClock clock_;
  fs::path directory_;

 private:
  System saved_;
  fs::path old_directory_;
};

TEST_P(Loopback, EveryFileArrivesIdenticalOrTheTransferFailsAndSaysSo) {
  const LoopbackCase c = GetParam();
  const std::string files[] = {text_file(20'000, c.seed), binary_file(15'000, c.seed + 1), ""};
  const char* names[] = {"a.txt", "b.bin", "c.dat"};
  FakeFiles sender_files;
  for (int i = 0; i < 3; ++i) sender_files.add_file(names[i], files[i]);
  FakeConsole consoles[2];
  FakePort ports[2] = {FakePort(&clock_), FakePort(&clock_)};
  EngineState states[2];
  prepare(states[0], consoles[0], ports[0], nullptr);
  prepare(states[1], consoles[1], ports[1], &sender_files);
  Turns turns(states);
  // About one damaged packet in ten either way, so that most transfers complete.
  const std::uint64_t gap = c.packet_length * 10 > 2000 ? c.packet_length * 10 : 2000;
  const std::uint32_t seed_back = c.seed == 0 ? 0 : c.seed + 100;
  const std::size_t latency = c.window > 1 ? static_cast<std::size_t>(std::min(c.window, 12)) : 0;
  LossyLine lines[2] = {LossyLine(seed_back, gap, latency), LossyLine(c.seed, gap, latency)};
  for (int side = 0; side < 2; ++side) {
    ports[side].peer = [&, side](FakePort& port) {
      lines[side].carry(port.take_written(), ports[1 - side]);
      // Time passes for both directions, so that what a side wrote before it finished
      // still arrives.
      if (latency > 0) lines[1 - side].carry("", port);
      turns.pass(side);
    };
  }
  turns.begin();
  std::thread receiver([&] {
    turns.start(0);
    store_result(receive_result(run_receive("")));
    turns.finish(0);
  });
  std::thread sender([&] {
    turns.start(1);
    send_request.file_spec = "*.*";
    store_result(send_result(send_files()));
    turns.finish(1);
  });
  receiver.join();
  sender.join();
  for (FakePort& port : ports) port.peer = nullptr;

  const int receiver_status = states[0].program.command.command_status;
  const std::string shown = consoles[0].take_output();
  int identical = 0;
  for (int i = 0; i < 3; ++i) {
    std::string local = names[i];
    for (char& ch : local) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (!fs::exists(directory_ / local)) continue;
    std::ifstream in(directory_ / local, std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(in)), {});
    if (got == files[i]) ++identical;
  }
  if (c.seed == 0) {
    EXPECT_EQ(receiver_status, 0) << "a clean line completes\n" << shown;
  }
  if (receiver_status == 0) {
    EXPECT_EQ(identical, 3) << "a completed transfer delivers every file whole";
    EXPECT_NE(shown.find("Completed"), std::string::npos) << shown;
  } else {
    EXPECT_NE(receiver_status & 2, 0) << "a receive that did not complete says so";
    EXPECT_NE(shown.find("Failed"), std::string::npos) << shown;
  }
  if (c.seed != 0) {
    EXPECT_GT(states[0].link.transfer.total_retries, 0) << "the line did damage";
  }
  const int agreed_window = c.window > 1 ? c.window : 0;
  EXPECT_EQ(states[0].link.params.window_size, agreed_window);
  EXPECT_EQ(states[1].link.params.window_size, agreed_window);
  // The one outcome the protocol cannot make both sides agree on: the receiver ends with
  // its answer to the break, and when that answer is lost the sender gives up on it.
  const bool last_answer_lost =
      receiver_status == 0 &&
      lines[1].carried().find("Unable to send break packet") != std::string::npos;
  if (!last_answer_lost) {
    EXPECT_EQ(states[1].program.command.command_status == 0, receiver_status == 0)
        << "both sides agree on the outcome";
  }
}

std::vector<LoopbackCase> cases() {
  std::vector<LoopbackCase> all;
  for (int window : {1, 2, 8, 31}) {
    for (int check = 1; check <= 3; ++check) {
      for (int length : {94, 1000}) {
        for (std::uint32_t seed : {0u, 1u, 2u}) all.push_back({check, length, seed, window});
      }
    }
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(ChecksSizesSeeds, Loopback, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<LoopbackCase>& param_info) {
                           const LoopbackCase& c = param_info.param;
                           return "Window" + std::to_string(c.window) + "Check" +
                                  std::to_string(c.check_type) + "Length" +
                                  std::to_string(c.packet_length) + "Seed" + std::to_string(c.seed);
                         });

}  // namespace
}  // namespace brivet
