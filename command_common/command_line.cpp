#include "command_common/command_line.h"

#ifdef _WIN32
// windows.h first: shellapi.h builds on it.
#include <windows.h>

#include <io.h>
#include <shellapi.h>
#endif

namespace progcut::platform {

#ifdef _WIN32

std::filesystem::path ArgumentPath(int argc, const char* const* argv, int index) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::filesystem::path path;
  if (wide != nullptr && count == argc && index >= 0 && index < count) {
    path = wide[index];
  } else if (index >= 0 && index < argc && argv[index] != nullptr) {
    path = argv[index];
  }
  if (wide != nullptr) LocalFree(wide);
  return path;
}

std::string PathForDisplay(const std::filesystem::path& path, std::FILE* stream) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  const UINT codePage = GetConsoleMode(handle, &mode) != 0 ? GetConsoleOutputCP() : CP_UTF8;
  const std::wstring& wide = path.native();
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), size, nullptr,
                        nullptr);
  }
  return bytes;
}

#else

std::filesystem::path ArgumentPath(int argc, const char* const* argv, int index) {
  if (index < 0 || index >= argc || argv[index] == nullptr) return {};
  return std::filesystem::path(argv[index]);
}

std::string PathForDisplay(const std::filesystem::path& path, std::FILE*) { return path.native(); }

#endif

}  // namespace progcut::platform
