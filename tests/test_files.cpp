#include "tests/test_files.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/hex_text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#endif

#include "tests/test_support.h"

namespace d88test {

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out.good()) throw std::runtime_error("cannot write " + path.string());
}

namespace {

// Whether a file whose gaps were never written keeps them as holes here,
// and if so the bytes the file takes on the disk.
std::optional<std::uint64_t> StoredBytes(const std::filesystem::path& path) {
#ifdef _WIN32
  // Windows fills the gaps of an ordinary file with zeros; Wine keeps them
  // as holes of the file system below it.
  (void)path;
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr) return std::nullopt;
  return 0;
#else
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(status.st_blocks) * 512;
#endif
}

}  // namespace

bool WriteSparseFile(const std::filesystem::path& path, const std::vector<std::pair<std::uint64_t, Bytes>>& pieces) {
  std::uint64_t end = 0;
  for (const auto& piece : pieces) end = std::max<std::uint64_t>(end, piece.first + piece.second.size());
  // Where holes are not kept, the pieces are not written at all.
  const std::filesystem::path probe = path.string() + ".probe";
  WriteFile(probe, {});
  const bool holes = StoredBytes(probe).has_value();
  std::error_code error;
  std::filesystem::remove(probe, error);
  if (!holes) return false;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const auto& [offset, bytes] : pieces) {
      out.seekp(static_cast<std::streamoff>(offset));
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    out.close();
    const auto stored = StoredBytes(path);
    if (out.good() && std::filesystem::file_size(path, error) == end && !error && stored && *stored < end / 2) {
      return true;
    }
  }
  std::filesystem::remove(path, error);
  return false;
}

std::optional<Bytes> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#ifdef __linux__
std::string AttributesOf(const std::filesystem::path& path) {
  std::vector<char> names(65536);
  const ssize_t length = llistxattr(path.c_str(), names.data(), names.size());
  std::vector<std::string> sorted;
  for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::strlen(names.data() + at)) + 1) {
    sorted.emplace_back(names.data() + at);
  }
  std::sort(sorted.begin(), sorted.end());
  std::string text;
  for (const std::string& name : sorted) {
    std::vector<char> value(65536);
    const ssize_t size = lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
    text += name + "=" +
            console::HexBytes(std::string_view(value.data(), size > 0 ? static_cast<std::size_t>(size) : 0)) + " ";
  }
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  int flags = 0;
  if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) text += "flags " + std::to_string(flags);
  if (fd >= 0) close(fd);
  return text;
}
#else
std::string AttributesOf(const std::filesystem::path&) { return ""; }
#endif

}  // namespace d88test
