// The UTF-8 rules every text applies: well-formed characters and their
// values, and the controls a terminal acts on.

#include "console/utf8_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace console {
namespace {

// Pairs sit on both sides of a limit: e0 9f bf would spell 0x7FF in three bytes where two suffice,
// so it is refused, while e0 a0 80 is 0x800, the first value that needs three.
TEST(Utf8Text, CharLengthAtTheEdgesOfEachForm) {
  const struct {
    std::string text;
    // 0 means no well-formed character starts there, be it overlong, a surrogate, past 0x10FFFF,
    // cut short or empty text; value is then 0 too.
    std::size_t length;
    std::uint32_t value;
  } cases[] = {
      {"\x7f", 1, 0x7F},
      {"\x80", 0, 0},
      {"\xc1\xbf", 0, 0},
      {"\xc2\x80", 2, 0x80},
      {"\xdf\xbf", 2, 0x7FF},
      {"\xc2\x7f", 0, 0},
      {"\xc2\xc0", 0, 0},
      {"\xe0\x9f\xbf", 0, 0},
      {"\xe0\xa0\x80", 3, 0x800},
      {"\xed\x9f\xbf", 3, 0xD7FF},
      {"\xed\xa0\x80", 0, 0},
      {"\xed\xbf\xbf", 0, 0},
      {"\xee\x80\x80", 3, 0xE000},
      {"\xef\xbf\xbf", 3, 0xFFFF},
      {"\xf0\x8f\xbf\xbf", 0, 0},
      {"\xf0\x90\x80\x80", 4, 0x10000},
      {"\xf4\x8f\xbf\xbf", 4, 0x10FFFF},
      {"\xf4\x90\x80\x80", 0, 0},
      {"\xf5\x80\x80\x80", 0, 0},
      {"\xe3\x82", 0, 0},
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(Utf8CharLength(c.text, 0), c.length);
    const Utf8Char character = DecodeUtf8Char(c.text, 0);
    EXPECT_EQ(character.length, c.length);
    EXPECT_EQ(character.value, c.value);
  }
}

TEST(Utf8Text, ControlsInEachForm) {
  // The loop variable is an int so that a failure prints a number, not a raw control character.
  for (const int byte : {0x00, 0x09, 0x1B, 0x1F, 0x7F}) {
    EXPECT_TRUE(IsAsciiControl(static_cast<unsigned char>(byte))) << byte;
  }
  // 0x80 and 0x9F alone are continuation bytes in UTF-8, so the byte test leaves them to IsUtf8C1.
  for (const int byte : {0x20, 0x41, 0x7E, 0x80, 0x9F, 0xC2}) {
    EXPECT_FALSE(IsAsciiControl(static_cast<unsigned char>(byte))) << byte;
  }
  const struct {
    std::string text;
    std::size_t at;
    // True only for c2 followed by 80 to 9f, with at on the c2: offset 1 of c2 80 is false.
    bool c1;
  } cases[] = {
      {"\xc2\x80", 0, true},  {"\xc2\x9f", 0, true},      {"a\xc2\x85", 1, true}, {"\xc2\xa0", 0, false},
      {"\xc2\x7f", 0, false}, {"\xc3\x80", 0, false},     {"\xc2", 0, false},     {"\xc2\x80", 1, false},
      {"\x80", 0, false},     {"\xe2\x80\x80", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text) + " at " + std::to_string(c.at));
    EXPECT_EQ(IsUtf8C1(c.text, c.at), c.c1);
  }
  EXPECT_EQ(kReplacementCharacter, "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace console
