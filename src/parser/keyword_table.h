// Keyword tables in their counted byte layout, built at compile time from readable lists,
// and keyword matching. Used by the parser, every command table and the macro name table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brivet {

// One entry: length byte, text, "$", 16-bit little-endian value.
inline constexpr std::size_t kKeywordOverhead = 4;

struct KeywordSpec {
  std::string_view text;
  std::uint16_t value;
};

template <class Specs>
constexpr std::size_t keyword_table_bytes(const Specs& specs) {
  std::size_t total = 1;
  for (const KeywordSpec& s : specs) total += s.text.size() + kKeywordOverhead;
  return total;
}

template <class Specs>
constexpr bool keyword_texts_valid(const Specs& specs) {
  if (std::size(specs) > 255) return false;
  for (const KeywordSpec& s : specs)
    if (s.text.empty() || s.text.size() > 255) return false;
  return true;
}

// The table as bytes; `Specs` is a constexpr array of KeywordSpec with static storage.
template <const auto& Specs>
constexpr auto build_keyword_table() {
  static_assert(keyword_texts_valid(Specs), "keyword texts must be 1-255 bytes, at most 255");
  std::array<std::uint8_t, keyword_table_bytes(Specs)> bytes{};
  std::size_t at = 0;
  bytes[at++] = static_cast<std::uint8_t>(std::size(Specs));
  for (const KeywordSpec& s : Specs) {
    bytes[at++] = static_cast<std::uint8_t>(s.text.size());
    for (char c : s.text) bytes[at++] = static_cast<std::uint8_t>(c);
    bytes[at++] = '$';
    bytes[at++] = static_cast<std::uint8_t>(s.value & 0xFF);
    bytes[at++] = static_cast<std::uint8_t>(s.value >> 8);
  }
  return bytes;
}

// A command set is one array of rows, each with a `name` and what the command does (its
// handler, hint or request data). Its keyword table is derived from the rows: entry i
// carries the value `First` + i, so the value read selects the row with row_of_value.
template <const auto& Rows, std::uint16_t First>
constexpr auto row_keyword_specs() {
  std::array<KeywordSpec, std::size(Rows)> specs{};
  for (std::size_t i = 0; i < specs.size(); ++i)
    specs[i] = {Rows[i].name, static_cast<std::uint16_t>(First + i)};
  return specs;
}

template <const auto& Rows, std::uint16_t First>
inline constexpr auto kRowKeywordSpecs = row_keyword_specs<Rows, First>();

template <const auto& Rows, std::uint16_t First = 1>
constexpr auto build_row_keyword_table() {
  return build_keyword_table<kRowKeywordSpecs<Rows, First>>();
}

// The row a value of the derived table selects; null for a value outside it.
template <std::uint16_t First = 1, class Row, std::size_t N>
constexpr const Row* row_of_value(const Row (&rows)[N], std::uint16_t value) {
  return value >= First && std::size_t{value} - First < N ? &rows[value - First] : nullptr;
}

// The value of the row named exactly `name` (case kept), for the code that must know one
// command's value; 0 when there is none, which a static_assert can catch.
template <std::uint16_t First = 1, class Row, std::size_t N>
constexpr std::uint16_t value_of_row(const Row (&rows)[N], std::string_view name) {
  for (std::size_t i = 0; i < N; ++i)
    if (rows[i].name == name) return static_cast<std::uint16_t>(First + i);
  return 0;
}

constexpr char fold_case(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

struct KeywordEntry {
  std::string_view text;
  std::uint16_t value = 0;
};

// A read-only view of a table in the byte layout (static or built at run time).
class KeywordTable {
 public:
  constexpr KeywordTable() = default;
  constexpr explicit KeywordTable(const std::uint8_t* bytes) : bytes_(bytes) {}
  template <std::size_t N>
  constexpr KeywordTable(const std::array<std::uint8_t, N>& bytes) : bytes_(bytes.data()) {}

  int count() const { return bytes_ ? bytes_[0] : 0; }

  class Iterator {
   public:
    explicit Iterator(const std::uint8_t* at, int left) : at_(at), left_(left) {}
    KeywordEntry operator*() const {
      const std::size_t len = at_[0];
      return {std::string_view(reinterpret_cast<const char*>(at_ + 1), len),
              static_cast<std::uint16_t>(at_[len + 2] | (at_[len + 3] << 8))};
    }
    Iterator& operator++() {
      at_ += at_[0] + kKeywordOverhead;
      --left_;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return left_ != other.left_; }

   private:
    const std::uint8_t* at_;
    int left_;
  };
  Iterator begin() const { return Iterator(bytes_ ? bytes_ + 1 : nullptr, count()); }
  Iterator end() const { return Iterator(nullptr, 0); }

 private:
  const std::uint8_t* bytes_ = nullptr;
};

enum class MatchResult { kFound, kUnknown, kAmbiguous };

struct KeywordMatch {
  MatchResult result = MatchResult::kUnknown;
  KeywordEntry entry;
};

// True when `word` is a case-folded beginning of `text`.
bool keyword_begins_with(std::string_view text, std::string_view word);

// Exact entries win at once; a true abbreviation wins only when no other entry matches.
[[nodiscard]] KeywordMatch lookup_keyword(KeywordTable table, std::string_view word);

}  // namespace brivet
