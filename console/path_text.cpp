#include "console/path_text.h"

#ifdef _WIN32
#include <windows.h>

#include <io.h>
#endif

namespace console {

#ifdef _WIN32

std::string PathForDisplay(const std::filesystem::path& path, std::FILE* stream) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  const UINT codePage = GetConsoleMode(handle, &mode) != 0 ? GetConsoleOutputCP() : CP_UTF8;
  const std::wstring& wide = path.native();
  if (wide.empty()) return {};
  const int size =
      WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), size, nullptr, nullptr);
  }
  return bytes;
}

std::string PathAsUtf8(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(reinterpret_cast<const char*>(utf8.data()), utf8.size());
}

std::string Utf8ForStream(std::string_view utf8, std::FILE* stream, bool& whole) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  const UINT codePage = GetConsoleMode(handle, &mode) != 0 ? GetConsoleOutputCP() : CP_UTF8;
  if (codePage == CP_UTF8 || utf8.empty()) return std::string(utf8);
  const int wideSize = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(wideSize > 0 ? wideSize : 0), L'\0');
  if (wideSize > 0) {
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), wideSize);
  }
  // No best fit: a character the code page lacks must not pass for
  // another (an accented letter for a plain one names another file).
  BOOL usedDefault = FALSE;
  DWORD flags = WC_NO_BEST_FIT_CHARS;
  BOOL* told = &usedDefault;
  int size = WideCharToMultiByte(codePage, flags, wide.data(), wideSize, nullptr, 0, "?", told);
  if (size <= 0) {
    // Code pages that take neither (some stateful ones): converted as they
    // can be, and not said to be whole.
    flags = 0;
    told = nullptr;
    whole = false;
    size = WideCharToMultiByte(codePage, flags, wide.data(), wideSize, nullptr, 0, nullptr, nullptr);
  }
  std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(codePage, flags, wide.data(), wideSize, bytes.data(), size, told != nullptr ? "?" : nullptr,
                        told);
  }
  if (usedDefault || size <= 0) whole = false;
  return bytes;
}

#else

std::string PathForDisplay(const std::filesystem::path& path, std::FILE*) { return path.native(); }

std::string Utf8ForStream(std::string_view utf8, std::FILE*, bool&) { return std::string(utf8); }

std::string PathAsUtf8(const std::filesystem::path& path) { return path.native(); }

#endif

}  // namespace console
