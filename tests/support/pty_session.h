// Runs a program for end-to-end tests: on a pseudo-terminal of 80 x 25 (PtySession), or with
// standard input from a string or a file (run_with_input). Used by every end-to-end test.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brivet {

// How a child ended. has_exited is false when it was still running at the time-out.
struct ExitStatus {
  bool has_exited = false;
  bool is_signaled = false;
  int code = -1;   // the exit code, when it exited normally
  int signal = 0;  // the signal that ended it, when is_signaled
};

// The program under test: $BRIVET_BINARY (set by the test runner), or "" when unset.
std::string brivet_binary();

struct ProgramOptions {
  std::string program;            // empty: brivet_binary()
  std::vector<std::string> args;  // argv[1] onwards
  std::vector<std::string> env;   // "NAME=value", added to the inherited environment
  std::string working_dir;        // empty: the test's own
  // The largest file the program may write (RLIMIT_FSIZE, as `ulimit -f` sets it); 0: no
  // limit.
  std::uint64_t file_size_limit_bytes = 0;
};

class PtySession {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  PtySession() = default;
  // Kills the child if it is still running.
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  bool start(const ProgramOptions& options, int rows = kRows, int columns = kColumns);
  // Runs a function of the test program itself on the pty; its result is the exit code.
  bool start_function(const std::function<int()>& child_main, int rows = kRows,
                      int columns = kColumns);

  bool send(std::string_view bytes);
  // Reads output until the text appears after the mark left by the last successful wait,
  // then moves the mark past it, so an earlier prompt never satisfies a later wait.
  bool wait_for(std::string_view text, int timeout_ms = 5000);
  // Reads whatever output arrives within the time (for tests that expect silence).
  void drain(int timeout_ms);
  const std::string& transcript() const { return transcript_; }
  // Output after the mark.
  std::string_view since_mark() const;

  ExitStatus wait_exit(int timeout_ms = 5000);
  bool is_running();
  bool send_signal(int signal_number);
  // The pty's current mode as the program left it.
  bool terminal_mode(termios& mode) const;
  int master_fd() const { return master_fd_; }
  pid_t pid() const { return pid_; }

 private:
  // Appends what arrives within timeout_ms; false when nothing came.
  bool read_output(int timeout_ms);
  bool reap(int options);

  int master_fd_ = -1;
  pid_t pid_ = -1;
  bool is_reaped_ = false;
  bool is_output_closed_ = false;
  ExitStatus status_;
  std::string transcript_;
  std::size_t mark_ = 0;
};

struct RunResult {
  ExitStatus status;
  std::string output;  // standard output
  std::string errors;  // standard error
};

// Runs the program with standard input from the text (not a terminal) and collects its
// output; a program still running after timeout_ms is killed.
RunResult run_with_input(const ProgramOptions& options, std::string_view input,
                         int timeout_ms = 10000);
RunResult run_with_input_file(const ProgramOptions& options, const std::string& input_path,
                              int timeout_ms = 10000);

}  // namespace brivet
