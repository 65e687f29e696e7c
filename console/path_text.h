// A path as bytes for a stream, which only the system can give: on Windows
// a path is wide, and a console shows its own code page. POSIX and Windows
// side by side in path_text.cpp.

#ifndef CONSOLE_PATH_TEXT_H_
#define CONSOLE_PATH_TEXT_H_

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace console {

// `path` as bytes for a message on `stream`. POSIX: its bytes. Windows: in
// the console's code page for a console, in UTF-8 for a file or a pipe.
std::string PathForDisplay(const std::filesystem::path& path, std::FILE* stream);

// `path` as UTF-8, for a text written for scripts. POSIX: its bytes, as
// the system names it (UTF-8 in a UTF-8 locale; whatever else is there is
// the reader's to replace). Windows: its wide form in UTF-8.
std::string PathAsUtf8(const std::filesystem::path& path);

// UTF-8 `utf8` as bytes for `stream`. POSIX: as it is. Windows: as it is
// for a file, a pipe or a console in code page 65001; in the console's
// code page for another console, where each character that code page
// lacks is '?' and makes `whole` false (which is otherwise left alone).
std::string Utf8ForStream(std::string_view utf8, std::FILE* stream, bool& whole);

}  // namespace console

#endif  // CONSOLE_PATH_TEXT_H_
