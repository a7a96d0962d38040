// Two real programs on a serial line of pseudo-terminals: one in server mode, the other
// driving it with GET, SEND, the REMOTE requests, FINISH and BYE; each result is checked
// on both sides (the client's screen and files, the server's directory and state).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "e2e_fixture.h"
#include "pty_link.h"
#include "pty_session.h"
#include "test_program_state.h"

namespace brivet {
namespace {

namespace fs = std::filesystem;

constexpr int kCommandMs = 30'000;
constexpr const char* kPrompt = "Brivet-MS>";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

class ServerE2e : public E2eFixture {
 protected:
  ServerE2e() : E2eFixture("brivet_server_") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(E2eFixture::SetUp());
    make_directories({"srv/sub", "cli", "tmp"});
    ASSERT_TRUE(link_.open((dir_ / "line_srv").string(), (dir_ / "line_cli").string()));
    ASSERT_TRUE(server_.start(program("srv")));
    ASSERT_TRUE(client_.start(program("cli")));
    ASSERT_TRUE(server_.wait_for(kPrompt));
    ASSERT_TRUE(client_.wait_for(kPrompt));
    ASSERT_TRUE(command(server_, "set port 1 " + (dir_ / "line_srv").string()));
    ASSERT_TRUE(command(server_, "set display quiet"));
    ASSERT_TRUE(command(client_, "set port 1 " + (dir_ / "line_cli").string()));
    ASSERT_TRUE(command(client_, "set display quiet"));
  }

  ProgramOptions program(const std::string& side) {
    return program_at_home(dir_ / side, {}, {"SHELL=/bin/sh", "TMPDIR=" + (dir_ / "tmp").string()});
  }
  // Types a command and waits for the next prompt; the server's screen is read meanwhile
  // so that its output never fills the terminal.
  bool command(PtySession& side, const std::string& line) {
    side.send(line + "\r");
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCommandMs);
    while (std::chrono::steady_clock::now() < until) {
      if (side.wait_for(kPrompt, 200)) return true;
      if (&side != &server_) server_.drain(0);
    }
    return false;
  }
  // What the client showed for its last command.
  std::string client_shown() const { return client_.transcript().substr(shown_from_); }
  bool client_command(const std::string& line) {
    shown_from_ = client_.transcript().size();
    return command(client_, line);
  }
  void start_server() {
    server_.send("server\r");
    ASSERT_TRUE(server_.wait_for("server"));
    // The server is waiting once its echo is on the screen; give it a moment to open the line.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  // The server removes the work file and its private directory once the client has
  // acknowledged the end of the text, so the client may be back at its prompt a moment before.
  bool work_file_left() const {
    const auto left = [this] {
      return fs::exists(dir_ / "srv" / "$brivet$.tmp") || !fs::is_empty(dir_ / "tmp");
    };
    for (int i = 0; i < 40 && left(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return left();
  }

  PtyLink link_;
  PtySession server_;
  PtySession client_;
  std::size_t shown_from_ = 0;
};

// The listing names the files of the server's directory and not the work file that carries
// it, whose name only heads the text.
TEST_F(ServerE2e, DirectoryListingLeavesOutTheWorkFile) {
  write_file(dir_ / "srv" / "alpha.txt", "alpha\r\n");
  start_server();
  ASSERT_TRUE(client_command("remote directory"));
  const std::string shown = client_shown();
  EXPECT_NE(shown.find("alpha.txt"), std::string::npos) << shown;
  const std::size_t header = shown.find("$brivet$.tmp");
  ASSERT_NE(header, std::string::npos) << shown;
  EXPECT_EQ(shown.find("$brivet$.tmp", header + 1), std::string::npos) << shown;
  EXPECT_FALSE(work_file_left());
}

TEST_F(ServerE2e, ClientDrivesEveryServiceOfTheServer) {
  write_file(dir_ / "srv" / "alpha.txt", "alpha contents\r\n");
  write_file(dir_ / "srv" / "beta.txt", "beta contents\r\n");
  write_file(dir_ / "srv" / "gamma.doc", "gamma\r\n");
  write_file(dir_ / "srv" / "victim.dat", "to be deleted\r\n");
  write_file(dir_ / "srv" / "sub" / "deep.txt", "deep contents\r\n");
  write_file(dir_ / "cli" / "upload.txt", "uploaded by the client\r\n");
  start_server();

  ASSERT_TRUE(client_command("get *.txt")) << client_.transcript();
  EXPECT_EQ(read_file(dir_ / "cli" / "alpha.txt"), "alpha contents\r\n");
  EXPECT_EQ(read_file(dir_ / "cli" / "beta.txt"), "beta contents\r\n");
  EXPECT_FALSE(fs::exists(dir_ / "cli" / "gamma.doc"));

  ASSERT_TRUE(client_command("send upload.txt"));
  EXPECT_EQ(read_file(dir_ / "srv" / "upload.txt"), "uploaded by the client\r\n");

  ASSERT_TRUE(client_command("remote directory *.doc"));
  EXPECT_NE(client_shown().find("gamma.doc"), std::string::npos) << client_shown();
  EXPECT_EQ(client_shown().find("alpha.txt"), std::string::npos) << client_shown();
  EXPECT_FALSE(work_file_left());

  ASSERT_TRUE(client_command("remote type alpha.txt"));
  EXPECT_NE(client_shown().find("alpha contents"), std::string::npos) << client_shown();

  ASSERT_TRUE(client_command("remote delete victim.dat"));
  EXPECT_FALSE(fs::exists(dir_ / "srv" / "victim.dat"));

  ASSERT_TRUE(client_command("remote space"));
  EXPECT_NE(client_shown().find(" bytes available on disk"), std::string::npos) << client_shown();

  ASSERT_TRUE(client_command("remote host echo host-says-$((6*7))"));
  EXPECT_NE(client_shown().find("host-says-42"), std::string::npos) << client_shown();
  EXPECT_FALSE(work_file_left());

  ASSERT_TRUE(client_command("remote who"));
  EXPECT_NE(client_shown().find("Brivet-MS Server: Just this Server"), std::string::npos);

  ASSERT_TRUE(client_command("remote help"));
  EXPECT_NE(client_shown().find("Brivet-MS Server commands:"), std::string::npos) << client_shown();
  EXPECT_FALSE(work_file_left());

  // An empty answer to the password prompt.
  ASSERT_TRUE(client_command("remote cwd sub\r"));
  ASSERT_TRUE(client_command("remote type deep.txt"));
  EXPECT_NE(client_shown().find("deep contents"), std::string::npos) << client_shown();

  ASSERT_TRUE(client_command("finish"));
  EXPECT_NE(client_shown().find("Brivet-MS Server:  Goodbye!"), std::string::npos);
  // Server mode is over and the server program takes commands again.
  ASSERT_TRUE(server_.wait_for(kPrompt, kCommandMs)) << server_.transcript();
  EXPECT_TRUE(server_.is_running());

  start_server();
  client_.send("bye\r");
  const ExitStatus client_end = client_.wait_exit(kCommandMs);
  const ExitStatus server_end = server_.wait_exit(kCommandMs);
  ASSERT_TRUE(client_end.has_exited) << client_.transcript();
  ASSERT_TRUE(server_end.has_exited) << server_.transcript();
  EXPECT_EQ(client_end.code, 0);
  EXPECT_EQ(server_end.code, 0);
  EXPECT_NE(client_.transcript().find("Goodbye!"), std::string::npos);
  EXPECT_FALSE(work_file_left());
}

// Every transfer of the server is checked whole: GET and SEND, and a text reply whose size
// is known; both transaction logs say so for each one.
TEST_F(ServerE2e, GetSendAndTextRepliesAreChecked) {
  write_file(dir_ / "srv" / "alpha.txt", "alpha contents\r\n");
  write_file(dir_ / "cli" / "upload.txt", "uploaded by the client\r\n");
  ASSERT_TRUE(command(server_, "log transaction ../server.log"));
  ASSERT_TRUE(command(client_, "log transaction ../client.log"));
  start_server();
  ASSERT_TRUE(client_command("get alpha.txt")) << client_.transcript();
  ASSERT_TRUE(client_command("send upload.txt"));
  ASSERT_TRUE(client_command("remote type alpha.txt"));
  EXPECT_NE(client_shown().find("alpha contents"), std::string::npos) << client_shown();
  ASSERT_TRUE(client_command("close transaction"));
  ASSERT_TRUE(client_command("finish"));
  ASSERT_TRUE(server_.wait_for(kPrompt, kCommandMs)) << server_.transcript();
  ASSERT_TRUE(command(server_, "close transaction"));
  for (const char* log : {"server.log", "client.log"}) {
    SCOPED_TRACE(log);
    const std::string entries = read_file(dir_ / log);
    std::size_t checked = 0;
    for (std::size_t at = entries.find(", checked\r\n"); at != std::string::npos;
         at = entries.find(", checked\r\n", at + 1))
      ++checked;
    EXPECT_EQ(checked, 3u) << entries;
    EXPECT_EQ(entries.find("not checked"), std::string::npos) << entries;
  }
  // The text reply names no file of an earlier transfer, and counts what it showed.
  const std::string client_log = read_file(dir_ / "client.log");
  const std::size_t text_entry = client_log.find("Recv \r\n  at ");
  ASSERT_NE(text_entry, std::string::npos) << client_log;
  EXPECT_NE(client_log.find("completed, bytes: 16, checked\r\n", text_entry), std::string::npos)
      << client_log;
}

TEST_F(ServerE2e, DisabledServicesAreRefusedAndHostileNamesStayNames) {
  write_file(dir_ / "srv" / "keep.txt", "keep\r\n");
  write_file(dir_ / "secret.txt", "outside the server's directory\r\n");
  ASSERT_TRUE(command(server_, "disable host"));
  ASSERT_TRUE(command(server_, "disable type"));
  start_server();

  ASSERT_TRUE(client_command("remote host touch pwned"));
  EXPECT_NE(client_shown().find("Brivet-MS Server: Command is Disabled"), std::string::npos)
      << client_shown();
  EXPECT_FALSE(fs::exists(dir_ / "srv" / "pwned"));

  ASSERT_TRUE(client_command("remote type ../secret.txt"));
  EXPECT_EQ(client_shown().find("outside the server's directory"), std::string::npos)
      << client_shown();

  ASSERT_TRUE(client_command("remote delete keep.txt; touch pwned"));
  ASSERT_TRUE(client_command("remote directory $(touch pwned)`touch pwned`|touch pwned"));
  EXPECT_TRUE(fs::exists(dir_ / "srv" / "keep.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "srv" / "pwned"));
  EXPECT_FALSE(work_file_left());

  ASSERT_TRUE(client_command("finish"));
  ASSERT_TRUE(server_.wait_for(kPrompt, kCommandMs));
}

// With every service confined, a symbolic link that leads out of the served directory is
// left out of a wildcard request; the rest of the directory is still served.
TEST_F(ServerE2e, ConfinedWildcardRequestsSkipALinkLeadingOutside) {
  write_file(dir_ / "srv" / "keep.txt", "kept\r\n");
  write_file(dir_ / "secret.txt", "outside the server's directory\r\n");
  fs::create_symlink(dir_ / "secret.txt", dir_ / "srv" / "link.txt");
  ASSERT_TRUE(command(server_, "disable all"));
  start_server();
  ASSERT_TRUE(client_command("get *.txt"));
  EXPECT_EQ(read_file(dir_ / "cli" / "keep.txt"), "kept\r\n") << client_shown();
  EXPECT_FALSE(fs::exists(dir_ / "cli" / "link.txt"));
  ASSERT_TRUE(client_command("remote type *.txt"));
  EXPECT_NE(client_shown().find("kept"), std::string::npos) << client_shown();
  EXPECT_EQ(client_shown().find("outside"), std::string::npos) << client_shown();
  ASSERT_TRUE(client_command("remote directory *.txt"));
  EXPECT_NE(client_shown().find("keep.txt"), std::string::npos) << client_shown();
  EXPECT_EQ(client_shown().find("link.txt"), std::string::npos) << client_shown();
  ASSERT_TRUE(client_command("finish"));
}

// With windows on both sides, files go both ways: the server sends for GET, the client
// sends to the server; the same server also serves a client without windows.
TEST_F(ServerE2e, WindowsCarryGetAndSendBothWays) {
  std::string big;
  for (int i = 0; big.size() < 60'000; ++i) big += "record " + std::to_string(i * 7919) + "\r\n";
  std::string binary;
  for (int i = 0; binary.size() < 40'000; ++i) binary += static_cast<char>((i * 131) & 0xFF);
  write_file(dir_ / "srv" / "big.txt", big);
  write_file(dir_ / "cli" / "up.bin", binary);
  ASSERT_TRUE(command(server_, "set window-size 31"));
  ASSERT_TRUE(command(server_, "set block 3"));
  ASSERT_TRUE(command(client_, "set block 3"));
  ASSERT_TRUE(command(client_, "set receive packet-length 1000"));
  ASSERT_TRUE(command(client_, "set window-size 8"));
  start_server();

  ASSERT_TRUE(client_command("get big.txt")) << client_.transcript();
  EXPECT_TRUE(read_file(dir_ / "cli" / "big.txt") == big);
  ASSERT_TRUE(client_command("send up.bin")) << client_.transcript();
  EXPECT_TRUE(read_file(dir_ / "srv" / "up.bin") == binary);

  ASSERT_TRUE(client_command("set window-size 1"));
  fs::remove(dir_ / "cli" / "big.txt");
  ASSERT_TRUE(client_command("get big.txt")) << client_.transcript();
  EXPECT_TRUE(read_file(dir_ / "cli" / "big.txt") == big);
  ASSERT_TRUE(client_command("finish"));
  EXPECT_EQ(client_.transcript().find("Failed"), std::string::npos) << client_.transcript();
}

// Control-C during GET tells the server at once: it stops sending and answers the next
// request without first using up its retries.
TEST_F(ServerE2e, ControlCDuringGetLetsTheServerAnswerTheNextRequestAtOnce) {
  std::string big;
  for (int i = 0; big.size() < 3'000'000; ++i) big += "line " + std::to_string(i * 7919) + "\r\n";
  write_file(dir_ / "srv" / "big.txt", big);
  start_server();
  client_.send("get big.txt\r");
  const auto receiving = [this] {
    for (const auto& e : fs::directory_iterator(dir_ / "cli"))
      if (e.is_regular_file() && e.file_size() > 20'000) return true;
    return false;
  };
  for (int i = 0; i < 200 && !receiving(); ++i) {
    server_.drain(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(receiving()) << client_.transcript();
  client_.send("\x03");
  // The prompt after the interrupted GET; typing an empty line here as well would leave a
  // second prompt behind that the next command's wait could take for its own.
  ASSERT_TRUE(client_.wait_for(kPrompt, kCommandMs)) << client_.transcript();
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(client_command("remote space"));
  const auto answered_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - asked)
                               .count();
  EXPECT_NE(client_shown().find(" bytes available on disk"), std::string::npos) << client_shown();
  // Without the error packet the server went on for all its retries (about 14 s here).
  EXPECT_LT(answered_ms, 3000) << "REMOTE SPACE took " << answered_ms << " ms";
  ASSERT_TRUE(client_command("finish"));
}

}  // namespace
}  // namespace brivet
