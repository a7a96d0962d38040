#include "transfer/send_command.h"

#include <gtest/gtest.h>

#include <string>

#include "command_status.h"
#include "parser/keyword_table.h"
#include "send_fixture.h"
#include "test_program_state.h"
#include "test_session.h"

namespace brivet {
namespace {

constexpr KeywordSpec kTestCommands[] = {{"Send", 1}, {"Mail", 2}};
constexpr auto kTestCommandTable = build_keyword_table<kTestCommands>();

class SendCommand : public SendFixture {
 protected:
  void SetUp() override {
    SendFixture::SetUp();
    settings.display = kDisplayQuiet;
    files_.add_file("a.txt", "alpha");
    files_.add_file("b.txt", "beta");
    files_.add_file("1.dat", "one");
    receiver_.attach(port_);
  }

  static bool read_and_run() {
    const auto word = parse_keyword(parser, KeywordTable(kTestCommandTable), nullptr);
    if (!word) return false;
    return store_result(*word == 1 ? handle_send(parser, program_engine())
                                   : handle_mail(parser, program_engine()));
  }
  // Types the keys (lines ended by carriage returns) and runs one command.
  bool run(const std::string& keys) {
    console_.type_text(keys);
    return at_prompt_point(parser, "P>", read_and_run);
  }
  std::string names() const {
    std::string all;
    for (const ReceivedFile& f : receiver_.files()) all += f.header_name + ";";
    return all;
  }

  TestReceiver receiver_;
};

TEST_F(SendCommand, ArgumentsGiveTheFilesAndTheRemoteName) {
  EXPECT_TRUE(run("send *.txt my data\r"));
  EXPECT_EQ(names(), "my data;my data;");
  EXPECT_EQ(command.command_status, 0);
}

TEST_F(SendCommand, DialogueRepeatsEachQuestionUntilAnswered) {
  EXPECT_TRUE(run("send\r\ra.txt\r\rremote.txt\r"));
  const std::string out = console_.output();
  const std::size_t first = out.find(" Local Source File: ");
  const std::size_t again = out.find(" Local Source File: ", first + 1);
  const std::size_t second = out.find(" Remote Destination File: ", again);
  const std::size_t second_again = out.find(" Remote Destination File: ", second + 1);
  EXPECT_NE(first, std::string::npos);
  EXPECT_NE(again, std::string::npos);
  EXPECT_NE(second, std::string::npos);
  EXPECT_NE(second_again, std::string::npos);
  EXPECT_EQ(names(), "remote.txt;");
}

TEST_F(SendCommand, MailWithoutAddressAsksForIt) {
  EXPECT_TRUE(run("mail a.txt\r\ruser@host\r"));
  const std::string out = console_.output();
  const std::size_t first = out.find(" Address: ");
  EXPECT_NE(out.find(" Address: ", first + 1), std::string::npos);
  ASSERT_EQ(receiver_.files().size(), 1u);
  EXPECT_EQ(names(), "a.txt;");
  const std::string& a = receiver_.files()[0].attributes;
  EXPECT_NE(a.find(std::string("+") + char(32 + 10) + "Muser@host"), std::string::npos) << a;
}

TEST_F(SendCommand, HashStandsForAQuestionMarkAtTheStart) {
  EXPECT_TRUE(run("send #.dat #x\r"));
  EXPECT_EQ(names(), "?x;");
}

TEST_F(SendCommand, DelayIsWaitedEvenWhenNothingMatches) {
  settings.delay = 2;
  EXPECT_TRUE(run("send none.txt\r"));
  EXPECT_EQ(clock_.slept_ms(), 2 * 1024u + 1);
  EXPECT_NE(console_.output().find("\n?Unable to find file"), std::string::npos);
  EXPECT_EQ(command.command_status, 1);
  EXPECT_TRUE(receiver_.packets().empty());
}

TEST_F(SendCommand, InterruptionWhileReadingSendsNothing) {
  command.interrupt_key = kInterruptCancel;
  EXPECT_TRUE(run("send a.txt\r"));
  EXPECT_EQ(command.command_status, 0x81);
  EXPECT_EQ(settings.errorlevel, 1);
  EXPECT_TRUE(receiver_.packets().empty());
  EXPECT_FALSE(engine.request.mail_mode);
}

TEST_F(SendCommand, RemoteNameLongerThanTheRecordIsRefusedByTheParser) {
  const std::string name(kMaxAsName + 1, 'n');
  console_.type_text("send a.txt " + name + "\r");
  // The parser refuses the line and asks again; the test gives up with Control-C.
  console_.type_key(3);
  EXPECT_FALSE(at_prompt_point(parser, "P>", read_and_run));
  EXPECT_NE(console_.output().find("?Text exceeded available buffer capacity"), std::string::npos);
  EXPECT_TRUE(receiver_.packets().empty());
}

TEST_F(SendCommand, SendClearsTheScreenDestination) {
  settings.to_screen = 1;
  EXPECT_TRUE(run("send a.txt\r"));
  EXPECT_EQ(receiver_.types().substr(0, 2), "SF");
  EXPECT_EQ(settings.to_screen, 0);
}

}  // namespace
}  // namespace brivet
