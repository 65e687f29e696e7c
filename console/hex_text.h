// Bytes as hexadecimal digits: the one table of them, for every text of the
// project that shows a byte so (the \xNN and \u00NN escapes, the JSON
// document's byte strings, the listing's fields and sector IDs, the
// digests) and for the tests that read them back.

#ifndef CONSOLE_HEX_TEXT_H_
#define CONSOLE_HEX_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace console {

enum class HexCase { kLower, kUpper };

// The digit of `value` (0 to 15; the bits above are not looked at).
char HexDigit(unsigned value, HexCase letters = HexCase::kLower);

// The two digits of `byte`, the high one first: appended to `out`, or as a
// text of their own.
void AppendHexByte(std::string& out, std::uint8_t byte, HexCase letters = HexCase::kLower);
std::string HexByte(std::uint8_t byte, HexCase letters = HexCase::kLower);

// Every byte of `bytes` as two lower-case digits, in order: "" for none.
std::string HexBytes(std::string_view bytes);

}  // namespace console

#endif  // CONSOLE_HEX_TEXT_H_
