// The SET command: its 37 keywords, each with a handler that reads its arguments, waits
// for the end of the line and only then stores. Used by the command table (SET, HANGUP).
#pragma once

#include <cstdint>
#include <string>

#include "parser/keyword_table.h"
#include "settings/command_result.h"

namespace brivet {

struct Session;

struct Parser;

// SET: reads a SET keyword and runs its handler. Fails only when the parser failed; a
// rejected value is reported and SET still succeeds.
[[nodiscard]] CommandResult handle_set(Session& s);

// HANGUP: reads (and ignores) the rest of the line, then drops the modem lines.
[[nodiscard]] CommandResult handle_hangup(Session& s);

KeywordTable set_keyword_table();
// The help text shown for "?" at the SET keyword: every keyword with its hint.
std::string set_help_text();

enum class NumberStatus {
  kOk,           // the value is in range
  kRejected,     // the error text was printed; nothing is to be stored
  kParseFailed,  // the parser failed; the command gives up
};

struct NumberResult {
  NumberStatus status = NumberStatus::kParseFailed;
  std::uint16_t value = 0;
};

// Reads one word (help text on "?") and the end of the line, then converts the word as a
// backslash number (plain digits are decimal) and checks minimum <= value <= maximum.
// Out of range or not a number: prints error_text on a new line, or without one
// "?Use a number between <minimum> and <maximum>".
NumberResult read_number_setting(Session& s, std::uint16_t minimum, std::uint16_t maximum,
                                 const char* help, const char* error_text);

}  // namespace brivet
