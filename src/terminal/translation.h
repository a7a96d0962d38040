// Input translation: the table that replaces each received byte before it is shown or
// matched. Filled by SET TRANSLATION INPUT; read by connect mode and the script commands.
#pragma once

#include <array>
#include <cstdint>

namespace brivet {

struct InputTranslation {
  bool input_translation_on = false;
  // Entry b is the byte shown for a received byte b; the identity at start-up.
  std::array<std::uint8_t, 256> input_translation_table = [] {
    std::array<std::uint8_t, 256> identity{};
    for (int i = 0; i < 256; ++i) identity[i] = static_cast<std::uint8_t>(i);
    return identity;
  }();
};

// The byte shown for a received byte: its table entry while translation is on.
inline std::uint8_t translate_input(const InputTranslation& translation, std::uint8_t received) {
  return translation.input_translation_on ? translation.input_translation_table[received]
                                          : received;
}

}  // namespace brivet
