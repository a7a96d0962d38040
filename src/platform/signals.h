// Signal handling for the whole program: Control-C as an interruption, and putting the
// terminal back and removing the serial device's lock file on termination and on fatal
// signals. Used by main, the Linux console and the device lock.
#pragma once

#include <cstdint>

struct termios;

namespace brivet {

// SIGINT only stores "C" in *interrupt_key and "A" in *transfer_state (null pointers are
// skipped). SIGPIPE is ignored. SIGTERM and SIGHUP restore the terminal and end the
// program by the same signal (exit status 128 + signal); while a TerminationDeferral lives
// they are recorded instead (see there). SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT
// restore the terminal and then take their previous action. Both kinds remove the
// remembered lock file first. SIGTSTP restores the terminal and stops the program; when it
// continues (SIGCONT) the terminal gets the program's mode back and take_continued() says
// so. SIGWINCH (and SIGCONT) are counted for window_change_count().
void install_signal_handlers(volatile std::uint8_t* interrupt_key, volatile char* transfer_state);
// The targets may be set or changed later (the transfer state exists only once the
// protocol layer is set up).
void set_interrupt_key_target(volatile std::uint8_t* interrupt_key);
void set_interrupt_state_target(volatile char* transfer_state);

// Held while a transfer or the server runs. A SIGTERM or SIGHUP then acts like Control-C
// (interrupt_key "C", transfer state "A") and is recorded, so that the transfer ends in
// order (its peer told, its incomplete file handled, its logs closed) before the program
// ends by that signal. A second such signal while one is pending ends the program at once.
class TerminationDeferral {
 public:
  TerminationDeferral();
  ~TerminationDeferral();
  TerminationDeferral(const TerminationDeferral&) = delete;
  TerminationDeferral& operator=(const TerminationDeferral&) = delete;
};

// The terminating signal recorded while deferred, 0 when none.
int pending_termination_signal();
// After the exit sequence: restores the terminal and ends the process by the recorded
// signal. Returns (doing nothing) when none is recorded.
void end_by_pending_signal();
// Forgets a recorded signal (tests).
void clear_pending_termination();

// The terminal mode the handlers put back; kept by the console's raw-mode guard.
void remember_terminal_mode(int fd, const ::termios& mode);
void forget_terminal_mode();
// Puts the remembered mode back now (the exit path); nothing when none is remembered.
// Safe to call from a signal handler.
void restore_terminal_now();

// The mode the program keeps the terminal in (raw) while it has the terminal; a stop puts
// the remembered start-up mode back, and continuing this one again. Forgotten while a
// child program has the terminal, which the program then leaves alone.
void remember_program_mode(const ::termios& mode);
void forget_program_mode();

// Stops the program as a suspend key would (the terminal restored meanwhile).
void stop_program_now();
// True once after each continue that followed a stop (or a SIGCONT from outside).
bool take_continued();
bool is_continued_pending();
// Changes of the window size so far (continues after a stop count too): a reader keeps
// the count it last read the size at, and reads the size again when it differs.
int window_change_count();
// Interruptions so far (SIGINT, or a termination while deferred): a wait that no key can
// end (a blocking system call) keeps the count it started at and gives up when it differs.
int interruption_count();

// The lock file the handlers remove (one at a time: the program opens one device). The
// text is copied; a path too long to copy is not remembered.
void remember_lock_file(const char* path);
void forget_lock_file();

}  // namespace brivet
