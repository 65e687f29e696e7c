// The hexadecimal digits every text shows bytes with, against literal
// expectations: the tests that build expected texts with HexBytes rely on it.

#include "console/hex_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace console {
namespace {

TEST(HexText, EachByteAsTwoDigitsHighFirst) {
  EXPECT_EQ(HexBytes(""), "");
  EXPECT_EQ(HexBytes(std::string("\x00\x01\x0f\x10\x1f\x7f\x80\x9a\xa0\xfe\xff", 11)), "00010f101f7f809aa0feff");
  std::string upper = "0x";
  for (const int byte : {0x00, 0x5c, 0xab, 0xf7})
    AppendHexByte(upper, static_cast<std::uint8_t>(byte), HexCase::kUpper);
  EXPECT_EQ(upper, "0x005CABF7");
  for (unsigned value = 0; value < 16; ++value) {
    SCOPED_TRACE(value);
    EXPECT_EQ(HexDigit(value), "0123456789abcdef"[value]);
    EXPECT_EQ(HexDigit(value, HexCase::kUpper), "0123456789ABCDEF"[value]);
    // Only the low four bits count.
    EXPECT_EQ(HexDigit(value + 0x30), HexDigit(value));
  }
}

TEST(HexText, OneByteInEitherCase) {
  EXPECT_EQ(HexByte(0x0A, HexCase::kUpper), "0A");
  EXPECT_EQ(HexByte(0xF7, HexCase::kUpper), "F7");
  EXPECT_EQ(HexByte(0xF7), "f7");
}

}  // namespace
}  // namespace console
