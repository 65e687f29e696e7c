#include "console/display_text.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include "console/hex_text.h"
#include "console/path_text.h"
#include "console/shift_jis.h"
#include "console/terminal.h"
#include "console/utf8_text.h"

namespace console {

namespace {

unsigned char At(std::string_view text, std::size_t at) { return static_cast<unsigned char>(text[at]); }

bool IsShiftJisLead(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }
bool IsShiftJisTrail(unsigned char byte) { return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC); }
bool IsHalfWidthKatakana(unsigned char byte) { return byte >= 0xA1 && byte <= 0xDF; }

void AppendEscaped(std::string& out, unsigned char byte) {
  out += "\\x";
  AppendHexByte(out, byte);
}

// A printable ASCII byte, with the backslash and the quote escaped where the
// text is quoted.
void AppendAscii(std::string& out, unsigned char byte, bool quoted) {
  if (quoted && (byte == '\\' || byte == '"')) out += '\\';
  out += static_cast<char>(byte);
}

// Whether `utf8` is exactly one character that stands for something: the
// system's tables give the user-defined rows (F0 40 to F9 FC) characters
// of private use, which mean whatever each machine's font makes of them.
bool IsOneCharacter(std::string_view utf8) {
  const Utf8Char character = DecodeUtf8Char(utf8, 0);
  if (character.length == 0 || character.length != utf8.size()) return false;
  return !(character.value >= 0xE000 && character.value <= 0xF8FF) && character.value < 0xF0000;
}

// `character`, one or two Shift_JIS bytes, as its one UTF-8 character
// appended to `utf8`; false, with `utf8` unchanged, where the system's
// table holds none for it.
bool AppendCharacter(std::string_view character, std::string& utf8) {
  std::string converted;
  if (!platform::AppendShiftJisAsUtf8(character, converted) || !IsOneCharacter(converted)) return false;
  utf8 += converted;
  return true;
}

// The same, only where the character is no control and the system
// converts it back to the same bytes: so that what is shown, in UTF-8 or
// as its own bytes, reads back without doubt.
bool AppendReadable(std::string_view character, std::string& utf8) {
  std::string converted;
  std::string back;
  if (!AppendCharacter(character, converted) || IsUtf8C1(converted, 0) ||
      !platform::AppendUtf8AsShiftJis(converted, back) || back != character) {
    return false;
  }
  utf8 += converted;
  return true;
}

// The bytes of the shape of a Shift_JIS character at `at` (a pair, or one
// byte), each as \xNN: a pair that is no character is escaped whole, so
// that no character is shown that would start on its second byte; a byte
// of no pair alone. Returns the bytes it used.
std::size_t AppendEscapedShape(std::string& out, std::string_view text, std::size_t at) {
  const std::size_t length = std::max<std::size_t>(ShiftJisCharLength(text, at), 1);
  for (std::size_t i = 0; i < length; ++i) AppendEscaped(out, At(text, at + i));
  return length;
}

// One step of a name in kUtf8; returns the bytes it used.
std::size_t AppendUtf8Step(std::string& out, std::string_view text, std::size_t at) {
  const unsigned char byte = At(text, at);
  if (byte < 0x80 && !IsAsciiControl(byte)) {
    AppendAscii(out, byte, true);
    return 1;
  }
  const std::size_t length = byte < 0x80 ? 0 : ShiftJisCharLength(text, at);
  if (length > 0 && AppendReadable(text.substr(at, length), out)) return length;
  return AppendEscapedShape(out, text, at);
}

// One step of a text in kOwnBytes, for a reader of code page 932:
// controls in both of their forms become \xNN, and a character passes as
// its own bytes where ReadableShiftJisLength finds one and its second byte
// begins no UTF-8 C1 control (nor, quoted, is the backslash); every other
// byte is \xNN, both of a pair alike. Returns the bytes it used.
std::size_t AppendOwnBytesStep(std::string& out, std::string_view text, std::size_t at, bool quoted) {
  const unsigned char byte = At(text, at);
  if (IsUtf8C1(text, at)) {
    AppendEscaped(out, byte);
    AppendEscaped(out, At(text, at + 1));
    return 2;
  }
  if (byte < 0x80) {
    if (IsAsciiControl(byte)) {
      AppendEscaped(out, byte);
    } else {
      AppendAscii(out, byte, quoted);
    }
    return 1;
  }
  // A pair whose second byte begins a UTF-8 C1 control is not taken: its
  // lead byte is escaped alone, and the control after it whole.
  if (ShiftJisCharLength(text, at) == 2 && IsUtf8C1(text, at + 1)) {
    AppendEscaped(out, byte);
    return 1;
  }
  const std::size_t length = ReadableShiftJisLength(text, at);
  if (length == 0 || (quoted && length == 2 && At(text, at + 1) == '\\')) return AppendEscapedShape(out, text, at);
  out += text.substr(at, length);
  return length;
}

// One step of a system text in kUtf8: a UTF-8 character passes unless it is
// a control; every other byte is \xNN.
std::size_t AppendSystemUtf8Step(std::string& out, std::string_view text, std::size_t at) {
  const std::size_t length = Utf8CharLength(text, at);
  if (length == 0 || IsAsciiControl(At(text, at)) || IsUtf8C1(text, at)) {
    AppendEscaped(out, At(text, at));
    return 1;
  }
  out += text.substr(at, length);
  return length;
}

struct CodeRange {
  std::uint32_t first, last;
};

// Combining marks and zero-width characters: they take no column of their
// own.
constexpr CodeRange kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A},   {0x064B, 0x065F}, {0x1AB0, 0x1AFF},
    {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064},   {0x20D0, 0x20FF}, {0x3099, 0x309A},
    {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

// Wide and full-width characters, two columns each, as terminals show
// them: Hangul Jamo, the CJK symbols, kana and ideographs, Hangul
// syllables, the compatibility ideographs and forms, the full-width forms,
// the emoji and the supplementary ideographs.
constexpr CodeRange kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x2E80, 0x303E},   {0x3041, 0x33FF},
    {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},
    {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

bool InRanges(std::uint32_t value, std::span<const CodeRange> ranges) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [value](const CodeRange& range) { return value >= range.first && value <= range.last; });
}

std::size_t CharacterColumns(std::uint32_t value) {
  if (InRanges(value, kZeroWidth)) return 0;
  return InRanges(value, kWide) ? 2 : 1;
}

std::string AsciiForm(std::string_view text, bool quoted) {
  std::string out;
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte >= 0x80 || IsAsciiControl(byte)) {
      AppendEscaped(out, byte);
    } else {
      AppendAscii(out, byte, quoted);
    }
  }
  return out;
}

}  // namespace

TextForm TextFormFor(std::FILE* stream) {
  switch (GetTerminalCharset(stream)) {
    case TerminalCharset::kUtf8: return TextForm::kUtf8;
    case TerminalCharset::kOther: return TextForm::kAscii;
    case TerminalCharset::kNone:
    case TerminalCharset::kShiftJis: break;
  }
  return TextForm::kOwnBytes;
}

TextForm StreamTextForm(std::FILE* stream) {
  switch (GetStreamCharset(stream)) {
    case TerminalCharset::kUtf8: return TextForm::kUtf8;
    case TerminalCharset::kShiftJis: return TextForm::kOwnBytes;
    case TerminalCharset::kNone:
    case TerminalCharset::kOther: break;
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
  return SystemText(PathForDisplay(path, stream), form);
}

std::string ShiftJisToUtf8(std::string_view shiftJis) {
  std::string out;
  for (std::size_t at = 0; at < shiftJis.size();) {
    const std::size_t length = ShiftJisCharLength(shiftJis, at);
    if (length == 1 && At(shiftJis, at) < 0x80) {
      out += shiftJis[at];
    } else if (length == 0 || !AppendCharacter(shiftJis.substr(at, length), out)) {
      // A byte of no character is replaced alone; each byte of a pair
      // that does not convert too, and the decoding goes on after the
      // pair, never at its second byte.
      for (std::size_t i = 0; i < std::max<std::size_t>(length, 1); ++i) out += kReplacementCharacter;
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

std::size_t ReadableShiftJisLength(std::string_view text, std::size_t at) {
  const std::size_t length = ShiftJisCharLength(text, at);
  if (length == 0) return 0;
  const unsigned char byte = At(text, at);
  // Code page 932 is ASCII below 0x80, the backslash and the tilde too.
  if (byte < 0x80) return IsAsciiControl(byte) ? 0 : 1;
  std::string utf8;
  return AppendReadable(text.substr(at, length), utf8) ? length : 0;
}

std::size_t DisplayColumns(std::string_view text, TextForm form) {
  const auto ascii = [](char ch) { return static_cast<unsigned char>(ch) < 0x80; };
  if (form != TextForm::kUtf8 || std::all_of(text.begin(), text.end(), ascii)) return text.size();
  std::size_t columns = 0;
  for (std::size_t at = 0; at < text.size();) {
    // ASCII, nearly all a listing holds, takes a column a byte.
    if (At(text, at) < 0x80) {
      ++columns;
      ++at;
      continue;
    }
    const Utf8Char character = DecodeUtf8Char(text, at);
    columns += character.length == 0 ? 1 : CharacterColumns(character.value);
    at += std::max<std::size_t>(character.length, 1);
  }
  return columns;
}

}  // namespace console
