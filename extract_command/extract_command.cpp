#include "extract_command/extract_command.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <span>

#include "command_common/console_text.h"
#include "command_common/prog_block.h"
#include "d88_version.h"
#include "extract_command/replace_file.h"

namespace progcut {

namespace {

constexpr const char* kUsageFormat = "Usage: %s [d88file]\n";
constexpr const char* kProgramName = "progcut";
constexpr const char* kOutputName = "PROG";

constexpr const char* kHelpText =
    "Usage: progcut [d88file]\n"
    "Cuts the 16,384-byte program block out of the first disk image of a D88\n"
    "file and writes it, byte for byte, to PROG in the current directory,\n"
    "replacing any file of that name: the lead sector (track 2, sector ID\n"
    "1,0,F7,1) in the first 256 bytes, then the 63 sectors of 256 bytes from\n"
    "track 2, sector 2 on (R 2 to 16 of track 2, R 1 to 16 of tracks 3 to 5).\n"
    "What the image lacks stays zero; `d88info FILE` tells which parts.\n"
    "Exit status 0 when PROG was written, 1 otherwise.\n"
    "More: man progcut\n";

// Only exactly `--help` or `--version` as the one argument is taken so; a
// file of that name is reached as ./--help.
bool Is(const char* argument, const char* option) { return std::strcmp(argument, option) == 0; }

int Extract(d88::D88Image& image, const std::filesystem::path& path) {
  if (!image.Open(path)) {
    WriteText(stderr, kCannotOpenText);
    return 1;
  }
  ProgBlock block;
  ReadProgBlock(image, 0, block);
  // A disk that ends early is salvaged; one that could not be read is not:
  // its zeros would stand for bytes the disk may well hold.
  if (image.GetFileError()) {
    WriteText(stderr, kCannotReadText);
    return 1;
  }
  switch (ReplaceFile(kOutputName, std::span<const std::uint8_t>(block.bytes))) {
    case ReplaceResult::kReplaced:
      WriteText(stdout, kExtractedText);
      return 0;
    case ReplaceResult::kCannotCreate:
      WriteText(stderr, kCannotCreateText);
      return 1;
    case ReplaceResult::kCannotWrite:
      break;
  }
  WriteText(stderr, kCannotWriteText);
  return 1;
}

}  // namespace

int RunExtractCommand(d88::D88Image& image, int argc, const char* const* argv) {
  const bool named = argc == 2 && argv != nullptr && argv[1] != nullptr;
  return RunExtractCommand(image, argc, argv, named ? std::filesystem::path(argv[1]) : std::filesystem::path());
}

int RunExtractCommand(d88::D88Image& image, int argc, const char* const* argv,
                      const std::filesystem::path& imagePath) {
  if (argc != 2 || argv == nullptr || argv[1] == nullptr) {
    const char* name = (argc >= 1 && argv != nullptr && argv[0] != nullptr) ? argv[0] : kProgramName;
    std::fprintf(stderr, kUsageFormat, name);
    return 1;
  }
  if (Is(argv[1], "--help")) return std::fputs(kHelpText, stdout) >= 0 ? 0 : 1;
  if (Is(argv[1], "--version")) return std::printf("progcut %s\n", D88_VERSION) > 0 ? 0 : 1;
  // The reader allocates nothing that can fail unseen; the file names of
  // PROG's replacement are the only other allocations.
  try {
    return Extract(image, imagePath);
  } catch (const std::bad_alloc&) {
    std::fputs("progcut: out of memory\n", stderr);
    return 1;
  }
}

}  // namespace progcut
