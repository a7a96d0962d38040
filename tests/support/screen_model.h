// A small model of a terminal screen fed the bytes a program writes, so that end-to-end
// tests can check what a user sees rather than the bytes. Used by the line-editing tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brivet {

// Understands what the program draws with: printable text (a UTF-8 character takes one
// cell), carriage return, line feed, BackSpace, tab, and the sequences ESC [ n A/B/C/D,
// ESC [ r ; c H, ESC [ J, ESC [ K; other sequences change nothing. Like xterm, a character
// written in the last column leaves the cursor there until the next character wraps it.
class ScreenModel {
 public:
  ScreenModel(int rows, int columns);

  void feed(std::string_view bytes);
  // A new size, as a window resize gives it; the text stays where it is (no reflow).
  void resize(int rows, int columns);

  // The text of one row without trailing blanks.
  std::string row(int r) const;
  // Every row that holds text, each followed by a line break (for failure messages).
  std::string dump() const;
  // The rows from the one that holds the last occurrence of `text` to the cursor's row,
  // joined without line breaks: a wrapped line read as one.
  std::string line_from_last(std::string_view text) const;
  // The number of rows whose text contains `text`.
  int rows_containing(std::string_view text) const;
  int cursor_row() const { return row_; }
  // How many times the screen has scrolled up by one row.
  int scrolled() const { return scrolled_; }
  int cursor_column() const { return column_; }

 private:
  void put(std::string cell);
  void line_feed();
  void scroll_up();
  void escape_sequence(char final_byte, const std::vector<int>& params);
  void erase(int row, int from_column, int to_column);

  int rows_;
  int columns_;
  std::vector<std::vector<std::string>> cells_;
  int row_ = 0;
  int column_ = 0;
  bool wrap_pending_ = false;
  int scrolled_ = 0;
  // Parser state between feeds.
  enum class State { kGround, kEscape, kCsi } state_ = State::kGround;
  std::string csi_;
  std::string utf8_;
  int utf8_left_ = 0;
};

}  // namespace brivet
