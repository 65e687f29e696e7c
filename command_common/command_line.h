// File names from the command line and in messages, in the system's own
// form, which only the system can give: on Windows the wide command line,
// since main's narrow argv holds only what the ANSI code page can spell.
// POSIX and Windows side by side in command_line.cpp.

#ifndef COMMAND_COMMON_COMMAND_LINE_H_
#define COMMAND_COMMON_COMMAND_LINE_H_

#include <cstdio>
#include <filesystem>
#include <string>

namespace progcut::platform {

// Argument `index` (1 to argc - 1) of the program's command line as a path.
// POSIX: argv[index], byte for byte. Windows: when argv holds the
// arguments of the program's own command line (main's argv), that argument
// of the wide command line the system started the program with
// (GetCommandLineW); argv[index] for any other vector, and where the two do
// not agree in count. Empty for an index out of range.
std::filesystem::path ArgumentPath(int argc, const char* const* argv, int index);

// `path` as bytes for a message on `stream`. POSIX: its bytes. Windows: in
// the console's code page for a console, in UTF-8 for a file or a pipe.
std::string PathForDisplay(const std::filesystem::path& path, std::FILE* stream);

// `path` as UTF-8, for a text written for scripts. POSIX: its bytes, as
// the system names it (UTF-8 in a UTF-8 locale; whatever else is there is
// the reader's to replace). Windows: its wide form in UTF-8.
std::string PathAsUtf8(const std::filesystem::path& path);

}  // namespace progcut::platform

#endif  // COMMAND_COMMON_COMMAND_LINE_H_
