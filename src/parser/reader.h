// The character reader and line editor under the field requests. Internal to the parser.
#pragma once

#include <cstdint>
#include <string_view>

namespace brivet {

struct Parser;

// Thrown by the reader when Control-C cancels the current request; each request turns it
// into a failure, so it never leaves the parser.
struct RequestCanceled {};

struct FieldChar {
  char c = 0;
  bool terminator = false;
};

// The next character of the current field (blanks, Esc, line ends and a typed "?" are
// terminators; all but a blank are left unread for the next request).
FieldChar next_field_char(Parser& p);

// Writes part of the prompt or of the line being edited, noting it for the next redraw.
void show_on_line(Parser& p, std::string_view text);

// The line being read is discarded for being too long: the part of it still in its source
// (or typed ahead at the keyboard) is dropped too, before the next command is read.
void drop_rest_of_source_line(Parser& p);

// Removes the last character taken into the line (an Esc that must not stay in it).
void drop_last_char(Parser& p);

}  // namespace brivet
