// Bytes as hexadecimal digits: the one table of them, for every text of the
// project that shows a byte so (the \xNN and \u00NN escapes, the JSON
// document's byte strings, the listing's fields and sector IDs) and for the
// tests that read them back.

#ifndef CONSOLE_HEX_TEXT_H_
#define CONSOLE_HEX_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "disk_image/d88_format.h"

namespace console {

enum class HexCase { kLower, kUpper };

// The digit of `value` (0 to 15; the bits above are not looked at).
char HexDigit(unsigned value, HexCase letters = HexCase::kLower);

// Appends the two digits of `byte`, the high one first.
void AppendHexByte(std::string& out, std::uint8_t byte, HexCase letters = HexCase::kLower);

// Every byte of `bytes` as two lower-case digits, in order: "" for none.
std::string HexBytes(std::string_view bytes);

// A byte as two upper-case hex digits, and a sector ID as the listing and
// the block's report show it: C:H:R:N, each so ("01:00:F7:01").
std::string Hex2(std::uint8_t byte);
void AppendHex2(std::string& out, std::uint8_t byte);
std::string FormatSectorId(const d88::SectorId& id);
// FormatSectorId's text appended to `out`.
void AppendSectorId(std::string& out, const d88::SectorId& id);

}  // namespace console

#endif  // CONSOLE_HEX_TEXT_H_
