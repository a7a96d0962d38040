// The macro name table (501 bytes in the keyword-table layout) and the 3000-byte
// definition store it points into, which also holds the buffers of active command files.
// Used by DEFINE, ASSIGN, DO, ASK, variable expansion, the input stack and SHOW MACROS.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "parser/keyword_table.h"

namespace brivet {

inline constexpr std::size_t kMacroTableBytes = 501;
inline constexpr std::size_t kMacroStoreBytes = 3000;
// A definition's body length is held in its count byte.
inline constexpr std::size_t kMaxBodyLength = 255;

struct Parser;

// The two stores and the definition a DO is about to run. A fresh one holds the built-in
// macro only, as at program start.
struct MacroStore {
  MacroStore();
  std::array<std::uint8_t, kMacroTableBytes> table{};
  std::array<std::uint8_t, kMacroStoreBytes> store{};
  std::size_t end = 0;
  std::optional<std::uint16_t> pending;
};

// Puts the stores back to their contents at program start: the built-in macro only.
void reset_macro_store(Parser& p);

KeywordTable macro_table(Parser& p);
// The definition store; a definition is a count byte followed by its body.
std::uint8_t* macro_store(Parser& p);
std::size_t macro_store_end(Parser& p);

// What SHOW MACROS reports.
std::size_t free_name_space(Parser& p);
std::size_t free_definition_space(Parser& p);

// Enters a counted name in byte order of the names into a keyword table held in `table`
// (capacity `capacity` bytes) with the given value. False, changing nothing, when the
// table has no room or already holds 255 entries.
bool insert_keyword_sorted(std::uint8_t* table, std::size_t capacity, std::string_view name,
                           std::uint16_t value);

// The definition of exactly this name (same length, same bytes): its offset in the store.
std::optional<std::uint16_t> find_macro(Parser& p, std::string_view name);

// Removes the macro of exactly this name, if any, and compacts the store; every reference
// into the store after the removed definition (table values, running sources, the
// definition a DO is about to run) moves down with it.
void delete_macro(Parser& p, std::string_view name);

// "NAME body": replaces the definition of NAME (letters made upper case), each "," of the
// body becoming a line end; an empty body leaves NAME undefined. Prints "?No room ..." or
// "?Too many macro names" when a store is full.
void define_macro(Parser& p, std::string_view text);

// "?No room for Take file buffer or Macro definition" between line breaks and bells.
void print_no_store_room(Parser& p);

// Reserves `size` bytes (a count byte and a buffer) at the end of the store under a name,
// without checking the store's free space, which the caller has done. Gives the offset,
// or nothing when the name table has no room.
[[nodiscard]] std::optional<std::uint16_t> reserve_store_bytes(Parser& p, std::string_view name,
                                                               std::size_t size);

// The definition DO has looked up and will run once its arguments are stored; it moves
// with compaction, and becomes nothing when that definition itself is deleted.
void set_pending_definition(Parser& p, std::optional<std::uint16_t> at);
std::optional<std::uint16_t> pending_definition(Parser& p);

}  // namespace brivet
