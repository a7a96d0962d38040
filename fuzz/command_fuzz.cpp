// Feeds the fuzzer's bytes to the command loop as redirected standard input, with take files
// in memory, a fake line and children that are never run: whatever the input holds, the
// program reaches its end instead of asking forever for input that cannot come.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "line_state.h"
#include "logs/logs.h"
#include "main/command_loop.h"
#include "parser/input_stack.h"
#include "parser/macro_store.h"
#include "parser/parser.h"
#include "platform/children.h"
#include "platform/file_writer.h"
#include "platform/system.h"
#include "protocol/link.h"
#include "protocol/packet.h"
#include "settings/script_settings.h"
#include "settings/settings.h"
#include "support/fake_clock.h"
#include "support/fake_console.h"
#include "support/fake_files.h"
#include "support/fake_port.h"
#include "test_program_state.h"
#include "test_session.h"
#include "transfer/display.h"
#include "transfer/engine.h"
#include "transfer/file_select.h"
#include "transfer/output_file.h"
#include "transfer/receive.h"
#include "transfer/statistics.h"

namespace {

using namespace brivet;

// Redirected input whose end, once reached, may be asked about only so often, and whose
// output is counted rather than kept.
class BoundedConsole : public FakeConsole {
 public:
  bool input_ready() override {
    const bool ready = FakeConsole::input_ready();
    if (!ready) check(++asked_after_end_ < 100000);
    return ready;
  }
  void write(std::string_view text) override {
    written_ += text.size();
    check(written_ < (64u << 20));
  }

 private:
  int asked_after_end_ = 0;
  std::size_t written_ = 0;
};

class NoChildren : public Children {
 public:
  ChildResult run(const ChildRequest&) override { return {true, 0}; }
};

// Received files are written by name to the real disk: keep every name a plain one in the
// current directory.
std::string plain_names_only(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '/' || text[i] == '\\') text[i] = '_';
    if (text[i] == '.' && i > 0 && text[i - 1] == '.') text[i] = '_';
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Engine& engine = program_engine();
  Link& link = program_link();
  static const bool in_scratch = [] {
    char pattern[] = "/tmp/brivet-command-fuzz-XXXXXX";
    return ::mkdtemp(pattern) != nullptr && ::chdir(pattern) == 0;
  }();
  if (!in_scratch) return 0;
  FakeClock clock;
  BoundedConsole console;
  console.device = false;
  FakePort port(&clock);
  FakeFiles files;
  files.add_file("cmd.txt", "echo one\r\nsend\r\ntake cmd.txt\r\n");
  files.add_file("loop.txt", "take loop.txt\r\n");
  NoChildren children;
  sys().console = &console;
  sys().clock = &clock;
  program_link().port.device = &port;
  sys().files = &files;
  sys().children = &children;
  LinuxFileWriter writer;
  sys().file_writer = &writer;
  reset_line_state();
  reset_parser(parser);
  pop_all_input_sources(parser);
  reset_macro_store(parser);
  program_logs().reset(settings.log_files);
  reset_engine(engine);
  settings.display = kDisplayQuiet;
  int waits = 0;
  port.peer = [&](FakePort& line) {
    line.take_written();
    // A command that waits on a silent line for good (SERVER, a transfer with the timer
    // off) is stopped as the interrupt signal would stop it, until it ends.
    if (++waits > 2000) {
      // The command's key and the line's own, which the packet layer reads.
      command.interrupt_key = 'C';
      link.interrupt_key = 'C';
      link.transfer.state = 'A';
    }
    check(waits < 100000);
  };
  console.type_text(plain_names_only(data, size));
  for (int commands = 1; !command.exit_requested; ++commands) {
    // A macro or take file that runs itself again never ends by itself; the user's
    // Control-C abandons every take file and macro, as is done here.
    if (commands % 10000 == 0) pop_all_input_sources(parser);
    check(commands < 1000000);
    run_one_command(test_session());
    waits = 0;
  }
  pop_all_input_sources(parser);
  program_logs().reset(settings.log_files);
  port.peer = nullptr;
  sys() = System{};
  return 0;
}
