#include "console/shell_word.h"

#include <algorithm>

#include "console/display_text.h"
#include "console/hex_text.h"
#include "console/utf8_text.h"

namespace console {

namespace {

using platform::TerminalCharset;

unsigned char At(std::string_view text, std::size_t at) { return static_cast<unsigned char>(text[at]); }


// Bytes that no shell acts on, outside quotes and at any place in a word.
bool IsPlain(std::string_view bytes) {
  constexpr std::string_view kPlain =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./+,:=@%-";
  return !bytes.empty() && bytes.find_first_not_of(kPlain) == std::string_view::npos;
}

// The bytes of the character at `at` that may stand as they are in single
// quotes on a stream read in `charset`; 0 where the byte there may not: a
// control, in any of its forms, or a byte that is no character there.
std::size_t CarriedLength(std::string_view bytes, std::size_t at, TerminalCharset charset) {
  const unsigned char byte = At(bytes, at);
  if (IsAsciiControl(byte)) return 0;
  switch (charset) {
    case TerminalCharset::kUtf8: {
      return IsUtf8C1(bytes, at) ? 0 : Utf8CharLength(bytes, at);
    }
    case TerminalCharset::kShiftJis: return ReadableShiftJisLength(bytes, at);
    case TerminalCharset::kNone:
    case TerminalCharset::kOther: break;
  }
  return byte < 0x80 ? 1 : 0;
}

// The run of bytes from `at` on that may stand in single quotes, up to a
// quote or a byte that may not; its length.
std::size_t CarriedRun(std::string_view bytes, std::size_t at, TerminalCharset charset) {
  std::size_t end = at;
  for (std::size_t length; end < bytes.size() && bytes[end] != '\'' &&
                           (length = CarriedLength(bytes, end, charset)) > 0;) {
    end += length;
  }
  return end - at;
}

// The run of bytes from `at` on that may not, as one $'...' with \xNN for
// each; its length. In Shift_JIS a pair that is no character goes whole,
// so that no character is carried that would start on its second byte.
std::size_t AppendEscapedRun(std::string& word, std::string_view bytes, std::size_t at, TerminalCharset charset) {
  word += "$'";
  std::size_t end = at;
  while (end < bytes.size() && CarriedLength(bytes, end, charset) == 0) {
    const std::size_t shape = charset == TerminalCharset::kShiftJis ? ShiftJisCharLength(bytes, end) : 0;
    for (const std::size_t stop = end + std::max<std::size_t>(shape, 1); end < stop; ++end) {
      word += "\\x";
      AppendHexByte(word, At(bytes, end));
    }
  }
  word += '\'';
  return end - at;
}

}  // namespace

std::string ShellWord(std::string_view bytes, TerminalCharset charset) {
  std::string word = !bytes.empty() && bytes.front() == '-' ? "-- " : "";
  if (IsPlain(bytes)) return word.append(bytes);
  if (bytes.empty()) return "''";
  // Quoted in parts, which the shell joins into one word: single quotes,
  // in which every byte but the quote is itself; \' for a quote; $'...'
  // for the rest. A \xNN is followed by another or by the closing quote,
  // never by a hex digit that a shell could read as part of it.
  for (std::size_t at = 0; at < bytes.size();) {
    if (bytes[at] == '\'') {
      word += "\\'";
      ++at;
    } else if (const std::size_t run = CarriedRun(bytes, at, charset); run > 0) {
      word.append("'").append(bytes.substr(at, run)).append("'");
      at += run;
    } else {
      at += AppendEscapedRun(word, bytes, at, charset);
    }
  }
  return word;
}

}  // namespace console
