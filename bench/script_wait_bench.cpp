// How much the script waits cost: the processor time of a brivet whose INPUT waits 10 s
// for a host that stays silent (against one that only starts and exits), and how long
// PAUSE 5 lasts. The console is a pseudo-terminal, so the keyboard is watched as well.
// Usage: script_wait_bench [path of brivet]
#include <sys/resource.h>
#include <sys/time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "pty_pair.h"
#include "pty_session.h"

namespace fs = std::filesystem;

namespace {

using SteadyClock = std::chrono::steady_clock;

double children_cpu_s() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Run {
  double cpu_s = 0;
  double command_wall_s = 0;
  bool ok = false;
};

// Starts brivet on a terminal with its port on the line, runs one command and exits.
Run run_command(const std::string& binary, const std::string& line_path,
                const std::string& command_line) {
  Run run;
  const double cpu_before = children_cpu_s();
  brivet::PtySession session;
  brivet::ProgramOptions options;
  options.program = binary;
  options.working_dir = fs::temp_directory_path().string();
  if (!session.start(options) || !session.wait_for("Brivet-MS>", 10000)) return run;
  session.send("set port 1 " + line_path + "\r");
  if (!session.wait_for("Brivet-MS>", 10000)) return run;
  const auto start = SteadyClock::now();
  if (!command_line.empty()) {
    session.send(command_line + "\r");
    if (!session.wait_for("Brivet-MS>", 60000)) return run;
  }
  run.command_wall_s = std::chrono::duration<double>(SteadyClock::now() - start).count();
  session.send("exit\r");
  run.ok = session.wait_exit(10000).has_exited;
  run.cpu_s = children_cpu_s() - cpu_before;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string binary = argc > 1 ? argv[1] : BRIVET_DEFAULT_BINARY;
  const fs::path line_path = fs::temp_directory_path() / "brivet-script-bench-line";
  brivet::PtyPair line;
  if (!line.open(line_path.string())) {
    std::fprintf(stderr, "cannot open a pseudo-terminal pair\n");
    return 1;
  }
  const Run idle = run_command(binary, line_path.string(), "");
  const Run input = run_command(binary, line_path.string(), "input 10 never sent");
  const Run pause = run_command(binary, line_path.string(), "pause 5");
  if (!idle.ok || !input.ok || !pause.ok) {
    std::fprintf(stderr, "a run did not complete\n");
    return 1;
  }
  std::printf("start and exit only:       cpu %.3f s\n", idle.cpu_s);
  std::printf("INPUT 10 on a silent line: cpu %.3f s (%.3f s more), wall %.3f s\n", input.cpu_s,
              input.cpu_s - idle.cpu_s, input.command_wall_s);
  std::printf("PAUSE 5:                   cpu %.3f s (%.3f s more), wall %.3f s\n", pause.cpu_s,
              pause.cpu_s - idle.cpu_s, pause.command_wall_s);
  return 0;
}
