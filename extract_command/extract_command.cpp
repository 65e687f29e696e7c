#include "extract_command/extract_command.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>

#include "extract_command/replace_file.h"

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

  switch (ReplaceFile(kOutputName, std::span(progBuffer).first<kProgSize>())) {
    case ReplaceResult::kReplaced:
      std::fputs(kExtractedText, stdout);
      return 0;
    case ReplaceResult::kCannotCreate:
      std::fputs(kCannotCreateText, stderr);
      return 1;
    case ReplaceResult::kCannotWrite:
      break;
  }
  std::fputs(kCannotWriteText, stderr);
  return 1;
}

}  // namespace progcut
