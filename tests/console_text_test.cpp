// progcut's console texts: each UTF-8 form is the Shift_JIS form converted,
// and the Shift_JIS forms are the exact bytes the command has always
// printed.

#include "command_common/console_text.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/expected_texts.h"

#if defined(__has_include)
#if __has_include(<iconv.h>) && !defined(_WIN32)
#include <iconv.h>
#define D88_HAVE_ICONV 1
#endif
#endif

namespace progcut {
namespace {

#ifdef D88_HAVE_ICONV
// `bytes` converted from `from` to `to` by the C library's iconv; empty when
// it cannot.
std::string Convert(std::string_view bytes, const char* from, const char* to) {
  const iconv_t converter = iconv_open(to, from);
  if (converter == reinterpret_cast<iconv_t>(-1)) return {};
  std::string in(bytes), out(bytes.size() * 4, '\0');
  char* inAt = in.data();
  char* outAt = out.data();
  std::size_t inLeft = in.size(), outLeft = out.size();
  const bool ok = iconv(converter, &inAt, &inLeft, &outAt, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0;
  iconv_close(converter);
  if (!ok) return {};
  out.resize(out.size() - outLeft);
  return out;
}
#endif

TEST(ConsoleText, UtfEightIsTheShiftJisConverted) {
#ifdef D88_HAVE_ICONV
  if (Convert("\x82\xa0", "SHIFT_JIS", "UTF-8").empty()) GTEST_SKIP() << "iconv here cannot convert Shift_JIS";
  for (const ConsoleText& text : kAllTexts) {
    SCOPED_TRACE(std::string(text.utf8));
    EXPECT_EQ(Convert(text.shiftJis, "SHIFT_JIS", "UTF-8"), text.utf8);
    EXPECT_EQ(Convert(text.utf8, "UTF-8", "SHIFT_JIS"), text.shiftJis);
  }
#else
  GTEST_SKIP() << "no iconv on this platform";
#endif
}

TEST(ConsoleText, ShiftJisBytesAsPrinted) {
  EXPECT_EQ(kCannotOpenText.shiftJis, d88test::kCannotOpen);
  EXPECT_EQ(kCannotReadText.shiftJis, d88test::kCannotRead);
  EXPECT_EQ(kExtractedText.shiftJis, d88test::kExtracted);
  EXPECT_EQ(kCannotCreateText.shiftJis, d88test::kCannotCreate);
  EXPECT_EQ(kCannotWriteText.shiftJis, d88test::kCannotWrite);
  EXPECT_EQ(kNothingToCutText.shiftJis, d88test::kNothingToCut);
  EXPECT_EQ(d88test::kCannotOpen.size(), 30u);
  EXPECT_EQ(d88test::kExtracted.size(), 31u);
  EXPECT_EQ(d88test::kNothingToCut.size(), 28u);
}

}  // namespace
}  // namespace progcut
