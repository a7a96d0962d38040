// Connect mode: the terminal session with the remote host, its escape commands and the
// display of what arrives. Owns the session record while CONNECT runs; used by CONNECT.
#pragma once

#include <cstdint>
#include <string>

#include "platform/console.h"

namespace brivet {

// Bits of TermSession::flags.
inline constexpr std::uint8_t kSessionLocalEcho = 1;
inline constexpr std::uint8_t kSessionModeLine = 4;
inline constexpr std::uint8_t kSessionDebugDisplay = 8;
inline constexpr std::uint8_t kSessionCaptureActive = 64;
inline constexpr std::uint8_t kSessionPrinterCopy = 128;

// The parameters of one CONNECT, built once when it starts.
struct TermSession {
  std::uint8_t flags = 0;
  std::uint8_t port_number = 1;
  std::uint8_t escape_char = 29;
  std::uint8_t speed_index = 0;  // low byte of the current port's speed index
  std::uint8_t parity = 0;
};

struct InputTranslation;
struct KeyDefinitionTable;
struct Link;
class Logs;

// What a CONNECT works with: its line (held for the whole command), the console, the key
// definitions, the input translation and the logs (the session log captures the session).
struct ConnectParts {
  Link& link;
  Console& console;
  const KeyDefinitionTable& keys;
  const InputTranslation& translation;
  Logs& logs;
};

// What connect mode asks of the program around it: the status listing of STATUS and the
// interactive command processor of PUSH, which belong to the layers above this one.
class ConnectHost {
 public:
  virtual ~ConnectHost() = default;
  virtual void show_status() = 0;
  // Runs the command processor interactively, the terminal in its normal mode meanwhile.
  virtual void run_command_interpreter() = 0;
};

// Runs CONNECT once its confirmation has been read: sessions and escape commands until
// the user leaves with the escape character and C, or redirected input runs out. False
// at once when the device cannot be opened (that has been said).
bool run_connect(ConnectHost& host, const ConnectParts& parts);

// The escape character as the connect line shows it: "Control-]" for 29.
std::string escape_char_name(std::uint8_t escape_char);

// Appends how a character is shown: as it is, or with debug in visible form (^A, ^?, and
// "~" before the form of the low 7 bits of a byte of 128 or more).
void append_shown_char(std::string& out, std::uint8_t ch, bool debug);

// The escape command a character stands for: control characters and lower case letters
// are mapped to the upper case letter (Control-C and c both mean C).
char escape_command_letter(KeyCode key);

}  // namespace brivet
