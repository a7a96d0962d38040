#include "transfer/send.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "command_status.h"
#include "send_fixture.h"
#include "test_program_state.h"
#include "test_sender.h"

namespace brivet {
namespace {

constexpr KeyCode kControlC = 3;
constexpr KeyCode kControlE = 5;
constexpr KeyCode kControlX = 24;
constexpr KeyCode kControlZ = 26;

std::string text_of(int size) {
  std::string s;
  for (int i = 0; i < size; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

std::string every_byte(int times) {
  std::string s;
  for (int t = 0; t < times; ++t)
    for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  return s;
}

class SendMachine : public SendFixture {
 protected:
  void SetUp() override {
    SendFixture::SetUp();
    files_.add_file("a.txt", text_of(300));
    files_.add_file("b.txt", every_byte(2));
    files_.add_file("cc.txt", "third file\r\n");
  }
};

// What a scenario expects of each file the receiver saw: "ok" complete and identical,
// "discarded" ended with a discarding end of file, "open" never ended.
struct Scenario {
  const char* name;
  std::vector<ReceiverRule> rules;
  std::uint16_t status;
  std::vector<std::string> files;
  int data_resent;
  std::string error_packet;  // the text of the error packet the sender sent, if any
  std::string shown;         // a text that appears on the screen
  bool break_sent;
};

TEST_F(SendMachine, RepliesOfTheReceiverFollowTheirTable) {
  const std::string kFull[] = {text_of(300), every_byte(2)};
  const Scenario scenarios[] = {
      {"normal", {}, 0, {"ok", "ok"}, 0, "", "Completed", true},
      {"lost ack",
       {{'D', 1, ReceiverAnswer::kIgnore, ""}},
       0,
       {"ok", "ok"},
       1,
       "",
       "Completed",
       true},
      {"nak for the next packet",
       {{'D', 1, ReceiverAnswer::kNakNext, ""}},
       0,
       {"ok", "ok"},
       0,
       "",
       "Completed",
       true},
      {"nak for this packet",
       {{'D', 2, ReceiverAnswer::kNakSame, ""}},
       0,
       {"ok", "ok"},
       1,
       "",
       "Completed",
       true},
      {"ack of another packet",
       {{'D', 1, ReceiverAnswer::kAckOtherSeq, ""}},
       0,
       {"ok", "ok"},
       1,
       "",
       "Completed",
       true},
      {"attributes refused",
       {{'A', 1, ReceiverAnswer::kAck, "N"}},
       0x81,
       {"discarded", "ok"},
       0,
       "",
       "Host rejected the file",
       true},
      {"ack carrying X",
       {{'D', 1, ReceiverAnswer::kAck, "X"}},
       0x81,
       {"discarded", "ok"},
       0,
       "",
       "Completed",
       true},
      {"ack carrying Z",
       {{'D', 1, ReceiverAnswer::kAck, "Z"}},
       0x81,
       {"discarded"},
       0,
       "",
       "Interrupted",
       true},
      {"damaged ack carrying X",
       {{'D', 1, ReceiverAnswer::kAckDamaged, "X"}},
       0,
       {"ok", "ok"},
       1,
       "",
       "Completed",
       true},
      {"acks whose text decodes to nothing",
       {{'D', 1, ReceiverAnswer::kAck, "~!"}, {'Z', 1, ReceiverAnswer::kAck, "~!"}},
       0,
       {"ok", "ok"},
       0,
       "",
       "Completed",
       true},
      {"error packet",
       {{'D', 2, ReceiverAnswer::kError, "Disk full"}},
       1,
       {"ok", "open"},
       0,
       "",
       "Disk full",
       false},
      {"message packet",
       {{'D', 1, ReceiverAnswer::kMessage, "Hello there"}},
       0,
       {"ok", "ok"},
       1,
       "",
       "Hello there",
       true},
      {"retry limit",
       {{'D', 1, ReceiverAnswer::kIgnore, ""},
        {'D', 2, ReceiverAnswer::kIgnore, ""},
        {'D', 3, ReceiverAnswer::kIgnore, ""},
        {'D', 4, ReceiverAnswer::kIgnore, ""},
        {'D', 5, ReceiverAnswer::kIgnore, ""}},
       1,
       {"open"},
       4,
       "Unable to send data",
       "?Unable to receive an acknowledgment from the host",
       false},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    TearDown();
    SetUp();
    ReceiverScript script;
    script.rules = s.rules;
    TestReceiver receiver(script);
    send(receiver, "?.txt");
    EXPECT_EQ(command.command_status, s.status);
    EXPECT_EQ(settings.errorlevel, s.status == 0 ? 0 : 1);
    ASSERT_EQ(receiver.files().size(), s.files.size()) << receiver.types();
    for (std::size_t i = 0; i < s.files.size(); ++i) {
      const ReceivedFile& f = receiver.files()[i];
      if (s.files[i] == "ok") {
        EXPECT_TRUE(f.ended && !f.discarded) << i;
        EXPECT_EQ(f.data, kFull[i]) << i;
      } else if (s.files[i] == "discarded") {
        EXPECT_TRUE(f.ended && f.discarded) << i;
      } else {
        EXPECT_FALSE(f.ended) << i;
      }
    }
    EXPECT_EQ(resent(receiver, 'D'), s.data_resent);
    EXPECT_EQ(receiver.error_text(), s.error_packet);
    EXPECT_NE(console_.output().find(s.shown), std::string::npos) << console_.output();
    EXPECT_EQ(receiver.break_seen(), s.break_sent);
  }
}

TEST_F(SendMachine, BatchGoesOutInNameOrderWithEveryPacketType) {
  TestReceiver receiver;
  send(receiver, "*.txt");
  ASSERT_EQ(receiver.files().size(), 3u);
  EXPECT_EQ(receiver.files()[0].header_name, "a.txt");
  EXPECT_EQ(receiver.files()[1].header_name, "b.txt");
  EXPECT_EQ(receiver.files()[2].header_name, "cc.txt");
  EXPECT_EQ(receiver.files()[2].data, "third file\r\n");
  const std::string types = receiver.types();
  EXPECT_EQ(types.substr(0, 4), "SFAD");
  EXPECT_EQ(types.back(), 'B');
  EXPECT_EQ(command.command_status, 0);
}

// With no SET at all this side offers a window of 31, packets of 1000 and the CRC; a peer
// that offers none of them gets the plain exchange: one packet at a time, packets of at
// most 94 characters, the 1-character check.
TEST_F(SendMachine, DefaultsOfferMoreAndAPeerThatOffersNoneGetsThePlainExchange) {
  files_.add_file("big.txt", text_of(5000));
  ReceiverScript plain;
  plain.long_size = 0;
  TestReceiver receiver(plain);
  send(receiver, "big.txt");
  ASSERT_FALSE(receiver.packets().empty());
  EXPECT_EQ(receiver.packets()[0].data, "~- @-#Y3~.?~~");
  EXPECT_EQ(link.params.window_size, 0);
  EXPECT_EQ(link.params.block_check, 1);
  EXPECT_EQ(link.params.send_long_size, 94);
  int data_packets = 0;
  for (const ReceivedPacket& p : receiver.packets()) {
    EXPECT_TRUE(p.check_ok) << p.type << p.seq;
    if (p.type != 'D') continue;
    ++data_packets;
    EXPECT_LE(p.data.size(), 91u);
  }
  EXPECT_GT(data_packets, 50);
  EXPECT_EQ(resent(receiver, 'D'), 0);
  ASSERT_EQ(receiver.files().size(), 1u);
  EXPECT_EQ(receiver.files()[0].data, text_of(5000));
}

// Long packets are as long as the other side announced it takes: one that takes the
// customary 1000 (or less) never gets a longer one, one that takes 9024 gets them that long.
TEST_F(SendMachine, LongPacketsAreAsLongAsThePeerTakesAndNoLonger) {
  const std::string content = text_of(60000);
  files_.add_file("big.txt", content);
  port_.speed = 0;  // a line of unknown speed, which holds no packet to a second of it
  for (const int offered : {500, 1000, 4000, 9024}) {
    ReceiverScript script;
    script.long_size = offered;
    TestReceiver receiver(script);
    send(receiver, "big.txt");
    std::size_t longest = 0;
    for (const ReceivedPacket& p : receiver.packets()) {
      if (p.type == 'D') longest = std::max(longest, p.data.size() + 2 + 1);
    }
    EXPECT_LE(longest, static_cast<std::size_t>(offered)) << offered;
    EXPECT_GE(longest, static_cast<std::size_t>(offered) - 10) << offered;
    ASSERT_EQ(receiver.files().size(), 1u) << offered;
    EXPECT_EQ(receiver.files()[0].data, content) << offered;
  }
}

TEST_F(SendMachine, EmptyFileIsHeaderAttributesAndEndOfFile) {
  files_.add_file("empty.dat", "");
  TestReceiver receiver;
  send(receiver, "empty.dat");
  EXPECT_EQ(receiver.types(), "SFAZB");
  EXPECT_EQ(receiver.packets()[3].data, "");
}

// The packet layer reports 8-bit data in every packet that has it; the warning is
// shown once per transfer.
TEST_F(SendMachine, EightBitDataIsShownOncePerTransfer) {
  files_.add_file("high.bin", std::string(3000, '\xE9'));
  TestReceiver receiver;
  send(receiver, "high.bin");
  ASSERT_EQ(receiver.files().size(), 1u);
  EXPECT_EQ(receiver.files()[0].data, std::string(3000, '\xE9'));
  const std::string shown = console_.take_output();
  const std::size_t first = shown.find("File contains 8-bit data");
  ASSERT_NE(first, std::string::npos) << shown;
  EXPECT_EQ(shown.find("File contains 8-bit data", first + 1), std::string::npos) << shown;
}

TEST_F(SendMachine, AttributesOffOrNotAnnouncedSendNoAttributePacket) {
  ReceiverScript script;
  script.attributes = false;
  TestReceiver receiver(script);
  send(receiver, "cc.txt");
  EXPECT_EQ(receiver.types(), "SFDZB");
}

TEST_F(SendMachine, SendInitAnsweredByNakForOneIsAskedAgain) {
  // The other side has taken the Send-Init and agreed its parameters; the NAK says only
  // that its answer was lost. Going on with defaults of our own would leave the two sides
  // with different prefixes and block checks, so the Send-Init goes out again.
  ReceiverScript script;
  script.block_check = '3';
  script.rules = {{'S', 1, ReceiverAnswer::kNakNext, ""}};
  link.params.block_check = 3;
  link.transfer.requested_block_check = 3;
  TestReceiver receiver(script);
  send(receiver, "b.txt");
  EXPECT_EQ(command.command_status, 0);
  EXPECT_EQ(receiver.types().substr(0, 4), "SSFA");
  EXPECT_EQ(receiver.check_type(), 3);
  ASSERT_EQ(receiver.files().size(), 1u);
  EXPECT_EQ(receiver.files()[0].data, every_byte(2));
  for (const ReceivedPacket& p : receiver.packets()) EXPECT_TRUE(p.check_ok) << p.type;
}

TEST_F(SendMachine, NakWithTypeOneCheckLeavesTheAgreedCrcInForce) {
  // A NAK framed with the 1-character check (a damaged one, or one from a confused peer)
  // names only its own check: every later packet still goes with the CRC agreed.
  ReceiverScript script;
  script.block_check = '3';
  script.rules = {{'D', 1, ReceiverAnswer::kNakTypeOne, ""}};
  link.params.block_check = 3;
  link.transfer.requested_block_check = 3;
  TestReceiver receiver(script);
  send(receiver, "b.txt");
  EXPECT_EQ(command.command_status, 0);
  ASSERT_EQ(receiver.files().size(), 1u);
  EXPECT_EQ(receiver.files()[0].data, every_byte(2));
  EXPECT_EQ(receiver.check_type(), 3);
  for (const ReceivedPacket& p : receiver.packets()) EXPECT_TRUE(p.check_ok) << p.type;
  EXPECT_EQ(link.params.block_check, 3);
}

TEST_F(SendMachine, SendInitTriesAreLimitedAndTheErrorUsesTypeOneCheck) {
  ReceiverScript script;
  for (int i = 1; i <= 15; ++i) script.rules.push_back({'S', i, ReceiverAnswer::kIgnore, ""});
  link.params.block_check = 3;
  TestReceiver receiver(script);
  send(receiver, "a.txt");
  EXPECT_EQ(receiver.types(), std::string(15, 'S') + "E");
  EXPECT_TRUE(receiver.packets().back().check_ok);
  EXPECT_EQ(receiver.error_text(), "Unable to send init packet");
  EXPECT_EQ(command.command_status, 1);
  EXPECT_EQ(link.params.block_check, 3);
}

TEST_F(SendMachine, FileHeaderGoesOutRetryLimitTimes) {
  ReceiverScript script;
  for (int i = 1; i <= 5; ++i) script.rules.push_back({'F', i, ReceiverAnswer::kIgnore, ""});
  TestReceiver receiver(script);
  send(receiver, "a.txt");
  EXPECT_EQ(receiver.types(), "SFFFFFE");
  EXPECT_EQ(receiver.error_text(), "Unable to send file header");
  EXPECT_NE(console_.output().find("Failed"), std::string::npos);
  EXPECT_EQ(command.command_status, 1);
  EXPECT_FALSE(send_file_is_open(engine));
}

TEST_F(SendMachine, TimeoutCountsTwoRetriesAndNakOne) {
  ReceiverScript script;
  script.rules = {{'D', 1, ReceiverAnswer::kIgnore, ""}, {'Z', 1, ReceiverAnswer::kNakSame, ""}};
  TestReceiver receiver(script);
  send(receiver, "cc.txt");
  EXPECT_EQ(link.transfer.total_retries, 3);
  EXPECT_EQ(period_stats(engine).naks_received, 1u);
}

// The sequence number and type of each packet in what the sender wrote.
std::vector<std::pair<int, char>> packets_in(const std::string& written) {
  std::vector<std::pair<int, char>> found;
  for (std::size_t at = written.find('\x01'); at != std::string::npos && at + 3 < written.size();
       at = written.find('\x01', at + 1)) {
    found.emplace_back(written[at + 2] - 32, written[at + 3]);
  }
  return found;
}

// A receiver with a window of 8 that answers data packets only when the sender waits, so
// that they pile up as on a long line; the third is NAKed once and the fifth goes
// unanswered once.
TEST_F(SendMachine, WindowResendsOnlyTheNakedOrTimedOutPacket) {
  files_.add_file("w.txt", text_of(3000));
  link.params.window_setting = 31;
  std::map<int, int> data_tries;                // by sequence number
  std::vector<std::pair<int, int>> unanswered;  // sequence number, order of arrival
  std::size_t most_unanswered = 0;
  int data_seen = 0;
  bool naked = false;
  bool ignored = false;
  port_.peer = [&](FakePort& p) {
    const std::string written = p.take_written();
    std::string answers;
    for (const auto& [seq, type] : packets_in(written)) {
      if (type == 'S') {
        answers += TestSender::frame('Y', 0, "~- @-#Y1~.( ~", 1);
      } else if (type == 'D') {
        if (++data_tries[seq] == 1) unanswered.emplace_back(seq, ++data_seen);
        if (data_tries[seq] == 2) unanswered.emplace_back(seq, 0);
      } else {
        answers += TestSender::frame('Y', seq, "", 1);
      }
    }
    most_unanswered = std::max(most_unanswered, unanswered.size());
    if (written.empty()) {
      for (const auto& [seq, order] : unanswered) {
        if (order == 3 && !naked) {
          naked = true;
          answers += TestSender::frame('N', seq, "", 1);
        } else if (order == 5 && !ignored) {
          ignored = true;
        } else {
          answers += TestSender::frame('Y', seq, "", 1);
        }
      }
      unanswered.clear();
    }
    p.deliver(answers);
  };
  engine.request.file_spec = "w.txt";
  store_result(finish_transfer_command(engine, command, send_result(send_files(engine))));
  port_.peer = nullptr;

  EXPECT_EQ(command.command_status, 0) << console_.output();
  EXPECT_EQ(link.params.window_size, 8);
  EXPECT_GT(most_unanswered, 1u) << "several packets on their way at once";
  EXPECT_LE(most_unanswered, 8u) << "never more than the window";
  ASSERT_GT(data_seen, 8);
  std::vector<int> resent;
  for (const auto& [seq, tries] : data_tries) {
    if (tries > 1) resent.push_back(seq);
  }
  // The file's data starts after the Send-Init, the header and the attributes.
  EXPECT_EQ(resent, (std::vector<int>{3 + 2, 3 + 4})) << "only the NAKed and the timed-out one";
}

// A receiver that answers each data packet as it comes, but whose answer to the first
// one is lost: the answer to the next one shows it, and the first goes again at once,
// after this side's output is restarted, instead of after a time-out.
TEST_F(SendMachine, WindowResendsAtOnceThePacketWhoseAnswerALaterAnswerShowsLost) {
  files_.add_file("w.txt", text_of(3000));
  link.params.window_setting = 31;
  std::map<int, int> data_tries;
  std::uint64_t first_sent_ms = 0;
  std::uint64_t resent_ms = 0;
  int restarts_at_resend = -1;
  port_.peer = [&](FakePort& p) {
    std::string answers;
    for (const auto& [seq, type] : packets_in(p.take_written())) {
      if (type == 'S') {
        answers += TestSender::frame('Y', 0, "~- @-#Y1~.( ~", 1);
        continue;
      }
      const int tries = type == 'D' ? ++data_tries[seq] : 0;
      if (type == 'D' && seq == 3 && tries == 1) {
        first_sent_ms = clock_.slept_ms();
        continue;
      }
      if (type == 'D' && seq == 3 && tries == 2) {
        resent_ms = clock_.slept_ms();
        restarts_at_resend = p.output_restarts;
      }
      answers += TestSender::frame('Y', seq, "", 1);
    }
    p.deliver(answers);
  };
  engine.request.file_spec = "w.txt";
  store_result(finish_transfer_command(engine, command, send_result(send_files(engine))));
  port_.peer = nullptr;

  EXPECT_EQ(command.command_status, 0) << console_.output();
  EXPECT_EQ(data_tries[3], 2);
  EXPECT_LT(resent_ms - first_sent_ms, 1000u) << "no time-out waited for";
  EXPECT_GT(restarts_at_resend, 0) << "output restarted before the copy";
  for (const auto& [seq, tries] : data_tries) {
    if (seq != 3) {
      EXPECT_EQ(tries, 1) << "no other packet sent twice, seq " << seq;
    }
  }
}

// A line slower than the sender: a receiver that answers every packet at once, and a
// device that carries 40 bytes away per wait. A window may not pile the file up in the
// device's buffer: a new packet waits while more than one packet is still pending.
TEST_F(SendMachine, WindowWaitsForASlowLineToTakeItsPackets) {
  const std::string content = text_of(6000);
  files_.add_file("slow.txt", content);
  link.params.window_setting = 31;
  port_.slow_line_drain = 40;
  std::string data;
  port_.peer = [&](FakePort& p) {
    const std::string written = p.take_written();
    std::string answers;
    for (const auto& [seq, type] : packets_in(written)) {
      answers += type == 'S' ? TestSender::frame('Y', 0, "~- @-#Y1~.( ~", 1)
                             : TestSender::frame('Y', seq, "", 1);
    }
    p.deliver(answers);
  };
  engine.request.file_spec = "slow.txt";
  store_result(finish_transfer_command(engine, command, send_result(send_files(engine))));
  port_.peer = nullptr;

  EXPECT_EQ(command.command_status, 0) << console_.output();
  EXPECT_EQ(link.params.window_size, 8);
  EXPECT_LE(port_.most_pending_at_flush, 2 * (94 + 16)) << "no more than two packets waiting";
  EXPECT_EQ(link.transfer.total_retries, 0);
}

TEST_F(SendMachine, MessageReplyResendsTheSameDataPacket) {
  ReceiverScript script;
  script.rules = {{'D', 1, ReceiverAnswer::kMessage, "Wait"}};
  TestReceiver receiver(script);
  send(receiver, "a.txt");
  const auto& p = receiver.packets();
  ASSERT_GE(p.size(), 5u);
  EXPECT_EQ(p[3].type, 'D');
  EXPECT_EQ(p[4].type, 'D');
  EXPECT_EQ(p[3].data, p[4].data);
  EXPECT_EQ(p[3].seq, p[4].seq);
}

// Keys typed on the sender's keyboard when the receiver sees the first data packet of the
// second file.
struct KeyCase {
  KeyCode key;
  std::vector<std::string> files;
  std::string types_end;
  std::uint16_t status;
  std::string shown;
  std::string error_packet;
};

TEST_F(SendMachine, InterruptionKeysDuringTheSecondOfThreeFiles) {
  const KeyCase cases[] = {
      {kControlX, {"ok", "discarded", "ok"}, "ZB", 0x81, "Canceled", ""},
      {kControlZ, {"ok", "discarded"}, "ZB", 0x81, "Interrupted", ""},
      {kControlC, {"ok", "open"}, "DE", 0x81, "Interrupted", "User intervention"},
      {kControlE, {"ok", "open"}, "DE", 0x81, "Interrupted", "User intervention"},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.key);
    TearDown();
    SetUp();
    TestReceiver receiver;
    int data_of_second = 0;
    receiver.on_packet = [&](const ReceivedPacket& p) {
      if (p.type == 'D' && receiver.files().size() == 2 && ++data_of_second == 1) {
        console_.type_key(c.key);
      }
    };
    send(receiver, "*.txt");
    ASSERT_EQ(receiver.files().size(), c.files.size());
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      const ReceivedFile& f = receiver.files()[i];
      EXPECT_EQ(f.ended, c.files[i] != "open") << i;
      EXPECT_EQ(f.discarded, c.files[i] == "discarded") << i;
    }
    const std::string types = receiver.types();
    EXPECT_EQ(types.substr(types.size() - c.types_end.size()), c.types_end);
    EXPECT_EQ(command.command_status, c.status);
    EXPECT_EQ(settings.errorlevel, 1);
    EXPECT_NE(console_.output().find(c.shown), std::string::npos) << console_.output();
    EXPECT_EQ(receiver.error_text(), c.error_packet);
  }
}

TEST_F(SendMachine, ReturnKeyWhileAwaitingAReplyRetriesAtOnce) {
  ReceiverScript script;
  script.rules = {{'D', 1, ReceiverAnswer::kIgnore, ""}};
  TestReceiver receiver(script);
  bool typed = false;
  // The key comes while the sender waits for the reply (the line brings nothing new).
  port_.peer = [&](FakePort& p) {
    const std::string bytes = p.take_written();
    p.deliver(receiver.on_input(bytes));
    if (bytes.empty() && !typed && count_of(receiver, 'D') == 1) {
      typed = true;
      console_.type_key(13);
    }
  };
  const std::uint32_t before = clock_.time_of_day_cs();
  engine.request.file_spec = "cc.txt";
  store_result(finish_transfer_command(engine, command, send_result(send_files(engine))));
  EXPECT_EQ(resent(receiver, 'D'), 1);
  EXPECT_EQ(command.command_status, 0);
  // The receiver's time-out of 7 seconds was not waited for.
  EXPECT_LT(clock_.time_of_day_cs() - before, 200u);
}

TEST_F(SendMachine, MailWithoutAttributesClosesTheBatchEmpty) {
  settings.attributes = 0;
  TestReceiver receiver;
  send(receiver, "a.txt", "user@host", true);
  EXPECT_EQ(receiver.types(), "SB");
  EXPECT_NE(console_.output().find("Host does not support Brivet MAIL command"), std::string::npos);
  EXPECT_NE(console_.output().find("Completed"), std::string::npos);
  EXPECT_FALSE(engine.request.mail_mode);
  EXPECT_TRUE(engine.request.as_name.empty());
}

TEST_F(SendMachine, MailPutsTheAddressIntoTheAttributesAndTheOwnNameInTheHeader) {
  TestReceiver receiver;
  send(receiver, "cc.txt", "user@example", true);
  ASSERT_EQ(receiver.files().size(), 1u);
  EXPECT_EQ(receiver.files()[0].header_name, "cc.txt");
  const std::string& a = receiver.files()[0].attributes;
  EXPECT_NE(a.find(std::string("+") + char(32 + 13) + "Muser@example"), std::string::npos) << a;
}

TEST_F(SendMachine, RemoteNameIsUsedForEveryFileAndClearedAfterwards) {
  TestReceiver receiver;
  send(receiver, "?.txt", "my data");
  ASSERT_EQ(receiver.files().size(), 2u);
  EXPECT_EQ(receiver.files()[0].header_name, "my data");
  EXPECT_EQ(receiver.files()[1].header_name, "my data");
  EXPECT_TRUE(engine.request.as_name.empty());
  EXPECT_NE(console_.output().find("a.txt  as  my data"), std::string::npos);
}

TEST_F(SendMachine, NoMatchShowsMessageAndSendsNothing) {
  files_.add_file(".hidden", "x");
  files_.add_directory("dir.txt");
  TestReceiver receiver;
  for (const char* pattern : {"none.txt", ".hidden", ".*", "dir.txt"}) {
    SCOPED_TRACE(pattern);
    console_.take_output();
    send(receiver, pattern);
    EXPECT_EQ(console_.take_output(), "\n?Unable to find file");
    EXPECT_EQ(command.command_status, 1);
    EXPECT_EQ(settings.errorlevel, 1);
  }
  EXPECT_TRUE(receiver.packets().empty());
}

TEST_F(SendMachine, ServerRequestForMissingFileGetsAnErrorPacket) {
  TestReceiver receiver;
  link.transfer.state = 'R';
  link.params.block_check = 2;
  send(receiver, "missing.txt");
  ASSERT_EQ(receiver.types(), "E");
  EXPECT_TRUE(receiver.packets()[0].check_ok);
  EXPECT_EQ(receiver.error_text(), "Brivet-MS: File not found");
  EXPECT_EQ(link.params.block_check, 2);
}

TEST_F(SendMachine, ErrorReplyToSendInitIsShownAsItCame) {
  ReceiverScript script;
  script.rules = {{'S', 1, ReceiverAnswer::kError, "No #room"}};
  TestReceiver receiver(script);
  send(receiver, "a.txt");
  EXPECT_NE(console_.output().find("No #room"), std::string::npos);
  EXPECT_EQ(command.command_status, 1);
}

TEST_F(SendMachine, DamagedRepliesAndLostBytesStillDeliverEveryFile) {
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    TearDown();
    SetUp();
    settings.retry_limit = 20;
    port_.set_faults({0.002, 0.002}, {0.002, 0.002}, seed);
    // A 6-bit checksum lets one damaged packet in 64 through; the CRC does not.
    ReceiverScript script;
    script.long_size = 0;
    script.block_check = '3';
    link.params.block_check = 3;
    TestReceiver receiver(script);
    send(receiver, "?.txt");
    ASSERT_EQ(command.command_status, 0) << receiver.types() << console_.output();
    ASSERT_EQ(receiver.files().size(), 2u);
    EXPECT_EQ(receiver.files()[0].data, text_of(300));
    EXPECT_EQ(receiver.files()[1].data, every_byte(2));
  }
}

TEST(SendAttributes, FieldHoldsSizeKilobytesDateAndSystem) {
  FileStamp stamp;
  stamp.size_bytes = 1500;
  stamp.year = 1990;
  stamp.month = 3;
  stamp.day = 5;
  stamp.hour = 9;
  stamp.minute = 15;
  stamp.second = 42;
  std::uint8_t out[kMaxAttributeField];
  const int n = build_attribute_field(stamp, false, "", out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), "1$1500!!2#119900305 09:15:42.\"U8");
}

TEST(SendAttributes, SizesBeyondThirtyTwoBitsAreWrittenWhole) {
  FileStamp stamp;
  stamp.size_bytes = 5'000'000'000ull;
  std::uint8_t out[kMaxAttributeField];
  const int n = build_attribute_field(stamp, false, "", out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n).substr(0, 21), "1*5000000000!'4882813");
}

TEST_F(SendMachine, VanishedDeviceFailsTheSendAtOnce) {
  files_.add_file("big.txt", std::string(20'000, 'b'));
  TestReceiver receiver;
  receiver.on_packet = [this](const ReceivedPacket& p) {
    if (p.type == 'D' && !port_failed(link.port)) port_.vanish(PortFault::kError, EIO);
  };
  send(receiver, "big.txt");
  EXPECT_EQ(command.command_status, 1);
  EXPECT_EQ(settings.errorlevel & 1, 1);
  EXPECT_EQ(count_of(receiver, 'D'), 1) << "nothing is tried again on a device that failed";
  const std::string message = "?Communications port /dev/ttyS0: Input/output error";
  const std::string& shown = console_.output();
  EXPECT_NE(shown.find(message), std::string::npos) << shown;
  EXPECT_EQ(shown.find(message), shown.rfind(message)) << "reported once";
  EXPECT_NE(shown.find("Failed"), std::string::npos);
  EXPECT_LT(clock_.slept_ms(), 1000u);
}

}  // namespace
}  // namespace brivet
