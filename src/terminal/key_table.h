// The key definition table: which keys send another character, a string or an action verb
// in connect mode, with its fixed 128 keys, 64 strings and 1000-byte string pool. Used by
// SET KEY, SHOW KEY, connect mode and the script commands.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "parser/keyword_table.h"
#include "platform/console.h"

namespace brivet {

inline constexpr int kMaxDefinedKeys = 128;
inline constexpr int kMaxKeyStrings = 64;
inline constexpr int kKeyStringPoolBytes = 1000;
inline constexpr int kMaxKeyStringBytes = 255;

// The action verbs in their table order; a verb definition holds its index.
enum KeyVerb : std::uint16_t {
  kVerbPrtscn = 0,
  kVerbBreak = 1,
  kVerbHelp = 2,
  kVerbStatus = 3,
  kVerbExit = 4,
};
inline constexpr KeywordSpec kKeyVerbSpecs[] = {{"prtscn", kVerbPrtscn},
                                                {"break", kVerbBreak},
                                                {"help", kVerbHelp},
                                                {"status", kVerbStatus},
                                                {"exit", kVerbExit}};
inline constexpr auto kKeyVerbTable = build_keyword_table<kKeyVerbSpecs>();
inline KeywordTable key_verbs() {
  return KeywordTable(kKeyVerbTable);
}

// What a key is defined as, read from its definition entry.
struct KeyDefinition {
  enum class Kind { kNone, kVerb, kString, kCharacter };
  Kind kind = Kind::kNone;
  std::uint16_t verb = 0;      // kVerb: index in key_verbs()
  std::uint8_t character = 0;  // kCharacter
  std::string_view bytes;      // kString: the stored bytes (valid until the table changes)
};

enum class KeyStoreResult { kStored, kNoKeyRoom, kNoStringRoom };

struct KeyDefinitionTable {
  // Definition entries: bit 15 a verb, bit 14 a string slot, otherwise a character.
  static constexpr std::uint16_t kVerbBit = 0x8000;
  static constexpr std::uint16_t kStringBit = 0x4000;
  static constexpr std::uint16_t kIndexMask = 0x3FFF;
  static constexpr std::uint16_t kEmptySlot = 0xFFFF;

  std::array<KeyCode, kMaxDefinedKeys> keys{};
  std::array<std::uint16_t, kMaxDefinedKeys> definitions{};
  std::uint16_t key_count = 0;
  // Each slot is empty or the pool offset of a length byte followed by the string.
  std::array<std::uint16_t, kMaxKeyStrings> string_slots = [] {
    std::array<std::uint16_t, kMaxKeyStrings> slots{};
    slots.fill(kEmptySlot);
    return slots;
  }();
  std::array<std::uint8_t, kKeyStringPoolBytes> pool{};
  std::uint16_t pool_fill = 0;

  // No key defined, every slot and the pool empty.
  void clear();
  // Emptied, then the built-in definitions: what a VT-style terminal sends for the cursor
  // keys, Home, End, Page Up/Down, Insert, Delete and F1-F12, so those keys work in a
  // remote shell or editor.
  void load_initial();

  KeyDefinition lookup(KeyCode key) const;
  // Position in the key list, or -1.
  int find(KeyCode key) const;

  // Each replaces what the key had (its old string leaves the pool). A key new to a full
  // list gives kNoKeyRoom and nothing changes; a string without room gives kNoStringRoom
  // and leaves the key undefined.
  KeyStoreResult define_character(KeyCode key, std::uint8_t character);
  KeyStoreResult define_verb(KeyCode key, std::uint16_t verb);
  KeyStoreResult define_string(KeyCode key, std::string_view bytes);
  // The key loses its definition; the later entries of the list move up one place.
  void remove(KeyCode key);

  int free_keys() const { return kMaxDefinedKeys - key_count; }
  int free_strings() const;
  int free_pool_bytes() const { return kKeyStringPoolBytes - pool_fill; }

 private:
  // The key's entry, appended when it has none; -1 when the list is full.
  int entry_for(KeyCode key);
  void release_string_of(int entry);
  void remove_entry(int entry);
};

// True when the key's definition is the built-in one (not redefined by SET KEY).
bool is_built_in_definition(KeyCode key, std::string_view bytes);

// What SHOW KEY prints for one key: " Scan Code \315 decimal is defined as", a line
// break and the definition.
std::string describe_key(const KeyDefinitionTable& table, KeyCode key);
// " Free space: 128 key and 64 string definitions, 1000 string characters." (no breaks).
std::string key_free_space_text(const KeyDefinitionTable& table);
// A character as the key listings show it: "^A" below 32, "DEL" for 127, else itself.
std::string visible_key_char(std::uint8_t c);

}  // namespace brivet
