// progcut's console texts: each UTF-8 form is the Shift_JIS form converted,
// and the Shift_JIS forms are the exact bytes the command has always
// printed.

#include "console/console_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>

#include "tests/expected_texts.h"
#include "tests/test_files.h"
#include "tests/test_support.h"

namespace console {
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

// Each text as the command writes it to a file: its Shift_JIS bytes whole,
// the exact bytes progcut has always printed, and nothing else.
TEST(ConsoleText, ShiftJisBytesAsPrinted) {
  const struct {
    const ConsoleText& text;
    const std::string& printed;
  } cases[] = {
      {kCannotOpenText, d88test::kCannotOpen},
      {kCannotReadText, d88test::kCannotRead},
      {kExtractedText, d88test::kExtracted},
      {kCannotCreateText, d88test::kCannotCreate},
      {kCannotWriteText, d88test::kCannotWrite},
      {kNothingToCutText, d88test::kNothingToCut},
      {kCannotWriteInputText, d88test::kCannotWriteInput},
  };
  const d88test::TempDir dir;
  const std::filesystem::path path = dir / "text";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.printed);
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(WriteText(file, c.text));
    ASSERT_EQ(std::fclose(file), 0);
    const auto written = d88test::ReadFile(path);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(std::string(written->begin(), written->end()), c.printed);
    // Both forms end as the line the header promises.
    EXPECT_TRUE(c.text.shiftJis.ends_with(".\n"));
    EXPECT_TRUE(c.text.utf8.ends_with(".\n"));
  }
  EXPECT_EQ(std::size(kAllTexts), std::size(cases));
}

// WriteAndFlush writes the bytes as they are; a stream that takes no bytes
// (one open only for reading) fails both writes.
TEST(ConsoleText, WritesAreCheckedByTheirBytes) {
  const d88test::TempDir dir;
  const std::filesystem::path path = dir / "text";
  std::FILE* file = std::fopen(path.string().c_str(), "wb");
  ASSERT_NE(file, nullptr);
  const std::string_view bytes("help\0\xff\n", 7);
  EXPECT_TRUE(WriteAndFlush(file, bytes));
  ASSERT_EQ(std::fclose(file), 0);
  EXPECT_EQ(d88test::ReadFile(path), d88test::Bytes(bytes.begin(), bytes.end()));
  std::FILE* input = std::fopen(path.string().c_str(), "rb");
  ASSERT_NE(input, nullptr);
  EXPECT_FALSE(WriteText(input, kExtractedText));
  EXPECT_FALSE(WriteAndFlush(input, bytes));
  std::fclose(input);
  EXPECT_EQ(d88test::ReadFile(path), d88test::Bytes(bytes.begin(), bytes.end()));
}

}  // namespace
}  // namespace console
