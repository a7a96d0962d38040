#include <filesystem>
#include <string>
#include <vector>

#include "server/server_access.h"
#include "server_fixture.h"
#include "test_program_state.h"

namespace brivet {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDisabled = "Brivet-MS Server: Command is Disabled";
constexpr const char* kProtected = "Brivet-MS Server: Protected or no such file(s)";
constexpr const char* kNoSuch = "Brivet-MS Server: No such file(s)";
constexpr const char* kUnableCwd = "Brivet-MS Server: Unable to change directories";

using ServerRequests = ServerFixture;

// One generic request and the short answer expected for it.
struct GenericCase {
  const char* what;
  std::uint16_t disabled;
  char letter;
  std::vector<std::string> arguments;
  char reply_type;
  std::string reply_data;
};

TEST_F(ServerRequests, GenericRequestsGetTheirShortAnswers) {
  const GenericCase cases[] = {
      {"who", 0, 'W', {}, 'Y', "Brivet-MS Server: Just this Server"},
      {"unknown letter", 0, 'Q', {}, 'E', "Brivet-MS Server: Unknown server command"},
      {"type without argument", 0, 'T', {}, 'E', kNoSuch},
      {"type of nothing", 0, 'T', {"nothing.txt"}, 'E', kNoSuch},
      {"delete without argument", 0, 'E', {}, 'E', kProtected},
      {"delete of nothing", 0, 'E', {"nothing.txt"}, 'E', kProtected},
      {"delete of a directory", 0, 'E', {"sub"}, 'E', kProtected},
      {"delete of a hidden file", 0, 'E', {".hidden"}, 'E', kProtected},
      {"cwd without argument", 0, 'C', {}, 'E', kUnableCwd},
      {"cwd to nothing", 0, 'C', {"nothing"}, 'E', kUnableCwd},
      {"cwd to another drive", 0, 'C', {"D:"}, 'E', kUnableCwd},
      {"cwd to drive c", 0, 'C', {"C:"}, 'Y', ""},
      {"message", 0, 'M', {"hello"}, 'Y', ""},
      {"cwd disabled", kDisableCwd, 'C', {"sub"}, 'E', kDisabled},
      {"delete disabled", kDisableDelete, 'E', {"a.txt"}, 'E', kDisabled},
      {"space disabled", kDisableSpace, 'U', {}, 'E', kDisabled},
      {"finish disabled", kDisableFinish, 'F', {}, 'E', kDisabled},
      {"logout disabled", kDisableFinish, 'L', {}, 'E', kDisabled},
      {"all leaves who", kDisableAll, 'W', {}, 'Y', "Brivet-MS Server: Just this Server"},
      {"all acknowledges messages", kDisableAll, 'M', {"hello"}, 'Y', ""},
  };
  fs::create_directory("sub");
  write_file("a.txt", "a");
  write_file(".hidden", "h");
  for (const GenericCase& c : cases) {
    SCOPED_TRACE(c.what);
    settings.server_disabled = c.disabled;
    TestClient client(port_);
    client.generic(c.letter, c.arguments);
    serve(client);
    ASSERT_EQ(client.answers.size(), 1u);
    EXPECT_EQ(client.answers[0].type, c.reply_type);
    EXPECT_EQ(client.answers[0].data, c.reply_data);
    EXPECT_FALSE(command.exit_requested);
    EXPECT_TRUE(children_.runs.empty());
  }
  EXPECT_TRUE(fs::exists("a.txt"));
  EXPECT_EQ(fs::current_path(), root_ / "work");
}

TEST_F(ServerRequests, UnknownRequestTypeIsAnsweredWithAnError) {
  TestClient client(port_);
  client.request('Q', "x");
  serve(client);
  ASSERT_EQ(client.answers.size(), 1u);
  EXPECT_EQ(client.answers[0].type, 'E');
  EXPECT_EQ(client.answers[0].data, "Brivet-MS Server: Unknown server command");
}

TEST_F(ServerRequests, SpaceAnswersWithTheFreeBytesLine) {
  TestClient client(port_);
  client.generic('U');
  serve(client);
  ASSERT_EQ(client.answers.size(), 1u);
  const std::string expected =
      "\n\r  " + std::to_string(*files_.free_bytes(".")) + " bytes available on disk\r\n";
  // The figure may move between the two looks; compare its form.
  EXPECT_EQ(client.answers[0].data.substr(0, 4), "\n\r  ");
  EXPECT_NE(client.answers[0].data.find(" bytes available on disk\r\n"), std::string::npos);
  EXPECT_EQ(client.answers[0].data.size(), expected.size());
}

TEST_F(ServerRequests, CwdChangesDirectoryAndLaterRequestsServeFromThere) {
  fs::create_directory("sub");
  write_file("sub/inner.txt", "inside");
  TestClient client(port_);
  client.generic('C', {"sub", "secret"});
  client.generic('T', {"inner.txt"});
  serve(client);
  ASSERT_EQ(client.answers.size(), 2u);
  EXPECT_EQ(client.answers[0].type, 'Y');
  EXPECT_EQ(client.answers[1].text, "inside");
  EXPECT_EQ(fs::current_path(), root_ / "work" / "sub");
}

TEST_F(ServerRequests, MessageIsShownUnlessDisabled) {
  TestClient client(port_);
  client.generic('M', {"hello there"});
  serve(client);
  EXPECT_NE(console_.output().find("hello there"), std::string::npos);

  console_.take_output();
  settings.server_disabled = kDisableMessage;
  TestClient quiet(port_);
  quiet.generic('M', {"not shown"});
  serve(quiet);
  ASSERT_EQ(quiet.answers.size(), 1u);
  EXPECT_EQ(quiet.answers[0].type, 'Y');
  EXPECT_EQ(console_.output().find("not shown"), std::string::npos);
}

TEST_F(ServerRequests, FinishSaysGoodbyeAndEndsServerMode) {
  TestClient client(port_);
  client.generic('F');
  client.when_idle = [this] { FAIL() << "the server should have ended"; };
  run_command("server");
  ASSERT_EQ(client.answers.size(), 1u);
  EXPECT_EQ(client.answers[0].data, "Brivet-MS Server:  Goodbye!");
  EXPECT_FALSE(command.exit_requested);
  EXPECT_EQ(settings.display, kDisplayQuiet);
}

TEST_F(ServerRequests, LogoutEndsServerModeAndTheProgram) {
  TestClient client(port_);
  client.generic('L');
  run_command("server");
  ASSERT_EQ(client.answers.size(), 1u);
  EXPECT_EQ(client.answers[0].data, "Brivet-MS Server:  Goodbye!");
  EXPECT_TRUE(command.exit_requested);
}

TEST_F(ServerRequests, ParameterExchangeIsAnsweredWithThisSidesSendInit) {
  TestClient client(port_);
  client.request('I', basic_send_init());
  serve(client);
  ASSERT_EQ(client.answers.size(), 1u);
  EXPECT_EQ(client.answers[0].type, 'Y');
  EXPECT_EQ(client.seen.front().data.size(), static_cast<std::size_t>(kSendInitLength));
}

TEST_F(ServerRequests, TypeSendsTheFileAsTextForTheScreen) {
  write_file("notes.txt", "line one\r\nline two\r\n");
  TestClient client(port_);
  client.generic('T', {"notes.txt"});
  serve(client);
  ASSERT_EQ(client.answers.size(), 1u);
  EXPECT_EQ(client.answers[0].type, 'B');
  EXPECT_EQ(client.answers[0].header_type, 'X');
  EXPECT_EQ(client.answers[0].text, "line one\r\nline two\r\n");
  EXPECT_EQ(settings.to_screen, 0);
}

TEST_F(ServerRequests, HelpSendsTheHelpTextAndRemovesTheWorkFile) {
  TestClient client(port_);
  client.generic('H');
  serve(client);
  ASSERT_EQ(client.answers.size(), 1u);
  EXPECT_EQ(client.answers[0].header_type, 'X');
  EXPECT_EQ(client.answers[0].text.substr(0, 30), "\r\nBrivet-MS Server commands:\n\r");
  EXPECT_NE(
      client.answers[0].text.find("REMOTE CD/CWD directory  REMOTE HOST command       REMOTE WHO"),
      std::string::npos);
  EXPECT_FALSE(work_file_exists());
}

TEST_F(ServerRequests, DirectoryListsWithAnArgumentVectorIntoTheWorkFile) {
  write_file("a.txt", "a");
  write_file("b.txt", "b");
  write_file("c.doc", "c");
  children_.output = "the listing\r\n";
  TestClient client(port_);
  client.generic('D', {"*.txt"});
  client.generic('D');
  serve(client);
  ASSERT_EQ(children_.runs.size(), 2u);
  EXPECT_EQ(children_.runs[0].argv, (std::vector<std::string>{"ls", "-l", "--", "a.txt", "b.txt"}));
  EXPECT_TRUE(is_private_work_path(children_.runs[0].output_path)) << children_.runs[0].output_path;
  EXPECT_TRUE(children_.runs[0].detach_input);
  EXPECT_EQ(children_.runs[1].argv, (std::vector<std::string>{"ls", "-l", "--"}));
  ASSERT_EQ(client.answers.size(), 2u);
  EXPECT_EQ(client.answers[0].text, "the listing\r\n");
  EXPECT_FALSE(work_file_exists());
}

TEST_F(ServerRequests, DirectoryWithoutOutputReportsTheMissingListing) {
  children_.starts = false;
  TestClient client(port_);
  client.generic('D');
  serve(client);
  ASSERT_EQ(client.answers.size(), 1u);
  EXPECT_EQ(client.answers[0].data, "Brivet-MS Server: Could not create directory listing");
  EXPECT_FALSE(work_file_exists());
}

TEST_F(ServerRequests, HostRunsTheTextWithTheShellAndSendsItsOutput) {
  children_.output = "host output\r\n";
  TestClient client(port_);
  client.request('C', "echo hi; ls | wc > x");
  serve(client);
  ASSERT_EQ(children_.runs.size(), 1u);
  const ChildRequest& run = children_.runs[0];
  ASSERT_EQ(run.argv.size(), 3u);
  EXPECT_EQ(run.argv[1], "-c");
  // The text goes as it came: no redirection is appended to it.
  EXPECT_EQ(run.argv[2], "echo hi; ls | wc > x");
  EXPECT_TRUE(is_private_work_path(run.output_path)) << run.output_path;
  EXPECT_TRUE(run.detach_input);
  ASSERT_EQ(client.answers.size(), 1u);
  EXPECT_EQ(client.answers[0].text, "host output\r\n");
  EXPECT_FALSE(work_file_exists());
}

TEST_F(ServerRequests, HostThatCannotStartLeavesNoWorkFile) {
  children_.starts = false;
  TestClient client(port_);
  client.request('C', "ls");
  serve(client);
  ASSERT_EQ(client.answers.size(), 1u);
  EXPECT_EQ(client.answers[0].data, "Brivet-MS Server: Could not create work file");
  EXPECT_FALSE(work_file_exists());
}

// The work file lives in a private directory: a file of its name in the current directory
// (the user's own, or a link planted there) is neither written through nor removed, and
// the text still goes out under the described header name.
TEST_F(ServerRequests, WorkFileNameInTheCurrentDirectoryIsLeftAlone) {
  write_file(root_ / "target.txt", "untouched");
  fs::create_symlink(root_ / "target.txt", std::string(kWorkFileName));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    TestClient one(port_);
    if (i == 0) one.generic('H');
    if (i == 1) one.request('C', "ls");
    if (i == 2) one.generic('D');
    serve(one);
    ASSERT_EQ(one.answers.size(), 1u);
    EXPECT_EQ(one.answers[0].type, 'B');
    EXPECT_EQ(one.answers[0].file_name, "$brivet$.tmp");
    EXPECT_EQ(read_file(root_ / "target.txt"), "untouched");
    EXPECT_TRUE(fs::is_symlink(std::string(kWorkFileName)));
    EXPECT_TRUE(fs::is_empty(root_ / "tmp"));
  }
}

TEST_F(ServerRequests, NoPrivateDirectoryRefusesTheRequestsThatNeedAWorkFile) {
  ::setenv("TMPDIR", (root_ / "missing").c_str(), 1);
  TestClient client(port_);
  client.generic('H');
  client.generic('D');
  client.request('C', "ls");
  serve(client);
  ASSERT_EQ(client.answers.size(), 3u);
  EXPECT_EQ(client.answers[0].data, "Brivet-MS Server: Could not create help file");
  EXPECT_EQ(client.answers[1].data, "Brivet-MS Server: Could not create directory listing");
  EXPECT_EQ(client.answers[2].data, "Brivet-MS Server: Could not create work file");
  EXPECT_TRUE(children_.runs.empty());
}

TEST_F(ServerRequests, HostDisabledRunsNothing) {
  settings.server_disabled = kDisableHost;
  TestClient client(port_);
  client.request('C', "touch pwned");
  serve(client);
  ASSERT_EQ(client.answers.size(), 1u);
  EXPECT_EQ(client.answers[0].data, kDisabled);
  EXPECT_TRUE(children_.runs.empty());
}

// Text from the other side that a shell would act on: the services take it as a name.
const char* const kHostileNames[] = {
    "a.txt; rm -rf *",     "$(touch pwned)",     "`touch pwned`",
    "a.txt | touch pwned", "a.txt\ntouch pwned",
};

TEST_F(ServerRequests, DirectoryTakesShellSyntaxAsOneName) {
  write_file("a.txt", "a");
  for (const char* name : kHostileNames) {
    SCOPED_TRACE(name);
    children_.runs.clear();
    TestClient client(port_);
    client.generic('D', {name});
    serve(client);
    ASSERT_EQ(children_.runs.size(), 1u);
    EXPECT_EQ(children_.runs[0].argv, (std::vector<std::string>{"ls", "-l", "--", name}));
  }
}

TEST_F(ServerRequests, DeleteTakesShellSyntaxAsOneName) {
  write_file("a.txt", "a");
  for (const char* name : kHostileNames) {
    SCOPED_TRACE(name);
    TestClient client(port_);
    client.generic('E', {name});
    serve(client);
    ASSERT_EQ(client.answers.size(), 1u);
    EXPECT_EQ(client.answers[0].data, kProtected);
  }
  EXPECT_TRUE(children_.runs.empty());
  // A file whose name looks like shell syntax is deleted by that name.
  write_file("x;y", "z");
  TestClient client(port_);
  client.generic('E', {"x;y"});
  serve(client);
  ASSERT_EQ(children_.runs.size(), 1u);
  EXPECT_EQ(children_.runs[0].argv, (std::vector<std::string>{"rm", "--", "x;y"}));
}

TEST_F(ServerRequests, DeleteWithZeroLengthIsJustAcknowledged) {
  TestClient client(port_);
  client.request('G', "E ");
  serve(client);
  ASSERT_EQ(client.answers.size(), 1u);
  EXPECT_EQ(client.answers[0].type, 'Y');
  EXPECT_TRUE(children_.runs.empty());
}

TEST_F(ServerRequests, FileRequestSendsTheMatchingFiles) {
  write_file("one.txt", "first file");
  TestClient client(port_);
  client.request('R', "one.txt");
  client.request('R', "none.txt");
  serve(client);
  ASSERT_EQ(client.answers.size(), 2u);
  EXPECT_EQ(client.answers[0].header_type, 'F');
  EXPECT_EQ(client.answers[0].text, "first file");
  EXPECT_EQ(client.answers[1].type, 'E');
  EXPECT_EQ(client.answers[1].data, "Brivet-MS: File not found");
}

// SERVER ends with the status its last transfer left, or the one before it without any.
TEST_F(ServerRequests, CommandStatusIsWhatTheLastTransferLeft) {
  struct Case {
    std::vector<std::string> wanted;  // one file request each; empty: a WHO request only
    std::uint16_t status;
  };
  const Case cases[] = {
      {{"one.txt", "none.txt"}, 1},
      {{"none.txt", "one.txt"}, 0},
      {{}, 5},
  };
  write_file("one.txt", "first file");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    command.command_status = 5;
    TestClient client(port_);
    for (const std::string& name : c.wanted) client.request('R', name);
    if (c.wanted.empty()) client.generic('W', {});
    serve(client);
    EXPECT_EQ(command.command_status, c.status);
  }
}

TEST_F(ServerRequests, SendInitReceivesTheFileIntoTheCurrentDirectory) {
  TestClient client(port_);
  client.send_file("UPLOAD.TXT", "uploaded contents that run over more than one data packet");
  serve(client);
  ASSERT_EQ(client.answers.size(), 1u);
  EXPECT_EQ(client.answers[0].type, 'Y');
  EXPECT_EQ(read_file("UPLOAD.TXT"), "uploaded contents that run over more than one data packet");
}

TEST_F(ServerRequests, IdleServerNaksSequenceZeroAndControlCEndsIt) {
  TestClient client(port_);
  client.when_idle = nullptr;
  int naks = 0;
  port_.peer = [&](FakePort& port) {
    for (const WirePacket& p : parse_packets(port.take_written()))
      if (p.type == 'N' && p.seq == 0) ++naks;
    if (naks == 2) console_.type_key(3);
  };
  const std::uint32_t start = clock_.time_of_day_cs();
  run_command("server");
  EXPECT_EQ(naks, 2);
  // Each wait is three packet time-outs of 8 seconds.
  EXPECT_GE(clock_.time_of_day_cs() - start, 2u * 2400u);
  EXPECT_EQ(command.interrupt_key, kInterruptNone);
}

TEST_F(ServerRequests, ControlEWhileWaitingSendsUserInterventionAndServes) {
  TestClient client(port_);
  client.generic('W');
  client.when_idle = [this] { console_.type_key(3); };
  console_.type_text("server\r");
  console_.type_key(5);
  run_typed_command();
  ASSERT_FALSE(client.seen.empty());
  EXPECT_EQ(client.seen.front().type, 'E');
  EXPECT_EQ(client.seen.front().data, "User intervention");
  ASSERT_EQ(client.answers.size(), 1u);
  EXPECT_EQ(client.answers[0].data, "Brivet-MS Server: Just this Server");
}

TEST_F(ServerRequests, TimeLimitEndsServerModeAtTheFirstIdleTimeOutAfterIt) {
  port_.peer = nullptr;
  run_command("server 60");
  EXPECT_FALSE(command.exit_requested);
  EXPECT_GE(clock_.time_of_day_cs(), 6000u);
  EXPECT_LT(clock_.time_of_day_cs(), 6000u + 2 * 2400u);
}

TEST_F(ServerRequests, PeersTimeOfZeroLastsOneRequestOnly) {
  // The client's parameters ask for no time-out at all (TIME is a blank, 0 seconds).
  TestClient client(port_);
  client.request('I', "} ");
  bool cancelled = false;
  client.when_idle = [&] {
    if (clock_.time_of_day_cs() > 6000u + 10u * 2400u && !cancelled) {
      cancelled = true;
      console_.type_key(3);
    }
  };
  run_command("server 60");
  ASSERT_EQ(client.answers.size(), 1u);
  EXPECT_EQ(client.answers[0].type, 'Y');
  EXPECT_FALSE(cancelled) << "the server waited without a time-out after the request";
  EXPECT_LT(clock_.time_of_day_cs(), 6000u + 2 * 2400u);
}

TEST_F(ServerRequests, TimeLimitThatIsNoTimeFailsTheCommand) {
  run_command("server x");
  EXPECT_EQ(command.command_status, 8);
  run_command("server 25:00");
  EXPECT_EQ(command.command_status, 8);
  EXPECT_EQ(port_.waits, 0);
}

// Confinement: only the name part is looked for in the current directory,
// and nothing that resolves outside it is handed out.
class ServerConfinement : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    write_file(root_ / "secret.txt", "outside");
    write_file("secret.txt", "inside");
    fs::create_symlink(root_ / "secret.txt", "link.txt");
    fs::create_directory("sub");
  }
};

TEST_F(ServerConfinement, ConfineKeepsTheNamePartWhole) {
  EXPECT_EQ(confine_to_current_directory(engine, "\\docs\\a.txt"), "a.txt");
  EXPECT_EQ(confine_to_current_directory(engine, "/etc/passwd"), "passwd");
  EXPECT_EQ(confine_to_current_directory(engine, "C:longfilename.text"), "longfilename.text");
  EXPECT_EQ(confine_to_current_directory(engine, "../../My Report.final.txt"),
            "My Report.final.txt");
  EXPECT_EQ(confine_to_current_directory(engine, ".."), "..");
  settings.file_names = kFileNamesDos;
  EXPECT_EQ(confine_to_current_directory(engine, "C:longfilename.text"), "longfile.tex");
  EXPECT_EQ(confine_to_current_directory(engine, "../../x"), "x");
}

TEST_F(ServerConfinement, ConfinedRequestsServeOnlyTheCurrentDirectory) {
  settings.server_disabled = kDisableType | kDisableGet | kDisableDirectory;
  TestClient client(port_);
  client.generic('T', {"../secret.txt"});
  client.request('R', "..\\secret.txt");
  client.generic('T', {"link.txt"});
  client.request('R', "link.txt");
  client.generic('D', {"link.txt"});
  client.generic('D', {".."});
  client.generic('D', {"sub"});
  // A NUL would end the name for the system but not for the check.
  client.generic('D', {std::string("..\0*", 4)});
  client.request('R', std::string("..\0*", 4));
  serve(client);
  ASSERT_EQ(client.answers.size(), 9u);
  EXPECT_EQ(client.answers[0].text, "inside");
  EXPECT_EQ(client.answers[1].text, "inside");
  for (std::size_t i = 2; i < 9; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(client.answers[i].type, 'E');
    EXPECT_EQ(client.answers[i].data, kProtected);
  }
  EXPECT_TRUE(children_.runs.empty());
}

TEST_F(ServerConfinement, WildcardRequestsSkipOnlyWhatLeadsOutside) {
  settings.server_disabled = kDisableAll;
  write_file("plain.txt", "plain");
  TestClient client(port_);
  client.request('R', "*.txt");
  client.generic('T', {"*.txt"});
  client.generic('D', {"*.txt"});
  serve(client);
  ASSERT_EQ(client.answers.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(client.answers[i].type, 'B');
    EXPECT_EQ(client.answers[i].text, "plaininside") << "link.txt is left out";
  }
  ASSERT_EQ(children_.runs.size(), 1u);
  EXPECT_EQ(children_.runs[0].argv,
            (std::vector<std::string>{"ls", "-l", "--", "plain.txt", "secret.txt"}));
}

TEST_F(ServerConfinement, WithoutTheBitsPathsAreServedAsGiven) {
  TestClient client(port_);
  client.generic('T', {"../secret.txt"});
  serve(client);
  ASSERT_EQ(client.answers.size(), 1u);
  EXPECT_EQ(client.answers[0].text, "outside");
}

using EnableDisable = ServerFixture;

TEST_F(EnableDisable, KeywordsSetAndClearTheirBits) {
  run_command("disable all");
  EXPECT_EQ(settings.server_disabled, kDisableAll);
  run_command("disable tek4010");
  EXPECT_EQ(settings.server_disabled, kDisableAll | kDisableTek4010);
  run_command("enable all");
  EXPECT_EQ(settings.server_disabled, kDisableTek4010);
  run_command("disable cwd");
  run_command("disable host");
  EXPECT_EQ(settings.server_disabled, kDisableTek4010 | kDisableCwd | kDisableHost);
  run_command("enable cd");
  EXPECT_EQ(settings.server_disabled, kDisableTek4010 | kDisableHost);
  run_command("disable nonsense");
  EXPECT_EQ(command.command_status, 8);
}

TEST_F(ServerRequests, VanishedDeviceIsAwaitedAsleepAndThenServedAgain) {
  int waits_while_gone = 0;
  port_.peer = [&](FakePort& port) {
    if (port.opened_paths.size() == 1 && port.is_open() && !port_failed(link.port)) {
      port.vanish();
      port.refuse_open = true;
    } else if (port.refuse_open && ++waits_while_gone == 3) {
      port.refuse_open = false;
    } else if (port.opened_paths.size() == 2) {
      console_.type_key(3);
    }
  };
  run_command("server");
  EXPECT_EQ(port_.opened_paths.size(), 2u) << "the same device is opened again";
  const std::string& shown = console_.output();
  const std::string message = "?Communications port /dev/ttyS0 was disconnected";
  EXPECT_NE(shown.find(message), std::string::npos) << shown;
  EXPECT_EQ(shown.find(message), shown.rfind(message)) << "said once";
  EXPECT_EQ(shown.find("Cannot open"), std::string::npos) << "no warning for each try";
  EXPECT_GE(clock_.slept_ms(), 3000u) << "the server sleeps between its looks";
  EXPECT_LT(port_.waits, 20);
}

}  // namespace
}  // namespace brivet
