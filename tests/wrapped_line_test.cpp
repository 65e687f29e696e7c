// Where a line of words breaks: at the edges of the width, on a text line
// and on a shell line (whose break adds " \"), for words whose columns are
// not their bytes, compared with the whole text expected.

#include "console/wrapped_line.h"

#include <gtest/gtest.h>

#include <string>

namespace console {
namespace {

// `count` copies of `piece`.
std::string Repeat(const std::string& piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

TEST(WrappedLine, BreaksOnlyWhereTheNextWordWouldPassTheWidth) {
  const std::string kanji = "\xe6\x97\xa5";  // 日: 3 bytes, 2 columns
  const struct {
    const char* name;
    WrappedLine::Kind kind;
    std::size_t indent;
    std::string words;  // given to Words
    std::string text;   // the lines written
  } cases[] = {
      {"a word that ends at column 80 stays", WrappedLine::Kind::kText, 0, Repeat("a", 39) + " " + Repeat("b", 40),
       Repeat("a", 39) + " " + Repeat("b", 40) + "\n"},
      {"a word that would end at column 81 goes on", WrappedLine::Kind::kText, 0,
       Repeat("a", 39) + " " + Repeat("b", 41), Repeat("a", 39) + "\n    " + Repeat("b", 41) + "\n"},
      {"the same after an indent", WrappedLine::Kind::kText, 2, "x " + Repeat("a", 75) + " y",
       "  x " + Repeat("a", 75) + "\n      y\n"},
      // Its break adds " \": a word may end at column 78, not 79.
      {"a shell word that ends at column 78 stays", WrappedLine::Kind::kShell, 2,
       "cut " + Repeat("a", 36) + " " + Repeat("b", 35) + " c",
       "  cut " + Repeat("a", 36) + " " + Repeat("b", 35) + " \\\n      c\n"},
      {"a shell word that would end at column 79 goes on", WrappedLine::Kind::kShell, 2,
       "cut " + Repeat("a", 36) + " " + Repeat("b", 36) + " c",
       "  cut " + Repeat("a", 36) + " \\\n      " + Repeat("b", 36) + " c\n"},
      // 30 kanji take 60 columns in 90 bytes: the next word fits by columns.
      {"a wide word counted in columns", WrappedLine::Kind::kText, 0, Repeat(kanji, 30) + " " + Repeat("a", 19),
       Repeat(kanji, 30) + " " + Repeat("a", 19) + "\n"},
      {"a wide word that passes by a column", WrappedLine::Kind::kText, 0, Repeat(kanji, 30) + " " + Repeat("a", 20),
       Repeat(kanji, 30) + "\n    " + Repeat("a", 20) + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    WrappedLine line(text, TextForm::kUtf8, c.indent, c.kind);
    line.Words(c.words);
    line.End();
    EXPECT_EQ(text, c.text);
  }
}

}  // namespace
}  // namespace console
