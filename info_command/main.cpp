// d88info FILE: lists what a D88 file holds, read-only. For every disk image
// one line with its index, media type, size field, name and write protect;
// under it, one line for every track that holds sectors, with their IDs in
// stored order and the flags of those that are not ordinary; then the block
// that progcut would cut from that image, and a line for each fault the
// checks find.
//
//   disk 0 media 0x00 2D size 348848 name "SAMPLE" protect off
//     track 0 sectors 16 00:00:01:01 00:00:02:01[crc-data] ...
//     block lead 256 run 63/63 data 0-63 zero - crc 5
//     cut with progcut --disk 0 FILE
//     warning track 5 sector 02:01:03:01 stored 2 times: only the first can be read
//
// The listing is printed as it is read, a part of a track at a time, so
// that memory does not grow with the image, however many headers a track
// holds.

#include <algorithm>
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
#include "command_common/display_text.h"
#include "command_common/options.h"
#include "command_common/prog_block.h"
#include "d88_version.h"
#include "disk_image/d88_checks.h"
#include "disk_image/d88_image.h"

namespace {

constexpr const char* kProgramName = "d88info";
constexpr const char* kUsage =
    "Usage: %s FILE\n"
    "Lists the disk images, tracks and sector IDs of a D88 file, and the block progcut cuts from each.\n";
constexpr const char* kHelpText =
    "Usage: d88info [OPTION]... FILE\n"
    "Lists what a D88 file holds, and only reads it. For each disk image:\n"
    "  disk INDEX media 0xMM MEANING size SIZE name \"NAME\" protect off|on|0xNN\n"
    "  one line for each track that holds sectors, with their IDs C:H:R:N in\n"
    "  hex, in stored order, ending where a read would end:\n"
    "    track INDEX sectors COUNT C:H:R:N[FLAGS] ...\n"
    "  FLAGS only where a sector is not ordinary: crc-id, crc-data (the\n"
    "  controller met a CRC error when the disk was dumped), no-address-mark,\n"
    "  no-data-mark, status-deleted, status=0xNN (another status), deleted (a\n"
    "  deleted-data mark), single-density, size=N (a data size other than\n"
    "  128 << N); density=0xNN and deleted=0xNN for other values of those bytes.\n"
    "  and what progcut writes to PROG when it cuts that disk:\n"
    "    block [complete] lead BYTES|missing run K/63 [stop C:H:R:N track T\n"
    "      missing|absent|short N|cut N] data SLOTS zero SLOTS\n"
    "      [crc SLOTS] [deleted SLOTS] [status SLOTS]\n"
    "  lead: bytes of the lead sector in slot 0; run: sectors of the run read\n"
    "  in full into slots 1 to 63; stop: the sector the run stopped at, and\n"
    "  why (not on its track, track absent, data size N below 256, or the file\n"
    "  ends after N of its bytes); data, zero: the slots (0 to 63, 256 bytes\n"
    "  each) that hold the image's bytes and those left zero, as ranges, or -;\n"
    "  crc, deleted, status: the slots copied from a sector with a CRC error, a\n"
    "  deleted mark or another status. complete: all 64 slots whole and clean.\n"
    "  then, where the disk holds any of the block, the command that cuts it:\n"
    "    cut with progcut --disk INDEX FILE\n"
    "  and last a line \"warning ...\" for each fault found: a size past the end of\n"
    "  the file, a track inside the header or at another's offset, sector\n"
    "  counts that disagree, an ID stored twice, a data size other than\n"
    "  128 << N; after the last disk, bytes or disks that are not listed.\n"
    "  -h, --help     print this help and exit\n"
    "  -V, --version  print the version and exit\n"
    "  --             end of options: the next argument is the file\n"
    "Names and paths show control bytes as \\xNN. Exit status 0 (warnings\n"
    "included), or 1 when the file cannot be opened or read, or the listing\n"
    "cannot be written.\n"
    "More: man d88info\n";

// Sectors listed at a time: the listing's memory, whatever the track.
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

// What the flag bytes of a sector say, where they say more than "read as
// usual": empty for an ordinary sector, else "[word,word]".
std::string SectorFlags(const d88::SectorHeader& header) {
  std::vector<std::string> words;
  if (header.density == d88::kSingleDensity) {
    words.emplace_back("single-density");
  } else if (header.density != d88::kDoubleDensity) {
    words.push_back("density=0x" + progcut::Hex2(header.density));
  }
  if (header.deletedMark == d88::kDeletedMark) {
    words.emplace_back("deleted");
  } else if (header.deletedMark != d88::kNormalMark) {
    words.push_back("deleted=0x" + progcut::Hex2(header.deletedMark));
  }
  switch (header.status) {
    case d88::kStatusNormal: break;
    case d88::kStatusDeletedData: words.emplace_back("status-deleted"); break;
    case d88::kStatusIdCrcError: words.emplace_back("crc-id"); break;
    case d88::kStatusDataCrcError: words.emplace_back("crc-data"); break;
    case d88::kStatusNoAddressMark: words.emplace_back("no-address-mark"); break;
    case d88::kStatusNoDataMark: words.emplace_back("no-data-mark"); break;
    default: words.push_back("status=0x" + progcut::Hex2(header.status)); break;
  }
  if (const std::int64_t nominal = std::int64_t{128} << std::min<int>(header.id.n, 24); header.dataSize != nominal) {
    words.push_back("size=" + std::to_string(header.dataSize));
  }
  std::string flags;
  for (const std::string& word : words) flags += (flags.empty() ? "[" : ",") + word;
  return flags.empty() ? flags : flags + "]";
}

// The sectors of a part of a listing, each as " C:H:R:N" and its flags.
std::string FormatRecords(const std::vector<d88::SectorHeader>& records, std::int32_t count) {
  std::string part;
  for (std::int32_t i = 0; i < count; ++i) {
    const d88::SectorHeader& header = records[static_cast<std::size_t>(i)];
    part += " " + progcut::FormatSectorId(header.id) + SectorFlags(header);
  }
  return part;
}

// One track, listed through a fixed buffer: in one go when it fits, as an
// ordinary track does; otherwise once to count its sectors for the head of
// the line and once more to print them.
void PrintTrack(d88::D88Image& image, std::int32_t track, std::vector<d88::SectorHeader>& records, Output& out) {
  const auto size = static_cast<std::int32_t>(records.size());
  d88::D88Image::ListingCursor first;
  const std::int32_t got = image.ListSectorRecords(track, records.data(), size, first);
  std::int64_t count = got;
  if (!first.Done()) {
    for (std::int32_t more; (more = image.ListSectorRecords(track, records.data(), size, first)) > 0;) count += more;
  }
  // A count cut short by a read error is not printed; what is printed below
  // before an error is the start of the track's true line.
  if (count == 0 || image.GetFileError()) return;
  out.Write("  track " + std::to_string(track) + " sectors " + std::to_string(count));
  if (count == got) {
    out.Write(FormatRecords(records, got));
  } else {
    d88::D88Image::ListingCursor printing;
    for (std::int32_t part; (part = image.ListSectorRecords(track, records.data(), size, printing)) > 0;) {
      out.Write(FormatRecords(records, part));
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
  return "  cut with progcut --disk " + std::to_string(index) + " " + ShellWord(progcut::PathText(path, stdout)) + "\n";
}

// Plural or not.
std::string Count(std::int64_t count, const char* thing) {
  return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

// A warning in a user's words, without its indent.
std::string WarningText(const d88::Warning& warning) {
  using d88::WarningKind;
  const std::string value = std::to_string(warning.value), other = std::to_string(warning.other);
  const std::string offset = std::to_string(warning.offset);
  const std::string track = "track " + std::to_string(warning.track);
  const std::string id = progcut::FormatSectorId(warning.id);
  switch (warning.kind) {
    case WarningKind::kDiskPastFileEnd:
      return "size runs past the end of the file: " + Count(warning.value, "byte") + " missing";
    case WarningKind::kBytesAfterLastDisk:
      return Count(warning.value, "byte") + " at offset " + offset + " after the last disk hold no complete disk image";
    case WarningKind::kDisksNotIndexed:
      return "disks after the 64th are not listed: the next begins at offset " + offset;
    case WarningKind::kTrackInDiskHeader:
      return track + " begins inside the disk header, at offset " + offset;
    case WarningKind::kTrackSharesOffset:
      return track + " begins at the offset of track " + value + " (" + offset + "): the same sectors";
    case WarningKind::kSectorCountsDisagree:
      return track + " headers disagree on the sector count: " + value + " in the first, " + other + " in " + id;
    case WarningKind::kSectorCountNotWalked:
      return track + " sector count " + value + " but " + Count(warning.other, "sector") + " found";
    case WarningKind::kDuplicateSectorId:
      return track + " sector " + id + " stored " + value + " times: only the first can be read";
    case WarningKind::kDataSizeNotNominal:
      return track + " " + Count(warning.value, "sector") + " with a data size other than 128 << N, the first " + id +
             " with " + other + " bytes";
  }
  return "unknown";
}

// Writes each warning as it is found, under its disk or after the last;
// none once a read has failed, since the failure, not the image, may be
// what it tells of.
class WarningLines {
 public:
  WarningLines(const d88::D88Image& reader, Output& output) : image(reader), out(output) {}
  void operator()(const d88::Warning& warning) {
    if (image.GetFileError()) return;
    out.Write(std::string(warning.disk >= 0 ? "  " : "") + "warning " + WarningText(warning) + "\n");
  }

 private:
  const d88::D88Image& image;
  Output& out;
};

std::string ProtectText(std::int32_t writeProtect) {
  if (writeProtect == d88::kWriteProtectOff) return "off";
  if (writeProtect == d88::kWriteProtectOn) return "on";
  return "0x" + progcut::Hex2(static_cast<std::uint8_t>(writeProtect));
}

void PrintDisk(d88::D88Image& image, std::int32_t index, const std::filesystem::path& path,
               std::vector<d88::SectorHeader>& records, Output& out) {
  // The block first, while the disk's first bytes are what the reader
  // holds; its line comes after the tracks.
  progcut::ProgBlock block;
  progcut::ReadProgBlock(image, index, block);
  progcut::ReadBlockFlags(image, block.report);
  const bool selected = image.Select(index);
  if (image.GetFileError()) return;
  if (!selected) {
    out.Write("disk " + std::to_string(index) + " unreadable\n");
  } else {
    out.Write("disk " + std::to_string(index) + " media 0x" + progcut::Hex2(static_cast<std::uint8_t>(image.GetMediaType())) +
              " " + MediaMeaning(image.GetMediaType()) + " size " + std::to_string(image.GetDiskSize()) + " name \"" +
              progcut::QuotedName(image.GetDiskName(), progcut::TextFormFor(stdout)) + "\" protect " +
              ProtectText(image.GetWriteProtect()) + "\n");
    for (std::int32_t track = 0; track < d88::kTrackCount && out.Ok() && !image.GetFileError(); ++track) {
      PrintTrack(image, track, records, out);
    }
  }
  // A block read through a failed read would tell of damage that is not
  // there; so would the warnings.
  if (image.GetFileError()) return;
  out.Write("  " + progcut::DescribeBlock(block.report) + "\n");
  if (!block.report.NothingFound()) out.Write(CutCommand(index, path));
  WarningLines warnings(image, out);
  if (selected) d88::CheckDisk(image, index, d88::SinkFor(warnings));
}

int List(const std::filesystem::path& path) {
  d88::D88Image image;
  if (!image.Open(path)) {
    std::fprintf(stderr, "%s: cannot open %s: %s\n", kProgramName,
                 progcut::PathText(path, stderr).c_str(),
                 image.GetFileError().message().c_str());
    return 1;
  }
  Output out;
  std::vector<d88::SectorHeader> records(static_cast<std::size_t>(kListingPart));
  if (image.GetDiskCount() == 0 && !image.GetFileError()) out.Write("no complete disk image\n");
  for (std::int32_t index = 0; index < image.GetDiskCount() && out.Ok() && !image.GetFileError(); ++index) {
    PrintDisk(image, index, path, records, out);
  }
  if (out.Ok() && !image.GetFileError()) {
    WarningLines warnings(image, out);
    d88::CheckFileEnd(image, d88::SinkFor(warnings));
  }
  const bool written = out.Finish();
  if (const std::error_code error = image.GetFileError()) {
    std::fprintf(stderr, "%s: cannot read %s: %s\n", kProgramName,
                 progcut::PathText(path, stderr).c_str(), error.message().c_str());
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
      std::fprintf(stderr, "%s: %s\n", kProgramName, progcut::SystemText(progcut::DescribeError(line), progcut::TextFormFor(stderr)).c_str());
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
