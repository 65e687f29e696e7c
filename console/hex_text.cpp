#include "console/hex_text.h"

namespace console {

namespace {

// The lower-case digits, then the upper-case ones.
constexpr char kDigits[] = "0123456789abcdef0123456789ABCDEF";

}  // namespace

char HexDigit(unsigned value, HexCase letters) {
  return kDigits[(letters == HexCase::kUpper ? 16u : 0u) + (value & 0xFu)];
}

void AppendHexByte(std::string& out, std::uint8_t byte, HexCase letters) {
  out += HexDigit(byte >> 4u, letters);
  // The whole byte can be passed, since HexDigit masks off the high half: 0xF7 gives 'f', then
  // '7'.
  out += HexDigit(byte, letters);
}

std::string HexByte(std::uint8_t byte, HexCase letters) {
  std::string text;
  AppendHexByte(text, byte, letters);
  return text;
}

std::string HexBytes(std::string_view bytes) {
  std::string hex;
  hex.reserve(2 * bytes.size());
  for (const char ch : bytes) AppendHexByte(hex, static_cast<std::uint8_t>(ch));
  return hex;
}

}  // namespace console
