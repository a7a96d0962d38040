#include "support/screen_model.h"

#include <algorithm>

namespace brivet {

ScreenModel::ScreenModel(int rows, int columns)
    : rows_(rows), columns_(columns), cells_(rows, std::vector<std::string>(columns, " ")) {}

void ScreenModel::resize(int rows, int columns) {
  cells_.resize(rows, std::vector<std::string>(columns, " "));
  for (auto& r : cells_) r.resize(columns, " ");
  rows_ = rows;
  columns_ = columns;
  row_ = std::min(row_, rows_ - 1);
  column_ = std::min(column_, columns_ - 1);
  wrap_pending_ = false;
}

void ScreenModel::feed(std::string_view bytes) {
  for (char ch : bytes) {
    const unsigned char b = static_cast<unsigned char>(ch);
    if (state_ == State::kEscape) {
      if (ch == '[') {
        state_ = State::kCsi;
        csi_.clear();
      } else {
        state_ = State::kGround;
      }
      continue;
    }
    if (state_ == State::kCsi) {
      if (b >= 0x40 && b <= 0x7e) {
        std::vector<int> params;
        int value = -1;
        for (char p : csi_) {
          if (p >= '0' && p <= '9') {
            value = (value < 0 ? 0 : value * 10) + (p - '0');
          } else if (p == ';') {
            params.push_back(value);
            value = -1;
          }
        }
        params.push_back(value);
        state_ = State::kGround;
        escape_sequence(ch, params);
      } else {
        csi_ += ch;
      }
      continue;
    }
    if (utf8_left_ > 0 && (b & 0xC0) == 0x80) {
      utf8_ += ch;
      if (--utf8_left_ == 0) put(utf8_);
      continue;
    }
    if (utf8_left_ > 0) put("\xef\xbf\xbd");  // a cut sequence shows as a replacement
    utf8_left_ = 0;
    if (b >= 0xC0) {
      utf8_ = std::string(1, ch);
      utf8_left_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
      continue;
    }
    switch (ch) {
      case '\x1b':
        state_ = State::kEscape;
        break;
      case '\r':
        column_ = 0;
        wrap_pending_ = false;
        break;
      case '\n':
        line_feed();
        break;
      case '\b':
        if (column_ > 0) --column_;
        wrap_pending_ = false;
        break;
      case '\t':
        column_ = std::min(columns_ - 1, (column_ / 8 + 1) * 8);
        break;
      default:
        if (b >= 32) put(std::string(1, ch));
        break;
    }
  }
}

void ScreenModel::put(std::string cell) {
  if (wrap_pending_) {
    wrap_pending_ = false;
    column_ = 0;
    line_feed();
  }
  cells_[row_][column_] = std::move(cell);
  if (column_ == columns_ - 1) {
    wrap_pending_ = true;
  } else {
    ++column_;
  }
}

void ScreenModel::line_feed() {
  wrap_pending_ = false;
  if (row_ == rows_ - 1) {
    scroll_up();
  } else {
    ++row_;
  }
}

void ScreenModel::scroll_up() {
  cells_.erase(cells_.begin());
  cells_.emplace_back(columns_, " ");
  ++scrolled_;
}

void ScreenModel::erase(int r, int from_column, int to_column) {
  for (int c = from_column; c < to_column; ++c) cells_[r][c] = " ";
}

void ScreenModel::escape_sequence(char final_byte, const std::vector<int>& params) {
  const int n = params[0] < 1 ? 1 : params[0];
  switch (final_byte) {
    case 'A':
      row_ = std::max(0, row_ - n);
      break;
    case 'B':
      row_ = std::min(rows_ - 1, row_ + n);
      break;
    case 'C':
      column_ = std::min(columns_ - 1, column_ + n);
      break;
    case 'D':
      column_ = std::max(0, column_ - n);
      break;
    case 'H':
      row_ = std::clamp(n, 1, rows_) - 1;
      column_ = std::clamp(params.size() > 1 && params[1] > 0 ? params[1] : 1, 1, columns_) - 1;
      break;
    case 'J':
      erase(row_, column_, columns_);
      for (int r = row_ + 1; r < rows_; ++r) erase(r, 0, columns_);
      break;
    case 'K':
      erase(row_, column_, columns_);
      break;
    default:
      return;  // colours and modes change nothing the tests look at
  }
  wrap_pending_ = false;
}

std::string ScreenModel::row(int r) const {
  std::string text;
  for (const std::string& cell : cells_[r]) text += cell;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string ScreenModel::dump() const {
  std::string text;
  for (int r = 0; r < rows_; ++r) {
    if (!row(r).empty()) text += std::to_string(r) + ": " + row(r) + "\n";
  }
  return text;
}

std::string ScreenModel::line_from_last(std::string_view text) const {
  int first = -1;
  for (int r = 0; r <= row_; ++r) {
    if (row(r).find(text) != std::string::npos) first = r;
  }
  if (first < 0) return "";
  std::string joined;
  for (int r = first; r <= row_; ++r) {
    std::string cells;
    for (const std::string& cell : cells_[r]) cells += cell;
    joined += r == row_ ? row(r) : cells;
  }
  return joined;
}

int ScreenModel::rows_containing(std::string_view text) const {
  int n = 0;
  for (int r = 0; r < rows_; ++r) n += row(r).find(text) != std::string::npos ? 1 : 0;
  return n;
}

}  // namespace brivet
