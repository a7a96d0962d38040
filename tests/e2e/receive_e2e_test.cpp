// The real program receiving on one end of a pseudo-terminal pair (its serial port) while
// the scripted test sender speaks on the other: batches arrive byte-identical, and names
// from the other side land inside the receiving directory under their legal names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "platform/device_lock.h"
#include "pty_pair.h"
#include "pty_session.h"
#include "test_sender.h"

namespace brivet {
namespace {

constexpr const char* kPrompt = "Brivet-MS>";

class ReceiveE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(brivet_binary().empty()) << "BRIVET_BINARY is not set";
    char pattern[] = "/tmp/brivet-recv-e2e-XXXXXX";
    root_ = mkdtemp(pattern);
    directory_ = root_ / "work";
    std::filesystem::create_directory(directory_);
    ASSERT_TRUE(line_.open((root_ / "line").string()));
    ProgramOptions options;
    options.working_dir = directory_.string();
    options.file_size_limit_bytes = file_size_limit_bytes_;
    ASSERT_TRUE(session_.start(options));
    ASSERT_TRUE(session_.wait_for(kPrompt)) << session_.transcript();
    session_.send("set port 1 " + (root_ / "line").string() + "\r");
    ASSERT_TRUE(session_.wait_for(kPrompt)) << session_.transcript();
  }

  void TearDown() override {
    if (session_.is_running()) {
      session_.send("exit\r");
      session_.wait_exit();
    }
    std::filesystem::remove_all(root_);
  }

  // Types the command, then plays the sender on the line until it is done; the console is
  // read meanwhile so that the program never waits on a full screen.
  void receive(const std::string& command, TestSender& sender) {
    session_.send(command + "\r");
    play(sender, 500);
    ASSERT_TRUE(sender.completed()) << sender.error_text() << session_.transcript().substr(0, 2000);
    ASSERT_TRUE(session_.wait_for(kPrompt, 10000)) << session_.transcript();
  }

  // The sender on the line; meanwhile a second thread reads the console, so that the
  // program never waits on a full screen (only that thread touches the session then).
  void play(TestSender& sender, int timeout_ms) {
    std::atomic<bool> playing{true};
    std::thread reader([&] {
      while (playing) session_.drain(20);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool ok = line_.write_master(sender.start());
    while (ok && !sender.done() && std::chrono::steady_clock::now() < deadline) {
      const std::string in = line_.read_master(timeout_ms);
      const std::string out = in.empty() ? sender.on_timeout() : sender.on_input(in);
      if (!out.empty()) ok = line_.write_master(out);
    }
    playing = false;
    reader.join();
    EXPECT_TRUE(ok) << "the line refused the sender's bytes";
  }

  std::optional<std::string> file(const std::filesystem::path& path) const {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string listing(const std::filesystem::path& where) const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(where))
      names.push_back(e.path().lexically_relative(where).string());
    std::sort(names.begin(), names.end());
    std::string all;
    for (const std::string& n : names) all += (all.empty() ? "" : " ") + n;
    return all;
  }

  std::uint64_t file_size_limit_bytes_ = 0;
  std::filesystem::path root_;
  std::filesystem::path directory_;
  PtyPair line_;
  PtySession session_;
};

TEST_F(ReceiveE2e, FormIsOnTheScreenWhileTheLineIsSilent) {
  session_.send("receive\r");
  EXPECT_TRUE(session_.wait_for("Receiving:", 3000)) << session_.transcript();
  session_.send("\x03");
  EXPECT_TRUE(session_.wait_for(kPrompt, 5000)) << session_.transcript();
}

TEST_F(ReceiveE2e, BatchOfThreeFilesArrivesByteIdentical) {
  std::string every_byte;
  for (int round = 0; round < 4; ++round)
    for (int i = 0; i < 256; ++i) every_byte += static_cast<char>(i);
  std::string megabyte(1 << 20, '\0');
  std::mt19937 random(20240229);
  for (char& c : megabyte) c = static_cast<char>(random());
  for (std::size_t i = 0; i < megabyte.size(); i += 4096) megabyte.replace(i, 300, 300, 'r');
  SenderScript script;
  script.files = {{"bytes.bin", every_byte, "1$1024"}, {"empty.txt", ""}, {"mega.dat", megabyte}};
  TestSender sender(script);
  receive("receive", sender);
  EXPECT_EQ(file(directory_ / "BYTES.BIN"), every_byte);
  EXPECT_EQ(file(directory_ / "EMPTY.TXT"), "");
  const std::optional<std::string> got = file(directory_ / "MEGA.DAT");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->size(), megabyte.size());
  EXPECT_TRUE(*got == megabyte) << "the 1 MB file differs";
  EXPECT_NE(session_.transcript().find("Completed"), std::string::npos);
  session_.send("exit\r");
  EXPECT_EQ(session_.wait_exit().code, 0);
}

TEST_F(ReceiveE2e, DamagedPacketReadingAsSendInitLeavesTheCrcInForce) {
  // One byte inserted after the length of the packet with sequence 51 makes its type read
  // "S": that damaged packet must not leave the receiver on the 1-character check.
  std::string data;
  for (int i = 0; i < 6000; ++i) data += static_cast<char>('a' + (i * 7) % 26);
  SenderScript script;
  script.block_check = '3';
  script.files = {{"crc.txt", data}};
  script.faults = {{51, SenderFault::kInsertedByte}};
  TestSender sender(script);
  session_.send("set block-check-type 3\r");
  ASSERT_TRUE(session_.wait_for(kPrompt)) << session_.transcript();
  // Packets of 94, so that the file takes more than 51 of them.
  session_.send("set receive packet-length 94\r");
  ASSERT_TRUE(session_.wait_for(kPrompt)) << session_.transcript();
  receive("receive", sender);
  EXPECT_EQ(file(directory_ / "CRC.TXT"), data);
  EXPECT_EQ(sender.naks_seen(), 1) << "the NAK came with the CRC";
  session_.send("exit\r");
  EXPECT_EQ(session_.wait_exit().code, 0);
}

TEST_F(ReceiveE2e, HostileNamesLandInsideTheDirectory) {
  const std::string escape = "../brivet-escape-" + std::to_string(::getpid()) + ".txt";
  SenderScript script;
  script.files = {{escape, "1"},
                  {"/etc/passwd", "2"},
                  {"..\\..\\AUTOEXEC.BAT", "3"},
                  {"C:\\WINDOWS\\win.ini", "4"},
                  {"..", "5"},
                  {".bashrc", "6"},
                  {"evil\x1b]0;title\x07.sh", "7"},
                  {std::string(80, 'L') + ".txt", "8"},
                  // 0xAF and 0xDC are "/" and "\" once their eighth bit is cleared.
                  {"\xafUP\xafPWN.TXT", "9"},
                  {"\xdc..\xdc"
                   "ESCAPE2.TXT",
                   "10"}};
  std::filesystem::create_directory(root_ / "outside");
  std::filesystem::create_directory_symlink(root_ / "outside", directory_ / "UP");
  TestSender sender(script);
  receive("receive", sender);
  EXPECT_EQ(listing(directory_),
            "AUTOEXEC.BAT BRIVET-E.TXT ESCAPE2.TXT EVILXX0X.SH LLLLLLLL PASSWD PWN.TXT UP "
            "WIN.INI X.BAS X.X");
  EXPECT_EQ(listing(root_ / "outside"), "");
  EXPECT_EQ(file(directory_ / "PWN.TXT"), "9");
  EXPECT_FALSE(std::filesystem::exists(root_ / escape.substr(3)));
  EXPECT_EQ(file(directory_ / "PASSWD"), "2");
  EXPECT_EQ(file(directory_ / "X.X"), "5");
  session_.send("exit\r");
  EXPECT_EQ(session_.wait_exit().code, 0);
}

TEST_F(ReceiveE2e, LocalDirectoryReceivesTheBatch) {
  std::filesystem::create_directory(directory_ / "inbox");
  SenderScript script;
  script.files = {{"a.txt", "alpha"}, {"../b.txt", "beta"}};
  TestSender sender(script);
  receive("receive inbox", sender);
  EXPECT_EQ(listing(directory_), "inbox inbox/A.TXT inbox/B.TXT");
  EXPECT_EQ(file(directory_ / "inbox" / "B.TXT"), "beta");
}

// As `ulimit -f 200` sets it: the write that reaches the limit is a full disk, not the end
// of the program.
class ReceiveUnderFileSizeLimitE2e : public ReceiveE2e {
 protected:
  static constexpr std::uint64_t kLimitBytes = 200 * 1024;
  void SetUp() override {
    file_size_limit_bytes_ = kLimitBytes;
    ReceiveE2e::SetUp();
  }
};

TEST_F(ReceiveUnderFileSizeLimitE2e, FileOverTheLimitFailsLikeAFullDisk) {
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "incomplete kept" : "incomplete discarded");
    std::filesystem::remove(directory_ / "BIG.BIN");
    session_.send(keep ? "set incomplete keep\r" : "set incomplete discard\r");
    ASSERT_TRUE(session_.wait_for(kPrompt)) << session_.transcript();
    SenderScript script;
    script.files = {{"big.bin", std::string(1 << 20, 'b')}};
    script.repeat = ' ';  // every byte travels: the file grows as the packets come
    TestSender sender(script);
    session_.send("receive\r");
    play(sender, 500);
    EXPECT_FALSE(sender.completed());
    EXPECT_EQ(sender.error_text(), "?Unable to store all data") << session_.transcript();
    ASSERT_TRUE(session_.wait_for(kPrompt, 10000)) << session_.transcript();
    EXPECT_TRUE(session_.is_running());
    EXPECT_NE(session_.transcript().find("?Disk full"), std::string::npos);
    EXPECT_NE(session_.transcript().find("Failed"), std::string::npos);
    const std::optional<std::string> kept = file(directory_ / "BIG.BIN");
    if (keep) {
      ASSERT_TRUE(kept.has_value());
      EXPECT_GT(kept->size(), 0u);
      EXPECT_LE(kept->size(), kLimitBytes);
      EXPECT_EQ(*kept, std::string(kept->size(), 'b'));
    } else {
      EXPECT_FALSE(kept.has_value()) << listing(directory_);
    }
  }
  session_.send("exit\r");
  EXPECT_EQ(session_.wait_exit().code, 2);
  for (const std::string& d : default_lock_directories()) {
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(d) /
                                         lock_file_name((root_ / "line").string())));
  }
}

TEST_F(ReceiveE2e, FileRefusedForItsSizeSetsTheExitCode) {
  SenderScript script;
  script.files = {{"huge.dat", "never stored", "1/999999999999999"}, {"small.txt", "kept"}};
  TestSender sender(script);
  receive("receive", sender);
  EXPECT_NE(session_.transcript().find("Not enough disk space for file"), std::string::npos)
      << session_.transcript();
  EXPECT_EQ(listing(directory_), "SMALL.TXT");
  EXPECT_NE(session_.transcript().find("Failed"), std::string::npos) << session_.transcript();
  EXPECT_EQ(session_.transcript().find("Completed"), std::string::npos) << session_.transcript();
  session_.send("exit\r");
  EXPECT_EQ(session_.wait_exit().code, 2);
}

TEST_F(ReceiveE2e, SenderErrorFailsTheReceiveAndSetsTheExitCode) {
  SenderScript script;
  script.files = {{"half.txt", std::string(2000, 'h')}};
  script.faults[3] = SenderFault::kErrorInstead;
  TestSender sender(script);
  session_.send("receive\r");
  play(sender, 2000);
  ASSERT_TRUE(session_.wait_for("Failed")) << session_.transcript();
  ASSERT_TRUE(session_.wait_for(kPrompt));
  EXPECT_FALSE(std::filesystem::exists(directory_ / "HALF.TXT"));
  session_.send("exit\r");
  EXPECT_EQ(session_.wait_exit().code, 2);
}

}  // namespace
}  // namespace brivet
