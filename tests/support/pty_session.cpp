#include "support/pty_session.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace brivet {

namespace {

using SteadyClock = std::chrono::steady_clock;

int ms_left(SteadyClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

SteadyClock::time_point deadline_after(int timeout_ms) {
  return SteadyClock::now() + std::chrono::milliseconds(timeout_ms);
}

ExitStatus status_from(int wait_status) {
  ExitStatus status;
  status.has_exited = true;
  if (WIFEXITED(wait_status)) status.code = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) {
    status.is_signaled = true;
    status.signal = WTERMSIG(wait_status);
  }
  return status;
}

// Everything the child needs, built before fork() so the child only calls exec-safe code.
struct ChildPlan {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::string working_dir;
  std::uint64_t file_size_limit_bytes = 0;
  std::vector<char*> argv;

  explicit ChildPlan(const ProgramOptions& options)
      : program(options.program.empty() ? brivet_binary() : options.program),
        args(options.args),
        env(options.env),
        working_dir(options.working_dir),
        file_size_limit_bytes(options.file_size_limit_bytes) {
    argv.push_back(program.data());
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
  }
};

// The test runner's own signal settings must not leak into the program under test.
void reset_child_signals() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int signal_number : {SIGINT, SIGPIPE, SIGTERM, SIGHUP, SIGCHLD, SIGQUIT, SIGXFSZ}) {
    signal(signal_number, SIG_DFL);
  }
}

[[noreturn]] void exec_child(ChildPlan& plan) {
  reset_child_signals();
  for (std::string& entry : plan.env) putenv(entry.data());
  if (!plan.working_dir.empty() && chdir(plan.working_dir.c_str()) != 0) _exit(126);
  if (plan.file_size_limit_bytes != 0) {
    const rlimit limit{plan.file_size_limit_bytes, plan.file_size_limit_bytes};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  }
  execv(plan.program.c_str(), plan.argv.data());
  const char message[] = "exec failed\n";
  ssize_t ignored = ::write(2, message, sizeof message - 1);
  (void)ignored;
  _exit(127);
}

bool write_all(int fd, std::string_view bytes, SteadyClock::time_point deadline) {
  while (!bytes.empty()) {
    ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(count));
      continue;
    }
    if (count < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd entry{fd, POLLOUT, 0};
    if (poll(&entry, 1, ms_left(deadline)) <= 0 && ms_left(deadline) == 0) return false;
  }
  return true;
}

}  // namespace

std::string brivet_binary() {
  const char* path = std::getenv("BRIVET_BINARY");
  return path ? path : "";
}

PtySession::~PtySession() {
  if (pid_ > 0 && !is_reaped_) {
    ::kill(pid_, SIGKILL);
    reap(0);
  }
  if (master_fd_ >= 0) ::close(master_fd_);
}

bool PtySession::start(const ProgramOptions& options, int rows, int columns) {
  ChildPlan plan(options);
  if (plan.program.empty() || pid_ > 0) return false;
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  pid_ = forkpty(&master_fd_, nullptr, nullptr, &size);
  if (pid_ < 0) return false;
  if (pid_ == 0) exec_child(plan);
  fcntl(master_fd_, F_SETFL, fcntl(master_fd_, F_GETFL) | O_NONBLOCK);
  return true;
}

bool PtySession::start_function(const std::function<int()>& child_main, int rows, int columns) {
  if (pid_ > 0) return false;
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  pid_ = forkpty(&master_fd_, nullptr, nullptr, &size);
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    reset_child_signals();
    _exit(child_main());
  }
  fcntl(master_fd_, F_SETFL, fcntl(master_fd_, F_GETFL) | O_NONBLOCK);
  return true;
}

bool PtySession::send(std::string_view bytes) {
  return master_fd_ >= 0 && write_all(master_fd_, bytes, deadline_after(5000));
}

bool PtySession::read_output(int timeout_ms) {
  if (master_fd_ < 0 || is_output_closed_) return false;
  pollfd entry{master_fd_, POLLIN, 0};
  if (poll(&entry, 1, timeout_ms) <= 0) return false;
  char buffer[4096];
  ssize_t count = ::read(master_fd_, buffer, sizeof buffer);
  if (count > 0) {
    transcript_.append(buffer, static_cast<std::size_t>(count));
    return true;
  }
  // EIO: every holder of the pty's other side has closed it (the program ended).
  if (count == 0 || (errno != EAGAIN && errno != EINTR)) is_output_closed_ = true;
  return false;
}

bool PtySession::wait_for(std::string_view text, int timeout_ms) {
  auto deadline = deadline_after(timeout_ms);
  for (;;) {
    std::size_t at = transcript_.find(text, mark_);
    if (at != std::string::npos) {
      mark_ = at + text.size();
      return true;
    }
    if (is_output_closed_ || ms_left(deadline) == 0) return false;
    read_output(ms_left(deadline));
  }
}

void PtySession::drain(int timeout_ms) {
  auto deadline = deadline_after(timeout_ms);
  while (ms_left(deadline) > 0 && !is_output_closed_) read_output(ms_left(deadline));
}

std::string_view PtySession::since_mark() const {
  return std::string_view(transcript_).substr(mark_);
}

bool PtySession::reap(int options) {
  if (is_reaped_) return true;
  if (pid_ <= 0) return false;
  int wait_status = 0;
  pid_t done = waitpid(pid_, &wait_status, options);
  if (done != pid_) return false;
  is_reaped_ = true;
  status_ = status_from(wait_status);
  return true;
}

ExitStatus PtySession::wait_exit(int timeout_ms) {
  auto deadline = deadline_after(timeout_ms);
  while (!reap(WNOHANG)) {
    if (ms_left(deadline) == 0) return ExitStatus{};
    // Keep reading: a program blocked on a full pty would never exit.
    if (!read_output(ms_left(deadline) < 20 ? ms_left(deadline) : 20) && is_output_closed_) {
      poll(nullptr, 0, 5);
    }
  }
  while (read_output(20)) {
  }
  return status_;
}

bool PtySession::is_running() {
  return pid_ > 0 && !reap(WNOHANG);
}

bool PtySession::send_signal(int signal_number) {
  return pid_ > 0 && !is_reaped_ && ::kill(pid_, signal_number) == 0;
}

bool PtySession::terminal_mode(termios& mode) const {
  // On Linux the master side reports the mode of the program's side.
  return master_fd_ >= 0 && tcgetattr(master_fd_, &mode) == 0;
}

namespace {

struct Pipes {
  int output[2] = {-1, -1};
  int errors[2] = {-1, -1};
  int input[2] = {-1, -1};
};

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Reads one ready descriptor into its string; closes it at its end.
void collect(int& fd, short revents, std::string& into) {
  if (fd < 0 || revents == 0) return;
  char buffer[4096];
  ssize_t count = ::read(fd, buffer, sizeof buffer);
  if (count > 0) {
    into.append(buffer, static_cast<std::size_t>(count));
  } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
    close_fd(fd);
  }
}

void feed_input(int& fd, std::string_view& input) {
  // A program that ends without reading its input (--help, say) closes the pipe; the write
  // then fails with EPIPE instead of ending the test program.
  static const bool pipe_signal_ignored = signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  (void)pipe_signal_ignored;
  ssize_t count = ::write(fd, input.data(), input.size());
  if (count > 0) input.remove_prefix(static_cast<std::size_t>(count));
  if ((count < 0 && errno != EAGAIN && errno != EINTR) || input.empty()) close_fd(fd);
}

// Pumps the pipes until the child's output ends or the time runs out.
void pump(Pipes& pipes, std::string_view input, RunResult& result,
          SteadyClock::time_point deadline) {
  while ((pipes.output[0] >= 0 || pipes.errors[0] >= 0) && ms_left(deadline) > 0) {
    pollfd entries[3] = {
        {pipes.output[0], POLLIN, 0}, {pipes.errors[0], POLLIN, 0}, {pipes.input[1], POLLOUT, 0}};
    if (poll(entries, 3, ms_left(deadline)) <= 0) continue;
    collect(pipes.output[0], entries[0].revents, result.output);
    collect(pipes.errors[0], entries[1].revents, result.errors);
    if (pipes.input[1] >= 0 && entries[2].revents != 0) feed_input(pipes.input[1], input);
  }
}

RunResult run_child(const ProgramOptions& options, std::string_view input, int input_file_fd,
                    int timeout_ms) {
  RunResult result;
  ChildPlan plan(options);
  Pipes pipes;
  if (plan.program.empty()) return result;
  bool has_pipes = pipe2(pipes.output, O_CLOEXEC) == 0 && pipe2(pipes.errors, O_CLOEXEC) == 0 &&
                   (input_file_fd >= 0 || pipe2(pipes.input, O_CLOEXEC) == 0);
  pid_t pid = has_pipes ? fork() : -1;
  if (pid == 0) {
    dup2(input_file_fd >= 0 ? input_file_fd : pipes.input[0], 0);
    dup2(pipes.output[1], 1);
    dup2(pipes.errors[1], 2);
    setsid();  // no controlling terminal: the program must see redirected input only
    exec_child(plan);
  }
  close_fd(pipes.output[1]);
  close_fd(pipes.errors[1]);
  close_fd(pipes.input[0]);
  if (pipes.input[1] >= 0) {
    fcntl(pipes.input[1], F_SETFL, O_NONBLOCK);
    if (input.empty()) close_fd(pipes.input[1]);
  }
  auto deadline = deadline_after(timeout_ms);
  if (pid > 0) pump(pipes, input, result, deadline);
  close_fd(pipes.output[0]);
  close_fd(pipes.errors[0]);
  close_fd(pipes.input[1]);
  if (pid <= 0) return result;
  int wait_status = 0;
  while (ms_left(deadline) > 0 && waitpid(pid, &wait_status, WNOHANG) == 0) poll(nullptr, 0, 5);
  if (ms_left(deadline) == 0 && waitpid(pid, &wait_status, WNOHANG) == 0) {
    ::kill(pid, SIGKILL);
    waitpid(pid, &wait_status, 0);
    return result;  // has_exited stays false: it had to be killed
  }
  result.status = status_from(wait_status);
  return result;
}

}  // namespace

RunResult run_with_input(const ProgramOptions& options, std::string_view input, int timeout_ms) {
  return run_child(options, input, -1, timeout_ms);
}

RunResult run_with_input_file(const ProgramOptions& options, const std::string& input_path,
                              int timeout_ms) {
  int fd = ::open(input_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return RunResult{};
  RunResult result = run_child(options, {}, fd, timeout_ms);
  ::close(fd);
  return result;
}

}  // namespace brivet
