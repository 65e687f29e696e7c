// Lines of words within the 80 columns of a screen, for d88info's text
// forms. A line breaks between two words, or after a comma between two
// items of a list, where the next would pass 80 columns, and goes on on a
// continuation line indented four columns further than the line's own
// indent. A word is never broken: one wider than a continuation line has
// room for stands alone on one and passes the width. Widths are the
// terminal columns of what is written (DisplayColumns).
//
// So a reader gets each line back whole by joining every line that starts
// with more spaces than a line's own indent (0 or 2) to the line before
// it: with nothing between where that one ends in a comma; after dropping
// its " \" where it ends in one (a shell line, below), with one space;
// with one space otherwise. For that, words are separated by one space and
// none ends in a comma (Words keeps ", " inside a word). A whole line
// (kWhole) never breaks.

#ifndef CONSOLE_WRAPPED_LINE_H_
#define CONSOLE_WRAPPED_LINE_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "console/display_text.h"

namespace console {

class WrappedLine {
 public:
  static constexpr std::size_t kWidth = 80;
  static constexpr std::size_t kContinuationIndent = 4;

  // How a line breaks.
  enum class Kind {
    kText,
    // A command line for a POSIX shell: each break ends in " \", which the
    // shell reads as no break at all, so that the lines together are the
    // one command.
    kShell,
    // A line that never breaks, whatever its width.
    kWhole,
  };

  // Starts a line of `indent` spaces in `out`, which the caller may empty
  // between any two calls (what is written only ever goes at its end).
  WrappedLine(std::string& out, TextForm form, std::size_t indent, Kind kind = Kind::kText);

  // `word` after a space, or first on a continuation line.
  WrappedLine& Word(std::string_view word);
  // The same for the first item of a list, which Items follow: it leaves
  // room for the comma after it.
  WrappedLine& ListStart(std::string_view word);
  // A word that holds a list, its items between commas ("01:00:05:01[crc-
  // data,size=128]"): as one Word where it fits on the line, else as its
  // first item by ListStart and the others by Item.
  WrappedLine& List(std::string_view word);
  // Each word of `text`, which holds no line end: its parts between
  // spaces, but a space after a comma, which stays inside the word; each
  // part a list whose items, between commas, are Items after the first.
  WrappedLine& Words(std::string_view text);
  // `item` after a comma, as the next item of a list that ListStart
  // began, or first on a continuation line after it. It leaves room for a
  // comma after it too, so that a comma never passes the width.
  WrappedLine& Item(std::string_view item);
  // Goes on a continuation line, whether or not the next word would fit.
  void Break();
  // Ends the line (a line end).
  void End();

 private:
  // Goes on a continuation line where `columns` more, after a separator
  // of `separator` columns, would pass the width; true when it did.
  bool BreakFor(std::size_t separator, std::size_t columns);
  // Word and ListStart: `reserve` columns kept after it.
  WrappedLine& AddWord(std::string_view word, std::size_t reserve);

  std::string& text;
  TextForm form;
  std::size_t indent;
  Kind kind;
  std::size_t column;
  bool atStart = true;  // nothing written on the line after its indent
};

}  // namespace console

#endif  // CONSOLE_WRAPPED_LINE_H_
