#include <algorithm>

#include "info_command/listing.h"

namespace progcut::info {

namespace {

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

std::string ProtectText(std::int32_t writeProtect) {
  if (writeProtect == d88::kWriteProtectOff) return "off";
  if (writeProtect == d88::kWriteProtectOn) return "on";
  return "0x" + Hex2(static_cast<std::uint8_t>(writeProtect));
}

// The data size a sector's size code names; N above 24 names more than a
// data size field can hold.
std::int64_t NominalSize(std::uint8_t n) { return std::int64_t{128} << std::min<int>(n, 24); }

// What the flag bytes of a sector say, where they say more than "read as
// usual": empty for an ordinary sector, else "[word,word]".
std::string SectorFlags(const d88::SectorHeader& header) {
  std::vector<std::string> words;
  if (header.density == d88::kSingleDensity) {
    words.emplace_back("single-density");
  } else if (header.density != d88::kDoubleDensity) {
    words.push_back("density=0x" + Hex2(header.density));
  }
  if (header.deletedMark == d88::kDeletedMark) {
    words.emplace_back("deleted");
  } else if (header.deletedMark != d88::kNormalMark) {
    words.push_back("deleted=0x" + Hex2(header.deletedMark));
  }
  switch (header.status) {
    case d88::kStatusNormal: break;
    case d88::kStatusDeletedData: words.emplace_back("status-deleted"); break;
    case d88::kStatusIdCrcError: words.emplace_back("crc-id"); break;
    case d88::kStatusDataCrcError: words.emplace_back("crc-data"); break;
    case d88::kStatusNoAddressMark: words.emplace_back("no-address-mark"); break;
    case d88::kStatusNoDataMark: words.emplace_back("no-data-mark"); break;
    default: words.push_back("status=0x" + Hex2(header.status)); break;
  }
  if (header.dataSize != NominalSize(header.id.n)) words.push_back("size=" + std::to_string(header.dataSize));
  std::string flags;
  for (const std::string& word : words) flags += (flags.empty() ? "[" : ",") + word;
  return flags.empty() ? flags : flags + "]";
}

// The sectors of a part of a listing, each as " C:H:R:N" and its flags.
std::string FormatRecords(const Records& records, std::int32_t count) {
  std::string part;
  for (std::int32_t i = 0; i < count; ++i) {
    const d88::SectorHeader& header = records[static_cast<std::size_t>(i)];
    part += " " + FormatSectorId(header.id) + SectorFlags(header);
  }
  return part;
}

// A plain track in one line: "  track 2  C 1 H 0 R 1-16 N 1  16 x 256".
std::string PlainTrackLine(std::int32_t track, const d88::SectorHeader* records, std::int32_t count) {
  const d88::SectorHeader& first = records[0];
  const int lastR = first.id.r + count - 1;
  std::string line = "  track " + std::to_string(track) + "  C " + std::to_string(first.id.c) + " H " +
                     std::to_string(first.id.h) + " R " + std::to_string(first.id.r);
  if (count > 1) line += "-" + std::to_string(lastR);
  return line + " N " + std::to_string(first.id.n) + "  " + std::to_string(count) + " x " +
         std::to_string(first.dataSize) + "\n";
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
  return !path.empty() && path.front() == '-' ? "-- " + word : word;
}

// Plural or not.
std::string Count(std::int64_t count, const char* thing) {
  return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

}  // namespace

bool IsPlainTrack(const d88::SectorHeader* records, std::int32_t count) {
  if (count <= 0) return false;
  const d88::SectorHeader& first = records[0];
  for (std::int32_t i = 0; i < count; ++i) {
    const d88::SectorHeader& header = records[i];
    const bool ordinary = header.density == d88::kDoubleDensity && header.deletedMark == d88::kNormalMark &&
                          header.status == d88::kStatusNormal && header.dataSize == NominalSize(header.id.n);
    const bool inRun = header.id.c == first.id.c && header.id.h == first.id.h && header.id.n == first.id.n &&
                       header.id.r == first.id.r + i;
    if (!ordinary || !inRun) return false;
  }
  return true;
}

std::string WarningText(const d88::Warning& warning) {
  using d88::WarningKind;
  const std::string value = std::to_string(warning.value), other = std::to_string(warning.other);
  const std::string offset = std::to_string(warning.offset);
  const std::string track = "track " + std::to_string(warning.track);
  const std::string id = FormatSectorId(warning.id);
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

void TextListing::Disk(const d88::D88Image& image, std::int32_t index) {
  out.Write("disk " + std::to_string(index) + " media 0x" + Hex2(static_cast<std::uint8_t>(image.GetMediaType())) +
            " " + MediaMeaning(image.GetMediaType()) + " size " + std::to_string(image.GetDiskSize()) + " name \"" +
            QuotedName(image.GetDiskName(), form) + "\" protect " + ProtectText(image.GetWriteProtect()) + "\n");
}

// A track, listed through a fixed buffer: in one go when it fits, as an
// ordinary track does, and then in one short line when it is plain;
// otherwise once to count its sectors for the head of the line and once
// more to print them.
void TextListing::Track(d88::D88Image& image, std::int32_t track, Records& records) {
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
  if (!ids && count == got && IsPlainTrack(records.data(), got)) {
    out.Write(PlainTrackLine(track, records.data(), got));
    return;
  }
  FullTrack(image, track, records, got, count);
}

void TextListing::FullTrack(d88::D88Image& image, std::int32_t track, Records& records, std::int32_t got,
                            std::int64_t count) {
  out.Write("  track " + std::to_string(track) + " sectors " + std::to_string(count));
  if (count == got) {
    out.Write(FormatRecords(records, got));
  } else {
    const auto size = static_cast<std::int32_t>(records.size());
    d88::D88Image::ListingCursor printing;
    for (std::int32_t part; (part = image.ListSectorRecords(track, records.data(), size, printing)) > 0;) {
      out.Write(FormatRecords(records, part));
    }
  }
  if (!image.GetFileError()) out.Write("\n");
}

// The block line, and where the disk holds any of the block the command
// line that cuts it: what a loop over a set of disks runs.
void TextListing::Block(std::int32_t index, const BlockReport& report) {
  out.Write("  " + DescribeBlock(report) + "\n");
  if (report.NothingFound()) return;
  out.Write("  cut with progcut --disk " + std::to_string(index) + " " + ShellWord(PathText(path, stdout)) + "\n");
}

void TextListing::Warning(const d88::Warning& warning) {
  out.Write(std::string(warning.disk >= 0 ? "  " : "") + "warning " + WarningText(warning) + "\n");
}

}  // namespace progcut::info
