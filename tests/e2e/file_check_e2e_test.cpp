// The whole-file check through the real program: two programs check every file of a
// batch and say so on the screen, in the transaction log and in SHOW STATISTICS; a data
// packet damaged past its block check fails the file on the receiving side; and a strict
// peer that knows no check sees nothing but the described protocol, both ways.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "e2e_fixture.h"
#include "pty_link.h"
#include "pty_pair.h"
#include "pty_session.h"
#include "test_receiver.h"
#include "test_sender.h"

namespace brivet {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string random_bytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

// The attribute of the size in bytes.
std::string size_attribute(const std::string& data) {
  const std::string digits = std::to_string(data.size());
  return "1" + std::string(1, static_cast<char>(32 + digits.size())) + digits;
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class FileCheckE2e : public E2eFixture {
 protected:
  FileCheckE2e() : E2eFixture("brivet-check-e2e-") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(E2eFixture::SetUp());
    make_directories({"out", "in"});
  }

  ProgramOptions program(const std::string& side, const std::string& commands) const {
    return program_at_home(dir_ / side, {commands});
  }
  std::string line(const std::string& name) const { return (dir_ / name).string(); }

  // The program on one end of a pty pair, the scripted peer on the other, until the peer
  // is done or the program has ended.
  template <typename Peer>
  void play(PtyPair& pair, PtySession& program, Peer& peer, std::string first) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    if (!first.empty()) pair.write_master(first);
    while (!peer_done(peer) && std::chrono::steady_clock::now() < deadline) {
      program.drain(0);
      const std::string in = pair.read_master(500);
      std::string out;
      if constexpr (std::is_same_v<Peer, TestSender>) {
        out = in.empty() ? peer.on_timeout() : peer.on_input(in);
      } else {
        out = in.empty() ? "" : peer.on_input(in);
      }
      if (!out.empty()) pair.write_master(out);
    }
  }
  static bool peer_done(const TestSender& s) { return s.done(); }
  static bool peer_done(const TestReceiver& r) { return r.break_seen() || !r.error_text().empty(); }
};

TEST_F(FileCheckE2e, TwoProgramsCheckEveryFileAndSaySo) {
  const std::string big = random_bytes(60'000, 1);
  std::ofstream(dir_ / "out" / "image.bin", std::ios::binary) << big;
  std::ofstream(dir_ / "out" / "notes.txt", std::ios::binary) << "notes\r\n";
  PtyLink link;
  ASSERT_TRUE(link.open(line("line_r"), line("line_s")));
  PtySession receiver;
  PtySession sender;
  ASSERT_TRUE(receiver.start(program("in", "set port 1 " + line("line_r") +
                                               ",log transaction ../recv.log,receive,"
                                               "close transaction,show statistics")));
  ASSERT_TRUE(sender.start(program("out", "set port 1 " + line("line_s") +
                                              ",log transaction ../sent.log,send *,"
                                              "close transaction,show statistics")));
  const ExitStatus s = sender.wait_exit(60'000);
  const ExitStatus r = receiver.wait_exit(10'000);
  ASSERT_TRUE(s.has_exited && r.has_exited);
  EXPECT_EQ(s.code, 0) << sender.transcript();
  EXPECT_EQ(r.code, 0) << receiver.transcript();
  EXPECT_TRUE(read_file(dir_ / "in" / "image.bin") == big);
  for (PtySession* side : {&sender, &receiver}) {
    EXPECT_NE(side->transcript().find("Completed, checked"), std::string::npos)
        << side->transcript();
    EXPECT_NE(side->transcript().find("  Files checked                   2"), std::string::npos)
        << "the totals since start-up";
  }
  for (const char* log : {"sent.log", "recv.log"}) {
    const std::string entries = read_file(dir_ / log);
    EXPECT_EQ(count_of(entries, ", completed, bytes: "), 2) << entries;
    EXPECT_EQ(count_of(entries, ", checked\r\n"), 2) << entries;
  }
}

// The fault no packet check sees: a data packet damaged with a block check that passes.
TEST_F(FileCheckE2e, DamageThePacketCheckMissesFailsTheFileOnTheReceivingSide) {
  const std::string data = random_bytes(5'000, 2);
  SenderScript script;
  script.file_check = true;
  script.files = {{"fw.img", data, size_attribute(data)}};
  script.faults = {{5, SenderFault::kDamagedUnseen}};
  TestSender peer(script);
  PtyPair pair;
  ASSERT_TRUE(pair.open(line("line")));
  PtySession receiver;
  ASSERT_TRUE(receiver.start(
      program("in", "set port 1 " + line("line") + ",log transaction ../recv.log,receive")));
  play(pair, receiver, peer, peer.start());
  const ExitStatus r = receiver.wait_exit(10'000);
  ASSERT_TRUE(r.has_exited) << receiver.transcript();
  EXPECT_EQ(peer.error_text(), "?File check failed");
  EXPECT_EQ(r.code & 2, 2) << "the receive failure bit";
  EXPECT_NE(receiver.transcript().find("?File check failed"), std::string::npos)
      << receiver.transcript();
  EXPECT_FALSE(fs::exists(dir_ / "in" / "fw.img")) << "a failed file is discarded";
  EXPECT_NE(read_file(dir_ / "recv.log").find(", failed, bytes: "), std::string::npos);
  EXPECT_NE(read_file(dir_ / "recv.log").find(", check failed\r\n"), std::string::npos);
}

// A peer that knows no check and rejects whatever the description does not allow: the
// program's packets as a sender and its answers as a receiver break no rule, and every
// file arrives.
TEST_F(FileCheckE2e, StrictPeerWithoutTheCheckSeesOnlyTheDescribedProtocol) {
  const std::string text = "a text file\r\nof two lines\r\n";
  const std::string binary = random_bytes(20'000, 3);
  std::ofstream(dir_ / "out" / "a.txt", std::ios::binary) << text;
  std::ofstream(dir_ / "out" / "b.bin", std::ios::binary) << binary;
  std::ofstream(dir_ / "out" / "c.dat", std::ios::binary) << "";
  {
    SCOPED_TRACE("the program sends");
    PtyPair pair;
    ASSERT_TRUE(pair.open(line("line_s")));
    TestReceiver peer;
    PtySession sender;
    ASSERT_TRUE(
        sender.start(program("out", "set port 1 " + line("line_s") + ",set display quiet,send *")));
    play(pair, sender, peer, "");
    const ExitStatus s = sender.wait_exit(10'000);
    EXPECT_EQ(s.code, 0) << sender.transcript();
    EXPECT_EQ(peer.conformance().violations(), std::vector<std::string>{})
        << peer.conformance().report();
    ASSERT_EQ(peer.files().size(), 3u);
    EXPECT_EQ(peer.files()[0].data, text);
    EXPECT_TRUE(peer.files()[1].data == binary);
    for (const ReceivedFile& f : peer.files()) EXPECT_FALSE(f.attributes.empty());
  }
  {
    SCOPED_TRACE("the program receives");
    SenderScript script;
    script.files = {{"a.txt", text, size_attribute(text) + ".\"U8"},
                    {"b.bin", binary, size_attribute(binary)},
                    {"c.dat", "", "1!0"}};
    TestSender peer(script);
    PtyPair pair;
    ASSERT_TRUE(pair.open(line("line_r")));
    PtySession receiver;
    ASSERT_TRUE(receiver.start(
        program("in", "set port 1 " + line("line_r") + ",set display quiet,receive")));
    play(pair, receiver, peer, peer.start());
    const ExitStatus r = receiver.wait_exit(10'000);
    EXPECT_TRUE(peer.completed()) << peer.error_text();
    EXPECT_EQ(r.code, 0) << receiver.transcript();
    EXPECT_EQ(peer.conformance().violations(), std::vector<std::string>{})
        << peer.conformance().report();
    EXPECT_EQ(read_file(dir_ / "in" / "a.txt"), text);
    EXPECT_TRUE(read_file(dir_ / "in" / "b.bin") == binary);
    EXPECT_TRUE(fs::exists(dir_ / "in" / "c.dat"));
  }
}

}  // namespace
}  // namespace brivet
