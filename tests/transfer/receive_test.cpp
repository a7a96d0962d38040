#include "transfer/receive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <map>

#include "command_status.h"
#include "platform/printer.h"
#include "receive_fixture.h"
#include "test_program_state.h"
#include "test_session.h"
#include "transfer/packet_io.h"

namespace brivet {
namespace {

constexpr KeyCode kControlC = 3;
constexpr KeyCode kControlE = 5;
constexpr KeyCode kControlX = 24;
constexpr KeyCode kControlZ = 26;
constexpr KeyCode kReturn = 13;

// Letters without runs, so that the packet numbers below do not depend on repeat counts:
// ONE.TXT takes data packets 2 to 5 and its end of file is packet 6.
std::string first_file_data() {
  std::string data;
  for (int i = 0; i < 300; ++i) data += static_cast<char>('a' + i % 26);
  return data;
}

enum class Expect { kWhole, kAbsent, kPrefix };

struct Scenario {
  const char* name = "";
  std::map<int, SenderFault> faults = {};
  std::map<int, std::string> messages = {};
  // Typed while the receiver waits for the second half of packet 3 (a data packet of
  // ONE.TXT), so that the reception in progress sees it.
  KeyCode key = 0;
  std::uint8_t incomplete_discard = 1;
  char block_check = '1';
  bool sender_completes = true;
  Expect one = Expect::kWhole;
  Expect two = Expect::kWhole;
  std::uint16_t command_status = 0;
  std::uint8_t errorlevel = 0;
  const char* on_screen = "Completed";
  const char* error_from_receiver = "";
  int retries = 0;  // at least
};

const Scenario kScenarios[] = {
    {.name = "Clean"},
    {.name = "LostSendInit", .faults = {{0, SenderFault::kDrop}}, .retries = 1},
    {.name = "CorruptedSendInit", .faults = {{0, SenderFault::kCorrupt}}, .retries = 1},
    {.name = "LostAckOfSendInit", .faults = {{0, SenderFault::kLoseAnswer}}},
    {.name = "LostAckOfSendInitKeepsAgreedCheck",
     .faults = {{0, SenderFault::kLoseAnswer}},
     .block_check = '3'},
    {.name = "LostFileHeader", .faults = {{1, SenderFault::kDrop}}, .retries = 1},
    {.name = "LostAckOfFileHeader", .faults = {{1, SenderFault::kLoseAnswer}}},
    {.name = "FileHeaderAheadOfSequence", .faults = {{1, SenderFault::kWrongSequence}}},
    {.name = "DuplicatedData", .faults = {{3, SenderFault::kDuplicate}}},
    {.name = "CorruptedData", .faults = {{3, SenderFault::kCorrupt}}, .retries = 1},
    {.name = "DataAheadOfSequence", .faults = {{3, SenderFault::kWrongSequence}}},
    {.name = "LostAckOfData", .faults = {{3, SenderFault::kLoseAnswer}}},
    {.name = "TimeOutOnData", .faults = {{3, SenderFault::kDrop}}, .retries = 1},
    {.name = "LostAckOfEndOfFile", .faults = {{6, SenderFault::kLoseAnswer}}},
    {.name = "CorruptedEndOfFile", .faults = {{6, SenderFault::kCorrupt}}, .retries = 1},
    {.name = "ManyFaultsAtOnce",
     .faults = {{0, SenderFault::kLoseAnswer},
                {2, SenderFault::kCorrupt},
                {3, SenderFault::kDuplicate},
                {4, SenderFault::kWrongSequence},
                {5, SenderFault::kDrop},
                {6, SenderFault::kLoseAnswer}}},
    {.name = "MessageWhileAwaitingSendInit",
     .messages = {{0, "hello from the sender"}},
     .on_screen = "hello from the sender"},
    {.name = "MessageBetweenData", .messages = {{3, "half way"}}, .on_screen = "half way"},
    {.name = "ErrorPacketFromSender",
     .faults = {{3, SenderFault::kErrorInstead}},
     .sender_completes = false,
     .one = Expect::kAbsent,
     .two = Expect::kAbsent,
     .command_status = 2,
     .errorlevel = 2,
     .on_screen = "Sender gave up"},
    {.name = "ControlXDiscardsOneFile",
     .key = kControlX,
     .one = Expect::kAbsent,
     .command_status = 0x82,
     .errorlevel = 2,
     .on_screen = "File interrupt"},
    {.name = "ControlXWithIncompleteKeptKeepsBoth",
     .key = kControlX,
     .incomplete_discard = 0,
     .one = Expect::kPrefix,
     .two = Expect::kPrefix,
     .command_status = 0x82,
     .errorlevel = 2,
     .on_screen = "Interrupted"},
    {.name = "ControlZCancelsTheBatch",
     .key = kControlZ,
     .one = Expect::kAbsent,
     .two = Expect::kAbsent,
     .command_status = 0x82,
     .errorlevel = 2,
     .on_screen = "Interrupted"},
    {.name = "ControlCTellsTheSender",
     .key = kControlC,
     .sender_completes = false,
     .one = Expect::kAbsent,
     .two = Expect::kAbsent,
     .command_status = 0x82,
     .errorlevel = 2,
     .on_screen = "Interrupted",
     .error_from_receiver = "User intervention"},
    {.name = "ControlESendsErrorPacket",
     .key = kControlE,
     .sender_completes = false,
     .one = Expect::kAbsent,
     .two = Expect::kAbsent,
     .command_status = 0x82,
     .errorlevel = 2,
     .on_screen = "User ^E interrupt",
     .error_from_receiver = "User intervention"},
    {.name = "ReturnRetriesAtOnce", .key = kReturn, .retries = 1},
};

class ReceiveScenario : public ReceiveFixture, public ::testing::WithParamInterface<Scenario> {};

TEST_P(ReceiveScenario, BatchEndsAsExpected) {
  const Scenario& s = GetParam();
  settings.incomplete_discard = s.incomplete_discard;
  link.params.block_check = static_cast<std::uint8_t>(s.block_check - '0');
  SenderScript script;
  script.files = {{"one.txt", first_file_data()},
                  {"two.bin", all_byte_values() + all_byte_values()}};
  script.faults = s.faults;
  if (s.key != 0) script.faults[3] = SenderFault::kSplit;
  script.messages = s.messages;
  script.block_check = s.block_check;
  TestSender sender(script);
  bool typed = false;
  receive_with(sender, "", [&](const TestSender& t, bool receiver_waiting) {
    if (s.key != 0 && !typed && receiver_waiting && t.packet_number() == 3) {
      console_.type_key(s.key);
      typed = true;
    }
  });

  EXPECT_EQ(sender.completed(), s.sender_completes) << sender.error_text();
  EXPECT_EQ(sender.error_text(), s.error_from_receiver[0] ? s.error_from_receiver
                                 : s.sender_completes     ? ""
                                                          : "Sender gave up");
  const std::pair<std::optional<std::string>, const SenderFile*> files[] = {
      {file("one.txt"), &script.files[0]}, {file("two.bin"), &script.files[1]}};
  const Expect expected[] = {s.one, s.two};
  for (int i = 0; i < 2; ++i) {
    const std::string& data = files[i].second->data;
    switch (expected[i]) {
      case Expect::kWhole:
        EXPECT_EQ(files[i].first, data) << "file " << i;
        break;
      case Expect::kAbsent:
        EXPECT_FALSE(files[i].first.has_value()) << "file " << i;
        break;
      case Expect::kPrefix:
        ASSERT_TRUE(files[i].first.has_value()) << "file " << i;
        EXPECT_LT(files[i].first->size(), data.size());
        EXPECT_EQ(data.substr(0, files[i].first->size()), *files[i].first);
        break;
    }
  }
  EXPECT_EQ(command.command_status, s.command_status);
  EXPECT_EQ(settings.errorlevel, s.errorlevel);
  EXPECT_NE(console_.output().find(s.on_screen), std::string::npos) << console_.output();
  EXPECT_EQ(engine.output.open, false);
  EXPECT_EQ(link.params.block_check, s.block_check - '0') << "the agreed type is put back";
  if (s.key == kControlC || s.key == kControlE) {
    int error_packets = 0;
    for (const std::string& a : sender.answers()) error_packets += a[0] == 'E';
    EXPECT_EQ(error_packets, 1) << "one error packet tells the sender";
  }
  EXPECT_GE(link.transfer.total_retries, s.retries);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ReceiveScenario, ::testing::ValuesIn(kScenarios),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Hand-made packets for the retry limits: the sender says something and then goes quiet.
class ReceiveLimits : public ReceiveFixture {
 protected:
  static std::string send_init() {
    return TestSender::frame('S', 0, std::string("~%") + " @-#Y1~* " + "\"~", 1);
  }
  // Runs RECEIVE while a peer answers each packet of the receiver with the next of these
  // frames, then stays silent; gives all the receiver wrote.
  std::string receive_lines(std::vector<std::string> frames) {
    std::size_t next = 0;
    std::string all;
    if (!frames.empty()) port_.deliver(frames[next++]);
    port_.peer = [&](FakePort& p) {
      const std::string written = p.take_written();
      all += written;
      // Only a packet is answered (not the XON sent before the transfer).
      if (written.find('\x01') != std::string::npos && next < frames.size())
        p.deliver(frames[next++]);
    };
    store_result(finish_transfer_command(engine, command, receive_result(run_receive(engine, ""))));
    port_.peer = nullptr;
    return all + port_.take_written();
  }
  static int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      ++n;
    return n;
  }
};

TEST_F(ReceiveLimits, NoSendInitGivesUpAfterInitRetryLimit) {
  const std::string written = receive_lines({});
  EXPECT_EQ(count_of(written, "N"), 15) << "one NAK per try";
  EXPECT_NE(written.find(TestSender::frame('E', 0, "?Unable to receive initiate-packet", 1)),
            std::string::npos)
      << "the error packet goes out with the 1-character checksum";
  EXPECT_EQ(command.command_status, 2);
  EXPECT_EQ(settings.errorlevel, 2);
  EXPECT_NE(console_.output().find("?Unable to receive initiate-packet"), std::string::npos);
  EXPECT_NE(console_.output().find("Failed"), std::string::npos);
}

TEST_F(ReceiveLimits, NoFileHeaderGivesUpAfterRetryLimit) {
  const std::string written = receive_lines({send_init()});
  EXPECT_NE(written.find("?Unable to receive file name"), std::string::npos);
  EXPECT_EQ(link.transfer.total_retries, 5);
  EXPECT_EQ(command.command_status, 2);
}

TEST_F(ReceiveLimits, NoDataGivesUpAndDiscardsThePartialFile) {
  const std::string written = receive_lines({send_init(), TestSender::frame('F', 1, "part.txt", 1),
                                             TestSender::frame('D', 2, "some data", 1)});
  EXPECT_NE(written.find("?Unable to receive data"), std::string::npos)
      << written << console_.output();
  EXPECT_FALSE(file("part.txt").has_value());
  EXPECT_EQ(settings.errorlevel, 2);
}

TEST_F(ReceiveLimits, NoDataKeepsThePartialFileWhenIncompleteFilesAreKept) {
  settings.incomplete_discard = 0;
  receive_lines({send_init(), TestSender::frame('F', 1, "part.txt", 1),
                 TestSender::frame('D', 2, "some data", 1)});
  EXPECT_EQ(file("part.txt"), "some data");
}

TEST_F(ReceiveLimits, RepeatedEndOfFileBeyondTheLimitGivesUp) {
  // Four time-outs after the end of file, then the end of file once more: the fifth try
  // is a repetition and reaches the limit.
  const std::string z = TestSender::frame('Z', 2, "", 1);
  const std::string written =
      receive_lines({send_init(), TestSender::frame('F', 1, "a", 1), z, "", "", "", "", z});
  EXPECT_NE(written.find("?Unable to receive end of file"), std::string::npos);
}

TEST_F(ReceiveLimits, DataTwoAheadIsNakedForTheExpectedNumber) {
  receive_lines(
      {send_init(), TestSender::frame('F', 1, "a", 1), TestSender::frame('D', 4, "x", 1)});
  const std::string naks = port_.written();
  EXPECT_NE(naks.find(TestSender::frame('N', 2, "", 1)), std::string::npos);
  EXPECT_EQ(file("a"), std::nullopt);
}

TEST_F(ReceiveLimits, WindowStoresAheadNaksTheMissingAndWritesInOrder) {
  link.params.window_setting = 8;
  const auto d = [](int seq, const char* data) { return TestSender::frame('D', seq, data, 1); };
  const auto y = [](int seq) { return TestSender::frame('Y', seq, "", 1); };
  // The sender offers a window of 8; D 3 overtakes the lost D 2, which comes again after
  // the NAK; then D 3 once more, already written. Each frame answers one packet written.
  const std::string written =
      receive_lines({TestSender::frame('S', 0, std::string("~%") + " @-#Y1~.(" + "\"~", 1),
                     TestSender::frame('F', 1, "a", 1), d(3, "c"), d(2, "b"), d(3, "c"),
                     TestSender::frame('Z', 4, "", 1), "", TestSender::frame('B', 5, "", 1)});
  EXPECT_EQ(link.params.window_size, 8);
  EXPECT_EQ(command.command_status, 0) << written;
  EXPECT_EQ(file("a"), "bc") << "each packet written once, in order";
  const std::size_t nak = written.find(TestSender::frame('N', 2, "", 1));
  const std::size_t ack3 = written.find(y(3));
  const std::size_t ack2 = written.find(y(2));
  ASSERT_NE(nak, std::string::npos) << written;
  EXPECT_LT(nak, ack3) << "the missing one is asked for when the one after it arrives";
  EXPECT_LT(ack3, ack2) << "the stored packet is acknowledged at once";
  EXPECT_NE(written.find(y(3), ack3 + 1), std::string::npos) << "the late copy is answered again";
  EXPECT_EQ(count_of(written, TestSender::frame('N', 2, "", 1)), 1) << "asked for once";
}

TEST_F(ReceiveLimits, UnexpectedPacketTypeAbandons) {
  const std::string written = receive_lines({send_init(), TestSender::frame('Q', 1, "", 1)});
  EXPECT_EQ(link.transfer.state, 'A');
  EXPECT_EQ(command.command_status, 2);
  EXPECT_EQ(written.find('E', 20), std::string::npos) << "nothing is said to the peer";
}

TEST_F(ReceiveLimits, ErrorPacketInStateRIsShownAsReceived) {
  receive_lines({TestSender::frame('E', 0, "No#Mfiles", 1)});
  EXPECT_NE(console_.output().find("No#Mfiles"), std::string::npos);
  EXPECT_EQ(command.command_status, 2);
}

TEST_F(ReceiveLimits, BreakAfterSendInitCompletesAnEmptyBatch) {
  const std::string written = receive_lines({send_init(), TestSender::frame('B', 1, "", 1)});
  EXPECT_NE(written.find(TestSender::frame('Y', 1, "", 1)), std::string::npos);
  EXPECT_EQ(command.command_status, 0);
  EXPECT_NE(console_.output().find("Completed"), std::string::npos);
  EXPECT_NE(console_.output().find("\a\a"), std::string::npos) << "two bells";
}

// With no SET at all this side asks for a window, long packets and the CRC; a peer that
// offers none of them is answered with the plain field and sent the plain packets.
TEST_F(ReceiveLimits, DefaultsAnswerAPeerThatOffersNoneWithThePlainField) {
  reset_program_state();
  const std::string plain_init = TestSender::frame('S', 0, "~% @-#Y1~( ", 1);
  const std::string written = receive_lines(
      {plain_init, TestSender::frame('F', 1, "a.txt", 1), TestSender::frame('D', 2, "hello", 1),
       TestSender::frame('Z', 3, "", 1), TestSender::frame('B', 4, "", 1)});
  EXPECT_NE(written.find(TestSender::frame('Y', 0, "~- @-#Y1~*  ~", 1)), std::string::npos)
      << written;
  EXPECT_NE(written.find(TestSender::frame('Y', 2, "", 1)), std::string::npos) << written;
  EXPECT_EQ(command.command_status, 0) << written;
}

TEST_F(ReceiveLimits, SendInitAnswerCarriesThisSidesField) {
  const std::string written = receive_lines({send_init(), TestSender::frame('B', 1, "", 1)});
  EXPECT_NE(written.find(TestSender::frame('Y', 0, "~- @-#Y1~*  ~", 1)), std::string::npos)
      << written;
}

// Attribute packets: size with the disk-space check, disposition, date.
class ReceiveAttributes : public ReceiveFixture {
 protected:
  TestSender run_one(const std::string& attributes, const std::string& data = "hello") {
    SenderScript script;
    script.files = {{"a.txt", data, attributes}};
    TestSender sender(script);
    receive_with(sender);
    return sender;
  }
};

TEST_F(ReceiveAttributes, SizeThatFitsIsAccepted) {
  writer_.free_space = 17'000;
  const std::string data(16'000, 'h');
  const TestSender sender = run_one("1%16000", data);
  ASSERT_EQ(sender.attribute_answers().size(), 1u);
  EXPECT_EQ(sender.attribute_answers()[0], "");
  EXPECT_EQ(file("a.txt"), data);
}

TEST_F(ReceiveAttributes, SizeLargerThanFreeSpaceIsRefusedWithN1) {
  writer_.free_space = 1'062'499;
  const TestSender sender = run_one("1'1000000");
  ASSERT_EQ(sender.attribute_answers().size(), 1u);
  EXPECT_EQ(sender.attribute_answers()[0], "N1");
  EXPECT_FALSE(file("a.txt").has_value()) << "the sender discards a refused file";
  EXPECT_EQ(command.command_status, 2);
  EXPECT_EQ(settings.errorlevel, 2) << "the exit code tells that a file did not arrive";
  EXPECT_NE(console_.output().find("Not enough disk space for file"), std::string::npos);
  EXPECT_NE(console_.output().find("Failed"), std::string::npos) << "and so does the screen";
  EXPECT_EQ(console_.output().find("Completed"), std::string::npos) << console_.output();
}

TEST_F(ReceiveAttributes, ManyGigabytesAreCheckedIn64Bits) {
  writer_.free_space = 80ull << 30;
  EXPECT_EQ(run_one("1*5368709120").attribute_answers()[0], "") << "5 GB fits in 80 GB";
  reset_output_file(engine);
  writer_.free_space = 4ull << 30;
  EXPECT_EQ(run_one("1*5368709120").attribute_answers()[0], "N1");
}

TEST_F(ReceiveAttributes, KilobyteSizeIsRefusedWithBang) {
  writer_.free_space = 1000;
  EXPECT_EQ(run_one("!$2000").attribute_answers()[0], "N!");
}

TEST_F(ReceiveAttributes, KilobyteSizeIsIgnoredAfterByteSize) {
  writer_.free_space = 100;
  EXPECT_EQ(run_one("1\"10!$9999").attribute_answers()[0], "");
}

TEST_F(ReceiveAttributes, UnknownFreeSpaceRefuses) {
  writer_.free_space_unknown = true;
  EXPECT_EQ(run_one("1\"10").attribute_answers()[0], "N1");
}

TEST_F(ReceiveAttributes, MailDispositionIsRefusedWithPlus) {
  EXPECT_EQ(run_one("+!M").attribute_answers()[0], "N+");
  reset_output_file(engine);
  EXPECT_EQ(run_one("+!P1\"10").attribute_answers()[0], "") << "other dispositions are ignored";
}

TEST_F(ReceiveAttributes, DateAndTimeAreSetOnTheFile) {
  run_one("#119890121 13:45:30");
  struct stat st {};
  ASSERT_EQ(::stat((directory_ / "a.txt").c_str(), &st), 0);
  std::tm local{};
  const std::time_t mtime = st.st_mtime;
  localtime_r(&mtime, &local);
  EXPECT_EQ(local.tm_year + 1900, 1989);
  EXPECT_EQ(local.tm_mon + 1, 1);
  EXPECT_EQ(local.tm_mday, 21);
  EXPECT_EQ(local.tm_hour, 13);
  EXPECT_EQ(local.tm_min, 45);
  EXPECT_EQ(local.tm_sec, 30);
}

TEST_F(ReceiveAttributes, UnknownAttributesAreSkippedByLength) {
  writer_.free_space = 5;
  EXPECT_EQ(run_one("Q#abc1\"99").attribute_answers()[0], "N1");
}

struct DateCase {
  const char* text;
  int year, month, day, hour, minute, second;
};

// Years of today's files keep their century; the packed form reaches from 1980 to 2107.
const DateCase kDates[] = {
    {"890121", 1989, 1, 21, 0, 0, 2},         {"19890121 13:45:30", 1989, 1, 21, 13, 45, 30},
    {"890121 13:45", 1989, 1, 21, 13, 45, 0}, {"20240229 08:05:59", 2024, 2, 29, 8, 5, 58},
    {"240229", 2024, 2, 29, 0, 0, 2},         {"19700101", 1980, 1, 1, 0, 0, 2},
};

TEST(ReceiveDate, AttributeTextIsPacked) {
  for (const DateCase& c : kDates) {
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    ASSERT_TRUE(parse_attribute_date(c.text, date, time)) << c.text;
    EXPECT_EQ(date, (c.year - 1980) * 512 + c.month * 32 + c.day) << c.text;
    EXPECT_EQ(time, c.hour * 2048 + c.minute * 32 + c.second / 2) << c.text;
  }
  std::uint16_t date = 0;
  std::uint16_t time = 0;
  EXPECT_FALSE(parse_attribute_date("yesterday", date, time));
}

// Output destinations and the end-of-file conventions.
class ReceiveEndOfFile : public ReceiveFixture {};

TEST_F(ReceiveEndOfFile, PeerDiscardDeletesTheFile) {
  SenderScript script;
  script.files = {{"gone.txt", "data", "", 'F', true}};
  TestSender sender(script);
  receive_with(sender);
  EXPECT_FALSE(file("gone.txt").has_value());
}

TEST_F(ReceiveEndOfFile, PeerDiscardKeepsTheFileWhenIncompleteFilesAreKept) {
  settings.incomplete_discard = 0;
  SenderScript script;
  script.files = {{"kept.txt", "data", "", 'F', true}};
  TestSender sender(script);
  receive_with(sender);
  EXPECT_EQ(file("kept.txt"), "data");
}

TEST_F(ReceiveEndOfFile, ControlZConventionAddsOneByte) {
  settings.eof_ctrl_z = 1;
  SenderScript script;
  script.files = {{"z.txt", std::string(1000, 'q')}};
  TestSender sender(script);
  receive_with(sender);
  EXPECT_EQ(file("z.txt"), std::string(1000, 'q') + "\x1a");
}

TEST_F(ReceiveEndOfFile, ScreenDestinationWritesNoFile) {
  settings.destination = kDestinationScreen;
  SenderScript script;
  script.files = {{"shown.txt", "text for the screen\x1a!"}};
  TestSender sender(script);
  receive_with(sender);
  EXPECT_TRUE(sender.completed());
  EXPECT_EQ(listing(), "");
  EXPECT_NE(console_.output().find("text for the screen !"), std::string::npos)
      << "Control-Z shows as a blank";
  EXPECT_EQ(console_.output().find("Completed"), std::string::npos);
}

TEST_F(ReceiveEndOfFile, TextHeaderGoesToTheScreenOnce) {
  SenderScript script;
  script.files = {{"", "directory listing", "", 'X'}, {"file.txt", "on disk"}};
  TestSender sender(script);
  receive_with(sender);
  EXPECT_NE(console_.output().find("directory listing"), std::string::npos);
  EXPECT_EQ(file("file.txt"), std::nullopt) << "to_screen lasts for the rest of this receive";
  EXPECT_EQ(settings.to_screen, 0) << "and is cleared at its end";
}

TEST_F(ReceiveEndOfFile, PrinterGetsBlanksForControlZAndAFormFeed) {
  settings.destination = kDestinationPrinter;
  const std::string printer = (directory_ / "printer.out").string();
  write_file("printer.out", "");
  Printer printer_device(printer);
  sys().printer = &printer_device;
  SenderScript script;
  script.files = {{"p.txt", "one\x1atwo"}, {"q.txt", "three"}};
  TestSender sender(script);
  receive_with(sender);
  sys().printer = nullptr;
  EXPECT_EQ(file("printer.out"), "one two\fthree\f");
  EXPECT_FALSE(file("PRN").has_value());
}

TEST_F(ReceiveEndOfFile, DiskFullShowsOnceSendsOneErrorAndDeletes) {
  writer_.bytes_until_full = 1500;
  SenderScript script;
  script.files = {{"big.dat", std::string(5000, 'x')}};
  TestSender sender(script);
  receive_with(sender);
  const std::string out = console_.output();
  EXPECT_NE(out.find("?Disk full"), std::string::npos);
  EXPECT_EQ(out.find("?Disk full"), out.rfind("?Disk full"));
  EXPECT_EQ(sender.error_text(), "?Unable to store all data");
  int errors = 0;
  for (const std::string& a : sender.answers()) errors += a[0] == 'E';
  EXPECT_EQ(errors, 1);
  EXPECT_FALSE(file("big.dat").has_value());
  EXPECT_EQ(command.command_status, 2);
}

TEST_F(ReceiveEndOfFile, DiskFullKeepsWhatFitWhenIncompleteFilesAreKept) {
  settings.incomplete_discard = 0;
  writer_.bytes_until_full = 1500;
  SenderScript script;
  script.files = {{"big.dat", std::string(5000, 'x')}};
  TestSender sender(script);
  receive_with(sender);
  EXPECT_EQ(file("big.dat"), std::string(1500, 'x'));
}

TEST_F(ReceiveEndOfFile, LongPacketsAndCrcCarryAFileWhole) {
  link.params.receive_long_size = 1000;
  link.params.block_check = 3;
  SenderScript script;
  script.block_check = '3';
  script.eight_bit = '&';
  std::string data;
  for (int i = 0; i < 20000; ++i) data += static_cast<char>((i * 7919) % 256);
  script.files = {{"crc.bin", data + std::string(300, '\0')}};
  TestSender sender(script);
  receive_with(sender);
  EXPECT_EQ(file("crc.bin"), data + std::string(300, '\0'));
  EXPECT_LT(link.transfer.packet_count, 60) << "long packets were used";
}

TEST_F(ReceiveEndOfFile, LocalNameGivesEveryFileThatNameAndWarningRenames) {
  SenderScript script;
  script.files = {{"a.txt", "first"}, {"b.txt", "second"}};
  TestSender sender(script);
  receive_with(sender, "new.dat");
  EXPECT_EQ(file("new.dat"), "first");
  EXPECT_EQ(file("new.1.dat"), "second");
  EXPECT_NE(console_.output().find("Renaming file to new.1.dat"), std::string::npos);
}

TEST_F(ReceiveEndOfFile, LocalDirectoryReceivesUnderPeerNames) {
  std::filesystem::create_directory(directory_ / "in");
  SenderScript script;
  script.files = {{"x.y", "xy"}, {"../../escape.txt", "caught"}};
  TestSender sender(script);
  receive_with(sender, "in");
  EXPECT_EQ(file("in/x.y"), "xy");
  EXPECT_EQ(file("in/escape.txt"), "caught");
  EXPECT_EQ(listing(), "in in/escape.txt in/x.y");
}

TEST_F(ReceiveEndOfFile, WarningOffReplacesTheOldContents) {
  settings.warning = 0;
  write_file("data.txt", std::string(5000, 'o'));
  SenderScript script;
  script.files = {{"data.txt", "new"}};
  TestSender sender(script);
  receive_with(sender);
  EXPECT_EQ(file("data.txt"), "new");
}

TEST_F(ReceiveEndOfFile, FailedReplacementLeavesTheOriginalUntilIncompleteFilesAreKept) {
  // The sender gives up with an error packet in the middle of DATA.TXT (packet 3 is its
  // second data packet).
  const std::string original(5000, 'o');
  for (const std::uint8_t discard : {1, 0}) {
    SCOPED_TRACE(discard ? "incomplete discard" : "incomplete keep");
    settings.warning = 0;
    settings.incomplete_discard = discard;
    write_file("data.txt", original);
    SenderScript script;
    script.files = {{"data.txt", first_file_data()}};
    script.faults = {{3, SenderFault::kErrorInstead}};
    TestSender sender(script);
    receive_with(sender);
    EXPECT_EQ(command.command_status, 2);
    if (discard) {
      EXPECT_EQ(file("data.txt"), original);
    } else {
      EXPECT_EQ(file("data.txt"), first_file_data().substr(0, 91));
    }
    EXPECT_EQ(listing(), "data.txt") << "no temporary file is left behind";
    reset_program_state();
    use_plain_exchange(program_link());
  }
}

TEST_F(ReceiveEndOfFile, ReplacementTakesTheOriginalsPlaceNotItsLinksTarget) {
  settings.warning = 0;
  write_file("TARGET", "outside");
  std::filesystem::create_symlink("TARGET", directory_ / "data.txt");
  SenderScript script;
  script.files = {{"data.txt", "new"}};
  TestSender sender(script);
  receive_with(sender);
  EXPECT_EQ(file("data.txt"), "new");
  EXPECT_EQ(file("TARGET"), "outside");
  EXPECT_FALSE(std::filesystem::is_symlink(directory_ / "data.txt"));
}

TEST_F(ReceiveEndOfFile, UnwritableNameFailsWithMessageAndErrorPacket) {
  std::filesystem::create_directory(directory_ / "dir.txt");
  settings.warning = 0;
  SenderScript script;
  script.files = {{"dir.txt", "x"}};
  TestSender sender(script);
  receive_with(sender);
  EXPECT_EQ(sender.error_text(), "?Unable to create file ");
  EXPECT_NE(console_.output().find("?Unable to create file dir.txt"), std::string::npos);
  EXPECT_EQ(command.command_status, 2);
}

TEST_F(ReceiveLimits, VanishedDeviceFailsAtOnceAndDiscardsThePartialFile) {
  SenderScript script;
  std::string data;
  for (int i = 0; i < 20; ++i) data += all_byte_values();
  script.files = {{"part.bin", data}};
  TestSender sender(script);
  receive_with(sender, "", [this](const TestSender& s, bool) {
    if (s.packet_number() >= 6 && !port_failed(link.port) && port_.is_open()) port_.vanish();
  });
  EXPECT_EQ(command.command_status, 2);
  EXPECT_EQ(settings.errorlevel, 2);
  EXPECT_FALSE(file("part.bin").has_value());
  EXPECT_EQ(count_of(console_.output(), "?Communications port /dev/ttyS0 was disconnected"), 1);
  EXPECT_NE(console_.output().find("Failed"), std::string::npos);
  EXPECT_LE(port_.failed_waits, 1) << "no retries on a line that is gone";
  EXPECT_LT(clock_.slept_ms(), 1000u) << "no time-outs waited out";
}

}  // namespace
}  // namespace brivet

namespace brivet {
namespace {

// The type a packet is read with is that packet's own: only a completed Send-Init exchange
// changes the working type.
class TransferReceive : public ReceiveFixture {};

TEST_F(TransferReceive, ANaksOwnCheckLeavesTheWorkingTypeAlone) {
  link.params.block_check = 2;
  link.transfer.data_length = 0;
  static_cast<void>(send_packet(link, 'N', 3));
  const std::string nak = port_.take_written();
  link.packet_layer.last_sent_type = 0;  // framed for the line, not sent: no echo
  for (const std::uint8_t asked : {std::uint8_t{1}, kWorkingCheck}) {
    port_.deliver(nak);
    const ReceiveResult r = transfer_receive(engine, asked);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.check_type, 3);
    EXPECT_EQ(link.params.block_check, 2);
  }
}

// One byte inserted after the length moves the sequence character into the type's place:
// a packet with sequence 51 then reads as "S", 41 as "I", and fails its 1-character check.
// The NAK for it and every later packet keep the agreed CRC.
TEST_F(TransferReceive, DamagedPacketReadingAsSendInitKeepsTheAgreedCheck) {
  std::string data;
  for (int i = 0; i < 6000; ++i) data += static_cast<char>('a' + (i * 7) % 26);
  for (const int damaged : {41, 51}) {
    SCOPED_TRACE(damaged);
    TearDown();
    SetUp();
    link.params.block_check = 3;
    link.transfer.requested_block_check = 3;
    SenderScript script;
    script.block_check = '3';
    script.files = {{"long.txt", data}};
    script.faults = {{damaged, SenderFault::kInsertedByte}};
    TestSender sender(script);
    receive_with(sender);
    EXPECT_TRUE(sender.completed()) << sender.error_text() << console_.output();
    EXPECT_EQ(file("long.txt"), data);
    EXPECT_EQ(command.command_status, 0);
    EXPECT_EQ(link.params.block_check, 3);
  }
}

}  // namespace
}  // namespace brivet
