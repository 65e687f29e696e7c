#include "command_line/argument_path.h"

#ifdef _WIN32
// windows.h first: shellapi.h builds on it.
#include <windows.h>

#include <shellapi.h>

#include <cstdlib>
#include <cstring>
#endif

namespace command_line {

#ifdef _WIN32

namespace {

// Whether `argv` holds the arguments the C runtime read from this process's
// command line. main's argv is the runtime's own copy of them, so only their
// text can tell; a vector the program builds itself (to run the command
// in-process) has no wide form, and taking the process's would name other
// files, even where the counts agree.
bool IsProcessCommandLine(int argc, const char* const* argv) {
  if (argv == nullptr || argc != __argc || __argv == nullptr) return false;
  for (int i = 0; i < argc; ++i) {
    if (argv[i] == nullptr || __argv[i] == nullptr || std::strcmp(argv[i], __argv[i]) != 0) return false;
  }
  return true;
}

}  // namespace

std::filesystem::path ArgumentPath(int argc, const char* const* argv, int index) {
  if (argv == nullptr || index < 0 || index >= argc || argv[index] == nullptr) return {};
  if (!IsProcessCommandLine(argc, argv)) return std::filesystem::path(argv[index]);
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::filesystem::path path;
  if (wide != nullptr && count == argc) {
    path = wide[index];
  } else {
    path = argv[index];
  }
  if (wide != nullptr) LocalFree(wide);
  return path;
}

#else

std::filesystem::path ArgumentPath(int argc, const char* const* argv, int index) {
  if (index < 0 || index >= argc || argv[index] == nullptr) return {};
  return std::filesystem::path(argv[index]);
}

#endif

}  // namespace command_line
