// The script commands of the main command table (CLEAR, INPUT and I, REINPUT, PAUSE, WAIT,
// IF, GOTO, ECHO, OUTPUT, TRANSMIT) and the pure rules they are built on. Used by the
// command table in src/main and by the script tests.
#pragma once

#include <cstdint>
#include <string_view>

#include "settings/command_result.h"

namespace brivet {

struct InputTranslation;
struct Link;
struct ScriptState;

struct Parser;

[[nodiscard]] CommandResult handle_clear(Parser& p, Link& link, ScriptState& s);
[[nodiscard]] CommandResult handle_input(Parser& p, Link& link, ScriptState& s,
                                         const InputTranslation& translation);
[[nodiscard]] CommandResult handle_reinput(Parser& p, Link& link, ScriptState& s,
                                           const InputTranslation& translation);
[[nodiscard]] CommandResult handle_pause(Parser& p, Link& link, ScriptState& s,
                                         const InputTranslation& translation);
[[nodiscard]] CommandResult handle_wait(Parser& p, Link& link, ScriptState& s,
                                        const InputTranslation& translation);
[[nodiscard]] CommandResult handle_if(Parser& p, Link& link, ScriptState& s);
[[nodiscard]] CommandResult handle_goto(Parser& p);
[[nodiscard]] CommandResult handle_echo(Parser& p, Link& link);
[[nodiscard]] CommandResult handle_output(Parser& p, Link& link, ScriptState& s,
                                          const InputTranslation& translation);
[[nodiscard]] CommandResult handle_transmit(Parser& p, Link& link, ScriptState& s,
                                            const InputTranslation& translation);

// GOTO: the characters of a line after its leading ":" (without the line end) name the
// wanted label when they begin with it, letters in either case, and the label ends there.
bool label_line_matches(std::string_view after_colon, std::string_view wanted);

// TRANSMIT's prompt character from the text after the file name: a line feed when the
// text is empty, a backslash number's low byte, else the first character; 0 means none.
std::uint8_t transmit_prompt_char(std::string_view text);

}  // namespace brivet
