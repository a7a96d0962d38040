#include "parser/line_display.h"

#include <string>

namespace brivet {
namespace {

constexpr int kDefaultColumns = 80;
constexpr char kEsc = 27;

bool is_continuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// The length a UTF-8 lead byte announces, or 0 for a byte that begins no sequence.
int sequence_length(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// The cursor of a terminal with automatic margins, moved by the bytes it is shown.
class Cursor {
 public:
  explicit Cursor(int columns) : columns_(columns > 0 ? columns : kDefaultColumns) {}

  void feed(unsigned char b) {
    if (in_sequence_) {
      // ESC [ parameters ... final byte; ESC and any other single byte.
      if (b == '[' && !in_csi_) {
        in_csi_ = true;
      } else if (!in_csi_ || (b >= 0x40 && b <= 0x7e)) {
        in_sequence_ = in_csi_ = false;
      }
      return;
    }
    if (continuation_left_ > 0 && is_continuation(b)) {
      --continuation_left_;
      return;
    }
    continuation_left_ = 0;
    if (b == kEsc) {
      in_sequence_ = true;
    } else if (b == '\r') {
      column_ = 0;
      wrap_pending_ = false;
    } else if (b == '\n') {
      ++row_;
      column_ = 0;
      wrap_pending_ = false;
    } else if (b >= 32 && b != 127) {
      advance();
      continuation_left_ = sequence_length(b) > 0 ? sequence_length(b) - 1 : 0;
    }
  }
  int row() const { return row_; }
  int column() const { return column_; }
  bool is_wrap_pending() const { return wrap_pending_; }

 private:
  void advance() {
    if (wrap_pending_) {
      ++row_;
      column_ = 0;
      wrap_pending_ = false;
    }
    if (column_ == columns_ - 1) {
      wrap_pending_ = true;
    } else {
      ++column_;
    }
  }

  int columns_;
  int row_ = 0;
  int column_ = 0;
  bool wrap_pending_ = false;
  bool in_sequence_ = false;
  bool in_csi_ = false;
  int continuation_left_ = 0;
};

Cursor cursor_after(std::string_view bytes, int columns) {
  Cursor cursor(columns);
  for (char c : bytes) cursor.feed(static_cast<unsigned char>(c));
  return cursor;
}

}  // namespace

int LineDisplay::rows_above_cursor(int columns) const {
  const Cursor cursor = cursor_after(drawn_, columns);
  // A cursor put back after a character drawn ahead of it waits on the next row.
  return cursor.row() + (cursor.is_wrap_pending() && !ahead_.empty() ? 1 : 0);
}

std::string LineDisplay::draw_ahead(std::string_view shown, int columns) {
  ahead_ = shown;
  std::string out(shown);
  out += "\x1b[J";
  if (shown.empty()) return out;
  const Cursor back = cursor_after(drawn_, columns);
  std::string all = drawn_;
  all += shown;
  const Cursor end = cursor_after(all, columns);
  const int row = back.row() + (back.is_wrap_pending() ? 1 : 0);
  const int column = back.is_wrap_pending() ? 0 : back.column();
  out += '\r';
  if (end.row() > row) out += "\x1b[" + std::to_string(end.row() - row) + "A";
  if (column > 0) out += "\x1b[" + std::to_string(column) + "C";
  return out;
}

int last_character_start(std::string_view line, int end) {
  int start = end - 1;
  int continuations = 0;
  while (start > 0 && continuations < 3 &&
         is_continuation(static_cast<unsigned char>(line[start]))) {
    --start;
    ++continuations;
  }
  if (continuations > 0 &&
      sequence_length(static_cast<unsigned char>(line[start])) == continuations + 1) {
    return start;
  }
  return end - 1;
}

int first_character_length(std::string_view text) {
  if (text.empty()) return 0;
  const int length = sequence_length(static_cast<unsigned char>(text[0]));
  if (length == 0 || static_cast<int>(text.size()) < length) return 1;
  for (int i = 1; i < length; ++i)
    if (!is_continuation(static_cast<unsigned char>(text[i]))) return 1;
  return length;
}

}  // namespace brivet
