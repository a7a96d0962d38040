// Two real programs over a noisy serial line: a relay between their pseudo-terminals flips
// bits at a bit-error rate, or duplicates, inserts, drops and flips bytes, from a table
// drawn from a seed. Whatever the line does, a file either arrives identical or both
// sides exit with a non-zero code (the Quiet display shows no status word); nothing
// damaged is ever called complete, also where a damaged packet passes its block check,
// which the whole-file check is there to catch.
//
// BRIVET_NOISY_RUNS=N runs N seeds (up to 1000) for every case instead of the suite's,
// and BRIVET_NOISY_FIRST_SEED=S moves them to S plus a thousand for each of the case's own
// first seed, clear of the suite's (tests/e2e/noisy_campaign.sh sets both).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>

#include "e2e_fixture.h"
#include "line_faults.h"
#include "pty_link.h"
#include "pty_session.h"

namespace brivet {
namespace {

namespace fs = std::filesystem;

// What the line does, and how often.
enum class Noise {
  // Every bit flipped on its own with the given probability: most damaged packets hold
  // one flipped bit, which every block check sees; the few with more, or with a damaged
  // length, pass a one-character check one time in 64.
  kBitErrors,
  // Bytes duplicated, inserted, dropped or flipped at random positions, as many as one
  // in `mean_gap`, two of them sometimes in the same packet.
  kMixed,
  // The same, but two faults are more than a packet apart; a packet then holds one fault
  // at most, and a shifted one passes a one-character check one time in 64.
  kMixedApart,
};

constexpr std::uint64_t kApartGap = 200;

struct NoisyCase {
  int block_check;
  std::uint32_t first_seed;
  int seeds;
  Noise noise = Noise::kMixedApart;
  // Bytes between faults on average; for bit errors, bits between flips.
  std::uint64_t mean_gap = 250;
  int window = 1;  // SET WINDOW-SIZE on both sides
};

void PrintTo(const NoisyCase& c, std::ostream* out) {
  *out << "block check " << c.block_check << ", seeds from " << c.first_seed;
}

FaultTable fault_table(const NoisyCase& c, std::uint32_t seed) {
  constexpr std::uint64_t kTableBytes = 4'000'000;
  std::mt19937 random(seed);
  switch (c.noise) {
    case Noise::kBitErrors:
      return bit_error_table(random, 1.0 / static_cast<double>(c.mean_gap), kTableBytes);
    case Noise::kMixed:
      return mixed_fault_table(random, c.mean_gap, 0, kTableBytes);
    case Noise::kMixedApart:
      return mixed_fault_table(random, c.mean_gap, kApartGap, kTableBytes);
  }
  return {};
}

// The serial line between the two programs, each direction through its own fault table.
bool open_noisy_line(PtyLink& line, const std::string& link_a, const std::string& link_b,
                     const NoisyCase& c, std::uint32_t seed) {
  return line.open(link_a, link_b, table_plan(fault_table(c, seed * 2)),
                   table_plan(fault_table(c, seed * 2 + 1)));
}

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

std::uint32_t from_environment(const char* name, std::uint32_t otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? static_cast<std::uint32_t>(std::atol(value))
                                            : otherwise;
}

class NoisyLineE2e : public E2eFixture, public ::testing::WithParamInterface<NoisyCase> {
 protected:
  NoisyLineE2e() : E2eFixture("brivet-noisy-") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(E2eFixture::SetUp());
    make_directories({"out", "in"});
  }

  ProgramOptions program(const std::string& side, const std::string& line,
                         const std::string& command) const {
    // Short time-outs keep a lost end-of-line or a lost last acknowledgement cheap; a few
    // more tries let most files through a line this bad. Flow control is off: a flipped
    // byte may be an XOFF.
    return program_at_home(
        root_ / side,
        {"set port 1 " + (root_ / line).string() +
         ",set display quiet,set flow none,set retry 8,set send timeout 1,set block " +
         std::to_string(GetParam().block_check) + ",set window-size " +
         std::to_string(GetParam().window) + ",log transaction ../" + side + ".log," + command});
  }

  const fs::path& root_ = dir_;
};

TEST_P(NoisyLineE2e, FileArrivesIdenticalOrBothSidesFail) {
  const NoisyCase& c = GetParam();
  const std::uint32_t runs = from_environment("BRIVET_NOISY_RUNS", c.seeds);
  // A campaign gives each case its own thousand seeds.
  const std::uint32_t offset = from_environment("BRIVET_NOISY_FIRST_SEED", 0);
  const std::uint32_t first = offset == 0 ? c.first_seed : offset + c.first_seed * 1000;
  int identical = 0;
  int failed = 0;
  int caught = 0;
  int called_complete = 0;
  int faults = 0;
  for (std::uint32_t seed = first; seed < first + runs; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    fs::remove_all(root_ / "in");
    fs::create_directories(root_ / "in");
    fs::remove(root_ / "in.log");
    const std::string content = content_for(seed);
    std::ofstream(root_ / "out" / "noise.bin", std::ios::binary) << content;
    PtyLink line;
    ASSERT_TRUE(
        open_noisy_line(line, (root_ / "line_s").string(), (root_ / "line_r").string(), c, seed));
    PtySession receiver;
    PtySession sender;
    ASSERT_TRUE(receiver.start(program("in", "line_r", "receive")));
    ASSERT_TRUE(sender.start(program("out", "line_s", "send noise.bin")));
    const ExitStatus s = sender.wait_exit(100'000);
    const ExitStatus r = receiver.wait_exit(60'000);
    line.stop();
    ASSERT_TRUE(s.has_exited) << sender.transcript();
    ASSERT_TRUE(r.has_exited) << receiver.transcript();
    faults += line.faults();
    // A damaged file that the whole-file check (or the announced size) turned away.
    if (read_file(root_ / "in.log").find(", check failed") != std::string::npos) ++caught;
    const fs::path got = root_ / "in" / "noise.bin";
    if (fs::exists(got) && read_file(got) == content) {
      ++identical;
      continue;
    }
    ++failed;
    if (r.code == 0) {
      ++called_complete;
      std::cout << "seed " << seed << ": a damaged or missing file called complete\n";
    }
    EXPECT_NE(r.code, 0) << "a damaged or missing file with a successful exit\n"
                         << receiver.transcript();
    EXPECT_NE(s.code, 0) << "the sender called a lost file sent\n" << sender.transcript();
  }
  std::cout << "block check " << c.block_check << ", window " << c.window << ", seeds " << first
            << "-" << first + runs - 1 << ": " << runs << " runs, " << identical << " identical, "
            << failed << " failed (" << called_complete << " of them called complete), " << caught
            << " caught by the file check; " << faults << " faults on the line\n";
}

// A rate of 1e-4 is one flipped bit in 10,000; the mixed faults damage one byte in 400.
// Without the whole-file check, a one-character block check let a damaged file through
// and called it complete in 4 of the 200 bit-error runs (seeds 51, 125, 188, 197) and in
// 5 of the 120 mixed ones (seeds 325, 336, 365, 387, 411); tests/e2e/noisy_campaign.sh
// runs many more seeds.
INSTANTIATE_TEST_SUITE_P(Seeds, NoisyLineE2e,
                         ::testing::Values(NoisyCase{1, 1, 40, Noise::kBitErrors, 10'000},
                                           NoisyCase{1, 41, 40, Noise::kBitErrors, 10'000},
                                           NoisyCase{1, 81, 40, Noise::kBitErrors, 10'000},
                                           NoisyCase{1, 121, 40, Noise::kBitErrors, 10'000},
                                           NoisyCase{1, 161, 40, Noise::kBitErrors, 10'000},
                                           NoisyCase{1, 301, 40, Noise::kMixed, 400},
                                           NoisyCase{1, 341, 40, Noise::kMixed, 400},
                                           NoisyCase{1, 381, 40, Noise::kMixed, 400},
                                           NoisyCase{1, 1, 4, Noise::kMixedApart},
                                           NoisyCase{2, 13, 3, Noise::kMixedApart},
                                           NoisyCase{3, 16, 3, Noise::kMixedApart},
                                           NoisyCase{3, 19, 3, Noise::kMixedApart, 1000, 8},
                                           NoisyCase{2, 22, 3, Noise::kMixedApart, 1000, 31},
                                           NoisyCase{2, 501, 8, Noise::kMixed, 1000, 8}),
                         [](const ::testing::TestParamInfo<NoisyCase>& param_info) {
                           const NoisyCase& c = param_info.param;
                           const char* noise = c.noise == Noise::kBitErrors ? "BitErrors"
                                               : c.noise == Noise::kMixed   ? "Mixed"
                                                                            : "MixedApart";
                           return std::string(noise) + "Check" + std::to_string(c.block_check) +
                                  "Seeds" + std::to_string(c.first_seed) +
                                  (c.window > 1 ? "Window" + std::to_string(c.window) : "");
                         });

}  // namespace
}  // namespace brivet
