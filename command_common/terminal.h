// Whether a stream reaches a terminal, and one that shows UTF-8, which only
// the system can tell. POSIX and Windows side by side in terminal.cpp.

#ifndef COMMAND_COMMON_TERMINAL_H_
#define COMMAND_COMMON_TERMINAL_H_

#include <cstdio>

namespace progcut::platform {

// POSIX: `stream` is a terminal, and the character set of the locale that
// LC_ALL, LC_CTYPE or LANG name (as the C library resolves them) is UTF-8.
// Windows: `stream` is a console whose output code page is 65001. False for
// a file, a pipe, or a terminal of any other character set.
bool IsUtf8Terminal(std::FILE* stream);

// POSIX: `stream` is a terminal (isatty). Windows: `stream` is a console.
// False for a file, a pipe, a device such as the null device.
bool IsTerminal(std::FILE* stream);

}  // namespace progcut::platform

#endif  // COMMAND_COMMON_TERMINAL_H_
