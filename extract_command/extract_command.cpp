#include "extract_command/extract_command.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#endif

namespace progcut {

namespace {

// The console texts. The Japanese ones are Shift_JIS bytes.
constexpr const char* kUsageFormat = "Usage: %s [d88file]\n";
constexpr const char* kProgramName = "progcut";
// "ファイルをオープンできません.\n"
constexpr const char* kCannotOpenText =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93"
    "\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1.\n";
// "PROG ファイルを切り出しました.\n"
constexpr const char* kExtractedText =
    "PROG \x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x90\xD8\x82\xE8\x8F\x6F"
    "\x82\xB5\x82\xDC\x82\xB5\x82\xBD.\n";
// "PROG ファイルを作成できません.\n"
constexpr const char* kCannotCreateText =
    "PROG \x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x8D\xEC\x90\xAC"
    "\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1.\n";
// "PROG ファイルに書き込めません.\n"
constexpr const char* kCannotWriteText =
    "PROG \x83\x74\x83\x40\x83\x43\x83\x8B\x82\xC9\x8F\x91\x82\xAB\x8D\x9E"
    "\x82\xDF\x82\xDC\x82\xB9\x82\xF1.\n";

// "ファイルを読み込めません.\n"
constexpr const char* kCannotReadText =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x93\xC7\x82\xDD\x8D\x9E"
    "\x82\xDF\x82\xDC\x82\xB9\x82\xF1.\n";

constexpr const char* kOutputName = "PROG";

// Where the block lies: the lead sector 1, 0, 0xF7, 1 of track 2, then the
// run from sector 1, 0, 2, 1 onward, 16 sectors of 256 bytes to a track.
constexpr std::int32_t kTrack = 2;
constexpr std::int32_t kCylinder = 1;
constexpr std::int32_t kHead = 0;
constexpr std::int32_t kLeadSector = 0xF7;
constexpr std::int32_t kRunFirstSector = 2;
constexpr std::int32_t kSizeCode = 1;
constexpr std::int32_t kSectorBytes = 256;
constexpr std::int32_t kFirstSectorOfTrack = 1;
constexpr std::int32_t kLastSectorOfTrack = 16;

// The lead sector's slot and then the whole run; the run's last sector falls
// beyond the first kProgSize bytes and is not written.
constexpr std::size_t kWorkAreaSize = kSectorBytes + kProgSize;

enum class WriteResult { kWritten, kCannotCreate, kCannotWrite };

std::uint64_t Mix(std::uint64_t value) {
  value += 0x9E3779B97F4A7C15u;
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9u;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBu;
  return value ^ (value >> 31);
}

std::string TemporaryName(std::uint64_t seed) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = std::string(kOutputName) + ".";
  std::uint64_t bits = Mix(seed);
  for (int i = 0; i < 12; ++i, bits >>= 4) name += kHex[bits & 0xF];
  return name + ".tmp";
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

// Creates a new file in the current directory, where "PROG" goes, under a
// name that did not exist before ("PROG.<12 hex digits>.tmp"). Returns null
// when none can be created.
std::FILE* CreateTemporary(std::string& name) {
  int local = 0;
  const auto seed = static_cast<std::uint64_t>(
                        std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    reinterpret_cast<std::uintptr_t>(&local);
  constexpr int kAttempts = 32;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    name = TemporaryName(seed + static_cast<std::uint64_t>(attempt));
    errno = 0;
    if (std::FILE* stream = CreateExclusive(name)) return stream;
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

// Writes `bytes` to a temporary file and renames it over `target` only once
// every write and the close have succeeded, so a failure never leaves a
// truncated file where the old one was.
WriteResult WriteReplacing(const char* target, std::span<const std::uint8_t> bytes) {
  std::string temporary;
  std::FILE* stream = CreateTemporary(temporary);
  if (stream == nullptr) return WriteResult::kCannotCreate;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
  const bool closed = std::fclose(stream) == 0;
  std::error_code error;
  if (written && closed) {
    std::filesystem::rename(temporary, target, error);
    if (!error) return WriteResult::kWritten;
  }
  std::filesystem::remove(temporary, error);
  return WriteResult::kCannotWrite;
}

}  // namespace

int RunExtractCommand(d88::D88Image& image, int argc, const char* const* argv) {
  if (argc != 2 || argv == nullptr || argv[1] == nullptr) {
    const char* name = (argc >= 1 && argv != nullptr && argv[0] != nullptr) ? argv[0] : kProgramName;
    std::fprintf(stderr, kUsageFormat, name);
    return 1;
  }
  if (!image.Open(argv[1])) {
    std::fputs(kCannotOpenText, stderr);
    return 1;
  }

  // A damaged image is salvaged, not refused: whatever cannot be read stays
  // zero, so every result below is deliberately ignored.
  std::array<std::uint8_t, kWorkAreaSize> progBuffer{};
  image.Select(0);
  image.SetSectorRange(kFirstSectorOfTrack, kLastSectorOfTrack);
  image.ReadSector(kTrack, kCylinder, kHead, kLeadSector, kSizeCode, progBuffer.data(),
                   kSectorBytes);
  image.ReadSectors(kTrack, kCylinder, kHead, kRunFirstSector, kSizeCode,
                    progBuffer.data() + kSectorBytes, kProgSize);
  // A disk that ends early is salvaged; one that could not be read is not:
  // its zeros would stand for bytes the disk may well hold.
  if (image.GetFileError()) {
    std::fputs(kCannotReadText, stderr);
    return 1;
  }

  switch (WriteReplacing(kOutputName, std::span(progBuffer).first<kProgSize>())) {
    case WriteResult::kWritten:
      std::fputs(kExtractedText, stdout);
      return 0;
    case WriteResult::kCannotCreate:
      std::fputs(kCannotCreateText, stderr);
      return 1;
    case WriteResult::kCannotWrite:
      break;
  }
  std::fputs(kCannotWriteText, stderr);
  return 1;
}

}  // namespace progcut
