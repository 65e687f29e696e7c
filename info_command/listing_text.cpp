#include <algorithm>
#include <string>
#include <utility>

#include "console/hex_text.h"
#include "console/path_text.h"
#include "console/shell_word.h"
#include "console/wrapped_line.h"
#include "info_command/listing.h"
#include "prog_block/sector_id_text.h"
#include "standard_input/standard_input.h"

namespace info_command {

namespace {

using console::HexByte;
using console::HexCase;
using console::QuotedName;
using console::ShellWordFor;
using console::StreamTextForm;
using console::WrappedLine;
using prog_block::AppendSectorId;
using prog_block::BlockDigests;
using prog_block::BlockReport;
using prog_block::DescribeBlock;
using prog_block::FormatSectorId;
using standard_input::kStandardInputOperand;

// A byte as the listing shows a field's value in hex: "0x" and two
// upper-case digits.
std::string HexValue(std::int64_t byte) { return "0x" + HexByte(static_cast<std::uint8_t>(byte), HexCase::kUpper); }

std::string ProtectText(std::int32_t writeProtect) {
  if (writeProtect == d88::kWriteProtectOff) return "off";
  if (writeProtect == d88::kWriteProtectOn) return "on";
  return HexValue(writeProtect);
}

// The data size a sector's size code names; N above 24 names more than a
// data size field can hold.

// Appends what the flag bytes of a sector say, where they say more than
// "read as usual", and how many of its data bytes the file holds where it
// ends inside them (`stored`), to `word` as "[flag,flag]": nothing for an
// ordinary sector. Appended in place, since a track can hold millions.
void AppendSectorFlags(std::string& word, const d88::SectorHeader& header, std::int64_t stored) {
  const std::size_t start = word.size();
  const auto flag = [&](std::string_view text) { word.append(word.size() == start ? "[" : ",").append(text); };
  if (header.density == d88::kSingleDensity) {
    flag("single-density");
  } else if (header.density != d88::kDoubleDensity) {
    flag("density=" + HexValue(header.density));
  }
  if (header.deletedMark == d88::kDeletedMark) {
    flag("deleted");
  } else if (header.deletedMark != d88::kNormalMark) {
    flag("deleted=" + HexValue(header.deletedMark));
  }
  switch (header.status) {
    case d88::kStatusNormal: break;
    case d88::kStatusDeletedData: flag("status-deleted"); break;
    case d88::kStatusIdCrcError: flag("crc-id"); break;
    case d88::kStatusDataCrcError: flag("crc-data"); break;
    case d88::kStatusNoAddressMark: flag("no-address-mark"); break;
    case d88::kStatusNoDataMark: flag("no-data-mark"); break;
    default: flag("status=" + HexValue(header.status)); break;
  }
  if (header.dataSize != d88::NominalSectorSize(header.id.n)) flag("size=" + std::to_string(header.dataSize));
  if (stored < header.dataSize) flag("stored=" + std::to_string(stored));
  if (word.size() != start) word += ']';
}

// The sectors of a part of a listing, each as a word "C:H:R:N" and its
// flags, "[flag,flag]", a list that a line may break in. The part's
// sectors are `first` on of the track; its sector `cut` (or none, when
// -1) is the last, of which the file holds `stored` bytes.
void FormatRecords(WrappedLine& line, const d88::SectorHeader* records, std::int32_t count, std::int64_t first,
                   std::int64_t cut, std::int64_t stored) {
  std::string word;
  for (std::int32_t i = 0; i < count; ++i) {
    const d88::SectorHeader& header = records[i];
    word.clear();
    AppendSectorId(word, header.id);
    AppendSectorFlags(word, header, first + i == cut ? stored : header.dataSize);
    line.List(word);
  }
}

// A compact track: "  track 2  C 1 H 0 R 247,2-16 N 1  16 x 256", its
// R values as runs of consecutive numbers in stored order, each word one
// that a line may break after.
void CompactTrackLine(WrappedLine& line, std::int32_t track, const d88::SectorHeader* records, std::int32_t count) {
  const d88::SectorHeader& first = records[0];
  line.Word("track " + std::to_string(track) + "  C " + std::to_string(first.id.c) + " H " +
            std::to_string(first.id.h));
  std::vector<std::string> runs;
  for (std::int32_t from = 0, to = 0; from < count; from = to = to + 1) {
    while (to + 1 < count && records[to + 1].id.r == records[to].id.r + 1) ++to;
    std::string run = std::to_string(records[from].id.r);
    if (to > from) run.append("-").append(std::to_string(records[to].id.r));
    runs.push_back(std::move(run));
  }
  if (runs.size() == 1) {
    line.Word("R " + runs[0]);
  } else {
    line.ListStart("R " + runs[0]);
    for (std::size_t i = 1; i < runs.size(); ++i) line.Item(runs[i]);
  }
  line.Word("N " + std::to_string(first.id.n) + "  " + std::to_string(count) + " x " + std::to_string(first.dataSize));
}

// "disk 5 same as disk 0", "disks 1-63 same as disk 0 (63 disks)".
std::string SameAsText(std::int32_t first, std::int32_t last, std::int32_t of) {
  const std::int64_t count = std::int64_t{last} - first + 1;
  return (count == 1 ? "disk " + std::to_string(first)
                     : "disks " + std::to_string(first) + "-" + std::to_string(last)) +
         " same as disk " + std::to_string(of) + (count == 1 ? "" : " (" + Counted(count, "disk") + ")");
}

// "track 5" or "tracks 5-79".
std::string TrackRange(std::int64_t first, std::int64_t last) {
  return first == last ? "track " + std::to_string(first)
                       : "tracks " + std::to_string(first) + "-" + std::to_string(last);
}

// The warnings about a disk's size field and the header it leads to.
std::string DiskWarningText(const d88::Warning& warning) {
  using d88::WarningKind;
  const std::string value = std::to_string(warning.value);
  switch (warning.kind) {
    case WarningKind::kDiskPastFileEnd:
      return "size runs past the end of the file: " + Counted(warning.value, "byte") + " missing";
    case WarningKind::kDiskSizeZero:
      return "size 0: the disks after it begin at the same offset and are the same bytes";
    case WarningKind::kDiskSizeTooLarge:
      return "size " + value + " is more than the reader accepts (2147483647)" +
             (warning.other > 0 ? ": " + Counted(warning.other, "track") + " treated as absent" : "");
    case WarningKind::kNextHeaderDoubtful:
      return "disk " + value + "'s header, at offset " + std::to_string(warning.offset) +
             " where this disk's size leads, is doubtful: media " + HexValue(warning.other) +
             " and a size past the end of the file";
    default: return {};
  }
}

// The warnings about the place of a track.
std::string TrackPlaceText(const d88::Warning& warning) {
  using d88::WarningKind;
  const std::string track = "track " + std::to_string(warning.track);
  const std::string offset = std::to_string(warning.offset);
  switch (warning.kind) {
    case WarningKind::kTrackInDiskHeader: return track + " begins inside the disk header, at offset " + offset;
    case WarningKind::kTrackSharesOffset:
      return track + " begins at the offset of track " + std::to_string(warning.value) + " (" + offset +
             "): the same sectors";
    case WarningKind::kTracksPastDiskSize:
      return TrackRange(warning.track, warning.value) + (warning.track == warning.value ? " begins" : " begin") +
             " past the disk's size (" + offset + "): treated as absent";
    case WarningKind::kTrackBeforeDisk:
      return track + " begins before the disk: offset " + offset + " is read as " + std::to_string(warning.value) +
             (warning.other != 0 ? " and the track is treated as absent" : "");
    default: return {};
  }
}

// The warnings about the sectors of a track.
std::string SectorWarningText(const d88::Warning& warning) {
  using d88::WarningKind;
  const std::string value = std::to_string(warning.value), other = std::to_string(warning.other);
  const std::string track = "track " + std::to_string(warning.track);
  const std::string id = FormatSectorId(warning.id);
  switch (warning.kind) {
    case WarningKind::kSectorCountsDisagree:
      return track + " headers disagree on the sector count: " + value + " in the first, " + other + " in " + id;
    case WarningKind::kSectorCountNotWalked:
      return track + " sector count " + value + " but " + Counted(warning.other, "sector") + " found";
    case WarningKind::kDuplicateSectorId:
      return track + " sector " + id + " stored " + value + " times: only the first can be read";
    case WarningKind::kDataSizeNotNominal:
      return track + " " + Counted(warning.value, "sector") + " with a data size other than 128 << N, the first " + id +
             " with " + other + " bytes";
    case WarningKind::kSectorsAfterCount:
      return track + " sector count " + other + " but " + Counted(warning.value, "more sector") +
             " of the track follow, the first " + id + " at file offset " + std::to_string(warning.offset) +
             ": no read reaches them";
    default: return {};
  }
}

}  // namespace

std::string Counted(std::int64_t count, const char* thing) {
  return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

const char* MediaMeaning(std::int32_t mediaType) {
  switch (mediaType) {
    case d88::kMedia2D: return "2D";
    case d88::kMedia2DD: return "2DD";
    case d88::kMedia2HD: return "2HD";
    case d88::kMedia1D: return "1D";
    case d88::kMedia1DD: return "1DD";
    default: return "-";
  }
}

bool IsCompactTrack(const d88::SectorHeader* records, std::int32_t count, std::int64_t lastStored) {
  if (count <= 0 || lastStored < records[count - 1].dataSize) return false;
  const d88::SectorHeader& first = records[0];
  for (std::int32_t i = 0; i < count; ++i) {
    const d88::SectorHeader& header = records[i];
    const bool ordinary = header.density == d88::kDoubleDensity && header.deletedMark == d88::kNormalMark &&
                          header.status == d88::kStatusNormal && header.dataSize == d88::NominalSectorSize(header.id.n);
    const bool shared = header.id.c == first.id.c && header.id.h == first.id.h && header.id.n == first.id.n;
    if (!ordinary || !shared) return false;
  }
  return true;
}

std::int64_t LastSectorStored(d88::D88Image& image, const d88::D88Image::ListingCursor& cursor,
                              const d88::SectorHeader& last) {
  return d88::StoredBytes(image, cursor.End() - last.dataSize, last.dataSize);
}

std::string WarningText(const d88::Warning& warning) {
  using d88::WarningKind;
  switch (warning.kind) {
    case WarningKind::kDiskPastFileEnd:
    case WarningKind::kDiskSizeZero:
    case WarningKind::kDiskSizeTooLarge:
    case WarningKind::kNextHeaderDoubtful: return DiskWarningText(warning);
    case WarningKind::kTrackInDiskHeader:
    case WarningKind::kTrackSharesOffset:
    case WarningKind::kTracksPastDiskSize:
    case WarningKind::kTrackBeforeDisk: return TrackPlaceText(warning);
    case WarningKind::kSectorCountsDisagree:
    case WarningKind::kSectorCountNotWalked:
    case WarningKind::kDuplicateSectorId:
    case WarningKind::kDataSizeNotNominal:
    case WarningKind::kSectorsAfterCount: return SectorWarningText(warning);
    case WarningKind::kBytesAfterLastDisk: {
      const std::string where = Counted(warning.value, "byte") + " at offset " + std::to_string(warning.offset);
      return warning.other == 0 ? where + " after the last disk hold no complete disk image"
                                : where +
                                      " after the last disk of nonzero size begin with a disk header of size 0:"
                                      " nothing after that header is read";
    }
    case WarningKind::kDisksNotIndexed:
      return "disks after the 64th are not listed: the next begins at offset " + std::to_string(warning.offset);
  }
  return "unknown";
}

TextListing::TextListing(Output& output, const std::filesystem::path& file, bool allIds, bool namedFile, bool stream)
    : out(output),
      path(file),
      ids(allIds),
      named(namedFile),
      fromStream(stream),
      form(StreamTextForm(stdout)),
      charset(console::GetStreamCharset(stdout)) {}

void TextListing::Begin() {
  if (!named) return;
  std::string text;
  const std::string name = fromStream ? std::string(kStandardInputOperand) : ShellWordFor(path, stdout, charset).text;
  WrappedLine(text, form, 0).Word("file").Word(name).End();
  out.Write(text);
}

bool TextListing::Repeats(std::int32_t index, std::int32_t sameAs) {
  return repeats.Add(index, sameAs, [this](std::int32_t first, std::int32_t last, std::int32_t of) {
    WriteLine(0, SameAsText(first, last, of));
  });
}

void TextListing::EndRepeats() {
  repeats.Tell(
      [this](std::int32_t first, std::int32_t last, std::int32_t of) { WriteLine(0, SameAsText(first, last, of)); });
}

void TextListing::WriteLine(std::size_t indent, std::string_view words) {
  std::string text;
  WrappedLine(text, form, indent).Words(words).End();
  out.Write(text);
}

void TextListing::Disk(const d88::D88Image& image, std::int32_t index, std::int32_t) {
  EndRepeats();
  std::string text;
  WrappedLine line(text, form, 0);
  line.Word("disk " + std::to_string(index));
  line.Word("media " + HexValue(image.GetMediaType()) + " " + MediaMeaning(image.GetMediaType()));
  line.Word("size " + std::to_string(d88::AsStored(image.GetDiskSize())));
  line.Word("name \"" + QuotedName(image.GetDiskName(), form) + "\"");
  line.Word("protect " + ProtectText(image.GetWriteProtect()));
  line.End();
  out.Write(text);
}

void TextListing::Unreadable(std::int32_t index, std::int32_t) {
  EndRepeats();
  WriteLine(0, "disk " + std::to_string(index) + " unreadable");
}

// A track: in a compact line when every sector is ordinary with one C, H
// and N and the buffer holds the track whole, as it holds any track whose
// counts say where it ends; otherwise with every sector ID.
void TextListing::EndTrack(d88::D88Image& image, std::int32_t track, Records& records, std::int64_t count,
                           std::int64_t lastStored) {
  const auto size = static_cast<std::int64_t>(records.size());
  if (!ids && count <= size && IsCompactTrack(records.data(), static_cast<std::int32_t>(count), lastStored)) {
    std::string text;
    WrappedLine line(text, form, 2);
    CompactTrackLine(line, track, records.data(), static_cast<std::int32_t>(count));
    line.End();
    out.Write(text);
    return;
  }
  FullTrack(image, track, records, count, lastStored);
}

// A track with every sector ID, the line written a part at a time;
// `records` holds the track whole where it can, and only a longer one is
// listed again.
void TextListing::FullTrack(d88::D88Image& image, std::int32_t track, Records& records, std::int64_t count,
                            std::int64_t lastStored) {
  std::string text;
  WrappedLine line(text, form, 2);
  line.Word("track " + std::to_string(track) + " sectors " + std::to_string(count));
  const auto size = static_cast<std::int32_t>(records.size());
  if (count <= size) {
    for (std::int64_t from = 0; from < count; from += kListingPart) {
      const auto part = static_cast<std::int32_t>(std::min<std::int64_t>(kListingPart, count - from));
      FormatRecords(line, records.data() + from, part, from, count - 1, lastStored);
      out.Write(text);
      text.clear();
    }
  } else {
    d88::D88Image::ListingCursor printing;
    std::int64_t listed = 0;
    for (std::int32_t part; (part = image.ListSectorRecords(track, records.data(), size, printing)) > 0;) {
      FormatRecords(line, records.data(), part, listed, count - 1, lastStored);
      listed += part;
      out.Write(text);
      text.clear();
    }
  }
  if (!image.GetFileError()) line.End();
  out.Write(text);
}

// The block line, and where the disk holds any of the block the command
// line that cuts it: what a loop over a set of disks runs. A long file
// name goes on a line of its own, after " \", so that the lines together
// are still the one command for a shell.
void TextListing::Block(std::int32_t index, const BlockReport& report, const std::optional<BlockDigests>& digests) {
  WriteLine(2, DescribeBlock(report, digests));
  if (report.NothingFound()) return;
  // Standard input is gone once read: a command naming "-" would read
  // whatever its own standard input holds. The hint begins otherwise than
  // a cut-with line, so that a script that runs those runs nothing here.
  if (fromStream) {
    WriteLine(2, "to cut it, save the image as FILE first: progcut --disk " + std::to_string(index) + " FILE");
    return;
  }
  // A name this stream cannot carry whole makes no command that names the
  // file: the hint begins otherwise, as for standard input.
  const console::StreamWord word = ShellWordFor(path, stdout, charset);
  if (!word.whole) {
    WriteLine(2, "to cut it, list it again after chcp 65001, which shows its name: progcut --disk " +
                     std::to_string(index) + " FILE");
    return;
  }
  std::string text;
  WrappedLine line(text, form, 2, console::kShellLine);
  line.Word("cut with progcut --disk " + std::to_string(index));
  line.Word(word.text);
  line.End();
  out.Write(text);
}

void TextListing::Warning(const d88::Warning& warning) {
  if (warning.disk < 0) EndRepeats();
  WriteLine(warning.disk >= 0 ? 2 : 0, "warning " + WarningText(warning));
}

}  // namespace info_command
