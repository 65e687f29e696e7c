#include "console/terminal.h"

#include "system_file/system_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <langinfo.h>

#include <cctype>
#include <clocale>
#include <string>
#endif

namespace console {

#ifdef _WIN32

TerminalCharset GetTerminalCharset(std::FILE* stream) {
  if (!system_file::IsTerminal(stream)) return TerminalCharset::kNone;
  switch (GetConsoleOutputCP()) {
    case CP_UTF8: return TerminalCharset::kUtf8;
    case 932: return TerminalCharset::kShiftJis;
    default: return TerminalCharset::kOther;
  }
}

TerminalCharset GetStreamCharset(std::FILE* stream) {
  const TerminalCharset charset = GetTerminalCharset(stream);
  return charset == TerminalCharset::kNone ? TerminalCharset::kUtf8 : charset;
}

#else

namespace {

// A character set's name as C libraries spell it, in capitals and without
// '-' and '_': "UTF-8" and "utf8" alike become "UTF8".
std::string Squeezed(const char* name) {
  std::string squeezed;
  for (const char* at = name; *at != '\0'; ++at) {
    if (*at == '-' || *at == '_') continue;
    squeezed += static_cast<char>(std::toupper(static_cast<unsigned char>(*at)));
  }
  return squeezed;
}

TerminalCharset CharsetNamed(const char* codeset) {
  if (codeset == nullptr) return TerminalCharset::kOther;
  const std::string name = Squeezed(codeset);
  if (name == "UTF8") return TerminalCharset::kUtf8;
  if (name == "SHIFTJIS" || name == "SJIS" || name == "CP932" || name == "WINDOWS31J" || name == "MSKANJI") {
    return TerminalCharset::kShiftJis;
  }
  return TerminalCharset::kOther;
}

}  // namespace

TerminalCharset GetStreamCharset(std::FILE*) {
  // The environment's locale is taken only for this question; the program
  // otherwise runs in the "C" locale, as it starts.
  if (std::setlocale(LC_CTYPE, "") == nullptr) return TerminalCharset::kOther;
  const TerminalCharset charset = CharsetNamed(nl_langinfo(CODESET));
  std::setlocale(LC_CTYPE, "C");
  return charset;
}

TerminalCharset GetTerminalCharset(std::FILE* stream) {
  return system_file::IsTerminal(stream) ? GetStreamCharset(stream) : TerminalCharset::kNone;
}

#endif

bool IsUtf8Terminal(std::FILE* stream) { return GetTerminalCharset(stream) == TerminalCharset::kUtf8; }

}  // namespace console
