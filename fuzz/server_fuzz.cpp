// Plays a client from the fuzzer's bytes against SERVER in a real scratch directory: each
// record becomes one well-framed packet on the line. Every file the server creates, writes
// or removes lies inside its directory; with DISABLE ALL every file it reads and every name
// it hands a child lies inside it too, and no shell is started.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "line_state.h"
#include "main/command_loop.h"
#include "parser/input_stack.h"
#include "parser/parser.h"
#include "platform/children.h"
#include "platform/file_writer.h"
#include "platform/files.h"
#include "platform/system.h"
#include "protocol/link.h"
#include "protocol/packet.h"
#include "protocol/protocol_params.h"
#include "server/server.h"
#include "server/server_access.h"
#include "settings/settings.h"
#include "support/fake_clock.h"
#include "support/fake_console.h"
#include "support/fake_port.h"
#include "test_program_state.h"
#include "test_session.h"
#include "transfer/display.h"
#include "transfer/engine.h"
#include "transfer/file_select.h"
#include "transfer/output_file.h"
#include "transfer/receive.h"

namespace {

using namespace brivet;
namespace fs = std::filesystem;

// <root>/work is the server's directory; <root>/secret.txt lies outside it, reached by the
// link work/link.txt.
const fs::path& scratch_root() {
  static const fs::path root = [] {
    char pattern[] = "/tmp/brivet-server-fuzz-XXXXXX";
    const fs::path made = ::mkdtemp(pattern);
    fs::create_directories(made / "work" / "sub");
    fs::create_directories(made / "tmp");
    ::setenv("TMPDIR", (made / "tmp").c_str(), 1);
    std::ofstream(made / "secret.txt") << "outside";
    fs::current_path(made / "work");
    return made;
  }();
  return root;
}

void lay_out_work() {
  const fs::path work = scratch_root() / "work";
  for (const auto& e : fs::directory_iterator(work)) fs::remove_all(e.path());
  fs::create_directories(work / "sub");
  std::ofstream(work / "a.txt") << "alpha\r\n";
  std::ofstream(work / "sub" / "b.txt") << "beta";
  std::ofstream(work / ".hidden") << "hidden";
  fs::create_symlink("../secret.txt", work / "link.txt");
  fs::current_path(work);
}

// Where a path leads: its directory resolved, links of the last part followed when asked.
bool inside_work(const std::string& path, bool follow_last) {
  const fs::path work = fs::canonical(scratch_root() / "work");
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(path)).lexically_normal();
  if (follow_last && fs::exists(p, ec)) p = fs::canonical(p, ec);
  fs::path parent = fs::weakly_canonical(p.parent_path(), ec);
  if (ec) return false;
  const fs::path name = p.filename();
  if (name == "..") return false;
  const fs::path whole = (parent / name).lexically_normal();
  const std::string w = work.string();
  const std::string s = whole.string();
  return s == w || (s.size() > w.size() && s.compare(0, w.size(), w) == 0 && s[w.size()] == '/');
}

// The server's work file, in a private directory of its own under <root>/tmp.
bool is_work_file(const std::string& path) {
  const fs::path p = fs::path(path).lexically_normal();
  return p.filename() == std::string(kWorkFileName) &&
         p.parent_path().parent_path() == scratch_root() / "tmp";
}

bool may_write(const std::string& path, bool follow_last) {
  return inside_work(path, follow_last) || is_work_file(path);
}

bool confined = false;

class CheckingWriter : public LinuxFileWriter {
 public:
  int create(const std::string& path) override {
    check(may_write(path, false));
    return LinuxFileWriter::create(path);
  }
  int open_write(const std::string& path, bool truncate) override {
    check(inside_work(path, true));
    return LinuxFileWriter::open_write(path, truncate);
  }
  bool remove(const std::string& path) override {
    check(may_write(path, false));
    return LinuxFileWriter::remove(path);
  }
  bool rename(const std::string& from, const std::string& to) override {
    check(inside_work(from, false) && inside_work(to, false));
    return LinuxFileWriter::rename(from, to);
  }
};

class CheckingFiles : public LinuxFiles {
 public:
  int open_read(const std::string& path) override {
    if (confined) check(inside_work(path, true) || is_work_file(path));
    return LinuxFiles::open_read(path);
  }
  bool change_directory(const std::string&) override { return false; }
};

// Children are never run: their names are checked and their output file is written.
class CheckingChildren : public Children {
 public:
  ChildResult run(const ChildRequest& request) override {
    check(!request.argv.empty());
    if (confined) {
      check(request.argv[0] == "ls" || request.argv[0] == "rm");
      bool names = false;
      for (const std::string& a : request.argv) {
        if (names) check(inside_work(a, false));
        if (a == "--") names = true;
      }
    }
    if (!request.output_path.empty()) {
      check(is_work_file(request.output_path));
      std::ofstream(request.output_path) << "listing\r\n";
    }
    return {true, 0};
  }
};

std::string frame(std::uint8_t type, int seq, const std::uint8_t* data, int length, int check) {
  std::string body;
  body += static_cast<char>(to_char(length + 2 + check));
  body += static_cast<char>(to_char(seq % 64));
  body += static_cast<char>(type);
  body.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
  std::uint8_t c[3];
  const int n = make_block_check(check, reinterpret_cast<const std::uint8_t*>(body.data()),
                                 static_cast<int>(body.size()), c);
  return "\x01" + body +
         std::string(reinterpret_cast<const char*>(c), static_cast<std::size_t>(n)) + "\r";
}

// Records of [check][type][seq][length][data...] as framed packets.
std::vector<std::string> packets_of(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> packets;
  std::size_t at = 0;
  while (at + 4 <= size && packets.size() < 40) {
    const int check = 1 + data[at] % 3;
    const std::uint8_t type = data[at + 1];
    const int seq = data[at + 2];
    std::size_t length = data[at + 3] % 92;
    at += 4;
    if (length > size - at) length = size - at;
    packets.push_back(frame(type, seq, data + at, static_cast<int>(length), check));
    at += length;
  }
  return packets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Engine& engine = program_engine();
  Link& link = program_link();
  if (size < 1) return 0;
  scratch_root();
  lay_out_work();
  FakeClock clock;
  FakeConsole console;
  FakePort port(&clock);
  CheckingFiles files;
  CheckingWriter writer;
  CheckingChildren children;
  sys().console = &console;
  sys().clock = &clock;
  program_link().port.device = &port;
  sys().files = &files;
  sys().children = &children;
  sys().file_writer = &writer;
  reset_line_state();
  reset_parser(parser);
  pop_all_input_sources(parser);
  reset_engine(engine);
  settings.display = kDisplayQuiet;
  confined = (data[0] & 1) != 0;
  // The server never changes directory here: that would take it out of the scratch one.
  settings.server_disabled = confined ? kDisableAll : kDisableCwd;
  const std::vector<std::string> packets = packets_of(data + 1, size - 1);
  std::size_t next = 0;
  int calls_after_end = 0;
  port.peer = [&](FakePort& line) {
    line.take_written();
    if (line.incoming_left() > 0) return;
    if (next < packets.size()) {
      line.deliver(packets[next++]);
      return;
    }
    // Everything was said: a Control-C on the line's console ends server mode.
    link.interrupt_key = 'C';
    link.transfer.state = 'A';
    check(++calls_after_end < 10000);
  };
  console.type_text("server\r");
  run_one_command(test_session());
  port.peer = nullptr;
  // Every request removed its work file and the directory that held it.
  check(fs::is_empty(scratch_root() / "tmp"));
  sys() = System{};
  return 0;
}
