#include "console/display_text.h"

#include <algorithm>
#include <cstdint>

#include "console/path_text.h"
#include "console/shift_jis.h"
#include "console/terminal.h"

namespace progcut {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

unsigned char At(std::string_view text, std::size_t at) { return static_cast<unsigned char>(text[at]); }

bool IsControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }
bool IsC1(unsigned char byte) { return byte >= 0x80 && byte <= 0x9F; }
bool IsShiftJisLead(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }
bool IsShiftJisTrail(unsigned char byte) { return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC); }
bool IsHalfWidthKatakana(unsigned char byte) { return byte >= 0xA1 && byte <= 0xDF; }

// Whether a C1 control in its UTF-8 form (C2 80 to C2 9F) starts at `at`.
bool IsUtf8C1(std::string_view text, std::size_t at) {
  return at + 1 < text.size() && At(text, at) == 0xC2 && IsC1(At(text, at + 1));
}

void AppendEscaped(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

// A printable ASCII byte, with the backslash and the quote escaped where the
// text is quoted.
void AppendAscii(std::string& out, unsigned char byte, bool quoted) {
  if (quoted && (byte == '\\' || byte == '"')) out += '\\';
  out += static_cast<char>(byte);
}

// One Shift_JIS character in UTF-8, shown only where the system converts
// it back to the same bytes and it is no control: so that what is shown
// reads back without doubt.
bool AppendConvertedBack(std::string& out, std::string_view character) {
  std::string utf8;
  std::string back;
  if (!platform::AppendShiftJisAsUtf8(character, utf8) || !platform::AppendUtf8AsShiftJis(utf8, back) ||
      back != character || IsUtf8C1(utf8, 0) || Utf8CharLength(utf8, 0) != utf8.size()) {
    return false;
  }
  out += utf8;
  return true;
}

// One step of a name in kUtf8; returns the bytes it used.
std::size_t AppendUtf8Step(std::string& out, std::string_view text, std::size_t at) {
  const unsigned char byte = At(text, at);
  if (byte < 0x80 && !IsControl(byte)) {
    AppendAscii(out, byte, true);
    return 1;
  }
  const std::size_t length = byte < 0x80 ? 0 : ShiftJisCharLength(text, at);
  if (length > 0 && AppendConvertedBack(out, text.substr(at, length))) return length;
  // A pair that does not convert and read back is still a pair: both of
  // its bytes escaped, so that no character is shown that would start on
  // its second byte. A byte of no pair is escaped alone.
  for (std::size_t i = 0; i < std::max<std::size_t>(length, 1); ++i) AppendEscaped(out, At(text, at + i));
  return std::max<std::size_t>(length, 1);
}

// One step of a text in kOwnBytes: controls in both of their forms become
// \xNN, a Shift_JIS pair passes unless its second byte begins a UTF-8 C1
// control (or, quoted, is the backslash), and a raw C1 byte outside a pair
// is escaped. Returns the bytes it used.
std::size_t AppendOwnBytesStep(std::string& out, std::string_view text, std::size_t at, bool quoted) {
  const unsigned char byte = At(text, at);
  if (IsControl(byte)) {
    AppendEscaped(out, byte);
    return 1;
  }
  if (IsUtf8C1(text, at)) {
    AppendEscaped(out, byte);
    AppendEscaped(out, At(text, at + 1));
    return 2;
  }
  if (IsShiftJisLead(byte) && at + 1 < text.size() && IsShiftJisTrail(At(text, at + 1)) && !IsUtf8C1(text, at + 1)) {
    if (quoted && At(text, at + 1) == '\\') {
      AppendEscaped(out, byte);
      AppendEscaped(out, '\\');
    } else {
      out += text.substr(at, 2);
    }
    return 2;
  }
  if (IsC1(byte)) {
    AppendEscaped(out, byte);
  } else if (byte < 0x80) {
    AppendAscii(out, byte, quoted);
  } else {
    out += static_cast<char>(byte);
  }
  return 1;
}

// One step of a system text in kUtf8: a UTF-8 character passes unless it is
// a control; every other byte is \xNN.
std::size_t AppendSystemUtf8Step(std::string& out, std::string_view text, std::size_t at) {
  const std::size_t length = Utf8CharLength(text, at);
  if (length == 0 || IsControl(At(text, at)) || IsUtf8C1(text, at)) {
    AppendEscaped(out, At(text, at));
    return 1;
  }
  out += text.substr(at, length);
  return length;
}

std::string AsciiForm(std::string_view text, bool quoted) {
  std::string out;
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte >= 0x80 || IsControl(byte)) {
      AppendEscaped(out, byte);
    } else {
      AppendAscii(out, byte, quoted);
    }
  }
  return out;
}

}  // namespace

TextForm TextFormFor(std::FILE* stream) {
  switch (platform::GetTerminalCharset(stream)) {
    case platform::TerminalCharset::kUtf8: return TextForm::kUtf8;
    case platform::TerminalCharset::kOther: return TextForm::kAscii;
    case platform::TerminalCharset::kNone:
    case platform::TerminalCharset::kShiftJis: break;
  }
  return TextForm::kOwnBytes;
}

TextForm StreamTextForm(std::FILE* stream) {
  switch (platform::GetStreamCharset(stream)) {
    case platform::TerminalCharset::kUtf8: return TextForm::kUtf8;
    case platform::TerminalCharset::kShiftJis: return TextForm::kOwnBytes;
    case platform::TerminalCharset::kNone:
    case platform::TerminalCharset::kOther: break;
  }
  return TextForm::kAscii;
}

std::string QuotedName(std::string_view shiftJis, TextForm form) {
  if (form == TextForm::kAscii) return AsciiForm(shiftJis, true);
  std::string out;
  for (std::size_t at = 0; at < shiftJis.size();) {
    at += form == TextForm::kUtf8 ? AppendUtf8Step(out, shiftJis, at) : AppendOwnBytesStep(out, shiftJis, at, true);
  }
  return out;
}

std::string SystemText(std::string_view bytes, TextForm form) {
  if (form == TextForm::kAscii) return AsciiForm(bytes, false);
  std::string out;
  for (std::size_t at = 0; at < bytes.size();) {
    at += form == TextForm::kUtf8 ? AppendSystemUtf8Step(out, bytes, at) : AppendOwnBytesStep(out, bytes, at, false);
  }
  return out;
}

std::string PathText(const std::filesystem::path& path, std::FILE* stream) {
  return PathText(path, stream, TextFormFor(stream));
}

std::string PathText(const std::filesystem::path& path, std::FILE* stream, TextForm form) {
  return SystemText(platform::PathForDisplay(path, stream), form);
}

std::string ShiftJisToUtf8(std::string_view shiftJis) {
  std::string out;
  for (std::size_t at = 0; at < shiftJis.size();) {
    const std::size_t length = ShiftJisCharLength(shiftJis, at);
    if (length == 1 && At(shiftJis, at) < 0x80) {
      out += shiftJis[at];
    } else if (length == 0 || !platform::AppendShiftJisAsUtf8(shiftJis.substr(at, length), out)) {
      // A byte of no character is replaced alone; each byte of a pair
      // that does not convert too, and the decoding goes on after the
      // pair, never at its second byte.
      for (std::size_t i = 0; i < std::max<std::size_t>(length, 1); ++i) out += kReplacement;
    }
    at += std::max<std::size_t>(length, 1);
  }
  return out;
}

std::size_t ShiftJisCharLength(std::string_view text, std::size_t at) {
  if (at >= text.size()) return 0;
  const unsigned char byte = At(text, at);
  if (byte < 0x80 || IsHalfWidthKatakana(byte)) return 1;
  if (IsShiftJisLead(byte) && at + 1 < text.size() && IsShiftJisTrail(At(text, at + 1))) return 2;
  return 0;
}

std::size_t Utf8CharLength(std::string_view text, std::size_t at) {
  if (at >= text.size()) return 0;
  const unsigned char lead = At(text, at);
  if (lead < 0x80) return 1;
  // The length a lead byte announces, its own bits of the value, and the
  // least value of that length, below which the form is overlong.
  struct Shape {
    std::size_t length;
    std::uint32_t bits;
    std::uint32_t least;
  };
  const Shape shape = lead >= 0xC2 && lead <= 0xDF   ? Shape{2, lead & 0x1Fu, 0x80}
                      : lead >= 0xE0 && lead <= 0xEF ? Shape{3, lead & 0x0Fu, 0x800}
                      : lead >= 0xF0 && lead <= 0xF4 ? Shape{4, lead & 0x07u, 0x10000}
                                                     : Shape{0, 0, 0};
  if (shape.length == 0 || text.size() - at < shape.length) return 0;
  std::uint32_t value = shape.bits;
  for (std::size_t i = 1; i < shape.length; ++i) {
    const unsigned char next = At(text, at + i);
    if ((next & 0xC0u) != 0x80u) return 0;
    value = (value << 6) | (next & 0x3Fu);
  }
  const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
  return value < shape.least || value > 0x10FFFF || surrogate ? 0 : shape.length;
}

}  // namespace progcut
