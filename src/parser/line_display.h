// What the line editor has drawn since its prompt began a row, so that a redraw can go back
// to the prompt's row however the line wrapped. Owned by the parser state; no I/O.
#pragma once

#include <string>
#include <string_view>

namespace brivet {

class LineDisplay {
 public:
  // The cursor is at the start of a row and the prompt is drawn from here.
  void start() {
    drawn_.clear();
    ahead_.clear();
  }
  // The editor wrote these bytes (the prompt, echoed characters) after the start, at the
  // cursor; what was drawn after the cursor is stale from then on.
  void wrote(std::string_view bytes) {
    drawn_.append(bytes);
    ahead_.clear();
  }
  // The bytes that draw `shown` after the cursor, clear the rest of the screen and put the
  // cursor back where it was (on the next row when it waited in the last column).
  std::string draw_ahead(std::string_view shown, int columns);
  // The number of rows between the prompt's row and the cursor on a screen of `columns`
  // columns. A UTF-8 character takes one column, escape sequences none, and a character
  // written into the last column leaves the cursor on that row until the next one.
  int rows_above_cursor(int columns) const;

 private:
  std::string drawn_;
  std::string ahead_;  // drawn after the cursor by draw_ahead
};

// Where the character that ends at `end` begins: a UTF-8 sequence is one character, any
// other byte (a lone or broken sequence byte included) is one on its own.
int last_character_start(std::string_view line, int end);
// The length of the character that begins `text` (0 for an empty text), by the same rule.
int first_character_length(std::string_view text);

}  // namespace brivet
