// Two real programs over a noisy serial line: a relay between their pseudo-terminals
// duplicates, inserts, drops and flips bytes from a table drawn from a seed. Whatever the
// line does, a file either arrives identical or both sides exit with a non-zero code (the
// Quiet display shows no status word); nothing damaged is ever called complete.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "pty_pair.h"
#include "pty_session.h"

namespace brivet {
namespace {

namespace fs = std::filesystem;

enum class Fault { kDrop, kDuplicate, kInsert, kFlip };

struct FaultAt {
  Fault fault;
  std::uint8_t value;  // the inserted byte, or the bit mask of a flip
};

// Faults by byte position of one direction of the line, drawn once from the seed so that
// a run's damage does not depend on how the bytes happen to be split into reads. Two faults
// are at least kMinGap bytes apart, more than a packet: a second fault in the same packet
// can undo the first (a byte dropped and one added) and then passes a one-character check
// one time in 64 whatever the receiver does, which no implementation can mend.
constexpr std::uint64_t kMinGap = 200;

std::map<std::uint64_t, FaultAt> fault_table(std::uint32_t seed, std::uint64_t mean_gap,
                                             std::uint64_t bytes) {
  std::mt19937 random(seed);
  std::geometric_distribution<std::uint64_t> gap(1.0 / static_cast<double>(mean_gap - kMinGap));
  std::map<std::uint64_t, FaultAt> table;
  for (std::uint64_t at = gap(random); at < bytes; at += kMinGap + gap(random)) {
    const unsigned kind = random() % 10;
    const Fault fault = kind < 3   ? Fault::kDuplicate
                        : kind < 6 ? Fault::kInsert
                        : kind < 8 ? Fault::kDrop
                                   : Fault::kFlip;
    const std::uint8_t value = fault == Fault::kFlip
                                   ? static_cast<std::uint8_t>(1u << (random() % 8))
                                   : static_cast<std::uint8_t>(1 + random() % 255);
    table[at] = {fault, value};
  }
  return table;
}

// The serial line between the two programs: two pty pairs whose masters a thread joins,
// passing every byte through the fault table of its direction.
class NoisyLine {
 public:
  ~NoisyLine() { stop(); }

  bool open(const std::string& link_a, const std::string& link_b, std::uint32_t seed,
            std::uint64_t mean_gap) {
    if (!a_.open(link_a) || !b_.open(link_b)) return false;
    constexpr std::uint64_t kTableBytes = 4'000'000;
    tables_[0] = fault_table(seed * 2, mean_gap, kTableBytes);
    tables_[1] = fault_table(seed * 2 + 1, mean_gap, kTableBytes);
    running_ = true;
    relay_ = std::thread([this] { run(); });
    return true;
  }
  void stop() {
    running_ = false;
    if (relay_.joinable()) relay_.join();
  }
  // Faults that shift a packet by one character (a duplicated or inserted byte) so far,
  // in the direction from the program on link_a to the one on link_b.
  int shifts_a_to_b() const { return shifts_[0]; }
  int faults() const { return faults_[0] + faults_[1]; }

 private:
  std::string mangle(int direction, const char* bytes, ssize_t count) {
    std::string out;
    for (ssize_t i = 0; i < count; ++i) {
      const auto b = static_cast<std::uint8_t>(bytes[i]);
      const auto fault = tables_[direction].find(position_[direction]++);
      if (fault == tables_[direction].end()) {
        out += static_cast<char>(b);
        continue;
      }
      ++faults_[direction];
      switch (fault->second.fault) {
        case Fault::kDrop:
          break;
        case Fault::kDuplicate:
          out += static_cast<char>(b);
          out += static_cast<char>(b);
          ++shifts_[direction];
          break;
        case Fault::kInsert:
          out += static_cast<char>(b);
          out += static_cast<char>(fault->second.value);
          ++shifts_[direction];
          break;
        case Fault::kFlip:
          out += static_cast<char>(b ^ fault->second.value);
          break;
      }
    }
    return out;
  }
  void run() {
    char buffer[4096];
    const int fds[2] = {a_.master_fd(), b_.master_fd()};
    while (running_) {
      pollfd p[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
      if (::poll(p, 2, 50) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if ((p[i].revents & POLLIN) == 0) continue;
        const ssize_t n = ::read(fds[i], buffer, sizeof buffer);
        if (n > 0) write_fully(fds[1 - i], mangle(i, buffer, n));
      }
    }
  }

  PtyPair a_;
  PtyPair b_;
  std::thread relay_;
  std::atomic<bool> running_{false};
  std::map<std::uint64_t, FaultAt> tables_[2];
  std::uint64_t position_[2] = {0, 0};
  std::atomic<int> shifts_[2] = {0, 0};
  std::atomic<int> faults_[2] = {0, 0};
};

std::string content_for(std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string s;
  while (s.size() < 12'000) {
    s += "record " + std::to_string(random()) + " of the noisy line\r\n";
    s += std::string(random() % 20, static_cast<char>(random()));
    for (int i = 0; i < 40; ++i) s += static_cast<char>(random());
  }
  return s;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct NoisyCase {
  int block_check;
  std::uint32_t first_seed;
  int seeds;
  int window = 1;  // SET WINDOW-SIZE on both sides
  // Bytes between faults on average.
  std::uint64_t mean_gap = 250;
};

class NoisyLineE2e : public ::testing::TestWithParam<NoisyCase> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(brivet_binary().empty()) << "BRIVET_BINARY is not set";
    char pattern[] = "/tmp/brivet-noisy-XXXXXX";
    root_ = mkdtemp(pattern);
    fs::create_directories(root_ / "out");
    fs::create_directories(root_ / "in");
  }
  void TearDown() override { fs::remove_all(root_); }

  ProgramOptions program(const std::string& side, const std::string& line,
                         const std::string& command) const {
    ProgramOptions o;
    o.working_dir = (root_ / side).string();
    o.env = {"PATH=/usr/bin:/bin", "HOME=" + (root_ / side).string()};
    // Short time-outs keep a lost end-of-line or a lost last acknowledgement cheap; a few
    // more tries let most files through a line this bad. Flow control is off: a flipped
    // byte may be an XOFF.
    o.args = {"set port 1 " + (root_ / line).string() +
              ",set display quiet,set flow none,set retry 8,set send timeout 1,set block " +
              std::to_string(GetParam().block_check) + ",set window-size " +
              std::to_string(GetParam().window) + "," + command};
    return o;
  }

  fs::path root_;
};

TEST_P(NoisyLineE2e, FileArrivesIdenticalOrTheReceiverFails) {
  const NoisyCase& c = GetParam();
  int identical = 0;
  int failed = 0;
  int shifts = 0;
  int faults = 0;
  for (std::uint32_t seed = c.first_seed; seed < c.first_seed + c.seeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    fs::remove_all(root_ / "in");
    fs::create_directories(root_ / "in");
    const std::string content = content_for(seed);
    std::ofstream(root_ / "out" / "noise.bin", std::ios::binary) << content;
    NoisyLine line;
    // One byte in 250 damaged (in 1000 with the windows): most packets go through, and
    // every run shifts dozens.
    ASSERT_TRUE(
        line.open((root_ / "line_s").string(), (root_ / "line_r").string(), seed, c.mean_gap));
    PtySession receiver;
    PtySession sender;
    ASSERT_TRUE(receiver.start(program("in", "line_r", "receive")));
    ASSERT_TRUE(sender.start(program("out", "line_s", "send noise.bin")));
    const ExitStatus s = sender.wait_exit(100'000);
    const ExitStatus r = receiver.wait_exit(60'000);
    line.stop();
    ASSERT_TRUE(s.has_exited) << sender.transcript();
    ASSERT_TRUE(r.has_exited) << receiver.transcript();
    shifts += line.shifts_a_to_b();
    faults += line.faults();
    const fs::path got = root_ / "in" / "noise.bin";
    if (fs::exists(got) && read_file(got) == content) {
      ++identical;
      continue;
    }
    ++failed;
    EXPECT_NE(r.code, 0) << "a damaged or missing file with a successful exit\n"
                         << receiver.transcript();
    EXPECT_NE(s.code, 0) << "the sender called a lost file sent\n" << sender.transcript();
  }
  std::cout << "block check " << c.block_check << ", window " << c.window << ": " << identical
            << " identical, " << failed << " failed; " << faults << " faults on the line, "
            << shifts << " packets shifted towards the receiver\n";
}

// The one-character check passes a shifted packet about one time in 64, so its runs must
// shift a few hundred packets between them.
INSTANTIATE_TEST_SUITE_P(Seeds, NoisyLineE2e,
                         ::testing::Values(NoisyCase{1, 1, 4}, NoisyCase{1, 5, 4},
                                           NoisyCase{1, 9, 4}, NoisyCase{2, 13, 3},
                                           NoisyCase{3, 16, 3}, NoisyCase{3, 19, 3, 8, 1000},
                                           NoisyCase{2, 22, 3, 31, 1000}),
                         [](const ::testing::TestParamInfo<NoisyCase>& param_info) {
                           const NoisyCase& c = param_info.param;
                           return "Check" + std::to_string(c.block_check) + "Seeds" +
                                  std::to_string(c.first_seed) +
                                  (c.window > 1 ? "Window" + std::to_string(c.window) : "");
                         });

}  // namespace
}  // namespace brivet
