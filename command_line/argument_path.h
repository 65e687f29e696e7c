// File names from the command line, in the system's own form, which only
// the system can give: on Windows the wide command line, since main's
// narrow argv holds only what the ANSI code page can spell. POSIX and
// Windows side by side in argument_path.cpp.

#ifndef COMMAND_LINE_ARGUMENT_PATH_H_
#define COMMAND_LINE_ARGUMENT_PATH_H_

#include <filesystem>

namespace command_line {

// Argument `index` (1 to argc - 1) of the program's command line as a path.
// POSIX: argv[index], byte for byte. Windows: when argv holds the
// arguments of the program's own command line (main's argv), that argument
// of the wide command line the system started the program with
// (GetCommandLineW); argv[index] for any other vector, and where the two do
// not agree in count. Empty for an index out of range.
std::filesystem::path ArgumentPath(int argc, const char* const* argv, int index);

}  // namespace command_line

#endif  // COMMAND_LINE_ARGUMENT_PATH_H_
