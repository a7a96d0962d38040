#include "terminal/key_table.h"

#include <algorithm>
#include <cstring>

#include "platform/key_decoder.h"

namespace brivet {

namespace {

struct InitialKey {
  KeyCode key;
  std::string_view sends;
};

// What an xterm-compatible VT terminal sends in its normal cursor mode; these are what
// remote shells, editors and terminfo entries expect from such a terminal.
constexpr InitialKey kInitialKeys[] = {
    {kKeyUp, "\x1b[A"},        {kKeyDown, "\x1b[B"},     {kKeyRight, "\x1b[C"},
    {kKeyLeft, "\x1b[D"},      {kKeyHome, "\x1b[H"},     {kKeyEnd, "\x1b[F"},
    {kKeyInsert, "\x1b[2~"},   {kKeyDelete, "\x1b[3~"},  {kKeyPageUp, "\x1b[5~"},
    {kKeyPageDown, "\x1b[6~"}, {kKeyF1, "\x1bOP"},       {kKeyF1 + 1, "\x1bOQ"},
    {kKeyF1 + 2, "\x1bOR"},    {kKeyF1 + 3, "\x1bOS"},   {kKeyF1 + 4, "\x1b[15~"},
    {kKeyF1 + 5, "\x1b[17~"},  {kKeyF1 + 6, "\x1b[18~"}, {kKeyF1 + 7, "\x1b[19~"},
    {kKeyF1 + 8, "\x1b[20~"},  {kKeyF10, "\x1b[21~"},    {kKeyF11, "\x1b[23~"},
    {kKeyF12, "\x1b[24~"},
};

}  // namespace

bool is_built_in_definition(KeyCode key, std::string_view bytes) {
  for (const InitialKey& k : kInitialKeys)
    if (k.key == key) return k.sends == bytes;
  return false;
}

void KeyDefinitionTable::clear() {
  *this = KeyDefinitionTable{};
}

void KeyDefinitionTable::load_initial() {
  clear();
  for (const InitialKey& k : kInitialKeys) define_string(k.key, k.sends);
}

int KeyDefinitionTable::find(KeyCode key) const {
  for (int i = 0; i < key_count; ++i)
    if (keys[i] == key) return i;
  return -1;
}

KeyDefinition KeyDefinitionTable::lookup(KeyCode key) const {
  KeyDefinition d;
  const int entry = find(key);
  if (entry < 0) return d;
  const std::uint16_t value = definitions[entry];
  if (value & kVerbBit) {
    d.kind = KeyDefinition::Kind::kVerb;
    d.verb = value & kIndexMask;
  } else if (value & kStringBit) {
    d.kind = KeyDefinition::Kind::kString;
    const std::uint16_t at = string_slots[value & kIndexMask];
    d.bytes = std::string_view(reinterpret_cast<const char*>(&pool[at + 1]), pool[at]);
  } else {
    d.kind = KeyDefinition::Kind::kCharacter;
    d.character = static_cast<std::uint8_t>(value & 0xFF);
  }
  return d;
}

int KeyDefinitionTable::entry_for(KeyCode key) {
  const int entry = find(key);
  if (entry >= 0) return entry;
  if (key_count == kMaxDefinedKeys) return -1;
  keys[key_count] = key;
  definitions[key_count] = 0;
  return key_count++;
}

void KeyDefinitionTable::release_string_of(int entry) {
  const std::uint16_t value = definitions[entry];
  if ((value & kVerbBit) || !(value & kStringBit)) return;
  std::uint16_t& slot = string_slots[value & kIndexMask];
  const std::uint16_t at = slot;
  const std::uint16_t size = static_cast<std::uint16_t>(pool[at] + 1);
  slot = kEmptySlot;
  definitions[entry] = 0;
  // Squeeze the string out: everything stored after it moves down by its size.
  std::memmove(&pool[at], &pool[at + size], pool_fill - at - size);
  for (std::uint16_t& other : string_slots)
    if (other != kEmptySlot && other > at) other = static_cast<std::uint16_t>(other - size);
  pool_fill = static_cast<std::uint16_t>(pool_fill - size);
}

void KeyDefinitionTable::remove_entry(int entry) {
  release_string_of(entry);
  for (int i = entry; i + 1 < key_count; ++i) {
    keys[i] = keys[i + 1];
    definitions[i] = definitions[i + 1];
  }
  --key_count;
}

KeyStoreResult KeyDefinitionTable::define_character(KeyCode key, std::uint8_t character) {
  const int entry = entry_for(key);
  if (entry < 0) return KeyStoreResult::kNoKeyRoom;
  release_string_of(entry);
  definitions[entry] = character;
  return KeyStoreResult::kStored;
}

KeyStoreResult KeyDefinitionTable::define_verb(KeyCode key, std::uint16_t verb) {
  const int entry = entry_for(key);
  if (entry < 0) return KeyStoreResult::kNoKeyRoom;
  release_string_of(entry);
  definitions[entry] = static_cast<std::uint16_t>(kVerbBit | (verb & kIndexMask));
  return KeyStoreResult::kStored;
}

KeyStoreResult KeyDefinitionTable::define_string(KeyCode key, std::string_view bytes) {
  const int entry = entry_for(key);
  if (entry < 0) return KeyStoreResult::kNoKeyRoom;
  release_string_of(entry);
  const auto slot = std::find(string_slots.begin(), string_slots.end(), kEmptySlot);
  const int size = static_cast<int>(bytes.size()) + 1;
  if (bytes.size() > kMaxKeyStringBytes || slot == string_slots.end() ||
      pool_fill + size > kKeyStringPoolBytes) {
    remove_entry(entry);
    return KeyStoreResult::kNoStringRoom;
  }
  *slot = pool_fill;
  pool[pool_fill] = static_cast<std::uint8_t>(bytes.size());
  std::memcpy(&pool[pool_fill + 1], bytes.data(), bytes.size());
  pool_fill = static_cast<std::uint16_t>(pool_fill + size);
  definitions[entry] = static_cast<std::uint16_t>(kStringBit | (slot - string_slots.begin()));
  return KeyStoreResult::kStored;
}

void KeyDefinitionTable::remove(KeyCode key) {
  const int entry = find(key);
  if (entry >= 0) remove_entry(entry);
}

int KeyDefinitionTable::free_strings() const {
  return static_cast<int>(std::count(string_slots.begin(), string_slots.end(), kEmptySlot));
}

std::string visible_key_char(std::uint8_t c) {
  if (c < 32) return std::string{'^', static_cast<char>(c + 64)};
  if (c == 127) return "DEL";
  return std::string(1, static_cast<char>(c));
}

namespace {

std::string ascii_char_text(std::uint8_t c) {
  return " Ascii char: " + visible_key_char(c) + "  \\" + std::to_string(c);
}

std::string verb_name(std::uint16_t verb) {
  for (const KeywordEntry e : key_verbs())
    if (e.value == verb) return std::string(e.text);
  return "?";
}

std::string definition_text(const KeyDefinition& d) {
  switch (d.kind) {
    case KeyDefinition::Kind::kNone:
      return " Self, no translation.";
    case KeyDefinition::Kind::kVerb:
      return " Verb: " + verb_name(d.verb) + "  \\K" + verb_name(d.verb);
    case KeyDefinition::Kind::kString: {
      std::string text = " String: ";
      for (const char c : d.bytes) {
        const auto u = static_cast<std::uint8_t>(c);
        if (u < 32) {
          text += '^';
          text += static_cast<char>(u + 64);
        } else {
          text += c;
        }
      }
      return text;
    }
    case KeyDefinition::Kind::kCharacter:
      return ascii_char_text(d.character);
  }
  return "";
}

}  // namespace

std::string describe_key(const KeyDefinitionTable& table, KeyCode key) {
  std::string text = key >= kExtendedKey ? " Scan Code \\" + std::to_string(key)
                                         : ascii_char_text(static_cast<std::uint8_t>(key));
  text += " decimal is defined as\n";
  return text + definition_text(table.lookup(key));
}

std::string key_free_space_text(const KeyDefinitionTable& table) {
  return " Free space: " + std::to_string(table.free_keys()) + " key and " +
         std::to_string(table.free_strings()) + " string definitions, " +
         std::to_string(table.free_pool_bytes()) + " string characters.";
}

}  // namespace brivet
