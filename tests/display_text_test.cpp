// The bytes a disk name or a system text becomes on each kind of stream:
// a table of awkward names shown in every form and read back to their
// bytes by a parser of the test's own, the edges of every escape range,
// and the conversion checked against the C library's iconv directly.

#include "console/display_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/shift_jis.h"
#include "tests/test_support.h"

namespace console {
namespace {

const TextForm kForms[] = {TextForm::kOwnBytes, TextForm::kUtf8, TextForm::kAscii};

const char* FormName(TextForm form) {
  switch (form) {
    case TextForm::kOwnBytes: return "own bytes";
    case TextForm::kUtf8: return "UTF-8";
    case TextForm::kAscii: return "ASCII";
  }
  return "?";
}

// Whether the system here converts Shift_JIS at all (a C library without
// the CP932 table shows every name escaped instead).
bool CanConvert() {
  std::string utf8;
  return console::platform::AppendShiftJisAsUtf8("\x82\xa0", utf8) && utf8 == "\xe3\x81\x82";
}

// The UTF-8 characters of `utf8` back in Shift_JIS, by a route of the
// test's own where there is one.
std::optional<std::string> BackToShiftJis(const std::string& utf8) {
#ifdef _WIN32
  std::string out;
  if (!console::platform::AppendUtf8AsShiftJis(utf8, out)) return std::nullopt;
  return out;
#else
  return d88test::ConvertWithIconv(utf8, "UTF-8", "CP932");
#endif
}

int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

// A quoted name read back to its bytes: \xNN (lower-case hex), \\ and \"
// are escapes, a raw quote or a lone backslash is an error; anything else is
// itself, and in UTF-8 runs of it go back to Shift_JIS.
std::optional<std::string> ReadBack(const std::string& shown, TextForm form) {
  std::string bytes, run;
  const auto flush = [&]() -> bool {
    if (run.empty()) return true;
    // ASCII is itself in both; only other characters need the way back.
    const bool ascii =
        std::all_of(run.begin(), run.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
    std::optional<std::string> back = form == TextForm::kUtf8 && !ascii ? BackToShiftJis(run) : run;
    run.clear();
    if (!back) return false;
    bytes += *back;
    return true;
  };
  for (std::size_t at = 0; at < shown.size(); ++at) {
    const char ch = shown[at];
    if (ch == '"') return std::nullopt;
    if (ch != '\\') {
      run += ch;
      continue;
    }
    if (!flush() || at + 1 >= shown.size()) return std::nullopt;
    const char next = shown[++at];
    if (next == '\\' || next == '"') {
      bytes += next;
    } else if (next == 'x' && at + 2 < shown.size() && HexDigit(shown[at + 1]) >= 0 && HexDigit(shown[at + 2]) >= 0) {
      bytes += static_cast<char>(HexDigit(shown[at + 1]) * 16 + HexDigit(shown[at + 2]));
      at += 2;
    } else {
      return std::nullopt;
    }
  }
  if (!flush()) return std::nullopt;
  return bytes;
}

// Whether `text` holds a byte a terminal may act on: a C0 control, DEL, a
// raw C1 byte that does not belong to a UTF-8 character, or a C1 control
// in UTF-8.
bool HoldsControl(const std::string& text, TextForm form) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[at + 1]) <= 0x9F) {
      return true;
    }
    if (form == TextForm::kAscii && byte >= 0x80) return true;
  }
  return false;
}

// Names that have gone wrong somewhere, or nearly would: each shown in
// every form must read back to its bytes and hold nothing a terminal acts
// on.
const std::string kAwkwardNames[] = {
    "\x95\x5c",                              // 表: its second byte is the backslash
    "AB\x95\x5c",                            // 表 last, as a name ends in its quotes
    "\x95\x5c\"",                            // 表 and then a quote
    "\x95\x5c\x95\x5c",                      // two of them
    "\\\"\\x41",                             // backslash, quote, a text that looks escaped
    std::string("\x00\x1f\x20\x7e\x7f", 5),  // the edges of C0 and DEL
    "\x80\x9f\xa0\xa1\xdf",                  // the edges of raw C1, and of katakana
    "\xc2\x7f\xc2\x80\xc2\x9f\xc2\xa0",      // the edges of C1 in UTF-8
    "\x81\xc2\x9b@",                         // a lead byte before a UTF-8 C1 control
    "\x83\x1b",                              // a lead byte before a C0 control
    "\x83\x74\x83\x40\x83\x43\x83\x8b",      // ファイル
    "\xb1\x83\x41\xdf",                      // half-width katakana around a pair
    "\x85\x40",                              // a pair no table holds
    "\xed\x40\xfa\x5c",                      // one kanji twice (NEC and IBM rows): one reads back to the other
    "\xe0",                                  // a lead byte at the end
    "\xe0\x06A\xe6",                         // a lead byte before a control, and one at the end
    "\xf0\x40\xeb\x40",                      // a user-defined pair, and one no table holds
    "\xfc\xfc\xfd\xfe\xff",                  // the last lead and trail, and bytes no character uses
    "ABCDEFGHIJKLMNO\x83",                   // sixteen bytes cut inside a pair
    "\xe3\x82\xb2\xc3\xa9",                  // a UTF-8 name where Shift_JIS was expected
    "\xee\xe0\x8b\xb4",                      // a pair that reads back as another, before one that does not
    "\x87\x90\x88\xea",                      // the same with an NEC special character
};

TEST(DisplayText, EveryNameReadsBackInEveryForm) {
  for (const TextForm form : kForms) {
    for (const std::string& name : kAwkwardNames) {
      SCOPED_TRACE(std::string(FormName(form)) + ": " + ::testing::PrintToString(name));
      const std::string shown = QuotedName(name, form);
      EXPECT_FALSE(HoldsControl(shown, form)) << ::testing::PrintToString(shown);
      const std::optional<std::string> back = ReadBack(shown, form);
      ASSERT_TRUE(back.has_value()) << ::testing::PrintToString(shown);
      EXPECT_EQ(*back, name) << ::testing::PrintToString(shown);
    }
  }
}

// A text and what a call shows of it in each form.
struct ShownInEachForm {
  std::string text;
  std::string ownBytes;
  std::string utf8;
  std::string ascii;
};

// Checks what `show` gives of each case's text in each form; the forms of
// `byTable` only where the system converts Shift_JIS, since they show a
// character by its table.
void ExpectShown(std::string (*show)(std::string_view, TextForm), const std::vector<ShownInEachForm>& cases,
                 const std::vector<TextForm>& byTable) {
  const bool converts = CanConvert();
  for (const ShownInEachForm& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    for (const auto& [form, expected] : {std::pair{TextForm::kOwnBytes, &c.ownBytes},
                                         std::pair{TextForm::kUtf8, &c.utf8}, std::pair{TextForm::kAscii, &c.ascii}}) {
      if (!converts && std::find(byTable.begin(), byTable.end(), form) != byTable.end()) continue;
      EXPECT_EQ(show(c.text, form), *expected) << FormName(form);
    }
  }
}

TEST(DisplayText, NamesAsEachFormShowsThem) {
  // Either form shows a character only by the system's table.
  ExpectShown(QuotedName,
              {
                  {"\x95\x5c", "\\x95\\x5c", "\xe8\xa1\xa8", "\\x95\\\\"},
                  {"A\\\"", "A\\\\\\\"", "A\\\\\\\"", "A\\\\\\\""},
                  {"\x83\x74\x83\x40", "\x83\x74\x83\x40", "\xe3\x83\x95\xe3\x82\xa1", "\\x83t\\x83@"},
                  {"\x1f\x20\x7e\x7f", "\\x1f ~\\x7f", "\\x1f ~\\x7f", "\\x1f ~\\x7f"},
                  // 0x5C and 0x7E are ASCII in code page 932, not the yen sign and the
                  // overline of JIS X 0201.
                  {"\\~", "\\\\~", "\\\\~", "\\\\~"},
                  // 0x9F begins a pair where a trail byte follows it, and is a C1
                  // control where none does.
                  {"\x9f\xa0\x9f \xa0", "\x9f\xa0\\x9f \\xa0", "\xe6\xb3\x9b\\x9f \\xa0", "\\x9f\\xa0\\x9f \\xa0"},
                  {"\xa1\xdf", "\xa1\xdf", "\xef\xbd\xa1\xef\xbe\x9f", "\\xa1\\xdf"},
                  // As Shift_JIS these bytes are ﾂ, 淞 and a byte of no character; only
                  // their own bytes would be a C1 control in UTF-8.
                  {"\xc2\x9f\xc2\xa0", "\\xc2\\x9f\xc2\\xa0", "\xef\xbe\x82\xe6\xb7\x9e\\xa0", "\\xc2\\x9f\\xc2\\xa0"},
                  // A pair that does not convert and read back is escaped whole: no
                  // character starts on its second byte.
                  {"\x85\x40", "\\x85\\x40", "\\x85\\x40", "\\x85@"},
                  {"\xeb\x40", "\\xeb\\x40", "\\xeb\\x40", "\\xeb@"},
                  {"\xed\x40\xfa\x5c", "\\xed\\x40\\xfa\\x5c", "\\xed\\x40\xe7\xba\x8a", "\\xed@\\xfa\\\\"},
                  // The user-defined rows, which the tables hold as characters of
                  // private use that no font shows alike, beside an IBM extension
                  // that reads back (a small roman numeral one).
                  {"\xf0\x40\xf9\xfc\xfa\x40", "\\xf0\\x40\\xf9\\xfc\xfa\x40", "\\xf0\\x40\\xf9\\xfc\xe2\x85\xb0",
                   "\\xf0@\\xf9\\xfc\\xfa@"},
                  // As a PC-98 writes them: an IBM extension and an NEC special
                  // character, each of which reads back as another pair.
                  {"\xee\xe0\x8b\xb4", "\\xee\\xe0\x8b\xb4", "\\xee\\xe0\xe6\xa9\x8b", "\\xee\\xe0\\x8b\\xb4"},
                  {"\x87\x90\x88\xea", "\\x87\\x90\x88\xea", "\\x87\\x90\xe4\xb8\x80", "\\x87\\x90\\x88\\xea"},
                  // A lead byte that begins no pair: at the end, before a control,
                  // before a byte no pair ends with; and the bytes no character uses.
                  {"\xe0", "\\xe0", "\\xe0", "\\xe0"},
                  {"\xe0\x06", "\\xe0\\x06", "\\xe0\\x06", "\\xe0\\x06"},
                  {"A\xe6", "A\\xe6", "A\\xe6", "A\\xe6"},
                  {"\x81\x20", "\\x81 ", "\\x81 ", "\\x81 "},
                  {"\x80\xa0\xfd\xfe\xff", "\\x80\\xa0\\xfd\\xfe\\xff", "\\x80\\xa0\\xfd\\xfe\\xff",
                   "\\x80\\xa0\\xfd\\xfe\\xff"},
                  // The edges of the second byte of a pair: 0x40, 0x7E, 0x80, 0xFC, and
                  // 0x7F, which is none.
                  {"\x81\x40\x81\x7e", "\x81\x40\x81\x7e", "\xe3\x80\x80\xc3\x97", "\\x81@\\x81~"},
                  {"\x81\x80\x81\xfc", "\x81\x80\x81\xfc", "\xc3\xb7\xe2\x97\xaf", "\\x81\\x80\\x81\\xfc"},
                  {"\x81\x7f", "\\x81\\x7f", "\\x81\\x7f", "\\x81\\x7f"},
              },
              {TextForm::kOwnBytes, TextForm::kUtf8});
}

TEST(DisplayText, SystemTextKeepsBackslashesAndEscapesControls) {
  ExpectShown(
      SystemText,
      {
          {"C:\\disks\\a \"b\".d88", "C:\\disks\\a \"b\".d88", "C:\\disks\\a \"b\".d88", "C:\\disks\\a \"b\".d88"},
          {"\x1b[2J\x7f", "\\x1b[2J\\x7f", "\\x1b[2J\\x7f", "\\x1b[2J\\x7f"},
          {"\xe3\x82\xb2\xc3\xa9", "\xe3\x82\xb2\xc3\xa9", "\xe3\x82\xb2\xc3\xa9", "\\xe3\\x82\\xb2\\xc3\\xa9"},
          // C1 in UTF-8 and raw, the first characters beyond them, and bytes
          // that are no UTF-8: a stray continuation, overlong forms, a
          // surrogate, a value above U+10FFFF, a character cut short.
          {"\xc2\x9f\xc2\xa0\x9f", "\\xc2\\x9f\xc2\\xa0\\x9f", "\\xc2\\x9f\xc2\xa0\\x9f", "\\xc2\\x9f\\xc2\\xa0\\x9f"},
          {"\xc0\xaf\xe0\x80\xaf", "\xc0\xaf\xe0\x80\xaf", "\\xc0\\xaf\\xe0\\x80\\xaf", "\\xc0\\xaf\\xe0\\x80\\xaf"},
          {"\xed\xa0\x80\xf4\x90\x80\x80", "\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80", "\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80",
           "\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80"},
          {"\xf0\x9f\x98\x80\xe3\x82", "\\xf0\\x9f\\x98\\x80\xe3\x82", "\xf0\x9f\x98\x80\\xe3\\x82",
           "\\xf0\\x9f\\x98\\x80\\xe3\\x82"},
      },
      {TextForm::kOwnBytes});
}

TEST(DisplayText, ShiftJisToUtf8ReplacesWhatIsNoCharacter) {
  if (!CanConvert()) GTEST_SKIP() << "the C library here does not convert Shift_JIS";
  const struct {
    std::string name;
    std::string utf8;
  } cases[] = {
      {"SAMPLE", "SAMPLE"},
      {"\x95\x5c\\~", "\xe8\xa1\xa8\\~"},
      {std::string("\x1b\x00", 2), std::string("\x1b\x00", 2)},
      {"\x80\xa0\xfd", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      // A pair with no character: both bytes replaced, and nothing read
      // from its second.
      {"\x85\x40", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"\x85\x40\x82\xa0", "\xef\xbf\xbd\xef\xbf\xbd\xe3\x81\x82"},
      {"\xb1\xe0", "\xef\xbd\xb1\xef\xbf\xbd"},
      {"\xed\x40", "\xe7\xba\x8a"},
      // A user-defined pair is no character, though the table gives it one
      // of private use.
      {"\xf0\x40"
       "A",
       "\xef\xbf\xbd\xef\xbf\xbd"
       "A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.name));
    EXPECT_EQ(ShiftJisToUtf8(c.name), c.utf8);
  }
}

// Columns as a terminal shows the text: a column a byte but in UTF-8,
// where a kana, a kanji, a full-width form or a supplementary ideograph
// takes two, a combining mark none, and a byte that is no character one
// (it is printed as itself, or escaped before it is counted).
TEST(DisplayText, DisplayColumnsCountWhatATerminalShows) {
  const struct {
    std::string text;
    TextForm form;
    std::size_t columns;
  } cases[] = {
      {"track 0", TextForm::kUtf8, 7},
      {"\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88.d88", TextForm::kUtf8, 10},  // テスト.d88
      {"\xe4\xb8\x80", TextForm::kUtf8, 2},                               // U+4E00, the first kanji
      {"\xe9\xbf\xbf", TextForm::kUtf8, 2},                               // U+9FFF
      {"\xef\xbc\xa1", TextForm::kUtf8, 2},                               // U+FF21, a full-width A
      {"\xef\xbd\xb1", TextForm::kUtf8, 1},                               // U+FF71, a half-width kana
      {"\xf0\xa0\x80\x80", TextForm::kUtf8, 2},                           // U+20000
      {"e\xcc\x81", TextForm::kUtf8, 1},                                  // e and a combining acute
      {"\xe2\x80\x8b", TextForm::kUtf8, 0},                               // U+200B, zero width
      {"\xc3\xa9", TextForm::kUtf8, 1},                                   // U+00E9
      {"\xff\xfe", TextForm::kUtf8, 2},                                   // no characters
      {"\x83\x65\x83\x58", TextForm::kOwnBytes, 4},                       // テス in Shift_JIS
      {"\xe3\x83\x86", TextForm::kAscii, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(DisplayColumns(c.text, c.form), c.columns);
  }
}

}  // namespace
}  // namespace console
