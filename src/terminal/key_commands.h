// SET KEY, SHOW KEY, SET TRANSLATION INPUT and SHOW TRANSLATION: the commands that fill and
// show the key definitions and the input translation table. Used by the SET and SHOW tables.
#pragma once

#include <string>

#include "platform/console.h"

namespace brivet {

struct InputTranslation;
struct KeyDefinitionTable;
struct Parser;

// Each reads its own fields; false only when the parser failed (the command then fails).
// Every other problem is reported with a message and the command ends normally.
[[nodiscard]] bool handle_set_key(KeyDefinitionTable& keys, Parser& p);
[[nodiscard]] bool handle_show_key(const KeyDefinitionTable& keys, Parser& p);
// Reads the "Input" keyword first.
[[nodiscard]] bool handle_set_translation(InputTranslation& translation, Parser& p);
[[nodiscard]] bool handle_show_translation(const InputTranslation& translation, Parser& p);

// Waits for a key press; redirected input that has run out gives the escape character.
KeyCode wait_for_key_press(Parser& p);

// The items of the translation listing, four to a line (no leading or closing break).
std::string translation_listing(const InputTranslation& translation);

}  // namespace brivet
