#include "console/shell_word.h"

#include <algorithm>

#include "console/display_text.h"
#include "console/hex_text.h"
#include "console/path_text.h"
#include "console/utf8_text.h"

namespace console {

namespace {

unsigned char At(std::string_view text, std::size_t at) { return static_cast<unsigned char>(text[at]); }

// Bytes that no shell acts on, outside quotes and at any place in a word.
bool IsPlain(std::string_view bytes) {
  constexpr std::string_view kPlain = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./+,:=@%-";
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
  for (std::size_t length;
       end < bytes.size() && bytes[end] != '\'' && (length = CarriedLength(bytes, end, charset)) > 0;) {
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

// Characters that neither the Command Prompt nor PowerShell acts on, at any
// place in a word.
bool IsPlainForCommandPrompt(std::string_view bytes) {
  constexpr std::string_view kPlain = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.\\/:+-";
  return !bytes.empty() && bytes.find_first_not_of(kPlain) == std::string_view::npos;
}

// Whether every character of `utf8` may stand in a Command Prompt line.
bool CarriedByCommandPrompt(std::string_view utf8) {
  for (std::size_t at = 0, length; at < utf8.size(); at += length) {
    length = Utf8CharLength(utf8, at);
    if (length == 0 || IsAsciiControl(At(utf8, at)) || IsUtf8C1(utf8, at) || utf8[at] == '"') return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> CommandPromptWord(std::string_view utf8) {
  if (!CarriedByCommandPrompt(utf8)) return std::nullopt;
  const std::string name = (!utf8.empty() && utf8.front() == '-' ? ".\\" : "") + std::string(utf8);
  if (IsPlainForCommandPrompt(name)) return name;
  if (name.empty()) return "\"\"";
  // The Command Prompt replaces %NAME% by a variable's value, also within
  // quotes, where no caret escapes it; a % outside them, with a quote on
  // each side, leaves only names that begin with a quote. Two % side by
  // side get an empty quoted part between them: %% would be an empty name,
  // which the Command Prompt's forms do not agree on.
  std::string word;
  bool quoted = false;
  std::size_t backslashes = 0;  // those just written inside the quotes
  for (const char ch : name) {
    if (ch == '%') {
      if (quoted) word.append(backslashes, '\\').append("\"");
      if (!word.empty() && word.back() == '%') word += "\"\"";
      word += '%';
      quoted = false;
      backslashes = 0;
      continue;
    }
    if (!quoted) word += '"';
    quoted = true;
    word += ch;
    backslashes = ch == '\\' ? backslashes + 1 : 0;
  }
  if (quoted) word.append(backslashes, '\\').append("\"");
  return word;
}

StreamWord ShellWordFor(const std::filesystem::path& path, std::FILE* stream, TerminalCharset charset) {
#ifdef _WIN32
  static_cast<void>(charset);
  const std::string utf8 = PathAsUtf8(path);
  const std::optional<std::string> word = CommandPromptWord(utf8);
  bool whole = word.has_value();
  std::string text = Utf8ForStream(word.value_or(utf8), stream, whole);
  return {std::move(text), whole};
#else
  return {ShellWord(PathForDisplay(path, stream), charset), true};
#endif
}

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
