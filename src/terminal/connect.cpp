#include "terminal/connect.h"

#include <chrono>
#include <span>
#include <string_view>

#include "logs/logs.h"
#include "platform/key_decoder.h"
#include "platform/print.h"
#include "platform/printer.h"
#include "platform/screen.h"
#include "platform/system.h"
#include "protocol/link.h"
#include "protocol/port.h"
#include "settings/port_info.h"
#include "settings/settings.h"
#include "terminal/key_table.h"
#include "terminal/translation.h"

namespace brivet {
namespace {

constexpr std::uint8_t kDebugSession = 4;
// Port reads one round may show: about what a tty read gives at once (4 KB).
constexpr int kPortReadsPerRound = 3;
// While the host floods the screen the keyboard is read once in this time, not after every
// read of the line: a key still goes out at once to a person typing.
constexpr auto kFloodKeyInterval = std::chrono::milliseconds(5);
// How often a vanished device is looked for again.
constexpr int kReopenIntervalMs = 1000;

constexpr std::string_view kEscapeHelp =
    "\r\n  ?  This message                    F  Dump screen to file"
    "\r\n  C  Close the connection            P  Push to DOS"
    "\r\n  S  Status of the connection        Q  Quit logging"
    "\r\n  M  Toggle mode line                R  Resume logging"
    "\r\n  B  Send a Break                    0  Send a null"
    "\r\n  L  Send a long 1.8 s Break         H  Hangup phone"
    "\r\n  Typing the escape character will send it to the host";

// No byte loses a bit to the mask and none is NUL or DEL (never shown). One pass that
// the compiler can do many bytes at a time.
bool arrive_as_shown(std::span<const std::uint8_t> got, std::uint8_t kept_bits) {
  const std::uint8_t lost_bits = static_cast<std::uint8_t>(~kept_bits);
  unsigned changed = 0;
  for (const std::uint8_t b : got) changed |= (b & lost_bits) | (b == 0) | (b == 127);
  return changed == 0;
}

class ConnectSession {
 public:
  ConnectSession(ConnectHost& host, const ConnectParts& parts)
      : host_(host),
        link_(parts.link),
        console_(parts.console),
        keys_(parts.keys),
        translation_(parts.translation),
        logs_(parts.logs) {
    // Room for a round's reads in their debug form, so a round never allocates.
    screen_.reserve(kPortReadsPerRound * kReceiveBufferBytes * 3);
  }
  bool run();

 private:
  enum class Next { kResume, kEnd };

  void build_record();
  bool flag(std::uint8_t bit) const { return (session_.flags & bit) != 0; }
  void set_flag(std::uint8_t bit, bool on) {
    session_.flags = static_cast<std::uint8_t>(on ? session_.flags | bit : session_.flags & ~bit);
  }

  void session_loop();
  bool show_received();
  void show_bytes(std::span<const std::uint8_t> got);
  // True when the key leaves the session loop.
  bool handle_key(KeyCode key);
  // A key that keeps no definition of its own goes out as the terminal sent it.
  bool pass_through(KeyCode key);
  void send_bytes(std::string_view bytes);
  // What the terminal sent for the key just read. Redirected input gives an extended key
  // as a 0 and its scan code, not as a terminal's bytes: then nothing.
  std::string_view terminal_bytes() {
    return console_.is_device() ? console_.last_key_bytes() : std::string_view();
  }
  bool handle_verb(std::uint16_t verb);
  void toggle_printer_copy();
  void send_step(std::uint8_t ch);
  void display(std::uint8_t ch);
  void show_plainly(std::span<const std::uint8_t> got);
  // Writes what the round has shown in one piece.
  void flush_screen();

  void note_device_gone();
  // The device could not be opened (its warning has been shown): it is waited for as a
  // vanished one is, rather than warned about again at every character.
  void note_device_missing();
  bool look_for_device();

  Next escape_command_reader();
  std::optional<KeyCode> read_command_key();
  Next run_escape_command(char letter);
  void push_to_shell();
  void show_status();
  void wait_for_space();

  ConnectHost& host_;
  Link& link_;
  Console& console_;
  const KeyDefinitionTable& keys_;
  const InputTranslation& translation_;
  Logs& logs_;
  TermSession session_;
  char pending_escape_command_ = 0;
  bool is_device_gone_ = false;
  WaitResult last_wait_ = WaitResult::kTimeout;
  std::chrono::steady_clock::time_point last_key_check_{};
  std::string screen_;
};

bool ConnectSession::run() {
  Link& link = link_;
  print_line_break(console_);
  // A device that cannot be opened is said and ends the command. Waiting is for a device that
  // was open and went away (an adapter unplugged during the session), not for one that may
  // never open (a wrong name, a permission the user lacks).
  const bool prepared = port_prepare(link.port);
  for (const std::string& text : port_take_reports(link.port)) print_on_new_line(console_, text);
  if (!prepared) return false;
  if (link_.settings().terminal_type == 0) {
    print_on_new_line(console_, "(Connecting to host, type " +
                                    escape_char_name(link_.settings().escape_char) +
                                    " C to return to PC)");
    print(console_, "\n\n\n");
  }
  build_record();
  for (;;) {
    // A missing device is not opened again here: the session looks for it itself.
    if (!is_device_gone_) {
      port_prepare(link.port);
      if (!port_is_open(link.port)) note_device_missing();
    }
    set_flag(kSessionPrinterCopy, false);
    print_line_break(console_);
    session_loop();
    if (escape_command_reader() == Next::kEnd) break;
  }
  console_.flush();
  return true;
}

void ConnectSession::build_record() {
  const PortInfo& info = link_.port_info();
  session_ = TermSession{};
  set_flag(kSessionLocalEcho, info.local_echo != 0);
  set_flag(kSessionModeLine, link_.settings().mode_line == 0);
  set_flag(kSessionDebugDisplay, (link_.settings().debug & kDebugSession) != 0);
  set_flag(kSessionCaptureActive, (link_.settings().log_files & kSessionLogBit) != 0);
  session_.port_number = link_.settings().port_number;
  session_.escape_char = link_.settings().escape_char;
  session_.speed_index = static_cast<std::uint8_t>(info.speed_index & 0xFF);
  session_.parity = info.parity;
}

// Each round shows what the line holds, then takes at most one key; the port always
// comes first. With nothing to do the session sleeps until the line or the keyboard wakes it.
void ConnectSession::session_loop() {
  Link& link = link_;
  for (;;) {
    if (!is_device_gone_ && port_failed(link.port)) note_device_gone();
    const bool shown = !is_device_gone_ && show_received();
    // Redirected input is read only when it has something, so that a pipe that is still
    // open does not hold up the screen.
    bool typed = false;
    bool keyboard_due =
        console_.is_device() || console_.key_pending() || last_wait_ != WaitResult::kPortInput;
    if (keyboard_due && shown && console_.is_device() && !console_.key_pending()) {
      const auto now = std::chrono::steady_clock::now();
      keyboard_due = now - last_key_check_ >= kFloodKeyInterval;
      if (keyboard_due) last_key_check_ = now;
    }
    if (keyboard_due) {
      if (const std::optional<KeyCode> key = console_read_key(console_, session_.escape_char)) {
        typed = true;
        const bool leaves = handle_key(*key);
        flush_screen();
        if (leaves) return;
      }
    }
    flush_screen();
    // A failure that this round's read or write met is reported before any sleep: the
    // closed device would not wake it.
    if (shown || typed || (!is_device_gone_ && port_failed(link.port))) {
      console_.flush();
      last_wait_ = WaitResult::kPortInput;
      continue;
    }
    if (is_device_gone_) {
      last_wait_ = port_wait_input(link.port, kReopenIntervalMs, true);
      look_for_device();
    } else {
      last_wait_ = port_wait_input(link.port, -1, true);
    }
  }
}

// What the line holds: a round shows it in one screen write, so a flooding host is shown
// as fast as the terminal takes it and a key still goes out at once. A read that fills the
// whole receive buffer is followed by another, up to a terminal's own read size.
bool ConnectSession::show_received() {
  Link& link = link_;
  bool shown = false;
  for (int reads = 0; reads < kPortReadsPerRound; ++reads) {
    const std::span<const std::uint8_t> got = port_read_waiting(link.port);
    if (got.empty()) break;
    shown = true;
    show_bytes(got);
    if (got.size() < static_cast<std::size_t>(kReceiveBufferBytes)) break;
  }
  return shown;
}

void ConnectSession::show_bytes(std::span<const std::uint8_t> got) {
  Link& link = link_;
  if (!flag(kSessionCaptureActive | kSessionPrinterCopy | kSessionDebugDisplay)) {
    show_plainly(got);
    return;
  }
  const std::uint8_t mask = link.port.receive_mask;
  for (const std::uint8_t received : got) {
    const std::uint8_t ch = received & mask;
    // NUL and DEL are line padding and fill, never shown.
    if (ch != 0 && ch != 127) display(ch);
  }
}

// The display step for a session that only shows: the same result as display() for each
// character, in one pass over the bytes (a host may flood the line).
void ConnectSession::show_plainly(std::span<const std::uint8_t> got) {
  Link& link = link_;
  const std::uint8_t mask = link.port.receive_mask;
  const std::uint8_t shown_bits =
      shows_8_bit_characters(link_.settings(), link_.port_info()) ? 0xFF : 0x7F;
  const bool translating = translation_.input_translation_on;
  // Text from a host is mostly characters shown as they came: then the read goes to the
  // screen in one copy.
  if (!translating && arrive_as_shown(got, mask & shown_bits)) {
    screen_.append(reinterpret_cast<const char*>(got.data()), got.size());
    return;
  }
  const std::size_t start = screen_.size();
  screen_.resize(start + got.size());
  char* out = screen_.data() + start;
  for (const std::uint8_t received : got) {
    std::uint8_t ch = received & mask;
    if (ch == 0 || ch == 127) continue;
    ch &= shown_bits;
    if (translating) ch = translation_.input_translation_table[ch];
    *out++ = static_cast<char>(ch);
  }
  screen_.resize(static_cast<std::size_t>(out - screen_.data()));
}

bool ConnectSession::handle_key(KeyCode key) {
  Link& link = link_;
  const KeyDefinition d = keys_.lookup(key);
  std::uint8_t ch = 0;
  switch (d.kind) {
    case KeyDefinition::Kind::kVerb:
      return handle_verb(d.verb);
    case KeyDefinition::Kind::kString:
      // A key that keeps its built-in definition sends what the terminal sent, so a host
      // that asked for the application cursor keys gets them.
      if (is_built_in_definition(key, d.bytes) && !terminal_bytes().empty())
        return pass_through(key);
      // A string goes out whole, even a byte of it that is the escape character.
      send_bytes(d.bytes);
      return false;
    case KeyDefinition::Kind::kCharacter:
      ch = d.character;
      break;
    case KeyDefinition::Kind::kNone:
      if (key >= kExtendedKey) return pass_through(key);
      ch = static_cast<std::uint8_t>(key);
      break;
  }
  if (ch == session_.escape_char) return true;
  send_step(ch);
  port_flush_output(link.port);
  return false;
}

bool ConnectSession::pass_through(KeyCode key) {
  const std::string_view bytes = terminal_bytes();
  if (bytes.empty()) {
    beep(console_);
    return false;
  }
  // Alt with the escape character: the ESC goes out, the escape character does its work.
  if (key == kAltKey + session_.escape_char) {
    send_bytes(bytes.substr(0, bytes.size() - 1));
    return true;
  }
  send_bytes(bytes);
  return false;
}

void ConnectSession::send_bytes(std::string_view bytes) {
  for (const char c : bytes) send_step(static_cast<std::uint8_t>(c));
  port_flush_output(link_.port);
}

bool ConnectSession::handle_verb(std::uint16_t verb) {
  Link& link = link_;
  switch (verb) {
    case kVerbPrtscn:
      toggle_printer_copy();
      return false;
    case kVerbBreak:
      port_send_break(link.port);
      return false;
    case kVerbHelp:
      pending_escape_command_ = '?';
      return true;
    case kVerbStatus:
      pending_escape_command_ = 'S';
      return true;
    case kVerbExit:
      pending_escape_command_ = 'C';
      return true;
  }
  return false;
}

void ConnectSession::toggle_printer_copy() {
  if (flag(kSessionPrinterCopy)) {
    set_flag(kSessionPrinterCopy, false);
  } else if ((link_.system->printer != nullptr && link_.system->printer->ready())) {
    set_flag(kSessionPrinterCopy, true);
  } else {
    beep(console_);
  }
}

void ConnectSession::send_step(std::uint8_t ch) {
  Link& link = link_;
  if (flag(kSessionLocalEcho)) display(ch);
  // The line is not there to take it: the notice of the lost device has been shown.
  if (!is_device_gone_) port_write_char(link.port, ch);
}

void ConnectSession::display(std::uint8_t ch) {
  if (!shows_8_bit_characters(link_.settings(), link_.port_info())) ch &= 0x7F;
  ch = translate_input(translation_, ch);
  if (flag(kSessionCaptureActive) && !logs_.session_log_write(static_cast<char>(ch), console_))
    set_flag(kSessionCaptureActive, false);
  if (flag(kSessionPrinterCopy) && (link_.system->printer == nullptr ||
                                    !link_.system->printer->write_char(static_cast<char>(ch)))) {
    screen_ += '\a';
    set_flag(kSessionPrinterCopy, false);
  }
  append_shown_char(screen_, ch, flag(kSessionDebugDisplay));
}

void ConnectSession::flush_screen() {
  if (screen_.empty()) return;
  console_.write(screen_);
  screen_.clear();
}

// The port layer has closed the failed device; it is looked for again by its path.
void ConnectSession::note_device_gone() {
  Link& link = link_;
  is_device_gone_ = true;
  port_take_failure_report(link.port);
  print_on_new_line(console_, port_failure_message(link.port) + "; waiting for it to come back");
  print_line_break(console_);
  console_.flush();
}

void ConnectSession::note_device_missing() {
  Link& link = link_;
  is_device_gone_ = true;
  // Reopening goes by this path: the one the current port names now.
  link.port.open_path = std::string(link.port.address());
  print_on_new_line(console_, " Waiting for communications port " +
                                  std::string(link.port.address()) + " to become available");
  print_line_break(console_);
  console_.flush();
}

bool ConnectSession::look_for_device() {
  Link& link = link_;
  if (!port_reopen(link.port)) return false;
  is_device_gone_ = false;
  port_prepare(link.port);
  print_on_new_line(console_, " Communications port " + link.port.open_path + " is open");
  print_line_break(console_);
  console_.flush();
  return true;
}

ConnectSession::Next ConnectSession::escape_command_reader() {
  Link& link = link_;
  for (;;) {
    char letter = 0;
    if (pending_escape_command_ != 0) {
      letter = pending_escape_command_;
      pending_escape_command_ = 0;
    } else {
      const std::optional<KeyCode> key = read_command_key();
      if (!key) return Next::kEnd;
      if (*key == ' ' || *key == '\r') return Next::kResume;
      if (*key == session_.escape_char) {
        if (!is_device_gone_) port_write_char(link.port, session_.escape_char);
        port_flush_output(link.port);
        return Next::kResume;
      }
      letter = escape_command_letter(*key);
    }
    if (letter == '?') {
      show_inverse_block(console_, kEscapeHelp);
      print(console_, "Command> ");
      continue;
    }
    if (std::string_view("BCFHLMPQRS0").find(letter) == std::string_view::npos) {
      beep(console_);
      continue;
    }
    return run_escape_command(letter);
  }
}

// One key, waiting; nothing when redirected input has run out (which ends CONNECT).
// Extended keys mean no command and are passed over.
std::optional<KeyCode> ConnectSession::read_command_key() {
  for (;;) {
    if (!console_.is_device() && !console_.input_ready()) return std::nullopt;
    console_.flush();
    const std::optional<KeyCode> key = console_.is_device()
                                           ? console_.wait_key()
                                           : console_read_key(console_, session_.escape_char);
    if (!key) return std::nullopt;
    if (*key < kExtendedKey) return key;
  }
}

ConnectSession::Next ConnectSession::run_escape_command(char letter) {
  Link& link = link_;
  switch (letter) {
    case 'B':
      port_send_break(link.port);
      break;
    case 'C':
      return Next::kEnd;
    case 'F':
      beep(console_);
      break;
    case 'H':
      port_drop_modem_lines(link.port);
      port_close(link.port);
      break;
    case 'L':
      port_send_long_break(link.port);
      break;
    case 'M':
      if (link_.settings().mode_line == 1) set_flag(kSessionModeLine, !flag(kSessionModeLine));
      break;
    case 'P':
      push_to_shell();
      break;
    case 'Q':
      set_flag(kSessionCaptureActive, false);
      break;
    case 'R':
      if ((link_.settings().log_files & kSessionLogBit) != 0) set_flag(kSessionCaptureActive, true);
      break;
    case 'S':
      show_status();
      break;
    case '0':
      port_write_char(link.port, 0);
      port_flush_output(link.port);
      break;
  }
  return Next::kResume;
}

void ConnectSession::push_to_shell() {
  Link& link = link_;
  const std::uint8_t xoff = link_.port_info().xoff_char;
  if (xoff != 0 && !is_device_gone_) port_write_char(link.port, xoff);
  port_release(link.port);
  host_.run_command_interpreter();
  port_take_back(link.port);
  print_on_new_line(console_, "Type space to continue ...");
  if (!is_device_gone_) {
    port_prepare(link.port);
    port_send_xon(link.port);
  }
  wait_for_space();
}

void ConnectSession::show_status() {
  screen_clear(console_);
  cursor_home(console_);
  host_.show_status();
  print_on_new_line(console_, "Type space to continue ...");
  wait_for_space();
}

void ConnectSession::wait_for_space() {
  for (;;) {
    if (!console_.is_device() && !console_.input_ready()) return;
    console_.flush();
    const std::optional<KeyCode> key = console_.wait_key();
    if (!key || *key == ' ') return;
  }
}

}  // namespace

bool run_connect(ConnectHost& host, const ConnectParts& parts) {
  ConnectSession session(host, parts);
  return session.run();
}

std::string escape_char_name(std::uint8_t escape_char) {
  if (escape_char < 32) return std::string("Control-") + static_cast<char>(escape_char + 64);
  return std::string(1, static_cast<char>(escape_char));
}

void append_shown_char(std::string& out, std::uint8_t ch, bool debug) {
  if (!debug) {
    out += static_cast<char>(ch);
    return;
  }
  if (ch >= 128) {
    out += '~';
    ch &= 0x7F;
  }
  if (ch == 127) {
    out += "^?";
  } else if (ch < 32) {
    out += '^';
    out += static_cast<char>(ch + 64);
  } else {
    out += static_cast<char>(ch);
  }
}

char escape_command_letter(KeyCode key) {
  if (key < 32) return static_cast<char>(key + 64);
  if (key >= 96 && key < kExtendedKey) return static_cast<char>(key - 32);
  return static_cast<char>(key);
}

}  // namespace brivet
