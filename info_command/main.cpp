// d88info FILE: lists what a D88 file holds, read-only. For every disk image
// one line with its index, media type, size field and name; under it, one
// line for every track that holds sectors, with their IDs in stored order;
// and last the block that progcut would cut from that image.
//
//   disk 0 media 0x00 2D size 348848 name "SAMPLE"
//     track 0 sectors 16 00:00:01:01 00:00:02:01 ...
//     block complete lead 256 run 63/63 data 0-63 zero -
//     cut with progcut --disk 0 FILE
//
// The listing is printed as it is read, a part of a track at a time, so
// that memory does not grow with the image, however many headers a track
// holds.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "command_common/command_line.h"
#include "command_common/console_text.h"
#include "command_common/options.h"
#include "command_common/prog_block.h"
#include "d88_version.h"
#include "disk_image/d88_image.h"

namespace {

constexpr const char* kProgramName = "d88info";
constexpr const char* kUsage =
    "Usage: %s FILE\n"
    "Lists the disk images, tracks and sector IDs of a D88 file, and the block progcut cuts from each.\n";
constexpr const char* kHelpText =
    "Usage: d88info [OPTION]... FILE\n"
    "Lists what a D88 file holds, and only reads it. For each disk image:\n"
    "  disk INDEX media 0xMM MEANING size SIZE name \"NAME\"\n"
    "  one line for each track that holds sectors, with their IDs C:H:R:N in\n"
    "  hex, in stored order, ending where a read would end:\n"
    "    track INDEX sectors COUNT C:H:R:N ...\n"
    "  and what progcut writes to PROG when it cuts that disk:\n"
    "    block [complete] lead BYTES|missing run K/63 [stop C:H:R:N track T\n"
    "      missing|absent|short N|cut N] data SLOTS zero SLOTS\n"
    "  lead: bytes of the lead sector in slot 0; run: sectors of the run read\n"
    "  in full into slots 1 to 63; stop: the sector the run stopped at, and\n"
    "  why (not on its track, track absent, data size N below 256, or the file\n"
    "  ends after N of its bytes); data, zero: the slots (0 to 63, 256 bytes\n"
    "  each) that hold the image's bytes and those left zero, as ranges, or -;\n"
    "  then, when the disk holds any of the block, the command that cuts it:\n"
    "    cut with progcut --disk INDEX FILE\n"
    "  -h, --help     print this help and exit\n"
    "  -V, --version  print the version and exit\n"
    "  --             end of options: the next argument is the file\n"
    "Names and paths show control bytes as \\xNN. Exit status 0, or 1 when the\n"
    "file cannot be opened or read, or the listing cannot be written.\n"
    "More: man d88info\n";

// Entries listed at a time: the listing's memory, whatever the track.
constexpr std::int32_t kListingPart = 16384;

// The usual meaning of the media type byte; "-" where it has none.
const char* MediaMeaning(std::int32_t mediaType) {
  switch (mediaType) {
    case 0x00: return "2D";
    case 0x10: return "2DD";
    case 0x20: return "2HD";
    case 0x30: return "1D";
    case 0x40: return "1DD";
    default: return "-";
  }
}

bool IsShiftJisLead(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }
bool IsShiftJisTrail(unsigned char byte) { return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC); }
bool IsC1(unsigned char byte) { return byte >= 0x80 && byte <= 0x9F; }

// Whether a C1 control in its UTF-8 form (C2 80 to C2 9F) starts at `at`.
bool IsUtf8C1(std::string_view text, std::size_t at) {
  return at + 1 < text.size() && static_cast<unsigned char>(text[at]) == 0xC2 &&
         IsC1(static_cast<unsigned char>(text[at + 1]));
}

// Text from the file or the command line, made safe for a terminal: every
// byte that a terminal may act on becomes \xNN: C0 controls and DEL, a C1
// control in its UTF-8 form (both bytes), and a raw byte 0x80 to 0x9F that
// is not the first of a Shift_JIS pair. A Shift_JIS pair passes as it is,
// so that a Japanese name stays readable; a pair whose second byte would
// begin a UTF-8 C1 control does not count as one. In a quoted text the
// backslash and the quote are escaped too, so that it reads back
// unambiguously; a path keeps its backslashes, as Windows paths have them.
std::string Escape(std::string_view text, bool quoted) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  const auto escape = [&out](unsigned char byte) {
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  };
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7F) {
      escape(byte);
      ++at;
    } else if (IsUtf8C1(text, at)) {
      escape(byte);
      escape(static_cast<unsigned char>(text[at + 1]));
      at += 2;
    } else if (IsShiftJisLead(byte) && at + 1 < text.size() &&
               IsShiftJisTrail(static_cast<unsigned char>(text[at + 1])) && !IsUtf8C1(text, at + 1)) {
      out += text.substr(at, 2);
      at += 2;
    } else if (IsC1(byte)) {
      escape(byte);
      ++at;
    } else {
      if (quoted && (byte == '\\' || byte == '"')) out += '\\';
      out += static_cast<char>(byte);
      ++at;
    }
  }
  return out;
}

// Standard output, remembering whether every write succeeded.
class Output {
 public:
  void Write(std::string_view text) {
    if (ok) ok = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  }
  bool Ok() const { return ok; }
  bool Finish() { return ok && std::fflush(stdout) == 0; }

 private:
  bool ok = true;
};

// The IDs of a part of a listing, each as " C:H:R:N".
std::string FormatIds(const std::vector<std::uint8_t>& ids, std::int32_t bytes) {
  std::string part;
  for (std::int32_t i = 0; i < bytes; i += d88::kSectorIdSize) {
    const auto at = static_cast<std::size_t>(i);
    part += " " + progcut::FormatSectorId({ids[at], ids[at + 1], ids[at + 2], ids[at + 3]});
  }
  return part;
}

// One track, listed through a fixed buffer: in one go when it fits, as an
// ordinary track does; otherwise once to count its sectors for the head of
// the line and once more to print their IDs.
void PrintTrack(d88::D88Image& image, std::int32_t track, std::vector<std::uint8_t>& ids, Output& out) {
  const auto size = static_cast<std::int32_t>(ids.size());
  d88::D88Image::ListingCursor first;
  const std::int32_t got = image.ListSectorIds(track, ids.data(), size, first);
  std::int64_t count = got / d88::kSectorIdSize;
  if (!first.Done()) {
    for (std::int32_t more; (more = image.ListSectorIds(track, ids.data(), size, first)) > 0;) {
      count += more / d88::kSectorIdSize;
    }
  }
  // A count cut short by a read error is not printed; what is printed below
  // before an error is the start of the track's true line.
  if (count == 0 || image.GetFileError()) return;
  out.Write("  track " + std::to_string(track) + " sectors " + std::to_string(count));
  if (count * d88::kSectorIdSize == got) {
    out.Write(FormatIds(ids, got));
  } else {
    d88::D88Image::ListingCursor printing;
    for (std::int32_t part; (part = image.ListSectorIds(track, ids.data(), size, printing)) > 0;) {
      out.Write(FormatIds(ids, part));
    }
  }
  if (!image.GetFileError()) out.Write("\n");
}

// `path` as one word of a POSIX shell's command line: as it is when every
// byte is one that no shell acts on, in single quotes otherwise; after "--"
// when it would read as an option.
std::string ShellWord(const std::string& path) {
  const bool plain = !path.empty() && path.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                             "0123456789_./+,:=@%-") == std::string::npos;
  std::string word = plain ? path : "'";
  if (!plain) {
    for (const char byte : path) word += byte == '\'' ? std::string("'\\''") : std::string(1, byte);
    word += '\'';
  }
  return path.front() == '-' ? "-- " + word : word;
}

// The command line that cuts the block of disk `index`: what a loop over a
// set of disks runs.
std::string CutCommand(std::int32_t index, const std::filesystem::path& path) {
  const std::string shown = Escape(progcut::platform::PathForDisplay(path, stdout), false);
  return "  cut with progcut --disk " + std::to_string(index) + " " + ShellWord(shown) + "\n";
}

void PrintDisk(d88::D88Image& image, std::int32_t index, const std::filesystem::path& path,
               std::vector<std::uint8_t>& ids, Output& out) {
  // The block first, while the disk's first bytes are what the reader
  // holds; its line comes last.
  progcut::ProgBlock block;
  progcut::ReadProgBlock(image, index, block);
  const bool selected = image.Select(index);
  if (image.GetFileError()) return;
  if (!selected) {
    out.Write("disk " + std::to_string(index) + " unreadable\n");
  } else {
    out.Write("disk " + std::to_string(index) + " media 0x" + progcut::Hex2(static_cast<std::uint8_t>(image.GetMediaType())) +
              " " + MediaMeaning(image.GetMediaType()) + " size " + std::to_string(image.GetDiskSize()) + " name \"" +
              Escape(image.GetDiskName(), true) + "\"\n");
    for (std::int32_t track = 0; track < d88::kTrackCount && out.Ok() && !image.GetFileError(); ++track) {
      PrintTrack(image, track, ids, out);
    }
  }
  // A block read through a failed read would tell of damage that is not
  // there.
  if (image.GetFileError()) return;
  out.Write("  " + progcut::DescribeBlock(block.report) + "\n");
  if (!block.report.NothingFound()) out.Write(CutCommand(index, path));
}

int List(const std::filesystem::path& path) {
  d88::D88Image image;
  if (!image.Open(path)) {
    std::fprintf(stderr, "%s: cannot open %s: %s\n", kProgramName,
                 Escape(progcut::platform::PathForDisplay(path, stderr), false).c_str(),
                 image.GetFileError().message().c_str());
    return 1;
  }
  Output out;
  std::vector<std::uint8_t> ids(static_cast<std::size_t>(kListingPart) * d88::kSectorIdSize);
  if (image.GetDiskCount() == 0 && !image.GetFileError()) out.Write("no complete disk image\n");
  for (std::int32_t index = 0; index < image.GetDiskCount() && out.Ok() && !image.GetFileError(); ++index) {
    PrintDisk(image, index, path, ids, out);
  }
  const bool written = out.Finish();
  if (const std::error_code error = image.GetFileError()) {
    std::fprintf(stderr, "%s: cannot read %s: %s\n", kProgramName,
                 Escape(progcut::platform::PathForDisplay(path, stderr), false).c_str(), error.message().c_str());
    return 1;
  }
  if (!written) {
    std::fprintf(stderr, "%s: cannot write the listing\n", kProgramName);
    return 1;
  }
  return 0;
}

enum OptionId { kHelp, kVersion };

constexpr progcut::OptionSpec kOptions[] = {
    {kHelp, 'h', "help", false},
    {kVersion, 'V', "version", false},
};

int Usage(int argc, const char* const* argv) {
  const char* name = (argc >= 1 && argv[0] != nullptr) ? argv[0] : kProgramName;
  std::fprintf(stderr, kUsage, name);
  return 1;
}

// Help and version text, whose run fails when it cannot be written.
int PrintAndExit(const std::string& text) { return progcut::WriteAndFlush(stdout, text) ? 0 : 1; }

}  // namespace

int main(int argc, char* argv[]) {
  try {
    const progcut::CommandLine line = progcut::ParseCommandLine(argc, argv, kOptions);
    // In order, as GNU tools act: --help before a wrong option still helps.
    for (const progcut::GivenOption& option : line.options) {
      if (option.id == kHelp) return PrintAndExit(kHelpText);
      if (option.id == kVersion) return PrintAndExit(std::string(kProgramName) + " " + D88_VERSION + "\n");
    }
    if (line.error != progcut::OptionError::kNone) {
      std::fprintf(stderr, "%s: %s\n", kProgramName, progcut::DescribeError(line).c_str());
      return Usage(argc, argv);
    }
    if (line.operands.size() != 1) return Usage(argc, argv);
    return List(progcut::platform::ArgumentPath(argc, argv, line.operands.front()));
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: out of memory\n", kProgramName);
    return 1;
  }
}
