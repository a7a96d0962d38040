// A server under test: fresh program state, fake console, clock, port and child programs,
// and a scratch directory of real files as the server's current directory (the services
// resolve real paths and symbolic links). Used by the server and client-command tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "command_runner.h"
#include "parser/input_stack.h"
#include "parser/parser.h"
#include "platform/file_writer.h"
#include "platform/files.h"
#include "platform/system.h"
#include "program_state.h"
#include "protocol/encoding.h"
#include "protocol/link.h"
#include "protocol/packet.h"
#include "protocol/port.h"
#include "protocol/protocol_params.h"
#include "server/client.h"
#include "server/server.h"
#include "server/server_access.h"
#include "settings/port_info.h"
#include "settings/settings.h"
#include "support/fake_children.h"
#include "support/fake_clock.h"
#include "support/fake_console.h"
#include "support/fake_port.h"
#include "support/test_client.h"
#include "test_program_state.h"
#include "test_system.h"
#include "transfer/display.h"
#include "transfer/engine.h"
#include "transfer/file_select.h"
#include "transfer/output_file.h"
#include "transfer/receive.h"
#include "transfer/statistics.h"

namespace brivet {

// The commands of the server layer, as the tests type them.
inline constexpr TestCommand kServerCommands[] = {
    {"Bye"}, {"Disable"}, {"Enable"}, {"Finish"}, {"Get"}, {"Logout"}, {"Remote"}, {"Server"},
};

// Records each child and, when it has an output file, writes `output` there as the child
// would have.
class WritingChildren : public Children {
 public:
  std::string output = "listing\r\n";
  bool starts = true;
  std::vector<ChildRequest> runs;

  ChildResult run(const ChildRequest& request) override {
    runs.push_back(request);
    if (!starts) return {};
    if (!request.output_path.empty())
      std::ofstream(request.output_path, std::ios::binary) << output;
    return {true, 0};
  }
};

class ServerFixture : public ::testing::Test {
 protected:
  static inline Link& link = program_link();
  static inline Engine& engine = program_engine();
  void SetUp() override {
    saved_ = sys();
    start_dir_ = std::filesystem::current_path();
    root_ = std::filesystem::temp_directory_path() /
            ("brivet_server_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "work");
    std::filesystem::create_directories(root_ / "tmp");
    std::filesystem::current_path(root_ / "work");
    const char* tmpdir = std::getenv("TMPDIR");
    saved_tmpdir_ = tmpdir != nullptr ? std::optional<std::string>(tmpdir) : std::nullopt;
    ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
    sys().console = &console_;
    sys().clock = &clock_;
    program_link().port.device = &port_;
    sys().files = &files_;
    sys().children = &children_;
    sys().file_writer = &file_writer_;
    reset_program_state();
    settings.display = kDisplayQuiet;
  }
  void TearDown() override {
    port_.peer = nullptr;
    std::filesystem::current_path(start_dir_);
    std::filesystem::remove_all(root_);
    if (saved_tmpdir_) {
      ::setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    sys() = saved_;
    program_link().port.device = nullptr;
  }

  // Runs the command whose line (and answers) have been typed, as the command loop would;
  // the flags that live for one command are cleared after it.
  static void run_typed_command() {
    run_test_command<kServerCommands>();
    engine.receive.local_name_given = false;
    engine.receive.init_pending = 0;
  }
  // Runs one command line as typed at the prompt.
  void run_command(const std::string& line) {
    console_.type_text(line + "\r");
    run_typed_command();
  }
  // SERVER until the client's script is done; Control-C then ends it.
  void serve(TestClient& client, const std::string& line = "server") {
    client.when_idle = [this] { console_.type_key(3); };
    run_command(line);
  }

  static void write_file(const std::filesystem::path& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary) << contents;
  }
  static std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The server's private work directories (under TMPDIR) and the file name in the current
  // directory: nothing of a request may be left behind in either.
  bool work_file_exists() const {
    return !std::filesystem::is_empty(root_ / "tmp") ||
           std::filesystem::exists(std::filesystem::symlink_status(std::string(kWorkFileName)));
  }
  // Where a child's output went: the work file in a private directory under TMPDIR.
  bool is_private_work_path(const std::string& path) const {
    const std::filesystem::path p(path);
    return p.filename() == std::string(kWorkFileName) &&
           p.parent_path().parent_path() == root_ / "tmp" &&
           p.parent_path().filename().string().rfind("brivet-", 0) == 0;
  }

  FakeConsole console_;
  FakeClock clock_;
  FakePort port_{&clock_};
  LinuxFiles files_;
  LinuxFileWriter file_writer_;
  WritingChildren children_;
  std::filesystem::path root_;

 private:
  System saved_;
  std::filesystem::path start_dir_;
  std::optional<std::string> saved_tmpdir_;
};

}  // namespace brivet
