// The real program receiving on one end of a pseudo-terminal pair (its serial port) while
// the scripted test sender speaks on the other: batches arrive byte-identical, and names
// from the other side land inside the receiving directory under the names they were sent.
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

#include "e2e_fixture.h"
#include "platform/device_lock.h"
#include "pty_pair.h"
#include "pty_session.h"
#include "test_sender.h"

namespace brivet {
namespace {

constexpr const char* kPrompt = "Brivet-MS>";

class ReceiveE2e : public E2eFixture {
 protected:
  ReceiveE2e() : E2eFixture("brivet-recv-e2e-") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(E2eFixture::SetUp());
    directory_ = root_ / "work";
    std::filesystem::create_directory(directory_);
    ASSERT_TRUE(line_.open((root_ / "line").string()));
    ProgramOptions options;
    options.working_dir = directory_.string();
    options.file_size_limit_bytes = file_size_limit_bytes_;
    ASSERT_TRUE(start_at_prompt(session_, options));
    session_.send("set port 1 " + (root_ / "line").string() + "\r");
    ASSERT_TRUE(session_.wait_for(kPrompt)) << session_.transcript();
  }

  void TearDown() override {
    if (session_.is_running()) {
      session_.send("exit\r");
      session_.wait_exit();
    }
    E2eFixture::TearDown();
  }

  // Types the command, then plays the sender on the line until it is done; the console is
  // read meanwhile so that the program never waits on a full screen.
  void receive(const std::string& command, TestSender& sender, PtySession* program = nullptr) {
    PtySession& session = program != nullptr ? *program : session_;
    session.send(command + "\r");
    play(sender, 500, session);
    ASSERT_TRUE(sender.completed()) << sender.error_text() << session.transcript().substr(0, 2000);
    ASSERT_TRUE(session.wait_for(kPrompt, 10000)) << session.transcript();
  }

  // The sender on the line; meanwhile a second thread reads the console, so that the
  // program never waits on a full screen (only that thread touches the session then).
  void play(TestSender& sender, int timeout_ms) { play(sender, timeout_ms, session_); }
  void play(TestSender& sender, int timeout_ms, PtySession& session) {
    std::atomic<bool> playing{true};
    std::thread reader([&] {
      while (playing) session.drain(20);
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
  const std::filesystem::path& root_ = dir_;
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
  EXPECT_EQ(file(directory_ / "bytes.bin"), every_byte);
  EXPECT_EQ(file(directory_ / "empty.txt"), "");
  const std::optional<std::string> got = file(directory_ / "mega.dat");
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
  EXPECT_EQ(file(directory_ / "crc.txt"), data);
  EXPECT_EQ(sender.naks_seen(), 1) << "the NAK came with the CRC";
  session_.send("exit\r");
  EXPECT_EQ(session_.wait_exit().code, 0);
}

// The names table: names arrive as sent (case, length, dots, blanks, UTF-8), a taken one
// gets a number before its extension, and hostile ones stay inside the directory with
// what Linux would hide or a terminal would act on made harmless.
TEST_F(ReceiveE2e, NamesArriveAsSentAndHostileOnesStayInside) {
  const std::string escape = "brivet-escape-" + std::to_string(::getpid()) + ".txt";
  const std::string long_name = std::string(80, 'L') + ".txt";
  const struct {
    std::string sent;
    std::string stored;
  } names[] = {
      {"big.bin", "big.bin"},
      {"my report 2024.final.txt", "my report 2024.final.txt"},
      {"long_filename_here.tar.gz", "long_filename_here.tar.gz"},
      {"utf8.txt", "utf8.txt"},
      {"caf\xc3\xa9.txt", "caf\xc3\xa9.txt"},
      {"report.txt", "report.txt"},
      {"report.txt", "report.1.txt"},
      {"report.txt", "report.2.txt"},
      {"../" + escape, escape},
      {"/etc/passwd", "passwd"},
      {"..\\..\\AUTOEXEC.BAT", "AUTOEXEC.BAT"},
      {"C:\\WINDOWS\\win.ini", "win.ini"},
      {".bashrc", "_.bashrc"},
      {"evil\x1b]0;title\x07.sh", "evil_]0;title_.sh"},
      {long_name, long_name},
      // 0xAF and 0xDC would be "/" and "\\" with their eighth bit cleared.
      {"\xafUP\xafPWN.TXT", "_UP_PWN.TXT"},
      {"\xdc..\xdc"
       "ESCAPE2.TXT",
       "_.._ESCAPE2.TXT"},
  };
  SenderScript script;
  std::vector<std::string> expected = {"UP"};
  for (std::size_t i = 0; i < std::size(names); ++i) {
    script.files.push_back({names[i].sent, std::to_string(i)});
    expected.push_back(names[i].stored);
  }
  std::filesystem::create_directory(root_ / "outside");
  std::filesystem::create_directory_symlink(root_ / "outside", directory_ / "UP");
  TestSender sender(script);
  receive("receive", sender);
  std::sort(expected.begin(), expected.end());
  std::string all;
  for (const std::string& n : expected) all += (all.empty() ? "" : " ") + n;
  EXPECT_EQ(listing(directory_), all);
  EXPECT_EQ(listing(root_ / "outside"), "");
  for (std::size_t i = 0; i < std::size(names); ++i)
    EXPECT_EQ(file(directory_ / names[i].stored), std::to_string(i)) << names[i].stored;
  // "  as  " names the file actually written.
  EXPECT_NE(session_.transcript().find("  as  report.2.txt"), std::string::npos);
  EXPECT_NE(session_.transcript().find("  as  _.bashrc"), std::string::npos);
  EXPECT_EQ(session_.transcript().find("  as  big.bin"), std::string::npos);

  // "." and ".." alone name no file: refused, and the sender is told.
  SenderScript dots;
  dots.files = {{"..", "x"}};
  TestSender refused(dots);
  session_.send("receive\r");
  play(refused, 500);
  ASSERT_TRUE(session_.wait_for(kPrompt, 10000)) << session_.transcript();
  EXPECT_EQ(refused.error_text(), "?Unable to create file ");
  session_.send("exit\r");
  EXPECT_EQ(session_.wait_exit().code, 2);
}

// A name typed for RECEIVE is used as typed; the second file of the batch, with WARNING
// on, gets the number before the extension.
TEST_F(ReceiveE2e, TypedLocalNameIsUsedAsTyped) {
  SenderScript script;
  script.files = {{"a.txt", "first"}, {"b.txt", "second"}};
  TestSender sender(script);
  receive("receive My_Long_Name.tar", sender);
  EXPECT_EQ(listing(directory_), "My_Long_Name.1.tar My_Long_Name.tar");
  EXPECT_EQ(file(directory_ / "My_Long_Name.tar"), "first");
  EXPECT_EQ(file(directory_ / "My_Long_Name.1.tar"), "second");
  EXPECT_NE(session_.transcript().find("  as  My_Long_Name.1.tar"), std::string::npos);
}

// SET FILE-NAMES DOS gives the upper-case 8.3 names of the DOS file system.
TEST_F(ReceiveE2e, DosFileNamesGiveTheEightDotThreeForm) {
  session_.send("set file-names dos\r");
  ASSERT_TRUE(session_.wait_for(kPrompt)) << session_.transcript();
  SenderScript script;
  script.files = {{"big.bin", "1"},
                  {"my report 2024.final.txt", "2"},
                  {"long_filename_here.tar.gz", "3"},
                  {"small.txt", "4"},
                  {"small.txt", "5"},
                  {".profile", "6"}};
  TestSender sender(script);
  receive("receive", sender);
  EXPECT_EQ(listing(directory_), "BIG.BIN LONG_FIL.TAR MYXREPOR.FIN SMALL.TXT SMALL001.TXT X.PRO");
  EXPECT_EQ(file(directory_ / "SMALL001.TXT"), "5");
  EXPECT_NE(session_.transcript().find("  as  BIG.BIN"), std::string::npos);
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
    std::filesystem::remove(directory_ / "big.bin");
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
    const std::optional<std::string> kept = file(directory_ / "big.bin");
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
  EXPECT_EQ(listing(directory_), "small.txt");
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
  EXPECT_FALSE(std::filesystem::exists(directory_ / "half.txt"));
  session_.send("exit\r");
  EXPECT_EQ(session_.wait_exit().code, 2);
}

// Where the form cannot be drawn the display is a line per file, with no cursor codes or
// bells: standard output into a pipe, and a terminal of 40 columns.
TEST_F(ReceiveE2e, LineDisplayIntoAPipeAndA40ColumnTerminal) {
  for (const bool pipe : {true, false}) {
    SCOPED_TRACE(pipe ? "pipe" : "40 columns");
    if (session_.is_running()) {
      session_.send("exit\r");
      session_.wait_exit();
    }
    ProgramOptions options;
    options.working_dir = directory_.string();
    if (pipe) {
      options.program = "/bin/sh";
      options.args = {"-c", "\"$0\" | cat", brivet_binary()};
    }
    PtySession program;
    ASSERT_TRUE(program.start(options, PtySession::kRows, pipe ? PtySession::kColumns : 40));
    ASSERT_TRUE(program.wait_for(kPrompt)) << program.transcript();
    program.send("set port 1 " + (root_ / "line").string() + "\r");
    ASSERT_TRUE(program.wait_for(kPrompt)) << program.transcript();
    for (const auto& e : std::filesystem::directory_iterator(directory_))
      std::filesystem::remove_all(e.path());
    SenderScript script;
    script.files = {{"first file.txt", std::string(3000, 'a'), "1$3000"},
                    {"second.bin", std::string(70'000, 'b')}};
    TestSender sender(script);
    const std::size_t from = program.transcript().size();
    receive("receive", sender, &program);
    program.send("exit\r");
    program.wait_exit();
    const std::string shown = program.transcript().substr(from);
    const std::size_t end = shown.find(kPrompt);
    const std::string transfer = shown.substr(0, end);
    EXPECT_EQ(transfer.find('\x1b'), std::string::npos) << transfer;
    EXPECT_EQ(transfer.find('\a'), std::string::npos) << transfer;
    EXPECT_NE(transfer.find("first file.txt: 3000 bytes, Completed, "), std::string::npos)
        << transfer;
    EXPECT_NE(transfer.find("second.bin: 70000 bytes, Completed, "), std::string::npos) << transfer;
    EXPECT_NE(transfer.find(" bytes/s"), std::string::npos);
    EXPECT_TRUE(file(directory_ / "second.bin") == std::string(70'000, 'b'));
  }
}

// Statistics count milliseconds: a transfer well under a second is timed, and its rate is
// the characters over that time.
TEST_F(ReceiveE2e, StatisticsCountMilliseconds) {
  SenderScript script;
  script.files = {{"quick.bin", std::string(1'000'000, 'q')}};
  TestSender sender(script);
  session_.send("set display quiet\r");
  ASSERT_TRUE(session_.wait_for(kPrompt)) << session_.transcript();
  receive("receive", sender);
  const std::size_t from = session_.transcript().size();
  session_.send("show statistics\r");
  ASSERT_TRUE(session_.wait_for(kPrompt)) << session_.transcript();
  const std::string shown = session_.transcript().substr(from);
  const std::string heading = " Totals since Brivet was started (";
  const std::size_t at = shown.find(heading);
  ASSERT_NE(at, std::string::npos) << shown;
  const double seconds = std::stod(shown.substr(at + heading.size()));
  EXPECT_GT(seconds, 0.0) << shown;
  const auto number_after = [&](const std::string& label) {
    const std::size_t p = shown.find(label, at);
    return p == std::string::npos ? -1.0 : std::stod(shown.substr(p + label.size()));
  };
  const double chars = number_after("Serial port characters received ") +
                       number_after("Serial port characters sent     ");
  const double baud = number_after("Effective baud rate             ");
  EXPECT_NEAR(baud, 10 * chars / seconds, 10 * chars / seconds / 100) << shown;
}

}  // namespace
}  // namespace brivet
