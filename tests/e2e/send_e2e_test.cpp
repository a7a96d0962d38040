// Two real programs on the two ends of a serial line made of pseudo-terminals: one sends a
// wildcard batch, the other receives it; every file arrives byte-identical and with its
// date, for each block check, packet length and parity; Control-X on the sender cancels
// one file of the batch. SEND is also run against the scripted receiver on the line.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "pty_link.h"
#include "pty_pair.h"
#include "pty_session.h"
#include "test_receiver.h"

namespace brivet {
namespace {

namespace fs = std::filesystem;

// 2001-09-09 01:46:40 UTC: an even second, so the DOS packed time holds it exactly.
constexpr std::time_t kFileTime = 1'000'000'000;

std::string text_content(std::size_t size) {
  std::string s;
  std::mt19937 random(7);
  while (s.size() < size) {
    s += "line " + std::to_string(random() % 100000) + " of text\t";
    if (random() % 3 == 0) s += std::string(random() % 40, ' ');
    s += "\r\n";
  }
  s.resize(size);
  return s;
}

std::string binary_content(std::size_t size) {
  std::string s;
  for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  for (int b = 0; b < 256; ++b) s += std::string(5, static_cast<char>(b));
  std::mt19937 random(11);
  while (s.size() < size) s += static_cast<char>(random() & 0xFF);
  s.resize(size);
  return s;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class SendE2e : public E2eFixture {
 protected:
  SendE2e() : E2eFixture("brivet_send_") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(E2eFixture::SetUp());
    make_directories({"out", "in"});
  }

  void write_source(const std::string& name, const std::string& content) {
    const fs::path path = dir_ / "out" / name;
    std::ofstream(path, std::ios::binary) << content;
    const timeval times[2] = {{kFileTime, 0}, {kFileTime, 0}};
    ::utimes(path.c_str(), times);
  }
  ProgramOptions program(const std::string& side, const std::string& commands) {
    return program_at_home(dir_ / side, {commands});
  }
  // The receiving program on line_r and the sending one on line_s, each with the commands
  // that follow its SET PORT.
  bool start_both(PtySession& receiver, const std::string& receiver_commands, PtySession& sender,
                  const std::string& sender_commands) {
    return receiver.start(program(
               "in", "set port 1 " + (dir_ / "line_r").string() + "," + receiver_commands)) &&
           sender.start(
               program("out", "set port 1 " + (dir_ / "line_s").string() + "," + sender_commands));
  }
  // Every source file arrived whole, with its date, under the name it was sent.
  void expect_received(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      const fs::path got = dir_ / "in" / name;
      ASSERT_TRUE(fs::exists(got));
      EXPECT_TRUE(read_file(got) == read_file(dir_ / "out" / name));
      EXPECT_EQ(fs::last_write_time(got), fs::last_write_time(dir_ / "out" / name));
    }
  }

  // Both programs end, and both say the transfer succeeded.
  static void expect_both_complete(PtySession& sender, PtySession& receiver) {
    const ExitStatus s = sender.wait_exit(60'000);
    const ExitStatus r = receiver.wait_exit(10'000);
    ASSERT_TRUE(s.has_exited) << sender.transcript();
    ASSERT_TRUE(r.has_exited) << receiver.transcript();
    EXPECT_EQ(s.code, 0) << sender.transcript();
    EXPECT_EQ(r.code, 0) << receiver.transcript();
  }
};

struct LineOptions {
  const char* name;
  const char* settings;  // commands both sides run before the transfer
  bool binary;
};

TEST_F(SendE2e, WildcardBatchArrivesIdenticalForEveryLineOption) {
  const LineOptions options[] = {
      {"type 1, normal packets", "set block 1", false},
      {"type 2, normal packets", "set block 2", true},
      {"type 3, normal packets", "set block 3", true},
      {"type 1, long packets", "set block 1,set receive packet-length 1000", true},
      {"type 3, long packets", "set block 3,set receive packet-length 1000", false},
      {"parity even, 8-bit prefixing", "set parity even,set block 3", true},
      {"parity even, long packets", "set parity even,set receive packet-length 1000", true},
      {"window 2, type 1, normal packets", "set window-size 2", false},
      {"window 8, type 3, long packets",
       "set window-size 8,set block 3,set receive packet-length 1000", true},
      {"window 31, type 2, long packets",
       "set window-size 31,set block 2,set receive packet-length 1000", true},
      {"window 31, parity even, 8-bit prefixing", "set window-size 31,set parity even,set block 3",
       true},
      {"minimal control prefixing, flow control", "set control-prefixing minimal,set block 3",
       true},
      {"minimal control prefixing, no flow control, window 8, long packets",
       "set control-prefixing minimal,set flow none,set window-size 8,set receive "
       "packet-length 1000",
       true},
  };
  write_source("one.txt", text_content(20'000));
  write_source("two.bin", binary_content(30'000));
  write_source("three.txt", "");
  write_source(".hidden", "never sent");
  for (const LineOptions& o : options) {
    SCOPED_TRACE(o.name);
    fs::remove_all(dir_ / "in");
    fs::create_directories(dir_ / "in");
    PtyLink link;
    ASSERT_TRUE(link.open((dir_ / "line_r").string(), (dir_ / "line_s").string()));
    PtySession receiver;
    PtySession sender;
    const std::string common = std::string("set display quiet,") + o.settings;
    ASSERT_TRUE(start_both(receiver, common + ",receive", sender, common + ",send *"));
    ASSERT_NO_FATAL_FAILURE(expect_both_complete(sender, receiver));
    expect_received({"one.txt", "two.bin", "three.txt"});
    EXPECT_FALSE(fs::exists(dir_ / "in" / ".hidden"));
  }
}

TEST_F(SendE2e, ControlXOnTheSenderCancelsOneFileOfTheBatch) {
  write_source("a.bin", binary_content(600'000));
  write_source("b.txt", text_content(5'000));
  PtyLink link;
  // At 57600 baud a.bin needs over a minute and a half on the line, longer than the test
  // waits for the sender: the key typed once its first packets have gone always meets the
  // file under way. (An unpaced pty may carry all of it before the key is read.)
  link.pace_at(57'600);
  ASSERT_TRUE(link.open((dir_ / "line_r").string(), (dir_ / "line_s").string()));
  PtySession receiver;
  PtySession sender;
  ASSERT_TRUE(
      start_both(receiver, "set display serial,receive", sender, "set display serial,send *"));
  // The serial display writes a mark for every packet; a few of them mean a.bin is under way.
  ASSERT_TRUE(sender.wait_for("a.bin", 10'000)) << sender.transcript();
  ASSERT_TRUE(sender.wait_for("....", 10'000)) << sender.transcript();
  sender.send("\x18");
  const ExitStatus s = sender.wait_exit(60'000);
  const ExitStatus r = receiver.wait_exit(10'000);
  ASSERT_TRUE(s.has_exited);
  ASSERT_TRUE(r.has_exited);
  EXPECT_NE(sender.transcript().find("File interrupt"), std::string::npos) << sender.transcript();
  // The batch went on after the canceled file, and neither side calls it complete.
  EXPECT_NE(sender.transcript().find("Canceled"), std::string::npos) << sender.transcript();
  EXPECT_EQ(sender.transcript().find("Completed"), std::string::npos) << sender.transcript();
  // The interrupted send leaves bit 1 in the exit status; the receiving side only
  // discarded the file it was told to and ends its batch normally.
  EXPECT_EQ(s.code & 1, 1);
  EXPECT_EQ(r.code, 0) << receiver.transcript();
  EXPECT_NE(receiver.transcript().find("Canceled"), std::string::npos) << receiver.transcript();
  EXPECT_EQ(receiver.transcript().find("Completed"), std::string::npos) << receiver.transcript();
  EXPECT_FALSE(fs::exists(dir_ / "in" / "a.bin"));
  expect_received({"b.txt"});
}

// Two packets sent with no reception between them: only a window allows that.
bool sends_ahead(const std::string& log) {
  std::istringstream lines(log);
  std::string line;
  bool last_was_send = false;
  while (std::getline(lines, line)) {
    const bool is_send = line.rfind("Spack: ", 0) == 0;
    if (is_send && last_was_send) return true;
    if (is_send || line.rfind("Rpack: ", 0) == 0) last_was_send = is_send;
  }
  return false;
}

// The length value of the longest data packet a packet log shows sent: LEN is a blank in a
// long header, and LENX1 and LENX2 count what follows SEQ and TYPE.
int longest_data_packet(const std::string& log) {
  int longest = 0;
  const std::string start = "Spack: ^A";
  for (std::size_t at = log.find(start); at != std::string::npos; at = log.find(start, at + 1)) {
    const std::size_t len = at + start.size();
    if (len + 4 >= log.size() || log[len + 2] != 'D') continue;
    const int value =
        log[len] != ' ' ? log[len] - 32 : (log[len + 3] - 32) * 95 + (log[len + 4] - 32) + 2;
    longest = std::max(longest, value);
  }
  return longest;
}

// With no setting two of our programs send packets as long as the long header can say; a
// receiver that takes no more than 1000 gets none longer, as a peer of the customary limit.
TEST_F(SendE2e, DefaultsSendLongPacketsOfUpTo9024AndAReceiverGetsNoLongerThanItTakes) {
  write_source("big.txt", text_content(200'000));
  write_source("big.bin", binary_content(100'000));
  const std::string sender_log = (dir_ / "sender.log").string();
  struct Case {
    const char* receiver;
    int most;
    int least;
  };
  const Case cases[] = {{"", 9024, 9000}, {"set receive packet-length 1000,", 1000, 990}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.receiver);
    fs::remove_all(dir_ / "in");
    fs::create_directories(dir_ / "in");
    fs::remove(sender_log);
    PtyLink link;
    ASSERT_TRUE(link.open((dir_ / "line_r").string(), (dir_ / "line_s").string()));
    PtySession receiver;
    PtySession sender;
    ASSERT_TRUE(start_both(receiver, std::string("set display quiet,") + c.receiver + "receive",
                           sender, "set display quiet,log packets " + sender_log + ",send *.*"));
    ASSERT_NO_FATAL_FAILURE(expect_both_complete(sender, receiver));
    expect_received({"big.bin", "big.txt"});
    const int longest = longest_data_packet(read_file(sender_log));
    EXPECT_LE(longest, c.most);
    EXPECT_GE(longest, c.least);
  }
}

// The window is used only when both sides offer one; with one side alone its Send-Init
// and its answer are byte for byte those of a program without windows.
TEST_F(SendE2e, WindowIsUsedOnlyWhenBothSidesOfferIt) {
  write_source("one.txt", text_content(20'000));
  write_source("two.bin", binary_content(30'000));
  const std::string line_r = (dir_ / "line_r").string();
  const std::string line_s = (dir_ / "line_s").string();
  const std::string receiver_log = (dir_ / "receiver.log").string();
  const std::string sender_log = (dir_ / "sender.log").string();
  struct Sides {
    const char* name;
    const char* receiver;
    const char* sender;
    const char* send_init;  // the sender's S packet, sequence number 0
    const char* answer;     // the receiver's acknowledgement of it
    bool is_windowed;
  };
  const Sides cases[] = {
      {"window on the sender", "set window-size 1,", "set window-size 31,", " S~- @-#Y1~.? ~",
       " Y~- @-#Y1~*  ~", false},
      {"window on the receiver", "set window-size 31,", "set window-size 1,", " S~- @-#Y1~*  ~",
       " Y~- @-#Y1~*  ~", false},
      {"windows on both", "set window-size 8,", "set window-size 31,", " S~- @-#Y1~.? ~",
       " Y~- @-#Y1~.( ~", true},
  };
  for (const Sides& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "in");
    fs::create_directories(dir_ / "in");
    fs::remove(receiver_log);
    fs::remove(sender_log);
    PtyLink link;
    ASSERT_TRUE(link.open(line_r, line_s));
    PtySession receiver;
    PtySession sender;
    // The fields compared are those of the 1-character check and normal packets.
    const std::string plain = "set display quiet,set block 1,set receive packet-length 94,";
    ASSERT_TRUE(start_both(receiver,
                           plain + c.receiver + "log packets " + receiver_log + ",receive", sender,
                           plain + c.sender + "log packets " + sender_log + ",send *.*"));
    ASSERT_NO_FATAL_FAILURE(expect_both_complete(sender, receiver));
    expect_received({"one.txt", "two.bin"});
    const std::string sent = read_file(sender_log);
    const std::string received = read_file(receiver_log);
    EXPECT_NE(sent.find(std::string("Spack: ^A0") + c.send_init), std::string::npos)
        << sent.substr(0, 200);
    EXPECT_NE(received.find(std::string("Spack: ^A0") + c.answer), std::string::npos)
        << received.substr(0, 200);
    EXPECT_EQ(sends_ahead(sent), c.is_windowed);
  }
}

// A line paced at 1200 baud, which leaves bytes waiting in the sending pseudo-terminal as a
// UART's buffer does, while the device reports nothing waiting: a window of long packets
// is many times the packet time-out on the wire, and none of them may go twice.
TEST_F(SendE2e, WindowOnA1200BaudLineSendsNoPacketTwice) {
  write_source("slow.txt", text_content(2'400));
  const std::string line_r = (dir_ / "line_r").string();
  const std::string line_s = (dir_ / "line_s").string();
  PtyLink link;
  link.pace_at(1200);
  ASSERT_TRUE(link.open(line_r, line_s));
  PtySession receiver;
  PtySession sender;
  const std::string common =
      "set speed 1200,set window-size 8,set block 3,set receive packet-length 1000,";
  ASSERT_TRUE(start_both(receiver, "set display quiet," + common + "receive", sender,
                         "set display serial," + common + "send slow.txt"));
  ASSERT_NO_FATAL_FAILURE(expect_both_complete(sender, receiver));
  expect_received({"slow.txt"});
  EXPECT_EQ(sender.transcript().find("Retry"), std::string::npos) << sender.transcript();
  // The file and its packets' framing: nothing went twice.
  EXPECT_LT(link.bytes_relayed(), 2'400u * 11 / 10 + 400);
}

// A line slower than the ptys it runs through, whose speed neither side was told: a window
// of long packets is many times what the sender's queue and the device hold, and the sender
// still reads the answers as they come, sends nothing twice and holds no packet so long that
// its time-out runs out.
TEST_F(SendE2e, WindowOfLongPacketsAtAnUnknownSpeedSendsNoPacketTwice) {
  write_source("paced.bin", binary_content(40'000));
  PtyLink link;
  link.pace_at(115'200);
  ASSERT_TRUE(link.open((dir_ / "line_r").string(), (dir_ / "line_s").string()));
  PtySession receiver;
  PtySession sender;
  ASSERT_TRUE(start_both(receiver, "set display quiet,receive", sender,
                         "set display serial,send paced.bin"));
  ASSERT_NO_FATAL_FAILURE(expect_both_complete(sender, receiver));
  expect_received({"paced.bin"});
  EXPECT_EQ(sender.transcript().find("Retry"), std::string::npos) << sender.transcript();
}

// The program sends on one end of a pty pair; the scripted receiver answers on the other.
struct ScriptedCase {
  const char* name;
  char repeat;
  char block_check;
  int long_size;
};

TEST_F(SendE2e, SendAgainstTheScriptedReceiverWithAndWithoutRepeatCounts) {
  const ScriptedCase cases[] = {
      {"repeat counts, type 1", '~', '1', 0},
      {"no repeat counts, type 1", ' ', '1', 0},
      {"no repeat counts, type 3, long", ' ', '3', 1000},
  };
  const std::string content = binary_content(40'000);
  write_source("r.bin", content);
  std::vector<std::size_t> data_characters;
  for (const ScriptedCase& c : cases) {
    SCOPED_TRACE(c.name);
    PtyPair line;
    ASSERT_TRUE(line.open((dir_ / "line").string()));
    ReceiverScript script;
    script.repeat = c.repeat;
    script.block_check = c.block_check;
    script.long_size = c.long_size;
    TestReceiver rx(script);
    PtySession sender;
    const std::string check = std::string("set block ") + c.block_check;
    ASSERT_TRUE(sender.start(program("out", "set port 1 " + (dir_ / "line").string() +
                                                ",set display quiet," + check + ",send r.bin")));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!rx.break_seen() && std::chrono::steady_clock::now() < deadline) {
      const std::string bytes = line.read_master(200);
      if (!bytes.empty()) line.write_master(rx.on_input(bytes));
    }
    const ExitStatus s = sender.wait_exit(10'000);
    EXPECT_EQ(s.code, 0) << sender.transcript();
    ASSERT_EQ(rx.files().size(), 1u);
    EXPECT_TRUE(rx.files()[0].data == content);
    EXPECT_EQ(rx.check_type(), c.block_check - '0');
    std::size_t characters = 0;
    for (const ReceivedPacket& p : rx.packets())
      if (p.type == 'D') characters += p.data.size();
    data_characters.push_back(characters);
  }
  // The runs of the file cost fewer characters with repeat counts than without.
  ASSERT_EQ(data_characters.size(), 3u);
  EXPECT_LT(data_characters[0], data_characters[1]);
}

TEST_F(SendE2e, NakWithTypeOneCheckLeavesTheAgreedCrcInForce) {
  const std::string content = binary_content(5'000);
  write_source("n.bin", content);
  PtyPair line;
  ASSERT_TRUE(line.open((dir_ / "line").string()));
  ReceiverScript script;
  script.block_check = '3';
  script.long_size = 0;
  script.rules = {{'D', 2, ReceiverAnswer::kNakTypeOne, ""}};
  TestReceiver rx(script);
  PtySession sender;
  ASSERT_TRUE(sender.start(program("out", "set port 1 " + (dir_ / "line").string() +
                                              ",set display quiet,set block 3,send n.bin")));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!rx.break_seen() && std::chrono::steady_clock::now() < deadline) {
    const std::string bytes = line.read_master(200);
    if (!bytes.empty()) line.write_master(rx.on_input(bytes));
  }
  EXPECT_EQ(sender.wait_exit(10'000).code, 0) << sender.transcript();
  ASSERT_EQ(rx.files().size(), 1u);
  EXPECT_TRUE(rx.files()[0].data == content);
  for (const ReceivedPacket& p : rx.packets()) EXPECT_TRUE(p.check_ok) << p.type << p.seq;
}

}  // namespace
}  // namespace brivet
