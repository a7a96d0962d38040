// Our own sender against our own receiver, two engines each with its own line, port,
// settings and state, over an in-memory line that drops, corrupts, duplicates and delays bytes from
// a seeded table. The two machines run side by side on one thread, each until it waits for the
// line; each has its own console, as two programs would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "fake_clock.h"
#include "fake_console.h"
#include "fake_files.h"
#include "fake_port.h"
#include "fibers.h"
#include "line_faults.h"
#include "logs/logs.h"
#include "platform/file_writer.h"
#include "platform/system.h"
#include "program_state.h"
#include "protocol/link.h"
#include "settings/settings.h"
#include "test_program_state.h"
#include "test_system.h"
#include "transfer/display.h"
#include "transfer/engine.h"
#include "transfer/file_select.h"
#include "transfer/output_file.h"
#include "transfer/receive.h"
#include "transfer/receive_command.h"
#include "transfer/send.h"
#include "transfer/statistics.h"

namespace brivet {
namespace {

namespace fs = std::filesystem;

// One direction of the line between the two ports, with faults drawn from the seed (0: a
// clean line). Two faults are more than a packet apart: two in one packet can undo each
// other (a byte lost, one added) and then pass a one-character check one time in 64, which
// no receiver can tell.
FaultyStream lossy_line(std::uint32_t seed, std::uint64_t mean_gap, std::size_t latency) {
  return FaultyStream(seed == 0 ? FaultPlan() : spaced_plan(seed, 300, mean_gap), latency);
}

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
    reset_program_state();
    // Nothing of the engines' may reach the program's console or settings: each has its own.
    sys().console = &stray_console_;
    sys().clock = &clock_;
    sys().files = &sender_files_;
    const LoopbackCase c = GetParam();
    for (int side = 0; side < 2; ++side) {
      states_[side].settings.display = kDisplaySerial;
      Link& line = links_[side];
      line.port.device = &ports_[side];
      reset_link(line);
      line.transfer.requested_block_check = static_cast<std::uint8_t>(c.check_type);
      line.params.block_check = static_cast<std::uint8_t>(c.check_type);
      line.params.receive_long_size = static_cast<std::uint16_t>(c.packet_length);
      line.params.window_setting = static_cast<std::uint8_t>(c.window);
      // Each exchange in which a side finds nothing to read costs it up to a second of the
      // shared clock; a slow line needs time-outs longer than its delay.
      if (c.window > 1) line.params.receive_timeout = 40;
    }
  }
  void TearDown() override {
    for (FakePort& port : ports_) port.peer = nullptr;
    reset_engine(engines_[0]);
    reset_engine(engines_[1]);
    EXPECT_EQ(stray_console_.output(), "");
    fs::current_path(old_directory_);
    fs::remove_all(directory_);
    sys() = saved_;
  }

  // Each side passes the turn whenever it waits for the line or hands it a packet; `carry`
  // moves what it wrote.
  template <typename Carry>
  void connect_sides(Carry carry) {
    for (int side = 0; side < 2; ++side) {
      ports_[side].peer = [this, carry, side](FakePort& port) {
        carry(side, port);
        fibers_.pass();
      };
    }
  }
  // Runs the receiving and the sending machine side by side until both have ended.
  void run_both(const std::string& file_spec = "*.*") {
    fibers_.add([this] { received_ = run_receive(engines_[0], ""); });
    fibers_.add([this, file_spec] {
      engines_[1].request.file_spec = file_spec;
      sent_ = send_files(engines_[1]);
    });
    fibers_.run();
  }

  FakeClock clock_;
  FakeFiles sender_files_;
  FakeConsole stray_console_;
  FakeConsole consoles_[2];
  // The receiver writes its files into the test's directory.
  LinuxFileWriter file_writer_;
  System systems_[2] = {{&consoles_[0], &clock_, &sender_files_, nullptr, nullptr, &file_writer_},
                        {&consoles_[1], &clock_, &sender_files_, nullptr, nullptr, &file_writer_}};
  FakePort ports_[2] = {FakePort(&clock_), FakePort(&clock_)};
  // Each side's settings and command state, as two programs have.
  ProgramState states_[2];
  Link links_[2] = {Link(states_[0], systems_[0]), Link(states_[1], systems_[1])};
  // Each side logs what it would log as a program of its own.
  Logs logs_[2];
  // Engine 0 receives, engine 1 sends.
  Engine engines_[2] = {Engine(links_[0], logs_[0]), Engine(links_[1], logs_[1])};
  Fibers fibers_;
  ReceiveOutcome received_ = ReceiveOutcome::kFailed;
  SendOutcome sent_ = SendOutcome::kFailed;
  fs::path directory_;

 private:
  System saved_;
  fs::path old_directory_;
};

TEST_P(Loopback, EveryFileArrivesIdenticalOrTheTransferFailsAndSaysSo) {
  const LoopbackCase c = GetParam();
  const std::string files[] = {text_file(20'000, c.seed), binary_file(15'000, c.seed + 1), ""};
  const char* names[] = {"a.txt", "b.bin", "c.dat"};
  // The sender's files are its own: a name the receiver writes in this directory is not
  // one of them.
  for (int i = 0; i < 3; ++i) sender_files_.add_file(std::string("sent/") + names[i], files[i]);
  // About one damaged packet in ten either way, so that most transfers complete.
  const std::uint64_t gap = c.packet_length * 10 > 2000 ? c.packet_length * 10 : 2000;
  const std::uint32_t seed_back = c.seed == 0 ? 0 : c.seed + 100;
  const std::size_t latency = c.window > 1 ? static_cast<std::size_t>(std::min(c.window, 12)) : 0;
  FaultyStream lines[2] = {lossy_line(seed_back, gap, latency), lossy_line(c.seed, gap, latency)};
  connect_sides([&](int side, FakePort& port) {
    ports_[1 - side].deliver(lines[side].pass(port.take_written()));
    // Time passes for both directions, so that what a side wrote before it finished
    // still arrives.
    if (latency > 0) port.deliver(lines[1 - side].pass(""));
  });
  run_both("sent/*.*");

  const bool received = received_ == ReceiveOutcome::kCompleted;
  const bool sent = sent_ == SendOutcome::kCompleted;
  const std::string shown = consoles_[0].take_output();
  int identical = 0;
  for (int i = 0; i < 3; ++i) {
    const std::string local = names[i];
    if (!fs::exists(directory_ / local)) continue;
    std::ifstream in(directory_ / local, std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(in)), {});
    if (got == files[i]) ++identical;
  }
  if (c.seed == 0) {
    EXPECT_TRUE(received) << "a clean line completes\n" << shown;
  }
  if (received) {
    EXPECT_EQ(identical, 3) << "a completed transfer delivers every file whole";
    EXPECT_NE(shown.find("Completed, checked"), std::string::npos) << shown;
    EXPECT_EQ(total_stats(engines_[0]).files_checked, 3u) << "each file whole by its check";
  } else {
    EXPECT_NE(shown.find("Failed"), std::string::npos) << shown;
  }
  if (c.seed != 0) {
    EXPECT_GT(links_[0].transfer.total_retries, 0) << "the line did damage";
  }
  const int agreed_window = c.window > 1 ? c.window : 0;
  EXPECT_EQ(links_[0].params.window_size, agreed_window);
  EXPECT_EQ(links_[1].params.window_size, agreed_window);
  // The one outcome the protocol cannot make both sides agree on: the receiver ends with
  // its answer to the break, and when that answer is lost the sender gives up on it.
  const bool last_answer_lost =
      received && ports_[1].written().find("Unable to send break packet") != std::string::npos;
  if (!last_answer_lost) {
    EXPECT_EQ(sent, received) << "both sides agree on the outcome\n"
                              << shown << "\nsender:\n"
                              << consoles_[1].take_output();
  }
}

// Keys typed on one engine's console, over a clean line.
class LoopbackKeys : public Loopback {};

// Control-C typed on the receiver's console in the middle of the file stops the receiver; the
// sender, whose console had no key, learns of it only from the line, as it would from
// another program, and fails rather than counting itself interrupted.
TEST_P(LoopbackKeys, ControlCOnOneConsoleStopsOnlyThatEngine) {
  sender_files_.add_file("a.bin", binary_file(200'000, 7));
  consoles_[0].device = true;
  consoles_[1].device = true;
  std::size_t carried = 0;
  bool typed = false;
  connect_sides([&](int side, FakePort& port) {
    const std::string written = port.take_written();
    carried += written.size();
    ports_[1 - side].deliver(written);
    if (!typed && carried > 50'000) {
      consoles_[0].type_key(3);
      typed = true;
    }
  });
  run_both();
  ASSERT_TRUE(typed);
  EXPECT_EQ(received_, ReceiveOutcome::kInterrupted);
  EXPECT_EQ(links_[0].interrupt_key, kInterruptCancel);
  EXPECT_EQ(links_[1].interrupt_key, kInterruptNone) << "no key was typed on the sender's console";
  EXPECT_EQ(sent_, SendOutcome::kFailed) << consoles_[1].output();
  EXPECT_EQ(states_[0].command.interrupt_key, kInterruptNone) << "no engine stops its command";
  EXPECT_EQ(states_[1].command.interrupt_key, kInterruptNone);
  EXPECT_EQ(command.interrupt_key, kInterruptNone) << "nor the test program's";
  EXPECT_NE(consoles_[0].output().find("Interrupted"), std::string::npos) << consoles_[0].output();
  EXPECT_EQ(consoles_[1].output().find("Interrupted"), std::string::npos) << consoles_[1].output();
  EXPECT_FALSE(fs::exists(directory_ / "a.bin")) << "the incomplete file is discarded";
}

// A setting made on one side (the receiver's quiet display) rules only that engine: the sender
// still shows its transfer.
TEST_P(LoopbackKeys, EachEngineFollowsOnlyItsOwnSettings) {
  sender_files_.add_file("a.bin", binary_file(5'000, 3));
  states_[0].settings.display = kDisplayQuiet;
  connect_sides([&](int side, FakePort& port) { ports_[1 - side].deliver(port.take_written()); });
  run_both();
  EXPECT_EQ(received_, ReceiveOutcome::kCompleted);
  EXPECT_EQ(sent_, SendOutcome::kCompleted);
  EXPECT_EQ(consoles_[0].output(), "") << "the receiver is quiet";
  EXPECT_NE(consoles_[1].output().find("Completed"), std::string::npos) << consoles_[1].output();
  EXPECT_EQ(states_[1].settings.display, kDisplaySerial);
}

INSTANTIATE_TEST_SUITE_P(CleanLine, LoopbackKeys, ::testing::Values(LoopbackCase{3, 1000, 0, 8}));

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
