// The Linux console: standard input and output as a terminal in raw mode, or as redirected
// input. Owns the terminal's saved mode and the output buffer; made by main for the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/console.h"
#include "platform/key_decoder.h"

struct termios;

namespace brivet {

// Saves a terminal's mode and puts it in raw input mode for the guard's lifetime; the
// saved mode is also handed to the signal handlers. Output processing is left alone.
class RawModeGuard {
 public:
  explicit RawModeGuard(int fd);
  ~RawModeGuard();
  RawModeGuard(const RawModeGuard&) = delete;
  RawModeGuard& operator=(const RawModeGuard&) = delete;

  // False when the mode could not be read or set (the terminal is left as it was).
  bool is_active() const { return is_active_; }
  // Back to the saved mode (for a child program), and raw again.
  bool suspend();
  bool resume();
  // Raw, but with Control-C as the interrupt signal (on) or as a key (off).
  bool set_control_c_signal(bool on);

 private:
  int fd_;
  bool is_active_ = false;
  std::unique_ptr<::termios> saved_;
};

class LinuxConsole : public Console {
 public:
  // The descriptors are standard input and output in the program; tests pass others.
  explicit LinuxConsole(int input_fd = 0, int output_fd = 1);
  ~LinuxConsole() override;
  LinuxConsole(const LinuxConsole&) = delete;
  LinuxConsole& operator=(const LinuxConsole&) = delete;

  bool is_device() override { return is_device_; }
  bool output_is_terminal() override { return output_is_terminal_; }
  bool input_ready() override;
  std::optional<KeyCode> read_key() override;
  std::optional<KeyCode> wait_key() override;
  std::string_view last_key_bytes() override;
  void write(std::string_view text) override;
  bool ended_with_return() override { return is_after_return_; }
  void flush() override;
  int screen_rows() override;
  int screen_columns() override;
  int input_fd() override;
  bool key_pending() override;
  void suspend() override;
  void resume() override;
  void watch_control_c() override;
  void stop_program() override;
  std::optional<KeyCode> wait_key_or_continue() override;
  bool take_continued() override;

 private:
  // Output is written when this much is waiting, even without a flush.
  static constexpr std::size_t kOutputFlushBytes = 8192;
  static constexpr std::size_t kInputBufferBytes = 4096;

  std::optional<KeyCode> read_terminal_key();
  std::optional<KeyCode> read_redirected_byte();
  // One byte of input if one arrives within timeout_ms (0: do not wait).
  bool next_terminal_byte(std::uint8_t& byte, int timeout_ms);
  // Fills the input buffer from a redirected input; false at its end.
  bool fill_redirected_buffer();
  // Control-C is a key again (whenever a key is read).
  void stop_watching_control_c();
  void refresh_window_size();

  int input_fd_;
  int output_fd_;
  bool is_device_;
  bool output_is_terminal_;
  bool is_input_closed_ = false;
  bool is_watching_control_c_ = false;
  // The window size, 0 until read; read again when the count of window changes moves.
  int rows_ = 0;
  int columns_ = 0;
  int size_read_at_changes_ = 0;
  std::unique_ptr<RawModeGuard> raw_mode_;
  KeyDecoder decoder_;
  std::string output_;
  bool is_after_return_ = false;
  std::uint8_t input_[kInputBufferBytes] = {};
  std::size_t input_pos_ = 0;
  std::size_t input_end_ = 0;
  // The byte last read from redirected input.
  char last_redirected_byte_ = 0;
  bool last_key_redirected_ = false;
};

}  // namespace brivet
