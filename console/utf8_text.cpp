/*
 * Decodes one UTF-8 character from its lead byte and continuation bytes, giving length 0 at the
 * first rule broken, so a caller stepping by length must handle 0.
 */
#include "console/utf8_text.h"

#include <cstdint>

namespace console {

namespace {

// Plain char may be signed, which would make bytes from 0x80 up compare as negative.
unsigned char At(std::string_view text, std::size_t at) { return static_cast<unsigned char>(text[at]); }

}  // namespace

Utf8Char DecodeUtf8Char(std::string_view text, std::size_t at) {
  if (at >= text.size()) return {};
  const unsigned char lead = At(text, at);
  if (lead < 0x80) return {1, lead};
  // The length a lead byte announces, its own bits of the value, and the
  // least value of that length, below which the form is overlong.
  struct Shape {
    std::size_t length;
    std::uint32_t bits;
    std::uint32_t least;
  };
  // C0 and C1 could only begin overlong forms, F5 and above only values past 0x10FFFF.
  const Shape shape = lead >= 0xC2 && lead <= 0xDF   ? Shape{2, lead & 0x1Fu, 0x80}
                      : lead >= 0xE0 && lead <= 0xEF ? Shape{3, lead & 0x0Fu, 0x800}
                      : lead >= 0xF0 && lead <= 0xF4 ? Shape{4, lead & 0x07u, 0x10000}
                                                     : Shape{0, 0, 0};
  // `at` is below the size here, so the subtraction cannot wrap.
  if (shape.length == 0 || text.size() - at < shape.length) return {};
  std::uint32_t value = shape.bits;
  for (std::size_t i = 1; i < shape.length; ++i) {
    const unsigned char next = At(text, at + i);
    if ((next & 0xC0u) != 0x80u) return {};
    // E3 81 82 goes 0x3, 0xC1, 0x3042.
    value = (value << 6) | (next & 0x3Fu);
  }
  const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
  // The lead byte alone lets through E0 80 80 (value 0) and F4 90 80 80 (0x110000).
  if (value < shape.least || value > 0x10FFFF || surrogate) return {};
  return {shape.length, value};
}

bool IsUtf8C1(std::string_view text, std::size_t at) {
  return at + 1 < text.size() && At(text, at) == 0xC2 && At(text, at + 1) >= 0x80 && At(text, at + 1) <= 0x9F;
}

}  // namespace console
