// Sends 20 MB from the host side of a pseudo-terminal line through CONNECT to brivet's
// console (itself a pseudo-terminal), then the same bytes through `cat` reading the same
// kind of line and writing to the same kind of console, and prints the wall time,
// throughput and CPU seconds of each (the median of runs taken in turns, as the machine
// may be shared), and whether each run showed every byte as sent; then the CPU time of a
// session idle for 10 s.
// Usage: connect_bench [path of brivet] [megabytes] [idle seconds] [commands]
//   commands: given to brivet before its CONNECT, e.g. "set flow-control none"
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pty_pair.h"
#include "pty_session.h"

namespace fs = std::filesystem;

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr const char* kConnectLine = "(Connecting to host, type Control-] C to return to PC)";
constexpr std::string_view kEndMark = "<<END OF BENCH>>";
constexpr int kRuns = 9;

// User plus system CPU seconds of a running process, from /proc.
double process_cpu_s(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t end_of_name = text.rfind(')');
  if (end_of_name == std::string::npos) return 0;
  std::istringstream fields(text.substr(end_of_name + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // Fields after the name start at the state (field 3); utime and stime are 14 and 15.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Printable lines with Linux line ends, as a host's listing would be; the console's output
// processing makes each "\n" two bytes.
std::string make_data(std::size_t size) {
  std::mt19937 random(7);
  std::string data;
  data.reserve(size + 64);
  while (data.size() < size) {
    std::size_t length = 20 + random() % 60;
    for (std::size_t i = 0; i < length; ++i) data += static_cast<char>(' ' + random() % 94);
    data += '\n';
  }
  data.resize(size);
  data += kEndMark;
  return data;
}

// What the console shows of the data: each line end as CR LF.
std::string as_shown(const std::string& data) {
  std::string shown;
  shown.reserve(data.size() + data.size() / 16);
  for (const char c : data) {
    if (c == '\n') shown += '\r';
    shown += c;
  }
  return shown;
}

// Reads the console until the end mark has arrived; false on a stall of 20 s. `shown` gets
// everything read.
bool read_console_until_end(int fd, std::string& shown) {
  char buffer[65536];
  shown.clear();
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) return false;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) continue;
    const std::size_t searched =
        shown.size() < kEndMark.size() ? 0 : shown.size() - kEndMark.size();
    shown.append(buffer, static_cast<std::size_t>(n));
    if (shown.find(kEndMark, searched) != std::string::npos) return true;
  }
}

// Whether the console showed exactly the data: the expected bytes at the end, and before
// them at most the end of the line the program showed last.
bool shows_exactly(const std::string& shown, const std::string& expected) {
  if (!shown.ends_with(expected)) return false;
  const std::string_view before(shown.data(), shown.size() - expected.size());
  return before.find_first_not_of("\r\n") == std::string_view::npos;
}

struct Figures {
  bool ok = false;         // the end arrived in time
  bool identical = false;  // and every byte before it as sent
  double wall_s = 0;
  double cpu_s = 0;
};

// Pushes the data into the line from a thread while the console is read here.
Figures pump(brivet::PtyPair& line, brivet::PtySession& program, const std::string& data,
             const std::string& expected, std::string& shown) {
  const double cpu_before = process_cpu_s(program.pid());
  const auto start = SteadyClock::now();
  std::thread writer([&] { line.write_master(data, 120000); });
  Figures f;
  f.ok = read_console_until_end(program.master_fd(), shown);
  f.wall_s = std::chrono::duration<double>(SteadyClock::now() - start).count();
  writer.join();
  f.cpu_s = process_cpu_s(program.pid()) - cpu_before;
  f.identical = f.ok && shows_exactly(shown, expected);
  return f;
}

void print_figures(const char* name, const Figures& f, int identical_runs, double megabytes) {
  std::printf("%-8s %s  wall %7.3f s  %8.1f MB/s  cpu %6.3f s  shown identical in %d of %d\n", name,
              f.ok ? "ok    " : "FAILED", f.wall_s, megabytes / f.wall_s, f.cpu_s, identical_runs,
              kRuns);
}

bool wait_for_connect(brivet::PtySession& session) {
  return session.wait_for(kConnectLine, 20000);
}

// The machine's load over the last minute, for the reader to judge the figures by.
double load_average() {
  double load = 0;
  return getloadavg(&load, 1) == 1 ? load : -1;
}

Figures median_of(std::vector<Figures> runs) {
  std::sort(runs.begin(), runs.end(),
            [](const Figures& a, const Figures& b) { return a.wall_s < b.wall_s; });
  Figures median = runs[runs.size() / 2];
  for (const Figures& f : runs) median.ok = median.ok && f.ok;
  return median;
}

}  // namespace

int main(int argc, char** argv) {
  // The program runs in a directory of its own, so a path given relative to here is made whole.
  const std::string binary = fs::absolute(argc > 1 ? argv[1] : BRIVET_DEFAULT_BINARY).string();
  const double megabytes = argc > 2 ? std::atof(argv[2]) : 20;
  const int idle_s = argc > 3 ? std::atoi(argv[3]) : 10;
  const std::string commands = argc > 4 ? std::string(argv[4]) + "," : "";
  const fs::path dir =
      fs::temp_directory_path() / ("brivet_connect_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string link = (dir / "line").string();
  const std::string data = make_data(static_cast<std::size_t>(megabytes * 1024 * 1024));

  const std::string cat_link = (dir / "cat-line").string();
  brivet::PtyPair line;
  brivet::PtyPair cat_line;
  line.open(link);
  cat_line.open(cat_link);
  brivet::PtySession session;
  session.start({binary, {"set port 1 " + link + "," + commands + " connect"}, {}, dir.string()});
  if (!wait_for_connect(session)) {
    std::fprintf(stderr, "brivet did not start CONNECT\n");
    return 1;
  }
  brivet::PtySession cat;
  cat.start({"/bin/cat", {cat_link}, {}, dir.string()});
  // The two take turns, so that a change in the machine's load falls on both alike.
  std::vector<Figures> brivet_runs;
  std::vector<Figures> cat_runs;
  std::vector<double> ratios;
  const std::string expected = as_shown(data);
  std::string shown;
  int brivet_identical = 0;
  int cat_identical = 0;
  for (int i = 0; i < kRuns; ++i) {
    brivet_runs.push_back(pump(line, session, data, expected, shown));
    brivet_identical += brivet_runs.back().identical ? 1 : 0;
    cat_runs.push_back(pump(cat_line, cat, data, expected, shown));
    cat_identical += cat_runs.back().identical ? 1 : 0;
    ratios.push_back(cat_runs.back().wall_s / brivet_runs.back().wall_s);
  }
  std::sort(ratios.begin(), ratios.end());
  const Figures through_brivet = median_of(brivet_runs);
  const Figures through_cat = median_of(cat_runs);

  const double before = process_cpu_s(session.pid());
  std::this_thread::sleep_for(std::chrono::seconds(idle_s));
  const double idle_cpu_s = process_cpu_s(session.pid()) - before;
  session.send(
      "\x1d"
      "c");
  session.wait_exit(5000);
  fs::remove_all(dir);

  std::printf("%.0f MB from the host to the console over pseudo-terminals (median of %d)\n",
              megabytes, kRuns);
  print_figures("brivet", through_brivet, brivet_identical, megabytes);
  print_figures("cat", through_cat, cat_identical, megabytes);
  std::printf("brivet speed: %.0f%% of cat's (median of the runs side by side; %.0f%% to %.0f%%)\n",
              100.0 * ratios[kRuns / 2], 100.0 * ratios.front(), 100.0 * ratios.back());
  std::printf("idle CONNECT session: %.3f s CPU in %d s\n", idle_cpu_s, idle_s);
  std::printf("load average %.1f\n", load_average());
  return through_brivet.ok && through_cat.ok && brivet_identical == kRuns && cat_identical == kRuns
             ? 0
             : 1;
}
