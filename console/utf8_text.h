// The rules every text of the project applies to UTF-8, in one place: what
// a well-formed character is, what stands for a byte that is none (U+FFFD),
// and which characters are controls that a terminal would act on (C0,
// DEL and the C1 controls, U+0080 to U+009F, whose UTF-8 form is C2 80 to
// C2 9F). The console's texts escape them, the JSON writer writes them as
// \u00NN, the shell word quotes them.

#ifndef CONSOLE_UTF8_TEXT_H_
#define CONSOLE_UTF8_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace console {

// U+FFFD, REPLACEMENT CHARACTER, in UTF-8: what a byte that is no
// character becomes where the text must be UTF-8.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// A character as DecodeUtf8Char finds it: its length in bytes (1 to 4) and
// its value; length 0 and value 0 where the bytes are not one.
struct Utf8Char {
  std::size_t length = 0;
  std::uint32_t value = 0;
};

// The well-formed UTF-8 character at `at` in `text`, or none (length 0)
// where the bytes there are not one: an overlong form, a surrogate, a value
// above U+10FFFF, a stray or missing continuation byte, or `at` at the end
// of `text` or past it.
Utf8Char DecodeUtf8Char(std::string_view text, std::size_t at);

// DecodeUtf8Char's length alone.
inline std::size_t Utf8CharLength(std::string_view text, std::size_t at) { return DecodeUtf8Char(text, at).length; }

// A C0 control or DEL: 0x00 to 0x1F, 0x7F.
constexpr bool IsAsciiControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// Whether a C1 control in its UTF-8 form (C2 80 to C2 9F) starts at `at`.
bool IsUtf8C1(std::string_view text, std::size_t at);

}  // namespace console

#endif  // CONSOLE_UTF8_TEXT_H_
