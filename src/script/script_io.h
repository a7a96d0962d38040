// What the script commands share: the ring of received characters with its flags and time
// limit (ScriptState), the keyboard check, receiving and echoing, text conversion, the
// waits and the common failure ending. Used by every script command in src/script.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "script/script_buffer.h"
#include "settings/command_result.h"
#include "settings/script_settings.h"

namespace brivet {

struct InputTranslation;
struct Link;
struct ScriptState;
class Logs;

struct Parser;

class Files;

// Bits of script_flags, recomputed while a command runs.
inline constexpr std::uint8_t kScriptActivity = 1;  // a key was typed or a character came
inline constexpr std::uint8_t kScriptCancel = 2;    // Control-C
inline constexpr std::uint8_t kScriptTimedOut = 4;
inline constexpr std::uint8_t kScriptProceed = 8;  // Return was typed

// Errorlevel bits of failed script commands.
inline constexpr std::uint8_t kInputFailureBit = 2;   // INPUT, REINPUT, PAUSE, WAIT
inline constexpr std::uint8_t kOutputFailureBit = 1;  // OUTPUT, TRANSMIT

// What the commands leave for the next; assigning a fresh one starts them anew.
struct ScriptRecords {
  ScriptBuffer script_buffer;
  ReinputPosition reinput_position;
  TimeOfDay script_target_time;
  std::uint8_t script_flags = 0;
  std::uint8_t script_receive_mask = 255;  // 127 while the port has parity
};

struct ScriptState : ScriptRecords {
  // `session_logs` are the program's: its session log captures what the commands send and
  // receive. They outlive the state.
  explicit ScriptState(Logs& session_logs) : logs(session_logs) {}
  ScriptState(const ScriptState&) = delete;
  ScriptState& operator=(const ScriptState&) = delete;
  Logs& logs;
};

// Reads the time at the start of a command's text into script_target_time; `next` is
// where the command's own text begins. False for an invalid time.
bool parse_script_time(Link& link, ScriptState& s, std::string_view text, std::size_t& next);
// The 12-hour rule against the running command's target; sets the timed-out flag.
bool time_reached(Link& link, ScriptState& s);

// Makes the port ready for a script command. False when the device cannot be opened (its
// warning has been shown once): a command that needs the line then fails rather than
// reporting success, and one that only waits goes on without the line.
bool prepare_script_port(Link& link);
// True when the device in use has failed (unplugged, hung up) while the command ran; the
// failure has then been shown, once.
bool script_port_failed(Link& link);

// Queues one character for the line, trying a few times while the device takes nothing;
// false (after the failure has been shown) when it cannot be written.
bool write_with_retries(Link& link, std::uint8_t ch);

// Activity, cancel and proceed from the keyboard (a pending Control-C counts as cancel).
void check_script_keys(Link& link, ScriptState& s);
// Takes one waiting character of the line into the ring, translated, logged and echoed;
// true when there was one.
bool poll_script_port(const InputTranslation& translation, Link& link, ScriptState& s);
// INPUT's way of taking a character: poll the line, then the oldest untaken one.
std::optional<std::uint8_t> take_received_char(const InputTranslation& translation, Link& link,
                                               ScriptState& s);
void echo_script_char(Link& link, std::uint8_t ch);
// A line feed, when script echo is on and the commands are being shown or the cursor
// waits at the start of a line just answered.
void echo_line_feed_if_shown(Link& link, Parser& p);
// 255 without parity, else 127.
void set_script_receive_mask(const Link& link, ScriptState& s);

// Sleeps until a character arrives, a key is typed or the target time comes, but no longer
// than max_ms; with `watch_port` false (characters are waiting that must stay unread) it
// sleeps briefly instead.
void script_wait(Link& link, const ScriptState& s, bool has_deadline, int max_ms,
                 bool watch_port = true);

// A script text as bytes: "@name" brings the text from a file (or typed at the console),
// backslash numbers become bytes, and with `fold` letters follow the CASE setting.
// Nothing, after its message, when an indirect text cannot be had.
std::optional<std::string> convert_script_text(Link& link, std::string_view text, bool fold);

// Opens a file a script reads (an "@name" text, TRANSMIT's file). A FIFO is waited on until
// it has a writer, and Control-C ends that wait: the open then fails with interrupt_key
// "C", and the command is canceled without a message of its own.
int open_script_file(Link& link, Files& files, const std::string& path);

// The common ending of a failed script command; gives what its handler returns: a failure
// of the command, or with a time-out and TIMEOUT-ACTION PROCEED the script's failure status.
[[nodiscard]] CommandResult script_fail(Link& link, Parser& p, ScriptState& s,
                                        std::uint8_t errorlevel_bit);
// A failing script command ends the program when commands come from redirected input.
void end_program_if_redirected(Link& link);

}  // namespace brivet
