// Sends a text file between two brivet programs over a simulated serial line and prints,
// for each line and window size, how much of the line the transfer used (MB/s on the
// unlimited line), the wall time and the CPU seconds of each side, and whether the file
// arrived identical. The line is two pseudo-terminal pairs joined by a relay that paces
// the bytes of each direction at the baud rate (10 bits a byte) and then holds them for
// the latency, each direction on its own, as a real line with a modem or a USB adapter
// at each end would.
// Usage: line_bench [--short | --full | --loss | --compare] [--line K] [path of brivet]
//   --short  one small file on every line, windows 1 and 31 (a quick look)
//   --full   1 MiB on every line (the slow lines take many minutes); with --compare, four
//            times the files of the first three lines and of the unlimited pty (32 MiB)
//   --line K only the K-th line of the table (1-5), e.g. 5 for the unlimited pty
//   --sender-commands TEXT  more commands for the sender before its SEND (e.g. a log)
//   --compare  the comparison table: brivet with no settings, brivet tuned (window 31,
//            block check 3, 1000-byte packets), SET CONTROL-PREFIXING MINIMAL on random
//            data, and lrzsz's sz and rz (ZMODEM and YMODEM-1K) where they are installed,
//            on 115200 baud at 50 and 500 ms, 1200 baud, random data at 115200, the
//            unlimited pty and 921600 baud at 5 ms; with the CPU seconds per MiB of each
//            side (--line K: one row, 1-6)
//   --runs N   (--compare) runs of each program, taken in turns; the median is shown (3)
//   --programs TEXT  (--compare) only the programs whose name holds TEXT, or one of the
//            texts separated by "|", e.g. "sz/rz" or "brivet|ZMODEM"
//   --lrzsz-one-device  (--compare) lrzsz on one pty per end at the pty's own speed, as
//            this bench once ran it (to show what that costs it)
//   --loss   only the rows of a line that loses bytes of the answers, and of many small
//            files (these rows also follow the table in the other modes)
// The unlimited line is run three times and the middle run shown. The lossy rows send
// 300 KB at 115200 baud, 30 ms each way, window 31, with a share of the bytes towards the
// sender lost (1e-4, 1e-3: acknowledgements and NAKs lost now and then); the small-file
// rows send a batch of 1 KiB files at 115200 baud, 50 ms each way, and show ms per file.
// lrzsz is a baseline only: its ends get the line's speed on their devices (as stty would)
// and read one pty and write another, since a pty's drain does not wait for the far side
// and their flush at the end would otherwise throw away their last bytes.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_programs.h"
#include "pty_pair.h"
#include "pty_session.h"

namespace fs = std::filesystem;

namespace {

using SteadyClock = std::chrono::steady_clock;

double now_s() {
  return std::chrono::duration<double>(SteadyClock::now().time_since_epoch()).count();
}

// One direction of the line. Bytes read from the sending side's master wait in the order
// they came; byte k of a burst has left the far end once the line has carried it and the
// latency has passed. Bytes that have arrived but that the receiving pty cannot take yet
// wait in `arrived` (a real receiver would overrun; here nothing is lost). With a
// `backlog_limit`, the direction takes from the sender only while fewer bytes than that
// wait for the wire, as a UART's transmitter does; the rest waits in the sender's device.
class Direction {
 public:
  Direction(int from_fd, int to_fd, double byte_s, double latency_s, double drop_rate = 0,
            std::size_t backlog_limit = 0)
      : from_(from_fd),
        to_(to_fd),
        byte_s_(byte_s),
        latency_s_(latency_s),
        drop_rate_(drop_rate),
        backlog_limit_(byte_s > 0 ? backlog_limit : 0),
        random_(7) {}

  int from() const { return from_; }
  int to() const { return to_; }
  bool has_arrived() const { return arrived_.size() > arrived_taken_; }
  std::uint64_t carried() const { return carried_; }

  // Whether the sending side may be read now: its device is still open and the wire has
  // room for half the backlog (so that the relay wakes for a run of bytes, not each one).
  bool wants_input(double now) const {
    return from_ >= 0 && (backlog_limit_ == 0 || room(now) >= backlog_limit_ - backlog_limit_ / 2);
  }
  // The sending side closed its device for good (a FIFO whose writer has gone).
  void input_closed() { from_ = -1; }

  // Reads what the sending side wrote; false when nothing could be read.
  bool take_input() {
    static thread_local char buffer[65536];
    const std::size_t wanted = std::min(sizeof buffer, room(now_s()));
    if (from_ < 0 || wanted == 0) return false;
    const ssize_t n = ::read(from_, buffer, wanted);
    if (n <= 0) return false;
    const double start = std::max(now_s(), line_free_at_);
    line_free_at_ = start + static_cast<double>(n) * byte_s_;
    std::string bytes(buffer, static_cast<std::size_t>(n));
    if (drop_rate_ > 0) {
      // The line still carries a lost byte; it just never arrives.
      std::string kept;
      for (const char c : bytes) {
        if (std::uniform_real_distribution<double>(0, 1)(random_) >= drop_rate_) kept += c;
      }
      bytes = kept;
    }
    bursts_.push_back(Burst{bytes, 0, start});
    carried_ += static_cast<std::uint64_t>(n);
    return true;
  }

  // Moves every byte whose time has come to the receiving side, as far as it takes them.
  void deliver(double now) {
    while (!bursts_.empty()) {
      Burst& burst = bursts_.front();
      const double elapsed = now - latency_s_ - burst.start_s;
      std::size_t due = burst.bytes.size();
      if (byte_s_ > 0) {
        const double whole = elapsed <= 0 ? 0 : std::floor(elapsed / byte_s_);
        if (whole < static_cast<double>(due)) due = static_cast<std::size_t>(whole);
      } else if (elapsed < 0) {
        due = 0;
      }
      if (due <= burst.delivered) break;
      arrived_.append(burst.bytes, burst.delivered, due - burst.delivered);
      burst.delivered = due;
      if (burst.delivered < burst.bytes.size()) break;
      bursts_.pop_front();
    }
    while (has_arrived()) {
      const ssize_t n =
          ::write(to_, arrived_.data() + arrived_taken_, arrived_.size() - arrived_taken_);
      if (n <= 0) break;
      arrived_taken_ += static_cast<std::size_t>(n);
    }
    // What the far end took is dropped from the front only once it is most of the queue,
    // so that a relay holding much does not move all it holds for every write: the line's
    // cost must not grow with the amount a program leaves waiting on it.
    if (arrived_taken_ == arrived_.size()) {
      arrived_.clear();
      arrived_taken_ = 0;
    } else if (arrived_taken_ > arrived_.size() / 2) {
      arrived_.erase(0, arrived_taken_);
      arrived_taken_ = 0;
    }
  }

  // When the next byte arrives at the far end, or a negative number when none is on
  // the way.
  double next_arrival_s() const {
    if (bursts_.empty()) return -1;
    const Burst& burst = bursts_.front();
    return burst.start_s + static_cast<double>(burst.delivered + 1) * byte_s_ + latency_s_;
  }

  // When the wire has room again for a sender held back by the backlog limit, or a
  // negative number when it is not held back.
  double next_room_s(double now) const {
    if (from_ < 0 || wants_input(now)) return -1;
    return line_free_at_ - static_cast<double>(backlog_limit_ / 2) * byte_s_;
  }

 private:
  // How many more bytes the wire takes now.
  std::size_t room(double now) const {
    if (backlog_limit_ == 0) return SIZE_MAX;
    const double waiting = std::ceil(std::max(0.0, line_free_at_ - now) / byte_s_);
    return waiting >= static_cast<double>(backlog_limit_)
               ? 0
               : backlog_limit_ - static_cast<std::size_t>(waiting);
  }

  struct Burst {
    std::string bytes;
    std::size_t delivered;
    double start_s;  // when the line began to carry its first byte
  };

  int from_;
  int to_;
  double byte_s_;
  double latency_s_;
  double drop_rate_;
  std::size_t backlog_limit_;
  std::mt19937 random_;
  double line_free_at_ = 0;
  std::deque<Burst> bursts_;
  std::string arrived_;
  std::size_t arrived_taken_ = 0;  // the front of arrived_ that the far end has taken
  std::uint64_t carried_ = 0;
};

// A FIFO that one end of the line writes and the relay reads, holding one page as a UART's
// transmit buffer does (a pty holds some 20 KB, minutes of a slow line).
class LineFifo {
 public:
  LineFifo() = default;
  ~LineFifo() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  LineFifo(const LineFifo&) = delete;
  LineFifo& operator=(const LineFifo&) = delete;

  bool open(const std::string& path) {
    ::unlink(path.c_str());
    if (::mkfifo(path.c_str(), 0600) != 0) return false;
    path_ = path;
    // Open for reading first, without waiting, so that the writer's open does not wait.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return fd_ >= 0 && ::fcntl(fd_, F_SETPIPE_SZ, 4096) >= 0;
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// The line: pty pairs whose masters the relay thread joins through two Directions. Each
// end is one pair (the program opens one device), or a pair it reads and a device it
// writes where the end is a program that flushes its terminal as it ends: a
// pseudo-terminal's drain does not wait for the other side to read, so a flush right after
// the last write throws away bytes a UART would already have put on the wire. That device
// is a second pair on the unlimited line, and on a paced line a FIFO of one page that the
// relay empties only as fast as the wire carries it, so that the program's writes wait as
// they would for a UART (a pty would take minutes of a slow line at once, and a program
// that times its waits from its last write would give up before the bytes have arrived).
class SimulatedLine {
 public:
  ~SimulatedLine() { stop(); }

  struct End {
    std::string link;        // the device the end reads (and writes, unless split)
    std::string out_link;    // empty: the end writes `link` too
    bool set_speed = false;  // give the device the line's speed, as stty would
  };

  // baud 0: no pacing and no latency (as fast as the ptys go).
  // `b_to_a_drop` is the share of the bytes lost on their way from b to a.
  bool open(const End& a, const End& b, std::uint32_t baud, int latency_ms,
            double b_to_a_drop = 0) {
    if (!a_.open(a, baud) || !b_.open(b, baud)) return false;
    const double byte_s = baud == 0 ? 0.0 : 10.0 / baud;
    const double latency_s = latency_ms / 1000.0;
    a_to_b_ = std::make_unique<Direction>(a_.writes(), b_.reads(), byte_s, latency_s, 0,
                                          a_.backlog_limit());
    b_to_a_ = std::make_unique<Direction>(b_.writes(), a_.reads(), byte_s, latency_s, b_to_a_drop,
                                          b_.backlog_limit());
    running_ = true;
    relay_ = std::thread([this] { run(); });
    return true;
  }
  void stop() {
    running_ = false;
    if (relay_.joinable()) relay_.join();
  }
  std::uint64_t carried_a_to_b() const { return carried_ab_; }
  std::uint64_t carried_b_to_a() const { return carried_ba_; }

 private:
  // The devices of one end, seen from the relay.
  class EndDevices {
   public:
    bool open(const End& end, std::uint32_t baud) {
      if (!in_.open(end.link)) return false;
      if (end.set_speed && baud != 0 && !set_line_speed(in_.slave_fd(), baud)) return false;
      if (end.out_link.empty()) return true;
      backlog_limit_ = std::max<std::size_t>(16, baud / 10 / 20);
      if (baud != 0) return fifo_.open(end.out_link);
      return out_.open(end.out_link);
    }
    int reads() const { return in_.master_fd(); }
    int writes() const {
      return fifo_.fd() >= 0 ? fifo_.fd() : (out_.master_fd() >= 0 ? out_.master_fd() : reads());
    }
    // What the relay takes of this end's bytes before the rest waits in its FIFO: 50 ms of
    // the line (at least a UART's 16-byte FIFO), so that a relay woken late loses no time
    // of the wire.
    std::size_t backlog_limit() const { return fifo_.fd() >= 0 ? backlog_limit_ : 0; }

   private:
    static bool set_line_speed(int fd, std::uint32_t baud) {
      const speed_t speed = baud == 1200     ? B1200
                            : baud == 9600   ? B9600
                            : baud == 115200 ? B115200
                            : baud == 921600 ? B921600
                                             : B0;
      termios mode{};
      if (speed == B0 || tcgetattr(fd, &mode) != 0) return false;
      cfsetispeed(&mode, speed);
      cfsetospeed(&mode, speed);
      return tcsetattr(fd, TCSANOW, &mode) == 0;
    }

    brivet::PtyPair in_;
    brivet::PtyPair out_;
    LineFifo fifo_;
    std::size_t backlog_limit_ = 0;
  };

  int wait_ms(double now) const {
    double next = -1;
    for (const Direction* d : {a_to_b_.get(), b_to_a_.get()}) {
      for (const double t : {d->next_arrival_s(), d->next_room_s(now)}) {
        if (t >= 0 && (next < 0 || t < next)) next = t;
      }
    }
    if (next < 0) return 50;
    const double ms = std::ceil((next - now) * 1000.0);
    return ms <= 0 ? 0 : (ms > 50 ? 50 : static_cast<int>(ms));
  }

  void run() {
    Direction* dirs[2] = {a_to_b_.get(), b_to_a_.get()};
    while (running_) {
      pollfd fds[4];
      const double before = now_s();
      for (int i = 0; i < 2; ++i)
        fds[i] = pollfd{dirs[i]->wants_input(before) ? dirs[i]->from() : -1, POLLIN, 0};
      int count = 2;
      for (Direction* d : dirs) {
        if (d->has_arrived()) fds[count++] = pollfd{d->to(), POLLOUT, 0};
      }
      ::poll(fds, static_cast<nfds_t>(count), wait_ms(before));
      for (int i = 0; i < 2; ++i) {
        if (fds[i].revents & POLLIN) {
          dirs[i]->take_input();
        } else if (fds[i].revents & (POLLHUP | POLLERR)) {
          // The writer of a FIFO has ended: nothing more comes, and polling would spin.
          dirs[i]->input_closed();
        }
      }
      const double now = now_s();
      for (Direction* d : dirs) d->deliver(now);
      carried_ab_ = a_to_b_->carried();
      carried_ba_ = b_to_a_->carried();
    }
  }

  EndDevices a_;
  EndDevices b_;
  std::unique_ptr<Direction> a_to_b_;
  std::unique_ptr<Direction> b_to_a_;
  std::thread relay_;
  std::atomic<bool> running_{false};
  std::atomic<std::uint64_t> carried_ab_{0};
  std::atomic<std::uint64_t> carried_ba_{0};
};

using brivet::bench::children_cpu;
using brivet::bench::Cpu;
using brivet::bench::minus;
using brivet::bench::program;
using brivet::bench::read_all;
using brivet::bench::write_text_file;

// Whether this brivet knows SET WINDOW-SIZE: a setting it lacks is refused with a "?" line.
bool has_window_setting(const std::string& binary, const fs::path& dir) {
  const brivet::RunResult run =
      brivet::run_with_input(program(binary, dir, "set window-size 2"), "", 10'000);
  return run.status.has_exited && run.output.find("\n?") == std::string::npos &&
         run.output.rfind("?", 0) == std::string::npos;
}

struct Line {
  const char* name;
  std::uint32_t baud;           // 0: no limit
  int latency_ms;               // each way
  double answer_drop_rate = 0;  // share of the bytes towards the sender lost
};

struct Outcome {
  bool ok = false;
  bool timed_out = false;
  double wall_s = 0;
  Cpu sender;
  Cpu receiver;
  std::uint64_t data_direction_bytes = 0;
};

// What runs at each end: brivet with the commands `common` on both sides, or lrzsz's sz
// and rz in one of their protocols (the baseline).
enum class Peer { kBrivet, kZmodem, kYmodem1k };

struct Ends {
  Peer peer = Peer::kBrivet;
  std::string common;
  // lrzsz on one pty per end at the pty's own speed, as the bench ran it once: its last
  // bytes can be lost to its flush, and it does not know the line's speed.
  bool one_device = false;
};

// Every row sets its window, since brivet's default is a window of 31.
std::string tuned_commands(int window) {
  return "set block-check-type 3,set receive packet-length 1000,set window-size " +
         std::to_string(window);
}

brivet::ProgramOptions shell(const fs::path& dir, const std::string& command) {
  brivet::ProgramOptions o;
  o.program = "/bin/sh";
  o.working_dir = dir.string();
  o.env = {"PATH=/usr/bin:/bin"};
  o.args = {"-c", command};
  return o;
}

// Runs both programs to their end, reading their screens meanwhile (a program whose
// screen is not read blocks on it), and takes each one's CPU time as it is reaped.
// `names` are the files of `source` that the SEND of `file_pattern` sends.
Outcome run_ends(const std::string& binary, const fs::path& root, const Line& line,
                 const Ends& ends, const fs::path& source, const std::string& file_pattern,
                 const std::vector<std::string>& names, int limit_s,
                 const std::string& sender_commands) {
  Outcome outcome;
  const fs::path in = root / "in";
  fs::remove_all(in);
  fs::create_directories(in);
  const std::string line_r = (root / "line_r").string();
  const std::string line_s = (root / "line_s").string();
  const bool is_lrzsz = ends.peer != Peer::kBrivet;
  // lrzsz reads its speed from the device, where a user would have set it with stty.
  const bool is_split = is_lrzsz && !ends.one_device;
  const SimulatedLine::End sender_end{line_s, is_split ? line_s + ".out" : "", is_split};
  const SimulatedLine::End receiver_end{line_r, is_split ? line_r + ".out" : "", is_split};
  SimulatedLine sim;
  if (!sim.open(sender_end, receiver_end, line.baud, line.latency_ms, line.answer_drop_rate)) {
    std::printf("cannot open the simulated line\n");
    return outcome;
  }
  // On a paced line each brivet is told its speed, as a user sets a UART's; the
  // unlimited pty keeps the speed it reports, which says nothing of how fast it goes.
  std::string prefix = ends.common.empty() ? "" : ends.common + ",";
  if (line.baud != 0) prefix = "set speed " + std::to_string(line.baud) + "," + prefix;
  brivet::PtySession receiver;
  brivet::PtySession sender;
  Cpu reaped = children_cpu();
  const double start = now_s();
  if (is_lrzsz) {
    const std::string protocol = ends.peer == Peer::kYmodem1k ? "--ymodem " : "";
    const std::string block = ends.peer == Peer::kYmodem1k ? "-k " : "";
    const std::string r_out = is_split ? receiver_end.out_link : line_r;
    const std::string s_out = is_split ? sender_end.out_link : line_s;
    receiver.start(shell(in, "exec rz -q -b -y " + protocol + "< " + line_r + " > " + r_out));
    sender.start(shell(source, "exec sz -q -b " + protocol + block + file_pattern + " < " + line_s +
                                   " > " + s_out));
  } else {
    receiver.start(program(binary, in, "set port 1 " + line_r + "," + prefix + "receive"));
    sender.start(
        program(binary, source,
                "set port 1 " + line_s + "," + prefix + sender_commands + "send " + file_pattern));
  }
  brivet::ExitStatus s;
  brivet::ExitStatus r;
  while (!s.has_exited || !r.has_exited) {
    if (now_s() - start > limit_s) {
      outcome.timed_out = true;
      break;
    }
    if (!s.has_exited) {
      s = sender.wait_exit(20);
      if (s.has_exited) {
        const Cpu now = children_cpu();
        outcome.sender = minus(now, reaped);
        reaped = now;
      }
    }
    if (!r.has_exited) {
      r = receiver.wait_exit(20);
      if (r.has_exited) {
        const Cpu now = children_cpu();
        outcome.receiver = minus(now, reaped);
        reaped = now;
      }
    }
    if (s.has_exited && r.has_exited && outcome.wall_s == 0) outcome.wall_s = now_s() - start;
  }
  sim.stop();
  outcome.data_direction_bytes = sim.carried_a_to_b();
  outcome.ok = !outcome.timed_out && s.code == 0 && r.code == 0;
  for (const std::string& name : names) {
    // A brivet before received names kept their case stored the name upper case.
    std::string local = name;
    if (!is_lrzsz && !fs::exists(in / local)) {
      for (char& c : local) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    outcome.ok =
        outcome.ok && fs::exists(in / local) && read_all(source / name) == read_all(in / local);
  }
  return outcome;
}

Outcome run_transfer(const std::string& binary, const fs::path& root, const Line& line, int window,
                     const fs::path& source, const std::string& file_pattern,
                     const std::vector<std::string>& names, int limit_s,
                     const std::string& sender_commands) {
  return run_ends(binary, root, line, Ends{Peer::kBrivet, tuned_commands(window)}, source,
                  file_pattern, names, limit_s, sender_commands);
}

void print_row(const Line& line, int window, std::size_t file_bytes, const Outcome& o) {
  char figure[64];
  if (line.baud == 0) {
    std::snprintf(figure, sizeof figure, "%6.2f MB/s", file_bytes / o.wall_s / 1e6);
  } else {
    const double capacity = line.baud / 10.0 * o.wall_s;
    std::snprintf(figure, sizeof figure, "%5.2f (line %4.2f)", file_bytes / capacity,
                  o.data_direction_bytes / capacity);
  }
  std::printf("%-28s %3d %6zu KiB %8.2f s  %-18s  %6.2f %6.2f  %6.2f %6.2f  %s\n", line.name,
              window, file_bytes / 1024, o.wall_s, figure, o.sender.user_s, o.sender.system_s,
              o.receiver.user_s, o.receiver.system_s,
              o.ok ? "identical" : (o.timed_out ? "TIMED OUT" : "FAILED"));
  std::fflush(stdout);
}

void run_loss_rows(const std::string& binary, const fs::path& root,
                   const std::string& sender_commands) {
  const fs::path dir = root / "loss";
  fs::create_directories(dir);
  write_text_file(dir / "loss.txt", 300 * 1000);
  const Line lines[] = {
      {"115200, 30 ms, answers 0", 115200, 30, 0},
      {"115200, 30 ms, answers 1e-4", 115200, 30, 1e-4},
      {"115200, 30 ms, answers 1e-3", 115200, 30, 1e-3},
  };
  std::printf("\n300 KB, window 31, a share of the bytes towards the sender lost\n");
  for (const Line& line : lines) {
    const Outcome o =
        run_transfer(binary, root, line, 31, dir, "loss.txt", {"loss.txt"}, 1200, sender_commands);
    print_row(line, 31, 300 * 1000, o);
  }
}

void run_small_file_rows(const std::string& binary, const fs::path& root,
                         const std::string& sender_commands, int count) {
  const fs::path dir = root / "small";
  fs::create_directories(dir);
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    names.push_back("f" + std::to_string(100 + i) + ".txt");
    write_text_file(dir / names.back(), 1024);
  }
  const Line line{"115200 baud, 50 ms each way", 115200, 50};
  std::printf("\n%d files of 1 KiB, 115200 baud, 50 ms each way\n", count);
  for (const int window : {1, 31}) {
    const Outcome o =
        run_transfer(binary, root, line, window, dir, "f*.txt", names, 1200, sender_commands);
    std::printf("window %2d: %8.2f s, %6.0f ms per file  %s\n", window, o.wall_s,
                o.wall_s * 1000 / count,
                o.ok ? "identical" : (o.timed_out ? "TIMED OUT" : "FAILED"));
    std::fflush(stdout);
  }
}

bool has_lrzsz() {
  return ::access("/usr/bin/sz", X_OK) == 0 && ::access("/usr/bin/rz", X_OK) == 0;
}

void write_random_file(const fs::path& path, std::size_t size) {
  std::mt19937 random(5);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  std::ofstream(path, std::ios::binary) << bytes;
}

// Whether `name` holds one of the texts of `wanted`, which are separated by "|".
bool names_one_of(const std::string& name, const std::string& wanted) {
  std::size_t from = 0;
  for (;;) {
    const std::size_t bar = wanted.find('|', from);
    const std::string text = wanted.substr(from, bar == std::string::npos ? bar : bar - from);
    if (!text.empty() && name.find(text) != std::string::npos) return true;
    if (bar == std::string::npos) return false;
    from = bar + 1;
  }
}

// The machine's load over the last minute, for the reader to judge the figures by.
double load_average() {
  double load = 0;
  return ::getloadavg(&load, 1) == 1 ? load : -1;
}

// The figure of a run: the share of the line used, or MB/s on the unlimited pty.
double figure_of(const Line& line, std::size_t file_bytes, const Outcome& o) {
  if (line.baud == 0) return file_bytes / o.wall_s / 1e6;
  return file_bytes / (line.baud / 10.0 * o.wall_s);
}

// One row of the comparison: the median run's wall time, figure and CPU seconds per MiB of
// each side, the lowest and highest figure of the runs, and how many runs delivered the file
// identical. The median is taken over the runs that did.
void print_compare_row(const char* line_name, const char* who, std::size_t file_bytes,
                       const Line& line, std::vector<Outcome> runs) {
  std::vector<Outcome> good;
  for (const Outcome& o : runs) {
    if (o.ok) good.push_back(o);
  }
  const int failed = static_cast<int>(runs.size() - good.size());
  char verdict[64];
  if (failed == 0) {
    std::snprintf(verdict, sizeof verdict, "identical %zu/%zu", runs.size(), runs.size());
  } else {
    int timed_out = 0;
    for (const Outcome& o : runs) timed_out += o.timed_out ? 1 : 0;
    std::snprintf(verdict, sizeof verdict, "%d of %zu FAILED (%d timed out)", failed, runs.size(),
                  timed_out);
  }
  if (good.empty()) {
    std::printf("%-26s %-26s %7zu KiB %10s  %-7s  %-15s  %14s  %s\n", line_name, who,
                file_bytes / 1024, "-", "-", "-", "-", verdict);
    std::fflush(stdout);
    return;
  }
  std::sort(good.begin(), good.end(),
            [](const Outcome& a, const Outcome& b) { return a.wall_s < b.wall_s; });
  const Outcome& median = good[good.size() / 2];
  const double mib = static_cast<double>(file_bytes) / (1024 * 1024);
  const char* format = line.baud == 0 ? "%7.2f" : "%7.3f";
  char figure[32];
  char low[32];
  char high[32];
  std::snprintf(figure, sizeof figure, format, figure_of(line, file_bytes, median));
  std::snprintf(low, sizeof low, format, figure_of(line, file_bytes, good.back()));
  std::snprintf(high, sizeof high, format, figure_of(line, file_bytes, good.front()));
  std::printf("%-26s %-26s %7zu KiB %8.2f s  %s  %s-%s  %6.2f  %6.2f  %s\n", line_name, who,
              file_bytes / 1024, median.wall_s, figure, low, high,
              (median.receiver.user_s + median.receiver.system_s) / mib,
              (median.sender.user_s + median.sender.system_s) / mib, verdict);
  std::fflush(stdout);
}

// The comparison with lrzsz on the lines where users meet the difference. Every program
// runs `runs` times, the programs taking turns, so that a change in the machine's load
// falls on all of them alike.
void run_compare(const std::string& binary, const fs::path& root, bool is_full, int only_line,
                 int runs, bool lrzsz_one_device, const std::string& only_programs) {
  struct Row {
    const char* name;
    Line line;
    bool random;
    std::size_t bytes;
    int limit_s;
  };
  constexpr std::size_t kKiB = 1024;
  const std::size_t scale = is_full ? 4 : 1;
  const Row rows[] = {
      {"115200 baud, 50 ms", {"", 115200, 50}, false, 256 * kKiB * scale, 300},
      {"115200 baud, 500 ms", {"", 115200, 500}, false, 256 * kKiB * scale, 300},
      {"1200 baud, 0 ms", {"", 1200, 0}, false, 16 * kKiB * scale, 400},
      {"random, 115200 baud, 0 ms", {"", 115200, 0}, true, 1024 * kKiB, 300},
      // YMODEM's receiver flushes its input after each answer, which on a line this fast
      // may throw away the next block and cost a time-out: hence the long limit.
      {"unlimited pty", {"", 0, 0}, false, 8 * 1024 * kKiB * scale, 400},
      // The fastest line a USB adapter commonly runs, where the wire, not the pty, sets
      // the pace.
      {"921600 baud, 5 ms", {"", 921600, 5}, false, 1024 * kKiB * scale, 300},
  };
  const bool lrzsz = has_lrzsz();
  std::printf(
      "figure = file bytes / line capacity over the wall time (MB/s on the pty), the median "
      "of %d runs, then the lowest and highest; CPU seconds per MiB of the receiver and the "
      "sender in the median run\n",
      runs);
  std::printf("%-26s %-26s %11s %10s  %-7s  %-15s  %-14s  %s\n", "line", "programs", "file", "wall",
              "figure", "range", "CPU/MiB r   s", "file");
  int number = 0;
  for (const Row& row : rows) {
    ++number;
    if (only_line != 0 && number != only_line) continue;
    const fs::path file = root / "out" / (row.random ? "random.bin" : "compare.txt");
    if (row.random) {
      write_random_file(file, row.bytes);
    } else {
      write_text_file(file, row.bytes);
    }
    struct Who {
      const char* name;
      Ends ends;
    };
    std::vector<Who> who = {{"brivet, no settings", Ends{Peer::kBrivet, ""}},
                            {"brivet w31, chk 3, 1000", Ends{Peer::kBrivet, tuned_commands(31)}}};
    if (row.line.baud == 1200)
      who.push_back({"brivet w8, chk 3, 1000", Ends{Peer::kBrivet, tuned_commands(8)}});
    if (row.random) {
      who.push_back({"brivet, minimal pfx", Ends{Peer::kBrivet, "set control-prefixing minimal"}});
      who.push_back({"brivet tuned, minimal pfx",
                     Ends{Peer::kBrivet, tuned_commands(31) + ",set control-prefixing "
                                                              "minimal"}});
    }
    if (lrzsz) {
      who.push_back({"ZMODEM (sz/rz)", Ends{Peer::kZmodem, "", lrzsz_one_device}});
      who.push_back({"YMODEM-1K (sz/rz)", Ends{Peer::kYmodem1k, "", lrzsz_one_device}});
    }
    if (!only_programs.empty()) {
      std::erase_if(who, [&](const Who& w) { return !names_one_of(w.name, only_programs); });
    }
    const double load_before = load_average();
    std::vector<std::vector<Outcome>> outcomes(who.size());
    for (int run = 0; run < runs; ++run) {
      for (std::size_t i = 0; i < who.size(); ++i)
        outcomes[i].push_back(run_ends(binary, root, row.line, who[i].ends, file.parent_path(),
                                       file.filename().string(), {file.filename().string()},
                                       row.limit_s, ""));
    }
    for (std::size_t i = 0; i < who.size(); ++i)
      print_compare_row(row.name, who[i].name, row.bytes, row.line, outcomes[i]);
    std::printf("%-26s (load average %.1f before, %.1f after)\n", "", load_before, load_average());
    fs::remove(file);
  }
  if (!lrzsz) std::printf("(lrzsz is not installed: no ZMODEM or YMODEM rows)\n");
}

}  // namespace

int main(int argc, char** argv) {
  bool is_short = false;
  bool is_full = false;
  bool is_compare = false;
  bool only_loss = false;
  int only_line = 0;
  int runs = 3;
  bool lrzsz_one_device = false;
  std::string only_programs;
  std::string sender_commands;
  std::string binary;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--short") {
      is_short = true;
    } else if (arg == "--full") {
      is_full = true;
    } else if (arg == "--compare") {
      is_compare = true;
    } else if (arg == "--loss") {
      only_loss = true;
    } else if (arg == "--programs" && i + 1 < argc) {
      only_programs = argv[++i];
    } else if (arg == "--lrzsz-one-device") {
      lrzsz_one_device = true;
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--line" && i + 1 < argc) {
      only_line = std::atoi(argv[++i]);
    } else if (arg == "--sender-commands" && i + 1 < argc) {
      sender_commands = std::string(argv[++i]) + ",";
    } else if (arg.starts_with("-")) {
      std::fprintf(stderr,
                   "line_bench: unknown option %s\nusage: line_bench [--short | --full | --loss | "
                   "--compare] "
                   "[--line K] [--runs N] [--programs TEXT] [--lrzsz-one-device] "
                   "[--sender-commands TEXT] "
                   "[path of brivet]\n",
                   arg.c_str());
      return 2;
    } else {
      binary = arg;
    }
  }
  if (binary.empty() && std::getenv("BRIVET_BINARY") != nullptr)
    binary = std::getenv("BRIVET_BINARY");
  if (binary.empty()) binary = BRIVET_DEFAULT_BINARY;
  if (::access(binary.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "line_bench: cannot run %s: %s\n", binary.c_str(), std::strerror(errno));
    return 2;
  }

  const fs::path root = fs::temp_directory_path() / ("brivet_line_" + std::to_string(::getpid()));
  fs::create_directories(root / "out");
  if (is_compare) {
    run_compare(binary, root, is_full, only_line, runs, lrzsz_one_device, only_programs);
    fs::remove_all(root);
    return 0;
  }
  constexpr std::size_t kMiB = 1024 * 1024;
  // A 115200-baud line carries 1 MiB in 91 s at best and in over 8 minutes one packet at
  // a time with 200 ms each way, so the slow lines get a quarter of it unless asked.
  const std::size_t slow_bytes = is_short ? kMiB / 16 : (is_full ? kMiB : kMiB / 4);
  const std::size_t fast_bytes = is_short ? kMiB / 4 : kMiB;
  write_text_file(root / "out" / "slow.txt", slow_bytes);
  write_text_file(root / "out" / "text.txt", fast_bytes);

  const Line lines[] = {
      {"115200 baud, no delay", 115200, 0},
      {"115200 baud, 50 ms each way", 115200, 50},
      {"115200 baud, 200 ms each way", 115200, 200},
      {"921600 baud, 5 ms each way", 921600, 5},
      {"no baud limit (pty)", 0, 0},
  };
  const bool windows_known = has_window_setting(binary, root / "out");
  std::vector<int> windows = is_short ? std::vector<int>{1, 31} : std::vector<int>{1, 8, 31};

  std::printf(
      "block check 3, receive packet-length 1000, text file; figure = file bytes / "
      "line capacity over the wall time (line = bytes carried in the data direction)\n");
  std::printf("%-28s %3s %10s %10s  %-18s  %-13s  %-13s  %s\n", "line", "win", "file", "wall",
              "of the line", "sender u / s", "receiver u/s", "file");
  int line_number = 0;
  for (const Line& line : lines) {
    if (only_loss) break;
    ++line_number;
    if (only_line != 0 && line_number != only_line) continue;
    const bool is_slow = line.baud != 0 && line.baud < 500000;
    const fs::path file = root / "out" / (is_slow ? "slow.txt" : "text.txt");
    const std::size_t bytes = is_slow ? slow_bytes : fast_bytes;
    for (int window : windows) {
      if (window > 1 && !windows_known) {
        std::printf("%-28s %3d  not available (this brivet has no SET WINDOW-SIZE)\n", line.name,
                    window);
        continue;
      }
      const int limit_s = 1200;
      // On the unlimited line a transfer is over in a fraction of a second, so one run is
      // at the mercy of the machine's other load: the middle one of three is shown.
      const int tries = line.baud == 0 ? 3 : 1;
      std::vector<Outcome> outcomes;
      for (int run = 0; run < tries; ++run) {
        outcomes.push_back(run_transfer(binary, root, line, window, file.parent_path(),
                                        file.filename().string(), {file.filename().string()},
                                        limit_s, sender_commands));
      }
      std::sort(outcomes.begin(), outcomes.end(),
                [](const Outcome& a, const Outcome& b) { return a.wall_s < b.wall_s; });
      Outcome shown = outcomes[outcomes.size() / 2];
      for (const Outcome& o : outcomes) shown.ok = shown.ok && o.ok;
      print_row(line, window, bytes, shown);
    }
  }
  if (windows_known && only_line == 0) {
    run_loss_rows(binary, root, sender_commands);
    run_small_file_rows(binary, root, sender_commands, is_short ? 10 : 20);
  }
  fs::remove_all(root);
  return 0;
}
