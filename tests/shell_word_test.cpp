// A path as a shell word: a POSIX shell's for each character set a stream
// is read in, and the Command Prompt's; the exact word for awkward names,
// and every word read back to its name by a reader of the test's own of
// the quoting each uses (on Windows, by the system's own parse of a
// command line too). d88info_test runs the words through real shells.

#include "console/shell_word.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>
#endif

#include "console/display_text.h"

namespace console {
namespace {

using console::TerminalCharset;

int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

// A word read as a POSIX shell reads it, for the forms a word may take
// here: bare bytes of the plain set, '...', \' and $'...' with \xNN (two
// lower-case digits) and nothing else; none where it holds anything else.
std::optional<std::string> ReadWord(const std::string& word) {
  std::string bytes;
  for (std::size_t at = 0; at < word.size();) {
    if (word.compare(at, 2, "\\'") == 0) {
      bytes += '\'';
      at += 2;
    } else if (word[at] == '\'') {
      const std::size_t end = word.find('\'', at + 1);
      if (end == std::string::npos) return std::nullopt;
      bytes += word.substr(at + 1, end - at - 1);
      at = end + 1;
    } else if (word.compare(at, 2, "$'") == 0) {
      for (at += 2; word.compare(at, 2, "\\x") == 0 && at + 3 < word.size(); at += 4) {
        if (HexDigit(word[at + 2]) < 0 || HexDigit(word[at + 3]) < 0) return std::nullopt;
        bytes += static_cast<char>(HexDigit(word[at + 2]) * 16 + HexDigit(word[at + 3]));
      }
      if (at >= word.size() || word[at] != '\'') return std::nullopt;
      ++at;
    } else if (std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./+,:=@%-")
                   .find(word[at]) != std::string_view::npos) {
      bytes += word[at++];
    } else {
      return std::nullopt;
    }
  }
  return bytes;
}

// Whether the system here converts Shift_JIS at all (a C library without
// the CP932 table carries no byte of it as itself).
bool CanConvert() { return ReadableShiftJisLength("\x82\xa0", 0) == 2; }

const TerminalCharset kCharsets[] = {TerminalCharset::kUtf8, TerminalCharset::kShiftJis, TerminalCharset::kOther};

TEST(ShellWord, EachNameAsEachCharsetCarriesIt) {
  const struct {
    const char* name;
    std::string bytes;
    std::string utf8, shiftJis, other;
  } cases[] = {
      {"plain", "GAME-1.2_a+b,c:d=e@f%g.d88", "GAME-1.2_a+b,c:d=e@f%g.d88", "GAME-1.2_a+b,c:d=e@f%g.d88",
       "GAME-1.2_a+b,c:d=e@f%g.d88"},
      {"a space", "my disk.d88", "'my disk.d88'", "'my disk.d88'", "'my disk.d88'"},
      {"quotes", "it's \"x\"", "'it'\\''s \"x\"'", "'it'\\''s \"x\"'", "'it'\\''s \"x\"'"},
      {"a quote first and last", "'a'", "\\''a'\\'", "\\''a'\\'", "\\''a'\\'"},
      {"shell syntax", "$HOME;*?[a]|&<>`\\!~#(){}", "'$HOME;*?[a]|&<>`\\!~#(){}'", "'$HOME;*?[a]|&<>`\\!~#(){}'",
       "'$HOME;*?[a]|&<>`\\!~#(){}'"},
      {"a leading -", "-x.d88", "-- -x.d88", "-- -x.d88", "-- -x.d88"},
      {"a leading - and a space", "-x y", "-- '-x y'", "-- '-x y'", "-- '-x y'"},
      // The escape never runs into a hex digit after it.
      {"a newline", "two\nlines.d88", "'two'$'\\x0a''lines.d88'", "'two'$'\\x0a''lines.d88'",
       "'two'$'\\x0a''lines.d88'"},
      {"controls one after the other",
       std::string("a\t\x1b\x7f\x01"
                   "b",
                   6),
       "'a'$'\\x09\\x1b\\x7f\\x01''b'", "'a'$'\\x09\\x1b\\x7f\\x01''b'", "'a'$'\\x09\\x1b\\x7f\\x01''b'"},
      {"the last C0 control", "\x1f", "$'\\x1f'", "$'\\x1f'", "$'\\x1f'"},
      {"a quote after a control", "\x1b'", "$'\\x1b'\\'", "$'\\x1b'\\'", "$'\\x1b'\\'"},
      // テスト: UTF-8 passes in UTF-8 only.
      {"UTF-8", "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88.d88", "'\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88.d88'",
       // In Shift_JIS the same bytes are pairs: 86 E3, which no table
       // holds, goes whole, and 0x88, which no pair ends with ".", alone.
       "'\xe3\x83'$'\\x86\\xe3''\x82\xb9\xe3\x83'$'\\x88''.d88'",
       "$'\\xe3\\x83\\x86\\xe3\\x82\\xb9\\xe3\\x83\\x88''.d88'"},
      // The last C1 control in UTF-8 (U+009F), and the first character after
      // them.
      {"C1 in UTF-8", "\xc2\x9f\xc2\xa0", "$'\\xc2\\x9f''\xc2\xa0'", "'\xc2\x9f\xc2'$'\\xa0'",
       "$'\\xc2\\x9f\\xc2\\xa0'"},
      {"the first C1 control in UTF-8", "~\xc2\x80", "'~'$'\\xc2\\x80'", "'~\xc2'$'\\x80'", "'~'$'\\xc2\\x80'"},
      {"invalid UTF-8", "\xff\xfe.d88", "$'\\xff\\xfe''.d88'", "$'\\xff\\xfe''.d88'", "$'\\xff\\xfe''.d88'"},
      // ファ and ｱ: Shift_JIS passes in Shift_JIS only, a pair whose second
      // byte is the backslash too (表).
      {"Shift_JIS", "\x83\x74\x83\x40\xb1\x95\x5c", "$'\\x83''t'$'\\x83''@'$'\\xb1\\x95''\\'",
       "'\x83\x74\x83\x40\xb1\x95\x5c'", "$'\\x83''t'$'\\x83''@'$'\\xb1\\x95''\\'"},
      // A pair of the shape of Shift_JIS that no table holds, and one of
      // the user-defined rows.
      {"a pair no table holds", "\x85\x81", "$'\\x85\\x81'", "$'\\x85\\x81'", "$'\\x85\\x81'"},
      {"a user-defined pair", "\xf0\x40", "$'\\xf0''@'", "$'\\xf0\\x40'", "$'\\xf0''@'"},
      {"a lead byte at the end", "a\x85", "'a'$'\\x85'", "'a'$'\\x85'", "'a'$'\\x85'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShellWord(c.bytes, TerminalCharset::kUtf8), c.utf8);
    // Shift_JIS is carried only by the system's table.
    if (CanConvert()) {
      EXPECT_EQ(ShellWord(c.bytes, TerminalCharset::kShiftJis), c.shiftJis);
    }
    EXPECT_EQ(ShellWord(c.bytes, TerminalCharset::kOther), c.other);
    for (const TerminalCharset charset : kCharsets) {
      const std::string word = ShellWord(c.bytes, charset);
      const bool option = c.bytes.front() == '-';
      const std::optional<std::string> back = ReadWord(option ? word.substr(3) : word);
      ASSERT_TRUE(back.has_value()) << word;
      EXPECT_EQ(*back, c.bytes);
    }
  }
}

// Every byte value, alone and between letters, reads back in every
// charset, and the word holds no control byte and, for ASCII, nothing
// outside it.
TEST(ShellWord, EveryByteReadsBack) {
  for (int value = 1; value < 256; ++value) {
    for (const std::string& bytes :
         {std::string(1, static_cast<char>(value)), "a" + std::string(1, static_cast<char>(value)) + "b"}) {
      for (const TerminalCharset charset : kCharsets) {
        SCOPED_TRACE(::testing::PrintToString(bytes) + " in charset " + std::to_string(static_cast<int>(charset)));
        const std::string word = ShellWord(bytes, charset);
        const bool option = bytes.front() == '-';
        EXPECT_EQ(ReadWord(option ? word.substr(3) : word), bytes) << word;
        for (const char ch : word) {
          const auto byte = static_cast<unsigned char>(ch);
          EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << word;
          if (charset == TerminalCharset::kOther) {
            EXPECT_LT(byte, 0x80) << word;
          }
        }
      }
    }
  }
}

// A word of a Command Prompt line read back as the Command Prompt and then
// the C runtime read it, for any value of any variable: first every %NAME%
// that could be a variable's (one whose NAME, between this % and the next,
// is not empty and does not begin with a quote) is taken as replaced, so
// that the word does not read back; then, outside double quotes, a caret
// takes the next character as it is, and & | < > ( ) and spaces are the
// Command Prompt's own (no word); and then the program's command line
// parse: 2n backslashes before a quote are n backslashes, 2n + 1 are n and
// a literal quote, other backslashes are themselves, a quote outside a
// literal one begins or ends the quoted part, and two quotes inside it
// (which runtimes read otherwise) do not read back.
std::optional<std::string> ReadCommandPromptWord(const std::string& word) {
  for (std::size_t at = word.find('%'); at != std::string::npos; at = word.find('%', at + 1)) {
    const std::size_t next = word.find('%', at + 1);
    if (next == std::string::npos) break;
    if (next == at + 1 || word[at + 1] != '"') return std::nullopt;
  }
  std::string line;  // what the program is given
  bool quoted = false;
  for (std::size_t at = 0; at < word.size(); ++at) {
    const char ch = word[at];
    if (ch == '"') quoted = !quoted;
    if (!quoted && ch == '^') {
      if (++at == word.size()) return std::nullopt;
      line += word[at];
      continue;
    }
    if (!quoted && std::string_view("&|<>() \t").find(ch) != std::string_view::npos) return std::nullopt;
    line += ch;
  }
  std::string name;
  quoted = false;
  std::size_t backslashes = 0;
  for (std::size_t at = 0; at < line.size(); ++at) {
    const char ch = line[at];
    if (ch == '\\') {
      ++backslashes;
      continue;
    }
    if (ch == '"') {
      name.append(backslashes / 2, '\\');
      if (backslashes % 2 == 1) {
        name += '"';
      } else if (quoted && at + 1 < line.size() && line[at + 1] == '"') {
        return std::nullopt;
      } else {
        quoted = !quoted;
      }
      backslashes = 0;
      continue;
    }
    name.append(backslashes, '\\');
    backslashes = 0;
    if (!quoted && (ch == ' ' || ch == '\t')) return std::nullopt;
    name += ch;
  }
  name.append(backslashes, '\\');
  if (quoted) return std::nullopt;
  return name;
}

#ifdef _WIN32
// The word as the system's own parse of a command line gives it to a
// program after its name.
std::optional<std::string> ParsedBySystem(const std::string& word) {
  const std::u8string utf8(reinterpret_cast<const char8_t*>(word.data()), word.size());
  const std::wstring line = L"progcut " + std::filesystem::path(utf8).wstring();
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(line.c_str(), &count);
  if (argv == nullptr) return std::nullopt;
  std::optional<std::string> name;
  if (count == 2) {
    const std::u8string parsed = std::filesystem::path(argv[1]).u8string();
    name = std::string(reinterpret_cast<const char*>(parsed.data()), parsed.size());
  }
  LocalFree(argv);
  return name;
}
#endif

// Reads `word` back to `name`, with the test's reader and, on Windows, the
// system's; a name that began with '-' is read back after ".\".
void ExpectReadsBack(const std::string& word, const std::string& name) {
  const std::string expected = !name.empty() && name.front() == '-' ? ".\\" + name : name;
  EXPECT_EQ(ReadCommandPromptWord(word), expected) << word;
#ifdef _WIN32
  EXPECT_EQ(ParsedBySystem(word), expected) << word;
#endif
}

TEST(CommandPromptWord, EachNameAsTheCommandPromptTakesIt) {
  const struct {
    const char* name;
    std::string utf8;
    std::optional<std::string> word;
  } cases[] = {
      {"plain", "GAME-1_a+b.d88", "GAME-1_a+b.d88"},
      {"a path", "C:\\games\\x/GAME.D88", "C:\\games\\x/GAME.D88"},
      {"a space", "my disk.d88", "\"my disk.d88\""},
      {"what the Command Prompt acts on", "a&b|c<d>e^f(g)h!i'j.d88", "\"a&b|c<d>e^f(g)h!i'j.d88\""},
      {"what PowerShell acts on", "$HOME`x;,=@#~[]{}.d88", "\"$HOME`x;,=@#~[]{}.d88\""},
      {"a variable's name", "100%PATH%.d88", "\"100\"%\"PATH\"%\".d88\""},
      {"% first and last", "%a%", "%\"a\"%"},
      {"% side by side", "a%%b", "\"a\"%\"\"%\"b\""},
      {"% alone", "%", "%"},
      {"a leading -", "-x.d88", ".\\-x.d88"},
      {"a leading - and a space", "-x y.d88", "\".\\-x y.d88\""},
      {"a backslash before the closing quote", "C:\\a b\\", "\"C:\\a b\\\\\""},
      {"backslashes before a %", "a b\\\\%c", "\"a b\\\\\\\\\"%\"c\""},
      {"backslashes elsewhere", "a\\\\b c", "\"a\\\\b c\""},
      {"empty", "", "\"\""},
      // é, テスト and U+00A0.
      {"UTF-8", "\xc3\xa9 \xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88\xc2\xa0.d88",
       "\"\xc3\xa9 \xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88\xc2\xa0.d88\""},
      {"a double quote", "a\"b", std::nullopt},
      {"a tab", "a\tb", std::nullopt},
      {"a newline", "a\nb", std::nullopt},
      {"DEL", "a\x7f", std::nullopt},
      {"a C1 control", "a\xc2\x85", std::nullopt},
      {"no UTF-8", "a\xff.d88", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> word = CommandPromptWord(c.utf8);
    EXPECT_EQ(word, c.word);
    if (word) ExpectReadsBack(*word, c.utf8);
  }
}

// Every printable ASCII character, alone, between letters, after a
// backslash and before a %, reads back; as do names that mix % with
// quoted parts and backslashes in every order.
TEST(CommandPromptWord, EveryCharacterReadsBack) {
  std::vector<std::string> names;
  for (char ch = ' '; ch < 0x7F; ++ch) {
    if (ch == '"') continue;
    const std::string one(1, ch);
    for (const std::string& name : {one, "a" + one + "b", "a\\" + one, one + "%", "%" + one}) names.push_back(name);
  }
  const char* const parts[] = {"%", "\\", " ", "a", "^"};
  for (const char* first : parts) {
    for (const char* second : parts) {
      for (const char* third : parts) names.push_back(std::string(first) + second + third);
    }
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(::testing::PrintToString(name));
    const std::optional<std::string> word = CommandPromptWord(name);
    ASSERT_TRUE(word.has_value());
    ExpectReadsBack(*word, name);
  }
}

#ifdef _WIN32
// The word on a console of code page 932, where the second byte of a
// character may be a backslash or a | (表 95 5C, ソ 83 5C, ポ 83 7C), as
// the word is before a closing quote, a % or another backslash: converted
// to the code page as the console gets it and back as the Command Prompt
// reads the console's line, in characters, the word is the same and reads
// back to the name; no trail byte is taken for a backslash to double.
TEST(CommandPromptWord, ReadsBackThroughCodePage932) {
  const std::string kanji = "\xe8\xa1\xa8", so = "\xe3\x82\xbd", po = "\xe3\x83\x9d";
  const std::string names[] = {kanji, kanji + " " + so, "C:\\" + kanji + "\\" + so + " x\\", po + "%" + kanji + "%.d88",
                               "-" + so + "\\" + kanji};
  for (const std::string& name : names) {
    SCOPED_TRACE(::testing::PrintToString(name));
    const std::optional<std::string> word = CommandPromptWord(name);
    ASSERT_TRUE(word.has_value());
    const std::wstring wide =
        std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(word->data()), word->size())).wstring();
    BOOL lacked = FALSE;
    const int size =
        WideCharToMultiByte(932, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, &lacked);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(932, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), size, nullptr, &lacked);
    ASSERT_FALSE(lacked) << "code page 932 lacks a character of the word";
    std::wstring read(wide.size(), L'\0');
    read.resize(static_cast<std::size_t>(
        MultiByteToWideChar(932, 0, bytes.data(), size, read.data(), static_cast<int>(read.size()))));
    EXPECT_EQ(read, wide);
    ExpectReadsBack(*word, name);
  }
}
#endif

}  // namespace
}  // namespace console
