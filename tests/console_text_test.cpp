// progcut's console texts: each UTF-8 form is the Shift_JIS form converted,
// and the Shift_JIS forms are the exact bytes the command has always
// printed.

#include "console/console_text.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/expected_texts.h"
#include "tests/test_support.h"

namespace progcut {
namespace {

#ifndef _WIN32
// `bytes` converted by iconv; empty when it cannot.
std::string Convert(std::string_view bytes, const char* from, const char* to) {
  return d88test::ConvertWithIconv(bytes, from, to).value_or("");
}
#endif

TEST(ConsoleText, UtfEightIsTheShiftJisConverted) {
#ifndef _WIN32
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
  EXPECT_EQ(kCannotWriteInputText.shiftJis, d88test::kCannotWriteInput);
  EXPECT_EQ(d88test::kCannotOpen.size(), 30u);
  EXPECT_EQ(d88test::kExtracted.size(), 31u);
  EXPECT_EQ(d88test::kNothingToCut.size(), 28u);
}

}  // namespace
}  // namespace progcut
