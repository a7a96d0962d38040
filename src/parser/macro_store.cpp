#include "parser/macro_store.h"

#include <cassert>
#include <cstring>
#include <string>

#include "parser/input_stack.h"
#include "platform/print.h"

namespace brivet {
namespace {

constexpr std::string_view kBuiltInName = "IBM";
constexpr std::string_view kBuiltInBody =
    "set timer on\rset parity mark\rset local-echo on\rset handshake xon\rset flow none\r";

struct MacroStores {
  std::array<std::uint8_t, kMacroTableBytes> table{};
  std::array<std::uint8_t, kMacroStoreBytes> store{};
  std::size_t end = 0;
  std::optional<std::uint16_t> pending;
};

MacroStores initial_stores() {
  MacroStores s;
  insert_keyword_sorted(s.table.data(), s.table.size(), kBuiltInName, 0);
  s.store[0] = static_cast<std::uint8_t>(kBuiltInBody.size());
  std::memcpy(s.store.data() + 1, kBuiltInBody.data(), kBuiltInBody.size());
  s.end = kBuiltInBody.size() + 1;
  return s;
}

MacroStores stores = initial_stores();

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
std::uint8_t* find_entry(std::string_view name) {
  std::uint8_t* at = stores.table.data() + 1;
  for (int i = 0; i < stores.table[0]; ++i, at += at[0] + kKeywordOverhead)
    if (entry_name(at) == name) return at;
  return nullptr;
}

void remove_entry(std::uint8_t* entry) {
  std::uint8_t* table = stores.table.data();
  const std::size_t size = entry[0] + kKeywordOverhead;
  const std::size_t used = table_used(table);
  std::memmove(entry, entry + size, used - (entry - table) - size);
  --table[0];
}

// Everything after the removed definition moves down by its size.
void shift_references(std::uint16_t removed_at, std::uint16_t size) {
  std::uint8_t* at = stores.table.data() + 1;
  for (int i = 0; i < stores.table[0]; ++i, at += at[0] + kKeywordOverhead) {
    const std::uint16_t v = entry_value(at);
    if (v > removed_at) set_entry_value(at, static_cast<std::uint16_t>(v - size));
  }
  if (stores.pending) {
    if (*stores.pending == removed_at)
      stores.pending.reset();
    else if (*stores.pending > removed_at)
      *stores.pending -= size;
  }
  adjust_source_references(removed_at, size);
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

void print_no_store_room() {
  print_line_break();
  ring_bell();
  print("?No room for Take file buffer or Macro definition");
  print_line_break();
  ring_bell();
}

void reset_macro_store() {
  stores = initial_stores();
}

KeywordTable macro_table() {
  return KeywordTable(stores.table.data());
}
std::uint8_t* macro_store() {
  return stores.store.data();
}
std::size_t macro_store_end() {
  return stores.end;
}

std::size_t free_name_space() {
  return kMacroTableBytes - table_used(stores.table.data());
}
std::size_t free_definition_space() {
  return kMacroStoreBytes - stores.end;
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

std::optional<std::uint16_t> find_macro(std::string_view name) {
  const std::uint8_t* entry = find_entry(name);
  if (entry == nullptr) return std::nullopt;
  return entry_value(entry);
}

void delete_macro(std::string_view name) {
  std::uint8_t* entry = find_entry(name);
  if (entry == nullptr) return;
  const std::uint16_t at = entry_value(entry);
  remove_entry(entry);
  assert(at < stores.end);
  const auto size = static_cast<std::uint16_t>(stores.store[at] + 1);
  std::uint8_t* store = stores.store.data();
  std::memmove(store + at, store + at + size, stores.end - at - size);
  stores.end -= size;
  shift_references(at, size);
}

void define_macro(std::string_view text) {
  const std::size_t blank = text.find(' ');
  const std::string name = upper_name(text.substr(0, blank));
  if (name.empty()) return;
  delete_macro(name);
  if (blank == std::string_view::npos) return;
  if (free_name_space() <= name.size() + kKeywordOverhead) {
    print_on_new_line("?Too many macro names");
    return;
  }
  const std::string_view body = trim_blanks(text.substr(blank + 1));
  if (body.empty()) return;
  if (body.size() > kMaxBodyLength || free_definition_space() <= body.size() + 1) {
    print_no_store_room();
    return;
  }
  const auto at = static_cast<std::uint16_t>(stores.end);
  insert_keyword_sorted(stores.table.data(), stores.table.size(), name, at);
  stores.store[at] = static_cast<std::uint8_t>(body.size());
  for (std::size_t i = 0; i < body.size(); ++i)
    stores.store[at + 1 + i] = static_cast<std::uint8_t>(body[i] == ',' ? '\r' : body[i]);
  stores.end += body.size() + 1;
}

std::optional<std::uint16_t> reserve_store_bytes(std::string_view name, std::size_t size) {
  assert(stores.end + size <= kMacroStoreBytes);
  const auto at = static_cast<std::uint16_t>(stores.end);
  if (!insert_keyword_sorted(stores.table.data(), stores.table.size(), name, at))
    return std::nullopt;
  stores.end += size;
  return at;
}

void set_pending_definition(std::optional<std::uint16_t> at) {
  stores.pending = at;
}
std::optional<std::uint16_t> pending_definition() {
  return stores.pending;
}

}  // namespace brivet
