// The transfer rate over a serial port across the network beside the same transfer on a
// pseudo-terminal line: a random file sent between two brivet programs with window 31 and
// 1000-character packets, once on the pty line alone, once with the sending side reaching
// its end of the line through ser2net on 127.0.0.1 (RFC 2217), and once the other way.
// Prints the wall time, the rate and the rate as a share of the pty's.
// Usage: network_bench [path of brivet] [megabytes]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench_programs.h"
#include "network_line.h"
#include "pty_link.h"
#include "pty_session.h"

namespace fs = std::filesystem;

namespace {

using brivet::bench::program;
using brivet::bench::read_all;

enum class Path { kPty, kNetworkSends, kNetworkReceives };

// The rate in MB/s, or a negative number when the file did not arrive whole.
double run_case(const std::string& binary, const fs::path& root, Path path) {
  const fs::path in = root / "in";
  fs::remove_all(in);
  fs::create_directories(in);
  brivet::PtyLink link;
  if (!link.open((root / "line_a").string(), (root / "line_b").string())) return -1;
  brivet::ServerProcess ser2net;
  std::string name_a = (root / "line_a").string();
  if (path != Path::kPty) {
    if (!ser2net.start_ser2net(root.string(), name_a, "telnet(rfc2217)")) return -1;
    name_a = "rfc2217://127.0.0.1:" + std::to_string(ser2net.tcp_port());
  }
  const std::string name_b = (root / "line_b").string();
  const std::string sender_port = path == Path::kNetworkReceives ? name_b : name_a;
  const std::string receiver_port = path == Path::kNetworkReceives ? name_a : name_b;
  const std::string common = "set display quiet,set window-size 31,set receive packet-length 1000";
  brivet::PtySession receiver;
  brivet::PtySession sender;
  const auto start = std::chrono::steady_clock::now();
  receiver.start(program(binary, in, "set port 1 " + receiver_port + "," + common + ",receive"));
  sender.start(program(binary, root / "out",
                       "set port 1 " + sender_port + "," + common + ",send random.bin"));
  const brivet::ExitStatus s = sender.wait_exit(600'000);
  const double wall_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const brivet::ExitStatus r = receiver.wait_exit(30'000);
  const bool ok = s.has_exited && s.code == 0 && r.has_exited &&
                  read_all(root / "out" / "random.bin") == read_all(in / "random.bin");
  if (!ok) return -1;
  return static_cast<double>(fs::file_size(root / "out" / "random.bin")) / 1e6 / wall_s;
}

}  // namespace

int main(int argc, char** argv) {
  std::string binary = argc > 1 ? argv[1] : "";
  if (binary.empty() && std::getenv("BRIVET_BINARY") != nullptr)
    binary = std::getenv("BRIVET_BINARY");
  if (binary.empty()) binary = BRIVET_DEFAULT_BINARY;
  const std::size_t megabytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 4;
  if (!brivet::has_program("ser2net")) {
    std::printf("ser2net is not installed (scripts/deps.sh test installs it)\n");
    return 1;
  }
  const fs::path root =
      fs::temp_directory_path() / ("brivet_network_bench_" + std::to_string(::getpid()));
  fs::create_directories(root / "out");
  std::string data(megabytes * 1000 * 1000, '\0');
  std::mt19937_64 random(3);
  for (char& c : data) c = static_cast<char>(random());
  std::ofstream(root / "out" / "random.bin", std::ios::binary) << data;
  std::printf("%zu MB random file, window 31, 1000-character packets\n", megabytes);
  const struct {
    const char* name;
    Path path;
  } cases[] = {{"pty line", Path::kPty},
               {"rfc2217 sends", Path::kNetworkSends},
               {"rfc2217 receives", Path::kNetworkReceives}};
  double pty_rate = 0;
  for (const auto& c : cases) {
    const double rate = run_case(binary, root, c.path);
    if (c.path == Path::kPty) pty_rate = rate;
    if (rate < 0) {
      std::printf("%-18s FAILED\n", c.name);
    } else {
      std::printf("%-18s %8.3f MB/s  %5.1f %% of the pty line\n", c.name, rate,
                  pty_rate > 0 ? 100.0 * rate / pty_rate : 0.0);
    }
    std::fflush(stdout);
  }
  fs::remove_all(root);
  return 0;
}
