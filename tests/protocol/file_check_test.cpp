#include "protocol/file_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace brivet {
namespace {

std::uint32_t crc_of(const std::string& text) {
  FileCrc crc;
  crc.add(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return crc.value();
}

std::string text_of(const std::uint8_t* bytes, int length) {
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

std::optional<SentCheck> read(const std::string& data) {
  return read_check_value(reinterpret_cast<const std::uint8_t*>(data.data()),
                          static_cast<int>(data.size()));
}

TEST(FileCrc, GivesTheStandardValuesInWholeOrInPieces) {
  EXPECT_EQ(crc_of(""), 0u);
  EXPECT_EQ(crc_of("123456789"), 0xCBF43926u);
  EXPECT_EQ(crc_of("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
  FileCrc pieces;
  for (const char* piece : {"1234", "", "5", "6789"})
    pieces.add(reinterpret_cast<const std::uint8_t*>(piece), std::string(piece).size());
  EXPECT_EQ(pieces.value(), 0xCBF43926u);
  pieces.reset();
  EXPECT_EQ(pieces.value(), 0u);
}

// Taken eight bytes at a step, in pieces of every length and alignment, the CRC is the
// one of its definition (one bit at a time).
TEST(FileCrc, MatchesTheBitwiseDefinitionInPiecesOfEveryLength) {
  std::string data(5000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + (i >> 7));
  std::uint32_t expected = ~0u;
  for (const char c : data) {
    expected ^= static_cast<std::uint8_t>(c);
    for (int bit = 0; bit < 8; ++bit)
      expected = (expected & 1) ? (expected >> 1) ^ 0xEDB88320u : expected >> 1;
  }
  FileCrc pieces;
  std::size_t at = 0;
  for (std::size_t length = 0; at < data.size(); ++length) {
    const std::size_t part = std::min(length % 23, data.size() - at);
    pieces.add(reinterpret_cast<const std::uint8_t*>(data.data()) + at, part);
    at += part;
  }
  EXPECT_EQ(pieces.value(), ~expected);
}

TEST(FileCheckValue, IsWrittenAndReadBack) {
  std::uint8_t out[kFileCheckValueMaxBytes];
  int n = write_check_value({0xCBF43926u, false}, out);
  EXPECT_EQ(text_of(out, n), "k(CBF43926");
  n = write_check_value({0x0000ABCDu, true}, out);
  EXPECT_EQ(text_of(out, n), "k)0000ABCDZ");
  const std::optional<SentCheck> back = read("k)0000ABCDZ");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->crc, 0x0000ABCDu);
  EXPECT_TRUE(back->stopped_at_ctrl_z);
  ASSERT_TRUE(read("k(cbf43926"));
  EXPECT_EQ(read("k(cbf43926")->crc, 0xCBF43926u) << "either case";
}

TEST(FileCheckValue, AnythingElseIsNoValue) {
  for (const char* data : {"", "D", "k", "k(CBF4392", "k(CBF439260", "k)CBF43926X", "j(CBF43926",
                           "k(CBF4392G", "k'CBF43926", "k(CBF4 926"}) {
    EXPECT_FALSE(read(data)) << data;
  }
}

TEST(FileCheckOffer, PromiseAnswersTheOfferOnly) {
  std::uint8_t out[1 + kFileCheckAttributeBytes];
  int n = write_check_offer(out);
  EXPECT_EQ(text_of(out, n), "k%CRC32");
  EXPECT_TRUE(is_known_check_method(out + 2, n - 2));
  EXPECT_FALSE(is_known_check_method(out + 2, n - 3));
  n = write_check_promise(out);
  EXPECT_EQ(text_of(out, n), "Yk%CRC32");
  EXPECT_TRUE(is_check_promise(out, n));
  for (const std::string other : {"", "Y", "N1", "Yk%CRC33", "Yk$CRC3", "Xk%CRC32", "Yk%CRC32 "}) {
    EXPECT_FALSE(is_check_promise(reinterpret_cast<const std::uint8_t*>(other.data()),
                                  static_cast<int>(other.size())))
        << other;
  }
}

}  // namespace
}  // namespace brivet
