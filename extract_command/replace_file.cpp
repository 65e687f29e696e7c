#include "extract_command/replace_file.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "extract_command/file_sync.h"
#include "extract_command/signal_cleanup.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#endif

namespace progcut {

namespace {

namespace fs = std::filesystem;

std::uint64_t Mix(std::uint64_t value) {
  value += 0x9E3779B97F4A7C15u;
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9u;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBu;
  return value ^ (value >> 31);
}

std::string TemporaryName(const char* name, std::uint64_t seed) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string temporary = std::string(name) + ".";
  std::uint64_t bits = Mix(seed);
  for (int i = 0; i < 12; ++i, bits >>= 4) temporary += kHex[bits & 0xF];
  return temporary + ".tmp";
}

// Creates `name` for writing only if no file of that name exists, so that
// nothing of the user's is ever overwritten or followed through a link.
std::FILE* CreateExclusive(const std::string& name) {
#ifdef _WIN32
  // The Windows C runtime's fopen does not know "x"; its open call takes
  // the same exclusive-create flag.
  const int descriptor = _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (descriptor < 0) return nullptr;
  std::FILE* stream = _fdopen(descriptor, "wb");
  if (stream == nullptr) _close(descriptor);
  return stream;
#else
  return std::fopen(name.c_str(), "wbx");
#endif
}

// Creates a new file beside `name` under a name that did not exist before.
// Two runs in one directory never share one: the create is exclusive, and
// a name taken is tried again with the next seed. Null when none can be
// created.
std::FILE* CreateTemporary(const char* name, std::string& temporary) {
  int local = 0;
  const auto seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    reinterpret_cast<std::uintptr_t>(&local);
  constexpr int kAttempts = 32;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    temporary = TemporaryName(name, seed + static_cast<std::uint64_t>(attempt));
    errno = 0;
    if (std::FILE* stream = CreateExclusive(temporary)) return stream;
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

bool WriteAll(std::FILE* stream, std::span<const std::uint8_t> bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
}

// The plain write: through a link, into a device, truncating what is there.
ReplaceResult WriteThrough(const char* name, std::span<const std::uint8_t> bytes) {
  std::FILE* stream = std::fopen(name, "wb");
  if (stream == nullptr) return ReplaceResult::kCannotCreate;
  const bool written = WriteAll(stream, bytes);
  const bool closed = std::fclose(stream) == 0;
  return written && closed ? ReplaceResult::kReplaced : ReplaceResult::kCannotWrite;
}

// Writes a temporary file and renames it over `name` only once every byte
// is written, on the disk and closed, so that neither a failure nor a power
// cut ever leaves a truncated file where the old one was.
ReplaceResult WriteAndRename(std::FILE* stream, const std::string& temporary, const char* name,
                             std::span<const std::uint8_t> bytes, std::optional<fs::perms> permissions) {
  std::error_code error;
  // Best effort: a file that a signal leaves behind is only a stray
  // temporary file, never a damaged "PROG".
  platform::RemoveOnSignal(temporary.c_str());
  // Kept where the file system keeps them; one that does not (FAT) still
  // takes the file.
  if (permissions) fs::permissions(temporary, *permissions, fs::perm_options::replace, error);
  const bool written = WriteAll(stream, bytes) && platform::SyncFile(stream);
  const bool closed = std::fclose(stream) == 0;
  bool renamed = false;
  if (written && closed) {
    fs::rename(temporary, name, error);
    renamed = !error;
  }
  if (!renamed) fs::remove(temporary, error);
  platform::ForgetOnSignal();
  return renamed ? ReplaceResult::kReplaced : ReplaceResult::kCannotWrite;
}

}  // namespace

ReplaceResult ReplaceFile(const char* name, std::span<const std::uint8_t> bytes) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(name, error);
  std::optional<fs::perms> permissions;
  switch (status.type()) {
    case fs::file_type::not_found:
      break;
    case fs::file_type::regular: {
      // Whether this user may write the file is the system's to say, not the
      // mode bits': opened for appending, it is neither created nor changed.
      std::FILE* check = std::fopen(name, "ab");
      if (check == nullptr) return ReplaceResult::kCannotCreate;
      std::fclose(check);
      permissions = status.permissions();
      break;
    }
    case fs::file_type::none:
      // The directory cannot be searched, or the file system failed.
      return ReplaceResult::kCannotCreate;
    default:
      return WriteThrough(name, bytes);
  }
  std::string temporary;
  std::FILE* stream = CreateTemporary(name, temporary);
  if (stream == nullptr) {
    // A file the user may write, in a directory they may not: the plain
    // write still can.
    return permissions ? WriteThrough(name, bytes) : ReplaceResult::kCannotCreate;
  }
  return WriteAndRename(stream, temporary, name, bytes, permissions);
}

}  // namespace progcut
