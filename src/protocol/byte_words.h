// Tests on eight bytes at once, for the coders' fast paths over plain runs.
// Used by the data encoder and decoder and by the packet decoder.
#pragma once

#include <cstdint>

namespace brivet {

// Whether any of the eight bytes of `word` is zero.
constexpr bool has_zero_byte(std::uint64_t word) {
  return ((word - 0x0101010101010101u) & ~word & 0x8080808080808080u) != 0;
}

}  // namespace brivet
