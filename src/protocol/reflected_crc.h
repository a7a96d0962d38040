// Reflected (least-significant bit first) table CRCs taken eight bytes at a step: the
// packets' CRC-16 and the whole-file CRC-32 cost little on a fast line. Used by packet.cpp
// and file_check.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace brivet {

// Tables of the reflected polynomial: table k gives a byte's effect followed by k zero
// bytes, so eight bytes fold into the register in one step.
template <typename Register, Register kPolynomial>
class ReflectedCrc {
 public:
  // The register after `bytes`, starting from `crc` (no inversion in or out).
  static Register update(Register crc, const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t c = crc;
    for (; count >= 8; bytes += 8, count -= 8) {
      const std::uint32_t low = (bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
                                 (static_cast<std::uint32_t>(bytes[3]) << 24)) ^
                                c;
      c = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^ kTables[5][(low >> 16) & 0xFF] ^
          kTables[4][low >> 24] ^ kTables[3][bytes[4]] ^ kTables[2][bytes[5]] ^
          kTables[1][bytes[6]] ^ kTables[0][bytes[7]];
    }
    for (; count > 0; ++bytes, --count) c = kTables[0][(c ^ *bytes) & 0xFF] ^ (c >> 8);
    return static_cast<Register>(c);
  }

 private:
  using Table = std::array<std::uint32_t, 256>;
  static constexpr std::array<Table, 8> make_tables() {
    std::array<Table, 8> tables{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
      tables[0][n] = c;
    }
    for (std::size_t k = 1; k < 8; ++k)
      for (std::uint32_t n = 0; n < 256; ++n)
        tables[k][n] = (tables[k - 1][n] >> 8) ^ tables[0][tables[k - 1][n] & 0xFF];
    return tables;
  }
  static constexpr std::array<Table, 8> kTables = make_tables();
};

}  // namespace brivet
