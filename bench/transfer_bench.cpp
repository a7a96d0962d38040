// Sends a 10 MB text file and a 10 MB random file between two brivet programs over a
// pseudo-terminal line and prints, for type-1 and type-3 checks with 94- and 1000-character
// packets, the wall time, the throughput and the user and system CPU seconds of each side.
// Usage: transfer_bench [path of brivet] [megabytes]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench_programs.h"
#include "pty_link.h"
#include "pty_session.h"

namespace fs = std::filesystem;

namespace {

using brivet::bench::children_cpu;
using brivet::bench::Cpu;
using brivet::bench::program;
using brivet::bench::write_text_file;

Cpu since(const Cpu& before) {
  return brivet::bench::minus(children_cpu(), before);
}

void write_random_file(const fs::path& path, std::size_t size) {
  std::mt19937_64 random(2);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(random() & 0xFF);
  std::ofstream(path, std::ios::binary) << data;
}

bool same_file(const fs::path& a, const fs::path& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(x), {}) ==
         std::string(std::istreambuf_iterator<char>(y), {});
}

void run_case(const std::string& binary, const fs::path& root, const std::string& file, int check,
              int packet_length) {
  const fs::path in = root / "in";
  fs::remove_all(in);
  fs::create_directories(in);
  brivet::PtyLink link;
  if (!link.open((root / "line_r").string(), (root / "line_s").string())) {
    std::printf("cannot open the pty line\n");
    return;
  }
  std::string common = "set display quiet,set block " + std::to_string(check);
  if (packet_length > 94) common += ",set receive packet-length " + std::to_string(packet_length);
  brivet::PtySession receiver;
  brivet::PtySession sender;
  const Cpu before = children_cpu();
  const auto start = std::chrono::steady_clock::now();
  receiver.start(
      program(binary, in, "set port 1 " + (root / "line_r").string() + "," + common + ",receive"));
  sender.start(
      program(binary, root / "out",
              "set port 1 " + (root / "line_s").string() + "," + common + ",send " + file));
  const brivet::ExitStatus s = sender.wait_exit(600'000);
  const double wall_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const Cpu sender_cpu = since(before);
  const Cpu after_sender = children_cpu();
  const brivet::ExitStatus r = receiver.wait_exit(30'000);
  const Cpu receiver_cpu = since(after_sender);
  std::string local = file;
  for (char& c : local) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const bool ok =
      s.has_exited && s.code == 0 && r.has_exited && same_file(root / "out" / file, in / local);
  const double megabytes = static_cast<double>(fs::file_size(root / "out" / file)) / 1e6;
  std::printf(
      "%-10s type %d  %4d  %7.2f s  %7.3f MB/s  sender %6.2f u %6.2f s  receiver %6.2f u "
      "%6.2f s  %s\n",
      file.c_str(), check, packet_length, wall_s, megabytes / wall_s, sender_cpu.user_s,
      sender_cpu.system_s, receiver_cpu.user_s, receiver_cpu.system_s, ok ? "ok" : "FAILED");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::string binary = argc > 1 ? argv[1] : "";
  if (binary.empty() && std::getenv("BRIVET_BINARY") != nullptr)
    binary = std::getenv("BRIVET_BINARY");
  if (binary.empty()) binary = BRIVET_DEFAULT_BINARY;
  const std::size_t megabytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 10;
  const fs::path root = fs::temp_directory_path() / ("brivet_bench_" + std::to_string(::getpid()));
  fs::create_directories(root / "out");
  write_text_file(root / "out" / "text.txt", megabytes * 1000 * 1000);
  write_random_file(root / "out" / "random.bin", megabytes * 1000 * 1000);
  std::printf("file       check  packet     wall    throughput  CPU seconds (user, system)\n");
  for (const char* file : {"text.txt", "random.bin"}) {
    for (int check : {1, 3}) {
      for (int packet_length : {94, 1000}) run_case(binary, root, file, check, packet_length);
    }
  }
  fs::remove_all(root);
  return 0;
}
