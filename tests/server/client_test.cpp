#include "server/client.h"

#include <filesystem>
#include <string>
#include <vector>

#include "server_fixture.h"
#include "test_program_state.h"

namespace brivet {
namespace {

namespace fs = std::filesystem;

class ClientCommands : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    server_ = std::make_unique<ScriptedServer>(port_);
  }
  void TearDown() override {
    server_.reset();
    ServerFixture::TearDown();
  }
  void reply(char type, int seq, const std::string& text) {
    server_->replies.push_back(frame_packet(type, seq, encode_text(text)));
  }
  void answer_init() { server_->replies.push_back(frame_packet('Y', 0, basic_send_init())); }
  // A whole text or file transfer answering the request.
  void answer_with_transfer(char header, const std::string& name, const std::string& text) {
    server_->replies.push_back(frame_packet('S', 0, basic_send_init()));
    reply(header, 1, name);
    reply('D', 2, text);
    reply('Z', 3, "");
    reply('B', 4, "");
  }
  std::vector<WirePacket> sent_of_type(char type) const {
    std::vector<WirePacket> found;
    for (const WirePacket& p : server_->seen)
      if (p.type == type) found.push_back(p);
    return found;
  }

  std::unique_ptr<ScriptedServer> server_;
};

struct RemoteCase {
  const char* typed;  // the command and the answers to its prompts
  char packet_type;
  std::string data;  // the request's data field, decoded
};

TEST_F(ClientCommands, RemoteRequestsCarryTheirDataFields) {
  const RemoteCase cases[] = {
      {"remote directory\r", 'G', "D"},
      {"remote directory *.TXT\r", 'G', "D%*.TXT"},
      {"remote cwd \\TMP\r\r", 'G', "C$\\TMP"},
      {"remote cwd \\TMP\rsecret\r", 'G', "C$\\TMP&secret"},
      {"remote host dir\r", 'C', "dir"},
      {"remote brivet show\r", 'K', "show"},
      {"remote type a b.txt\r", 'G', "T'a b.txt"},
      {"remote message hi there\r", 'G', "M(hi there"},
      {"remote login\r\r", 'G', "I"},
      {"remote login user\rpw\r\r", 'G', "I$user\"pw"},
      {"remote who\r", 'G', "W"},
      {"remote space\r", 'G', "U"},
      {"remote help\r", 'G', "H"},
  };
  for (const RemoteCase& c : cases) {
    SCOPED_TRACE(c.typed);
    server_->seen.clear();
    answer_init();
    reply('Y', 0, "");
    console_.type_text(c.typed);
    run_typed_command();
    ASSERT_EQ(server_->seen.size(), 2u);
    EXPECT_EQ(server_->seen[0].type, 'I');
    EXPECT_EQ(server_->seen[1].type, c.packet_type);
    EXPECT_EQ(server_->seen[1].seq, 0);
    EXPECT_EQ(decode_text(server_->seen[1].data), c.data);
    EXPECT_EQ(command.command_status, 0);
  }
  // Passwords are not echoed.
  EXPECT_EQ(console_.output().find("secret"), std::string::npos);
}

TEST_F(ClientCommands, RemoteShowsAcknowledgementAndErrorTexts) {
  answer_init();
  reply('Y', 0, "Brivet-MS Server: Just this Server");
  run_command("remote who");
  EXPECT_NE(console_.take_output().find("\r\nBrivet-MS Server: Just this Server"),
            std::string::npos);
  EXPECT_EQ(settings.to_screen, 0);

  answer_init();
  server_->replies.push_back(frame_packet('E', 0, "Brivet-MS Server: Command is Disabled"));
  run_command("remote space");
  EXPECT_NE(console_.take_output().find("\r\nBrivet-MS Server: Command is Disabled"),
            std::string::npos);
  EXPECT_EQ(command.command_status, 0);
}

TEST_F(ClientCommands, RemoteMissingArgumentSendsNothing) {
  run_command("remote delete");
  EXPECT_NE(console_.output().find("?More parameters are needed"), std::string::npos);
  EXPECT_TRUE(server_->seen.empty());
  EXPECT_EQ(command.command_status, 2);
  EXPECT_EQ(settings.errorlevel & 2, 2);
}

TEST_F(ClientCommands, ControlCAtAPromptCancelsTheRequest) {
  console_.type_text("remote cwd x\r");
  console_.type_key(3);
  run_typed_command();
  EXPECT_EQ(command.command_status, 8);
  EXPECT_TRUE(server_->seen.empty());
  EXPECT_EQ(settings.to_screen, 0);
}

TEST_F(ClientCommands, RemoteWithoutServerGivesUpAfterTheInitRetries) {
  run_command("remote who");
  EXPECT_EQ(sent_of_type('I').size(), 15u);
  EXPECT_EQ(server_->seen.size(), 15u);
  EXPECT_NE(console_.output().find("?No response from host"), std::string::npos);
  EXPECT_EQ(command.command_status, 4);
  EXPECT_EQ(settings.errorlevel & 4, 4);
}

TEST_F(ClientCommands, RemoteAcceptsAnErrorAnswerToTheInitPacket) {
  server_->replies.push_back(frame_packet('E', 0, "unknown packet"));
  reply('Y', 0, "fine");
  run_command("remote who");
  ASSERT_EQ(server_->seen.size(), 2u);
  EXPECT_EQ(server_->seen[1].type, 'G');
  EXPECT_NE(console_.output().find("fine"), std::string::npos);
}

TEST_F(ClientCommands, RemoteTextAnswerIsShownOnTheScreen) {
  answer_init();
  answer_with_transfer('X', "$brivet$.tmp", "the help text\r\nsecond line");
  run_command("remote help");
  EXPECT_NE(console_.output().find("the help text\r\nsecond line"), std::string::npos);
  EXPECT_FALSE(fs::exists("$brivet$.tmp"));
  EXPECT_FALSE(fs::exists("$BRIVET$.TMP"));
  EXPECT_EQ(settings.to_screen, 0);
  EXPECT_EQ(command.command_status, 0);
  // Every packet of the transfer was acknowledged.
  EXPECT_EQ(sent_of_type('Y').size(), 5u);
}

TEST_F(ClientCommands, TextHeaderWithoutSendInitIsShownToo) {
  // Some servers answer a generic request with the text header at once.
  answer_init();
  reply('X', 0, "");
  reply('D', 1, "listing text");
  reply('Z', 2, "");
  reply('B', 3, "");
  run_command("remote directory");
  EXPECT_NE(console_.output().find("listing text"), std::string::npos);
  EXPECT_EQ(settings.to_screen, 0);
  EXPECT_EQ(command.command_status, 0);
  // The header, the data, the end of file and the break are acknowledged.
  EXPECT_EQ(sent_of_type('Y').size(), 4u);
}

TEST_F(ClientCommands, GetStoresTheFileUnderTheAnnouncedName) {
  answer_init();
  answer_with_transfer('F', "REPORT.TXT", "report contents");
  run_command("get report.txt");
  ASSERT_GE(server_->seen.size(), 2u);
  EXPECT_EQ(server_->seen[1].type, 'R');
  EXPECT_EQ(decode_text(server_->seen[1].data), "report.txt");
  EXPECT_EQ(read_file("REPORT.TXT"), "report contents");
  EXPECT_EQ(command.command_status, 0);
}

TEST_F(ClientCommands, GetTakesTheWholeLineAsOneRemoteName) {
  settings.display = kDisplaySerial;
  answer_init();
  server_->replies.push_back(frame_packet('E', 0, "Brivet-MS: File not found"));
  run_command("get foo bar");
  ASSERT_EQ(server_->seen.size(), 2u);
  EXPECT_EQ(decode_text(server_->seen[1].data), "foo bar");
  EXPECT_NE(console_.output().find("Brivet-MS: File not found"), std::string::npos);
  EXPECT_EQ(command.command_status, 2);
}

TEST_F(ClientCommands, GetDialogueAsksAgainForEmptyAnswers) {
  answer_init();
  answer_with_transfer('F', "ORIGINAL.TXT", "data");
  console_.type_text("get\r\rremote.txt\r\rlocal.txt\r");
  run_typed_command();
  const std::string shown = console_.output();
  EXPECT_NE(shown.find(" Remote Source File: "), std::string::npos);
  EXPECT_NE(shown.find(" Local Destination File: "), std::string::npos);
  EXPECT_EQ(decode_text(server_->seen[1].data), "remote.txt");
  EXPECT_EQ(read_file("LOCAL.TXT") + read_file("local.txt"), "data");
}

TEST_F(ClientCommands, GetWithoutServerFailsWithStatusTwo) {
  run_command("get x");
  EXPECT_EQ(sent_of_type('I').size(), 15u);
  EXPECT_EQ(command.command_status, 2);
  EXPECT_EQ(settings.errorlevel & 2, 2);
}

TEST_F(ClientCommands, FinishWithoutServerTriesRetryLimitTimesAndKeepsTheStatus) {
  command.command_status = 0;
  run_command("finish");
  EXPECT_EQ(sent_of_type('G').size(), 5u);
  EXPECT_EQ(decode_text(server_->seen[0].data), "F");
  EXPECT_NE(console_.output().find("?No response from host"), std::string::npos);
  EXPECT_EQ(command.command_status, 0);
}

TEST_F(ClientCommands, ByeEndsTheProgramOnlyWhenAnswered) {
  run_command("bye");
  EXPECT_FALSE(command.exit_requested);
  EXPECT_EQ(decode_text(server_->seen[0].data), "L");

  reply('Y', 0, "Brivet-MS Server:  Goodbye!");
  run_command("bye");
  EXPECT_TRUE(command.exit_requested);
  EXPECT_NE(console_.output().find("Goodbye!"), std::string::npos);
}

TEST_F(ClientCommands, LogoutAnsweredByAnErrorKeepsTheProgramRunning) {
  server_->replies.push_back(frame_packet('E', 0, "Brivet-MS Server: Command is Disabled"));
  run_command("logout");
  EXPECT_FALSE(command.exit_requested);
  EXPECT_NE(console_.output().find("Command is Disabled"), std::string::npos);
}

TEST_F(ClientCommands, VanishedDeviceDuringARemoteCommandIsReportedOnce) {
  port_.peer = [](FakePort& port) {
    if (port.is_open()) port.vanish();
  };
  run_command("remote space");
  const std::string& shown = console_.output();
  const std::string message = "?Communications port /dev/ttyS0 was disconnected";
  EXPECT_NE(shown.find(message), std::string::npos) << shown;
  EXPECT_EQ(shown.find(message), shown.rfind(message));
  EXPECT_NE(command.command_status, 0);
  EXPECT_LT(clock_.slept_ms(), 1000u);
}

}  // namespace
}  // namespace brivet
