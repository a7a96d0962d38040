// A fresh receiving side over a fake line, console and clock, in a temporary directory
// that is the current one while a test runs, with a scripted sender on the line. Used by
// the receive, output-file and display tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "command_status.h"
#include "line_state.h"
#include "platform/file_writer.h"
#include "platform/system.h"
#include "program_state.h"
#include "protocol/encoding.h"
#include "protocol/link.h"
#include "protocol/packet.h"
#include "protocol/port.h"
#include "protocol/protocol_params.h"
#include "settings/port_info.h"
#include "settings/settings.h"
#include "support/fake_clock.h"
#include "support/fake_console.h"
#include "support/fake_port.h"
#include "support/test_sender.h"
#include "test_program_state.h"
#include "test_system.h"
#include "transfer/display.h"
#include "transfer/engine.h"
#include "transfer/output_file.h"
#include "transfer/receive.h"
#include "transfer/receive_command.h"
#include "transfer/statistics.h"

namespace brivet {

// The real files with faults on demand: a full disk after some bytes, a chosen free space.
class FaultyFileWriter : public LinuxFileWriter {
 public:
  std::optional<std::uint64_t> free_space;  // nothing: the real free space
  bool free_space_unknown = false;
  std::int64_t bytes_until_full = -1;  // -1: never full
  int short_writes = 0;

  long write(int handle, const std::uint8_t* bytes, std::size_t count) override {
    if (bytes_until_full < 0) return LinuxFileWriter::write(handle, bytes, count);
    const std::size_t room = static_cast<std::size_t>(bytes_until_full);
    const std::size_t take = count < room ? count : room;
    const long written = LinuxFileWriter::write(handle, bytes, take);
    bytes_until_full -= written > 0 ? written : 0;
    if (written < static_cast<long>(count)) ++short_writes;
    return written;
  }
  std::optional<std::uint64_t> free_bytes(const std::string& path) override {
    if (free_space_unknown) return std::nullopt;
    return free_space ? free_space : LinuxFileWriter::free_bytes(path);
  }
};

class ReceiveFixture : public ::testing::Test {
 protected:
  static inline Link& link = program_link();
  static inline Engine& engine = program_engine();
  static constexpr std::uint32_t kNoonCs = 12 * 360'000;

  void SetUp() override {
    saved_ = sys();
    sys().console = &console_;
    sys().clock = &clock_;
    // Installed first: resetting the engine closes a file an earlier test left open.
    sys().file_writer = &writer_;
    program_link().port.device = &port_;
    clock_.set_time_cs(kNoonCs);
    reset_program_state();
    // The scripted senders are written for the plain exchange's packets.
    use_plain_exchange(program_link());
    old_directory_ = std::filesystem::current_path();
    char pattern[] = "/tmp/brivet-receive-XXXXXX";
    directory_ = mkdtemp(pattern);
    std::filesystem::current_path(directory_);
  }

  void TearDown() override {
    port_.peer = nullptr;
    std::filesystem::current_path(old_directory_);
    std::filesystem::remove_all(directory_);
    // A file the test left open is closed by the writer that opened it, before it goes.
    reset_output_file(engine);
    sys() = saved_;
    program_link().port.device = nullptr;
  }

  // RECEIVE with the local name while the sender plays its script.
  void receive_with(TestSender& sender, const std::string& local_name = "",
                    std::function<void(const TestSender&, bool)> after_each = nullptr) {
    FakePortSenderLink sender_link(sender, port_, clock_);
    sender_link.after_each = std::move(after_each);
    port_.deliver(sender.start());
    store_result(
        finish_transfer_command(engine, command, receive_result(run_receive(engine, local_name))));
  }

  std::optional<std::string> file(const std::string& name) const {
    std::ifstream in(directory_ / name, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Names of the files in the directory, sorted.
  std::string listing() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(directory_))
      names.push_back(std::filesystem::relative(e.path(), directory_).string());
    std::sort(names.begin(), names.end());
    std::string all;
    for (const std::string& n : names) all += (all.empty() ? "" : " ") + n;
    return all;
  }

  void write_file(const std::string& name, const std::string& content) const {
    std::ofstream(directory_ / name, std::ios::binary) << content;
  }

  static std::string all_byte_values() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    return bytes;
  }

  FakeClock clock_;
  FakeConsole console_;
  FakePort port_{&clock_};
  FaultyFileWriter writer_;
  std::filesystem::path directory_;

 private:
  System saved_;
  std::filesystem::path old_directory_;
};

}  // namespace brivet
