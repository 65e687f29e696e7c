// Which character set the terminal a stream reaches shows (whether it is
// one is system_file/system_file.h's), which only the system can tell.
// POSIX and Windows side by side in terminal.cpp.

#ifndef CONSOLE_TERMINAL_H_
#define CONSOLE_TERMINAL_H_

#include <cstdio>

namespace console {

// What a stream reaches, as far as the bytes shown on it go.
enum class TerminalCharset {
  kNone,      // not a terminal: a file, a pipe, a device
  kUtf8,      // a terminal that shows UTF-8
  kShiftJis,  // a terminal that shows Shift_JIS (code page 932)
  kOther,     // a terminal of any other character set
};

// POSIX: whether `stream` is a terminal (isatty), and the character set of
// the locale that LC_ALL, LC_CTYPE or LANG name (as the C library resolves
// them). Windows: whether it is a console, and its output code page (65001
// UTF-8, 932 Shift_JIS).
TerminalCharset GetTerminalCharset(std::FILE* stream);

// GetTerminalCharset(stream) is kUtf8.
bool IsUtf8Terminal(std::FILE* stream);

// The character set that what is written to `stream` is read in, whatever
// it reaches (never kNone). POSIX: the locale's, as for a terminal, also
// for a file or a pipe, whose reader (grep, a shell) reads by the same
// locale. Windows: the console's output code page for a console; UTF-8
// for a file or a pipe, as paths are written there.
TerminalCharset GetStreamCharset(std::FILE* stream);

}  // namespace console

#endif  // CONSOLE_TERMINAL_H_
