// Where a line of words breaks: at the edges of the width, on a text line
// and on a shell line (whose break adds " \"), for words whose columns are
// not their bytes, compared with the whole text expected; and the rule the
// header gives its readers: every line within the width but for a word
// wider than a continuation line, and the line whole again once each
// continuation line is joined to the one before it.

#include "console/wrapped_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace console {
namespace {

// `count` copies of `piece`.
std::string Repeat(const std::string& piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

// What a line of `kind` and `indent` writes of `words`, given to Words.
std::string Written(WrappedLine::Kind kind, std::size_t indent, const std::string& words) {
  std::string text;
  WrappedLine line(text, TextForm::kUtf8, indent, kind);
  line.Words(words);
  line.End();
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
    EXPECT_EQ(Written(c.kind, c.indent, c.words), c.text);
  }
}

// The lines of `text`, each without its line end.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// The line whole again, as the header tells a reader to join it: a line
// that starts with more spaces than the line's own indent goes on the line
// before it, with nothing between where that one ends in a comma, with one
// space after dropping its " \" where it ends in one, with one space
// otherwise.
std::string Joined(const std::vector<std::string>& lines, std::size_t indent) {
  std::string whole;
  for (const std::string& line : lines) {
    const std::size_t spaces = line.find_first_not_of(' ');
    if (whole.empty() || spaces <= indent) {
      whole += (whole.empty() ? "" : "\n") + line;
      continue;
    }
    const bool shellBreak = whole.size() >= 2 && whole.compare(whole.size() - 2, 2, " \\") == 0;
    if (shellBreak) whole.pop_back();
    if (whole.back() != ',' && !shellBreak) whole += ' ';
    whole += line.substr(spaces);
  }
  return whole;
}

TEST(WrappedLine, ContinuationLinesJoinedGiveTheLineBackWhole) {
  const std::string kanji = "\xe6\x97\xa5";  // 日: 3 bytes, 2 columns
  const std::string list = "01:00:05:01[crc-data,size=128,stored=0,deleted]";
  const std::string wide = Repeat("w", 90);
  const struct {
    const char* name;
    WrappedLine::Kind kind;
    std::size_t indent;
    std::string words;
    std::size_t lines;  // how many it takes
  } cases[] = {
      {"many short words", WrappedLine::Kind::kText, 0, Repeat("word ", 40) + "end", 3},
      {"many short words after an indent", WrappedLine::Kind::kText, 2, Repeat("word ", 40) + "end", 3},
      {"lists broken after a comma", WrappedLine::Kind::kText, 2, "track 1 sectors 9 " + Repeat(list + " ", 5) + list,
       5},
      {"a list whose items keep a comma and space", WrappedLine::Kind::kText, 0,
       Repeat("a, b,c ", 6) + Repeat("item,", 30) + "y", 3},
      {"a shell line", WrappedLine::Kind::kShell, 2, "cut with progcut --disk 0 " + Repeat("word ", 30) + "end", 3},
      {"a word wider than a line", WrappedLine::Kind::kText, 2, "before " + wide + " after", 3},
      {"a shell word wider than a line", WrappedLine::Kind::kShell, 2, "cut " + wide + " c", 3},
      {"wide characters", WrappedLine::Kind::kText, 0, Repeat(kanji + kanji + kanji + " ", 30) + "end", 3},
      {"a whole line never breaks", WrappedLine::Kind::kWhole, 2, Repeat("word ", 40) + wide, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = Written(c.kind, c.indent, c.words);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const std::vector<std::string> lines = LinesOf(text);
    EXPECT_EQ(lines.size(), c.lines) << text;
    for (const std::string& each : lines) {
      if (c.kind == WrappedLine::Kind::kWhole || each.find(wide) != std::string::npos) continue;
      EXPECT_LE(DisplayColumns(each, TextForm::kUtf8), WrappedLine::kWidth) << each;
    }
    EXPECT_EQ(Joined(lines, c.indent), std::string(c.indent, ' ') + c.words);
  }
}

}  // namespace
}  // namespace console
