#include "console/wrapped_line.h"

#include <algorithm>

namespace console {

WrappedLine::WrappedLine(std::string& out, TextForm textForm, std::size_t lineIndent, Kind lineKind)
    : text(out), form(textForm), indent(lineIndent), kind(lineKind), column(lineIndent) {
  text.append(indent, ' ');
}

bool WrappedLine::BreakFor(std::size_t separator, std::size_t columns) {
  // A shell line keeps room for the " \" that a break would end it with.
  const std::size_t room = kind == Kind::kShell ? kWidth - 2 : kWidth;
  if (kind == Kind::kWhole || atStart || column + separator + columns <= room) return false;
  Break();
  return true;
}

void WrappedLine::Break() {
  if (kind == Kind::kShell) text += " \\";
  text += '\n';
  column = indent + kContinuationIndent;
  text.append(column, ' ');
  atStart = true;
}

WrappedLine& WrappedLine::Word(std::string_view word) { return AddWord(word, 0); }

WrappedLine& WrappedLine::ListStart(std::string_view word) { return AddWord(word, 1); }

WrappedLine& WrappedLine::AddWord(std::string_view word, std::size_t reserve) {
  const std::size_t columns = DisplayColumns(word, form);
  if (!BreakFor(1, columns + reserve) && !atStart) {
    text += ' ';
    ++column;
  }
  text += word;
  column += columns;
  atStart = false;
  return *this;
}

WrappedLine& WrappedLine::Item(std::string_view item) {
  const std::size_t columns = DisplayColumns(item, form);
  // The comma stays with the item before it, at the end of the line.
  text += ',';
  ++column;
  BreakFor(0, columns + 1);
  text += item;
  column += columns;
  atStart = false;
  return *this;
}

WrappedLine& WrappedLine::List(std::string_view word) {
  const std::size_t comma = word.find(',');
  if (comma == std::string_view::npos || atStart || column + 1 + DisplayColumns(word, form) <= kWidth)
    return Word(word);
  ListStart(word.substr(0, comma));
  for (std::size_t at = comma + 1; at <= word.size();) {
    const std::size_t next = std::min(word.find(',', at), word.size());
    Item(word.substr(at, next - at));
    at = next + 1;
  }
  return *this;
}

WrappedLine& WrappedLine::Words(std::string_view line) {
  bool wordStarts = true;
  for (std::size_t at = 0, start = 0; at <= line.size(); ++at) {
    const bool last = at == line.size();
    // A space ends a word, but not after a comma; a comma ends an item of
    // a list, but not before a space.
    const bool wordEnds = last || (line[at] == ' ' && (at == 0 || line[at - 1] != ','));
    const bool itemEnds = !last && line[at] == ',' && (at + 1 == line.size() || line[at + 1] != ' ');
    if (!wordEnds && !itemEnds) continue;
    const std::string_view part = line.substr(start, at - start);
    if (!part.empty()) {
      if (!wordStarts) {
        Item(part);
      } else if (itemEnds) {
        ListStart(part);
      } else {
        Word(part);
      }
    }
    wordStarts = wordEnds;
    start = at + 1;
  }
  return *this;
}

void WrappedLine::End() { text += '\n'; }

}  // namespace console
