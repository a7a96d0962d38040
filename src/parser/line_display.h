// What the line editor has drawn since its prompt began a row, so that a redraw can go back
// to the prompt's row however the line wrapped. Owned by the parser state; no I/O.
#pragma once

#include <string>
#include <string_view>

namespace brivet {

class LineDisplay {
 public:
  // The cursor is at the start of a row and the prompt is drawn from here.
  void start() { drawn_.clear(); }
  // The editor wrote these bytes (the prompt, echoed characters) after the start.
  void wrote(std::string_view bytes) { drawn_.append(bytes); }
  // The number of rows between the prompt's row and the cursor on a screen of `columns`
  // columns. A UTF-8 character takes one column, escape sequences none, and a character
  // written into the last column leaves the cursor on that row until the next one.
  int rows_above_cursor(int columns) const;

 private:
  std::string drawn_;
};

// Where the character that ends at `end` begins: a UTF-8 sequence is one character, any
// other byte (a lone or broken sequence byte included) is one on its own.
int last_character_start(std::string_view line, int end);

}  // namespace brivet
