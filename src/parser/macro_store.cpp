#include "parser/macro_store.h"

#include <cassert>
#include <cstring>
#include <string>

#include "parser/input_stack.h"
#include "parser/parser.h"
#include "platform/print.h"

namespace brivet {
namespace {

constexpr std::string_view kBuiltInName = "IBM";
constexpr std::string_view kBuiltInBody =
    "set timer on\rset parity mark\rset local-echo on\rset handshake xon\rset flow none\r";

std::size_t table_used(const std::uint8_t* table) {
  std::size_t at = 1;
  for (int i = 0; i < table[0]; ++i) at += table[at] + kKeywordOverhead;
  return at;
}

std::uint16_t entry_value(const std::uint8_t* entry) {
  const std::size_t len = entry[0];
  return static_cast<std::uint16_t>(entry[len + 2] | (entry[len + 3] << 8));
}

void set_entry_value(std::uint8_t* entry, std::uint16_t value) {
  const std::size_t len = entry[0];
  entry[len + 2] = static_cast<std::uint8_t>(value & 0xFF);
  entry[len + 3] = static_cast<std::uint8_t>(value >> 8);
}

std::string_view entry_name(const std::uint8_t* entry) {
  return {reinterpret_cast<const char*>(entry + 1), entry[0]};
}

// Byte order over the shorter length; a name that agrees that far and is shorter sorts first.
bool sorts_before(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// The entry of exactly this name, or null.
std::uint8_t* find_entry(Parser& p, std::string_view name) {
  std::uint8_t* at = p.macros.table.data() + 1;
  for (int i = 0; i < p.macros.table[0]; ++i, at += at[0] + kKeywordOverhead)
    if (entry_name(at) == name) return at;
  return nullptr;
}

void remove_entry(Parser& p, std::uint8_t* entry) {
  std::uint8_t* table = p.macros.table.data();
  const std::size_t size = entry[0] + kKeywordOverhead;
  const std::size_t used = table_used(table);
  std::memmove(entry, entry + size, used - (entry - table) - size);
  --table[0];
}

// Everything after the removed definition moves down by its size.
void shift_references(Parser& p, std::uint16_t removed_at, std::uint16_t size) {
  std::uint8_t* at = p.macros.table.data() + 1;
  for (int i = 0; i < p.macros.table[0]; ++i, at += at[0] + kKeywordOverhead) {
    const std::uint16_t v = entry_value(at);
    if (v > removed_at) set_entry_value(at, static_cast<std::uint16_t>(v - size));
  }
  if (p.macros.pending) {
    if (*p.macros.pending == removed_at)
      p.macros.pending.reset();
    else if (*p.macros.pending > removed_at)
      *p.macros.pending -= size;
  }
  adjust_source_references(p, removed_at, size);
}

std::string upper_name(std::string_view name) {
  std::string upper(name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return upper;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

}  // namespace

MacroStore::MacroStore() {
  insert_keyword_sorted(table.data(), table.size(), kBuiltInName, 0);
  store[0] = static_cast<std::uint8_t>(kBuiltInBody.size());
  std::memcpy(store.data() + 1, kBuiltInBody.data(), kBuiltInBody.size());
  end = kBuiltInBody.size() + 1;
}

void print_no_store_room(Parser& p) {
  print_line_break(p.console());
  ring_bell(p.console());
  print(p.console(), "?No room for Take file buffer or Macro definition");
  print_line_break(p.console());
  ring_bell(p.console());
}

void reset_macro_store(Parser& p) {
  p.macros = MacroStore{};
}

KeywordTable macro_table(Parser& p) {
  return KeywordTable(p.macros.table.data());
}
std::uint8_t* macro_store(Parser& p) {
  return p.macros.store.data();
}
std::size_t macro_store_end(Parser& p) {
  return p.macros.end;
}

std::size_t free_name_space(Parser& p) {
  return kMacroTableBytes - table_used(p.macros.table.data());
}
std::size_t free_definition_space(Parser& p) {
  return kMacroStoreBytes - p.macros.end;
}

bool insert_keyword_sorted(std::uint8_t* table, std::size_t capacity, std::string_view name,
                           std::uint16_t value) {
  const std::size_t size = name.size() + kKeywordOverhead;
  const std::size_t used = table_used(table);
  if (name.empty() || name.size() > 255 || table[0] == 255 || used + size > capacity) return false;
  std::uint8_t* at = table + 1;
  for (int i = 0; i < table[0]; ++i, at += at[0] + kKeywordOverhead)
    if (sorts_before(name, entry_name(at))) break;
  std::memmove(at + size, at, used - (at - table));
  at[0] = static_cast<std::uint8_t>(name.size());
  std::memcpy(at + 1, name.data(), name.size());
  at[name.size() + 1] = '$';
  set_entry_value(at, value);
  ++table[0];
  return true;
}

std::optional<std::uint16_t> find_macro(Parser& p, std::string_view name) {
  const std::uint8_t* entry = find_entry(p, name);
  if (entry == nullptr) return std::nullopt;
  return entry_value(entry);
}

void delete_macro(Parser& p, std::string_view name) {
  std::uint8_t* entry = find_entry(p, name);
  if (entry == nullptr) return;
  const std::uint16_t at = entry_value(entry);
  remove_entry(p, entry);
  assert(at < p.macros.end);
  const auto size = static_cast<std::uint16_t>(p.macros.store[at] + 1);
  std::uint8_t* store = p.macros.store.data();
  std::memmove(store + at, store + at + size, p.macros.end - at - size);
  p.macros.end -= size;
  shift_references(p, at, size);
}

void define_macro(Parser& p, std::string_view text) {
  const std::size_t blank = text.find(' ');
  const std::string name = upper_name(text.substr(0, blank));
  if (name.empty()) return;
  delete_macro(p, name);
  if (blank == std::string_view::npos) return;
  if (free_name_space(p) <= name.size() + kKeywordOverhead) {
    print_on_new_line(p.console(), "?Too many macro names");
    return;
  }
  const std::string_view body = trim_blanks(text.substr(blank + 1));
  if (body.empty()) return;
  if (body.size() > kMaxBodyLength || free_definition_space(p) <= body.size() + 1) {
    print_no_store_room(p);
    return;
  }
  const auto at = static_cast<std::uint16_t>(p.macros.end);
  insert_keyword_sorted(p.macros.table.data(), p.macros.table.size(), name, at);
  p.macros.store[at] = static_cast<std::uint8_t>(body.size());
  for (std::size_t i = 0; i < body.size(); ++i)
    p.macros.store[at + 1 + i] = static_cast<std::uint8_t>(body[i] == ',' ? '\r' : body[i]);
  p.macros.end += body.size() + 1;
}

std::optional<std::uint16_t> reserve_store_bytes(Parser& p, std::string_view name,
                                                 std::size_t size) {
  assert(p.macros.end + size <= kMacroStoreBytes);
  const auto at = static_cast<std::uint16_t>(p.macros.end);
  if (!insert_keyword_sorted(p.macros.table.data(), p.macros.table.size(), name, at))
    return std::nullopt;
  p.macros.end += size;
  return at;
}

void set_pending_definition(Parser& p, std::optional<std::uint16_t> at) {
  p.macros.pending = at;
}
std::optional<std::uint16_t> pending_definition(Parser& p) {
  return p.macros.pending;
}

}  // namespace brivet
