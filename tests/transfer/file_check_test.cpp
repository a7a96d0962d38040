// The whole-file check on both sides: the receiver promises it in its answer to the
// attribute packet and compares the sender's CRC-32 at the end of file, the announced size
// is held against what arrived, and a peer that knows no check sees the described packets.
#include <gtest/gtest.h>

#include <string>

#include "receive_fixture.h"
#include "send_fixture.h"
#include "test_program_state.h"
#include "test_receiver.h"
#include "test_sender.h"

namespace brivet {
namespace {

constexpr std::string_view kPromise = "Yk%CRC32";
constexpr std::string_view kOffer = "k%CRC32";

std::string size_attribute(const std::string& data) {
  const std::string digits = std::to_string(data.size());
  return "1" + std::string(1, static_cast<char>(32 + digits.size())) + digits;
}

class ReceiveCheck : public ReceiveFixture {
 protected:
  TestSender receive_checked(std::vector<SenderFile> files,
                             std::map<int, SenderFault> faults = {}) {
    SenderScript script;
    script.files = std::move(files);
    script.faults = std::move(faults);
    script.file_check = true;
    TestSender sender(script);
    receive_with(sender);
    return sender;
  }
  bool shown(std::string_view text) const {
    return console_.output().find(text) != std::string::npos;
  }
};

TEST_F(ReceiveCheck, OfferIsPromisedAndMatchingChecksCompleteTheBatch) {
  const std::string first = all_byte_values() + std::string(3000, 'r');
  const TestSender sender = receive_checked(
      {{"one.bin", first, size_attribute(first)}, {"empty.txt", "", size_attribute("")}});
  ASSERT_EQ(sender.attribute_answers().size(), 2u);
  EXPECT_EQ(sender.attribute_answers()[0], kPromise);
  EXPECT_EQ(sender.attribute_answers()[1], kPromise);
  EXPECT_TRUE(sender.completed());
  EXPECT_EQ(file("one.bin"), first);
  EXPECT_EQ(file("empty.txt"), "");
  EXPECT_TRUE(shown("Completed, checked")) << console_.output();
  EXPECT_EQ(command.command_status, 0);
  EXPECT_EQ(settings.errorlevel, 0);
  EXPECT_EQ(total_stats(engine).files_checked, 2u);
  EXPECT_EQ(total_stats(engine).file_checks_failed, 0u);
}

// A data packet damaged so that its block check still passes: the one fault the packet
// layer cannot see. Packet 3 is the first data packet (after S, F and A).
TEST_F(ReceiveCheck, DamageThePacketCheckMissesFailsTheFileByIncompleteSetting) {
  const std::string data = "Line one of the firmware image\r\nLine two\r\n";
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "incomplete keep" : "incomplete discard");
    reset_program_state();
    console_.take_output();
    settings.incomplete_discard = keep ? 0 : 1;
    const TestSender sender = receive_checked({{"fw.img", data, size_attribute(data)}},
                                              {{3, SenderFault::kDamagedUnseen}});
    EXPECT_EQ(sender.error_text(), kFileCheckFailed) << "the sender is told";
    EXPECT_TRUE(shown(kFileCheckFailed)) << console_.output();
    EXPECT_TRUE(shown("Failed"));
    EXPECT_EQ(command.command_status, 2);
    EXPECT_EQ(settings.errorlevel & 2, 2);
    EXPECT_EQ(total_stats(engine).file_checks_failed, 1u);
    if (keep) {
      ASSERT_TRUE(file("fw.img").has_value()) << "kept as SET INCOMPLETE KEEP asks";
      EXPECT_NE(file("fw.img"), data);
    } else {
      EXPECT_FALSE(file("fw.img").has_value());
    }
    std::filesystem::remove(directory_ / "fw.img");
  }
}

TEST_F(ReceiveCheck, PromisedCheckThatIsMissingOrWrongFailsTheFile) {
  const std::string data = "checked data";
  for (const std::string& end : {std::string(), std::string("k(0000000"),
                                 TestSender::check_value("checked dat"), std::string("junk")}) {
    SCOPED_TRACE("end of file \"" + end + "\"");
    reset_program_state();
    SenderFile f("c.txt", data, size_attribute(data));
    f.end_data = end;
    const TestSender sender = receive_checked({f});
    EXPECT_EQ(sender.error_text(), kFileCheckFailed);
    EXPECT_FALSE(file("c.txt").has_value());
    EXPECT_EQ(command.command_status, 2);
  }
}

TEST_F(ReceiveCheck, TextReplyOnTheScreenIsCheckedToo) {
  const std::string text = "directory listing\r\nline two\r\n";
  SenderFile reply("", text, size_attribute(text), 'X');
  const TestSender sender = receive_checked({reply});
  EXPECT_EQ(sender.attribute_answers()[0], kPromise);
  EXPECT_TRUE(sender.completed());
  EXPECT_TRUE(shown("line two"));
  EXPECT_EQ(total_stats(engine).files_checked, 1u);
}

// A sender that knows no check: the size it announced is held against what arrived.
struct SizeCase {
  const char* name;
  std::string attributes;
  std::string data;
  bool ctrl_z_convention;
  bool completes;
};

const SizeCase kSizes[] = {
    {"exact size", "1\"11", "hello world", false, true},
    {"shorter than announced", "1\"12", "hello world", false, false},
    {"longer than announced", "1\"10", "hello world", false, false},
    {"shorter, files end at a Control-Z", "1\"12", "hello world", true, true},
    {"longer, files end at a Control-Z", "1\"10", "hello world", true, false},
    {"kilobytes rounded up", "!!1", "hello world", false, true},
    {"kilobytes too many", "!!2", "hello world", false, false},
    {"empty file", "1!0", "", false, true},
    {"no size announced", ".\"U8", "anything", false, true},
};

TEST_F(ReceiveCheck, AnnouncedSizeMustBeTheSizeReceived) {
  for (const SizeCase& c : kSizes) {
    SCOPED_TRACE(c.name);
    reset_program_state();
    console_.take_output();
    settings.eof_ctrl_z = c.ctrl_z_convention ? 1 : 0;
    SenderScript script;
    script.files = {{"s.txt", c.data, c.attributes}};
    TestSender sender(script);
    receive_with(sender);
    EXPECT_EQ(sender.attribute_answers()[0], "") << "no promise to a sender that offered none";
    EXPECT_EQ(sender.conformance().violations(), std::vector<std::string>{});
    EXPECT_EQ(command.command_status, c.completes ? 0 : 2) << console_.output();
    EXPECT_EQ(file("s.txt").has_value(), c.completes);
    if (c.completes) {
      EXPECT_FALSE(shown("checked")) << "only the size was compared";
    } else {
      EXPECT_EQ(sender.error_text(), kFileCheckFailed);
    }
    std::filesystem::remove(directory_ / "s.txt");
  }
}

// A checking sender that stopped at a Control-Z says so, so the shorter file is whole.
TEST_F(ReceiveCheck, SenderThatStoppedAtAControlZSaysSo) {
  for (const bool marked : {true, false}) {
    SCOPED_TRACE(marked ? "marked" : "not marked");
    reset_program_state();
    SenderFile f("t.txt", "AB", "1!5");
    f.end_data = TestSender::check_value("AB", marked);
    receive_checked({f});
    EXPECT_EQ(command.command_status, marked ? 0 : 2);
    std::filesystem::remove(directory_ / "t.txt");
  }
}

class SendCheck : public SendFixture {
 protected:
  void SetUp() override {
    SendFixture::SetUp();
    files_.add_file("a.bin", every_byte());
    files_.add_file("b.txt", "second file\r\n");
  }
  static std::string every_byte() {
    std::string s;
    for (int t = 0; t < 3; ++t)
      for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
    return s;
  }
  static ReceiverScript promising(int files) {
    ReceiverScript script;
    for (int n = 1; n <= files; ++n)
      script.rules.push_back({'A', n, ReceiverAnswer::kAck, std::string(kPromise)});
    return script;
  }
  static std::vector<std::string> end_of_file_data(const TestReceiver& r) {
    std::vector<std::string> data;
    for (const ReceivedPacket& p : r.packets())
      if (p.type == 'Z') data.push_back(p.data);
    return data;
  }
  bool shown(std::string_view text) const {
    return console_.output().find(text) != std::string::npos;
  }
};

TEST_F(SendCheck, PromisedCheckTravelsInTheEndOfFile) {
  TestReceiver receiver(promising(2));
  send(receiver, "*.*");
  ASSERT_EQ(receiver.files().size(), 2u);
  for (const ReceivedFile& f : receiver.files()) {
    EXPECT_EQ(f.attributes.substr(f.attributes.size() - kOffer.size()), kOffer);
  }
  EXPECT_EQ(end_of_file_data(receiver),
            (std::vector<std::string>{TestSender::check_value(every_byte()),
                                      TestSender::check_value("second file\r\n")}));
  EXPECT_TRUE(shown("Completed, checked")) << console_.output();
  EXPECT_EQ(command.command_status, 0);
  EXPECT_EQ(total_stats(engine).files_checked, 2u);
}

TEST_F(SendCheck, ReceiverWithoutTheCheckSeesTheDescribedPackets) {
  TestReceiver receiver;
  send(receiver, "*.*");
  EXPECT_EQ(end_of_file_data(receiver), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(receiver.conformance().violations(), std::vector<std::string>{});
  EXPECT_TRUE(shown("Completed"));
  EXPECT_FALSE(shown("checked"));
  EXPECT_EQ(total_stats(engine).files_checked, 0u);
}

// A promise holds for its file only: after a send to a checking receiver, one to a
// receiver without attribute packets ends its files as described.
TEST_F(SendCheck, PromiseOfAnEarlierSendIsNotTakenForTheNext) {
  TestReceiver checking(promising(1));
  send(checking, "b.txt");
  ASSERT_NE(end_of_file_data(checking)[0], "");
  ReceiverScript without_attributes;
  without_attributes.attributes = false;
  TestReceiver plain(without_attributes);
  send(plain, "b.txt");
  EXPECT_EQ(plain.types(), "SFDZB");
  EXPECT_EQ(end_of_file_data(plain), std::vector<std::string>{""});
  EXPECT_EQ(plain.conformance().violations(), std::vector<std::string>{});
}

// The answer to the attribute packet was lost and a NAK of the next packet took it: the
// sender cannot know whether a promise was made, so the check goes (a receiver without
// one keeps a file whose end of file is not "D"), but the file is not called checked.
TEST_F(SendCheck, AttributesTakenByANakStillSendTheCheck) {
  ReceiverScript script;
  script.rules = {{'A', 1, ReceiverAnswer::kNakNext, ""}};
  TestReceiver receiver(script);
  send(receiver, "b.txt");
  EXPECT_EQ(end_of_file_data(receiver),
            std::vector<std::string>{TestSender::check_value("second file\r\n")});
  EXPECT_EQ(receiver.conformance().violations().size(), 1u)
      << "a strict peer notices what a described one ignores";
  EXPECT_TRUE(shown("Completed"));
  EXPECT_FALSE(shown("checked"));
}

TEST_F(SendCheck, ReceiverThatFoundTheFileDamagedFailsTheSend) {
  ReceiverScript script = promising(1);
  script.rules.push_back({'Z', 1, ReceiverAnswer::kError, std::string(kFileCheckFailed)});
  TestReceiver receiver(script);
  send(receiver, "a.bin");
  EXPECT_TRUE(shown("Failed"));
  EXPECT_EQ(command.command_status, 1);
  EXPECT_EQ(settings.errorlevel & 1, 1);
  EXPECT_EQ(total_stats(engine).file_checks_failed, 1u);
}

TEST_F(SendCheck, FileEndedAtAControlZIsMarked) {
  settings.eof_ctrl_z = 1;
  files_.add_file("z.txt",
                  "AB\x1a"
                  "CD");
  TestReceiver receiver(promising(1));
  send(receiver, "z.txt");
  EXPECT_EQ(end_of_file_data(receiver),
            std::vector<std::string>{TestSender::check_value("AB", true)});
}

TEST_F(SendCheck, FileThatCannotBeLookedAtAnnouncesNoSize) {
  TestReceiver receiver;
  send(receiver, "b.txt");
  ASSERT_EQ(receiver.files().size(), 1u);
  EXPECT_EQ(receiver.files()[0].attributes, ".\"U8" + std::string(kOffer))
      << "no size or date rather than a wrong one";
}

}  // namespace
}  // namespace brivet
