// What the benchmarks that run two brivet programs share: the CPU time of the reaped
// children, a text file to send, the options of one program. Used by transfer_bench and
// line_bench.
#pragma once

#include <sys/resource.h>
#include <sys/time.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "pty_session.h"

namespace brivet::bench {

struct Cpu {
  double user_s = 0;
  double system_s = 0;
};

inline double seconds_of(const timeval& t) {
  return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
}

// CPU time of the children reaped so far.
inline Cpu children_cpu() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return {seconds_of(usage.ru_utime), seconds_of(usage.ru_stime)};
}

inline Cpu minus(const Cpu& a, const Cpu& b) {
  return {a.user_s - b.user_s, a.system_s - b.system_s};
}

// Lines of words with runs of blanks, ended by CR LF: text as a user would send it.
inline void write_text_file(const std::filesystem::path& path, std::size_t size) {
  std::mt19937 random(1);
  std::string text;
  while (text.size() < size) {
    text += "Line " + std::to_string(random() % 1000000) + ": the quick brown fox jumps over";
    text += std::string(random() % 12, ' ') + "the lazy dog\r\n";
  }
  text.resize(size);
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// brivet in `dir` running `commands` (its command line) with a plain PATH.
inline ProgramOptions program(const std::string& binary, const std::filesystem::path& dir,
                              const std::string& commands) {
  ProgramOptions o;
  o.program = binary;
  o.working_dir = dir.string();
  o.env = {"PATH=/usr/bin:/bin"};
  o.args = {commands};
  return o;
}

}  // namespace brivet::bench
