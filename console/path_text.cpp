/*
 * Converts a path to bytes in one of two forms, for display or as UTF-8. On Windows the display
 * form depends on what the stream reaches; on POSIX both forms are the native bytes.
 */
#include "console/path_text.h"

#ifdef _WIN32
#include <windows.h>

#include <io.h>
#endif

namespace console::platform {

#ifdef _WIN32

std::string PathForDisplay(const std::filesystem::path& path, std::FILE* stream) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  const UINT codePage = GetConsoleMode(handle, &mode) != 0 ? GetConsoleOutputCP() : CP_UTF8;
  const std::wstring& wide = path.native();
  // A zero length makes WideCharToMultiByte fail, so an empty path returns here.
  if (wide.empty()) return {};
  // The first call only measures and the second fills the buffer. The length is explicit, so no
  // terminating null is counted; a failed measurement gives an empty string.
  const int size = WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), size, nullptr,
                        nullptr);
  }
  return bytes;
}

std::string PathAsUtf8(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(reinterpret_cast<const char*>(utf8.data()), utf8.size());
}

#else

std::string PathForDisplay(const std::filesystem::path& path, std::FILE*) { return path.native(); }

std::string PathAsUtf8(const std::filesystem::path& path) { return path.native(); }

#endif

}  // namespace console::platform
