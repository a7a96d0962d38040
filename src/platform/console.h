// The keyboard and screen as the rest of the program sees them. Owns no program state;
// used by the parser, the screen operations, every display and connect mode.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace brivet {

// A character code below 256, or 256 plus the PC scan code of an extended key.
using KeyCode = std::uint16_t;
inline constexpr KeyCode kExtendedKey = 256;

class Console {
 public:
  virtual ~Console() = default;

  // True when standard input is a terminal, false when it is redirected from a file or pipe.
  virtual bool is_device() = 0;
  // Redirected input: true while another byte can be read (may wait to find out).
  // A terminal is always ready.
  virtual bool input_ready() = 0;
  // The next key without waiting, or nothing. On a terminal extended keys come as
  // 256 + scan code and a lone ESC is the Esc key; redirected input gives its next byte.
  virtual std::optional<KeyCode> read_key() = 0;
  // Waits for the next key (flushing output first). Redirected input gives nothing at its end.
  virtual std::optional<KeyCode> wait_key() = 0;
  // The bytes the terminal sent for the key last read, which connect mode passes on for a
  // key that has no definition. Empty when not known (a fake, redirected input).
  virtual std::string_view last_key_bytes() { return {}; }

  virtual void write(std::string_view text) = 0;
  // True when the last byte written was a carriage return: the cursor is at the start of
  // a row that holds text (a line just typed), so what comes next should begin a new line.
  virtual bool ended_with_return() { return false; }
  void write_char(char c) { write(std::string_view(&c, 1)); }
  // Output is buffered; it is flushed before every wait for input and by this call.
  virtual void flush() = 0;

  // True when standard output is a terminal (not a file or a pipe): cursor codes and bells
  // mean something there.
  virtual bool output_is_terminal() { return true; }
  // Lines of the real screen (25 when unknown).
  virtual int screen_rows() = 0;
  // Columns of the real screen (80 when unknown), followed as the window is resized.
  virtual int screen_columns() { return 80; }
  // The descriptor to poll() for keys, or -1 when there is none (fakes).
  virtual int input_fd() = 0;
  // True when input is already held in memory (read ahead, or a key decoded with the one
  // before it), which a poll() on input_fd() would not show: read_key before waiting.
  virtual bool key_pending() { return false; }

  // Put the terminal back in the mode it had at start (before a child program runs) and
  // raw again afterwards. No effect when standard input is not a terminal.
  virtual void suspend() = 0;
  virtual void resume() = 0;

  // Until the next key is read (or input_fd() is asked for, to wait for one), a Control-C
  // typed at the terminal interrupts the program as the interrupt signal does, although no
  // key is being read (the program is busy with a command file). Other keys typed ahead
  // stay unread; those typed before the Control-C are dropped, as a terminal's interrupt
  // key drops them.
  virtual void watch_control_c() {}
  // Stops the program for the shell's job control (Control-Z typed at the prompt); the
  // terminal is restored meanwhile and raw again when the program continues.
  virtual void stop_program() {}
  // Waits like wait_key, but also comes back with nothing once the program has been
  // continued after a stop, so that the line editor can draw its line again.
  virtual std::optional<KeyCode> wait_key_or_continue() { return wait_key(); }
  // True once after the program was continued after a stop: the screen has been used by
  // others meanwhile.
  virtual bool take_continued() { return false; }
};

}  // namespace brivet
