#include "command_common/terminal.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#endif

namespace progcut::platform {

#ifdef _WIN32

bool IsUtf8Terminal(std::FILE* stream) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0 && GetConsoleOutputCP() == CP_UTF8;
}

bool IsTerminal(std::FILE* stream) {
  // _isatty is true for NUL and other character devices too; a console is
  // what answers GetConsoleMode.
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

#else

bool IsUtf8Terminal(std::FILE* stream) {
  if (isatty(fileno(stream)) == 0) return false;
  // The environment's locale is taken only for this question; the program
  // otherwise runs in the "C" locale, as it starts.
  if (std::setlocale(LC_CTYPE, "") == nullptr) return false;
  const char* codeset = nl_langinfo(CODESET);
  const bool utf8 = codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  std::setlocale(LC_CTYPE, "C");
  return utf8;
}

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

#endif

}  // namespace progcut::platform
