// Feeds a peer's file name and attribute packet to the receiving side's output file in a
// real scratch directory: whatever the peer sends, the file it makes is a plain name inside
// the receiving directory (or the local directory typed), and nothing appears elsewhere.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz_check.h"
#include "line_state.h"
#include "platform/file_writer.h"
#include "platform/system.h"
#include "protocol/link.h"
#include "protocol/packet.h"
#include "protocol/protocol_params.h"
#include "settings/settings.h"
#include "support/fake_clock.h"
#include "support/fake_console.h"
#include "support/fake_port.h"
#include "test_program_state.h"
#include "test_session.h"
#include "transfer/display.h"
#include "transfer/engine.h"
#include "transfer/output_file.h"
#include "transfer/receive.h"

namespace {

using namespace brivet;
namespace fs = std::filesystem;

// <root>/work is the receiving directory, <root>/work/sub a local directory; nothing may
// ever appear in <root> beside work.
const fs::path& scratch_root() {
  static const fs::path root = [] {
    char pattern[] = "/tmp/brivet-attribute-fuzz-XXXXXX";
    const fs::path made = ::mkdtemp(pattern);
    fs::create_directories(made / "work" / "sub");
    fs::current_path(made / "work");
    return made;
  }();
  return root;
}

void empty_directory(const fs::path& directory) {
  for (const auto& e : fs::directory_iterator(directory))
    if (e.path().filename() != "sub") fs::remove_all(e.path());
}

void check_only_plain_files(const fs::path& directory, bool allow_sub) {
  for (const auto& e : fs::directory_iterator(directory)) {
    if (allow_sub && e.path().filename() == "sub") continue;
    check(e.is_regular_file() && !e.is_symlink());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Engine& engine = program_engine();
  Link& link = program_link();
  if (size < 2) return 0;
  const fs::path& root = scratch_root();
  const fs::path work = root / "work";
  FakeClock clock;
  FakeConsole console;
  FakePort port(&clock);
  sys().console = &console;
  sys().clock = &clock;
  LinuxFileWriter writer;
  sys().file_writer = &writer;
  program_link().port.device = &port;
  reset_line_state();
  reset_engine(engine);
  settings.display = kDisplayQuiet;
  const std::uint8_t choice = data[0];
  settings.warning = choice & 1;
  settings.incomplete_discard = (choice >> 1) & 1;
  settings.file_names = (choice & 32) ? kFileNamesDos : kFileNamesLinux;
  const char* locals[] = {"", ".", "sub", "sub/", "NEW.DAT", "sub\\X.Y"};
  engine.output.local_name = locals[(choice >> 2) % 6];
  std::size_t attribute_length = data[1];
  if (attribute_length > size - 2) attribute_length = size - 2;
  const std::uint8_t* attributes = data + 2;
  const std::uint8_t* name = attributes + attribute_length;
  std::size_t name_length = size - 2 - attribute_length;
  if (name_length > 300) name_length = 300;

  // A second file of the same name when asked, so that unique names and replacements run.
  for (int round = 0; round < ((choice & 64) ? 2 : 1); ++round) {
    std::memcpy(link.packet.data(), name, name_length);
    link.transfer.data_length = static_cast<std::uint16_t>(name_length);
    if (!open_output_file(engine)) continue;
    // The name as Linux gets it: "\\" separates directories as "/" does.
    std::string system_name = engine.output.name;
    for (char& c : system_name)
      if (c == '\\') c = '/';
    const fs::path made = fs::absolute(fs::path(system_name)).lexically_normal();
    const fs::path parent = fs::canonical(made.parent_path());
    check(parent == fs::canonical(work) || parent == fs::canonical(work / "sub"));
    const std::string last = made.filename().string();
    check(!last.empty() && last != "." && last != ".." && last.size() <= 255);
    read_attributes(engine, attributes, static_cast<int>(attribute_length));
    const std::uint8_t body[] = "contents";
    check(OutputSink(engine).write(body, sizeof body - 1));
    finish_output_file(engine, (choice & 128) == 0);
  }
  check_only_plain_files(work, true);
  check_only_plain_files(work / "sub", false);
  for (const auto& e : fs::directory_iterator(root)) check(e.path().filename() == "work");
  empty_directory(work);
  empty_directory(work / "sub");
  sys() = System{};
  return 0;
}
