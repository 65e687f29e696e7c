#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "console/hex_text.h"
#include "console/path_text.h"
#include "console/shell_word.h"
#include "console/wrapped_line.h"
#include "info_command/listing.h"
#include "standard_input/standard_input.h"

namespace info_command {

namespace {

using console::DisplayColumns;
using console::HexByte;
using console::HexBytes;
using console::HexCase;
using console::QuotedName;
using console::ShellWordFor;
using console::ShiftJisToUtf8;
using console::StreamTextForm;
using console::WrappedLine;
using prog_block::BlockReport;
using prog_block::DataSlots;
using prog_block::kSlots;
using standard_input::IsStandardInputOperand;
using standard_input::kStandardInputOperand;

// The columns after the file's, each with its width: a number right-aligned
// under its head, a word left-aligned.
constexpr std::size_t kDiskColumn = 4;      // DISK
constexpr std::size_t kMediaColumn = 5;     // MEDIA
constexpr std::size_t kTracksColumn = 6;    // TRACKS
constexpr std::size_t kSectorsColumn = 7;   // SECTORS
constexpr std::size_t kCrcColumn = 8;       // CRC32: the block's, 8 hex digits, or "-"
constexpr std::size_t kBlockColumn = 12;    // BLOCK: "complete", "partial 0-62", "none"
constexpr std::size_t kWarningsColumn = 4;  // WARN
// The file's column is as wide as the widest file named, up to this: a
// longer name stands on a line of its own, and its disks' columns go on
// on the next, aligned with the others. With a file's column of up to 8
// the line of a disk whose name is 16 ASCII characters, the most the
// header holds, fits 80 columns; with a wider one a long name goes on a
// line of its own, as any word that passes the width does.
constexpr std::size_t kMostFileColumns = 17;

std::string Right(std::string_view text, std::size_t width) {
  return std::string(width > text.size() ? width - text.size() : 0, ' ').append(text);
}

std::string Left(std::string_view text, std::size_t width) {
  return std::string(text).append(width > text.size() ? width - text.size() : 0, ' ');
}

// A row's fixed columns, one space between each two.
std::string Columns(std::initializer_list<std::string_view> columns) {
  std::string row;
  for (const std::string_view column : columns) row.append(row.empty() ? "" : " ").append(column);
  return row;
}

// The block's state, as the summary words it: "complete", "partial" and
// the slots that hold the image's bytes, or "none" where there is nothing
// to cut.
std::string BlockState(const BlockReport& report) {
  if (report.Complete()) return "complete";
  if (report.NothingFound()) return "none";
  return "partial " + DataSlots(report);
}

const char* BlockStateName(const BlockReport& report) {
  if (report.Complete()) return "complete";
  return report.NothingFound() ? "nothing_to_cut" : "partial";
}

std::string MediaText(std::int32_t media) {
  const std::string meaning = MediaMeaning(media);
  return meaning != "-" ? meaning : "0x" + HexByte(static_cast<std::uint8_t>(media), HexCase::kUpper);
}

}  // namespace

Summary::Summary(Output& output, std::span<const std::filesystem::path> files, bool asJson)
    : out(output),
      json(asJson),
      form(StreamTextForm(stdout)),
      charset(console::GetStreamCharset(stdout)),
      writer(text) {
  if (json) {
    writer.BeginObject();
    writer.Key("files");
    writer.BeginArray();
    return;
  }
  fileColumns = WrappedLine::kContinuationIndent;  // "FILE", and room for the indent
  for (const std::filesystem::path& each : files) {
    fileColumns = std::max(fileColumns, std::min(DisplayColumns(FileWord(each), form), kMostFileColumns));
  }
  file = "FILE";
  Row(Columns({Right("DISK", kDiskColumn), Left("MEDIA", kMediaColumn), Right("TRACKS", kTracksColumn),
               Right("SECTORS", kSectorsColumn), Left("CRC32", kCrcColumn), Left("BLOCK", kBlockColumn),
               Right("WARN", kWarningsColumn)}),
      {}, "NAME");
}

std::string Summary::FileWord(const std::filesystem::path& path) const {
  // Standard input is named as it was given; a shell word would make "-" no
  // option ("-- -"), which is no name at all.
  if (IsStandardInputOperand(path)) return std::string(kStandardInputOperand);
  return ShellWordFor(path, stdout, charset).text;
}

void Summary::Drain() {
  out.Write(text);
  text.clear();
}

void Summary::Row(std::string_view fixed, std::string_view words, std::string_view rowName) {
  WrappedLine line(text, form, 0);
  line.Word(file);
  const std::size_t shown = DisplayColumns(file, form);
  if (shown > fileColumns) {
    // The continuation line's indent and the padding together put the
    // columns where the other lines have them.
    line.Break();
    line.Word(std::string(fileColumns + 1 - WrappedLine::kContinuationIndent, ' ').append(fixed));
  } else {
    line.Word(std::string(fileColumns - shown, ' ').append(fixed));
  }
  if (!words.empty()) line.Words(words);
  if (!rowName.empty()) line.Word(rowName);
  line.End();
  Drain();
}

void Summary::BeginFile(const std::filesystem::path& path) {
  fileWarnings = 0;
  if (!json) {
    file = FileWord(path);
    return;
  }
  const std::string bytes = console::PathAsUtf8(path);
  writer.BeginObject();
  writer.Key("file");
  writer.String(bytes);
  writer.Key("file_bytes");
  writer.String(HexBytes(bytes));
  writer.Key("disks");
  writer.BeginArray();
}

void Summary::Failed(std::string_view why) {
  EndRepeats();
  if (!json) {
    Row(Right("-", kDiskColumn), why);
    return;
  }
  writer.EndArray();
  writer.Key("error");
  writer.String(why);
  writer.Key("warnings");
  writer.Number(fileWarnings);
  writer.EndObject();
  fileWarnings = -1;  // the file's object is closed
  Drain();
}

void Summary::EndFile() {
  if (!json || fileWarnings < 0) return;
  writer.EndArray();
  writer.Key("error");
  writer.Null();
  writer.Key("warnings");
  writer.Number(fileWarnings);
  writer.EndObject();
  Drain();
}

void Summary::Finish() {
  if (!json) return;
  writer.EndArray();
  writer.EndObject();
  text += '\n';
  Drain();
}

void Summary::NoDisk() {
  if (!json) Row(Right("-", kDiskColumn), "no complete disk image");
}

bool Summary::Repeats(std::int32_t disk, std::int32_t sameAs) {
  if (json) {
    if (sameAs < 0) return false;
    writer.BeginObject();
    writer.Key("index");
    writer.Number(disk);
    writer.Key("same_as");
    writer.Number(sameAs);
    writer.EndObject();
    return true;
  }
  return repeats.Add(disk, sameAs,
                     [this](std::int32_t first, std::int32_t last, std::int32_t of) { RepeatRow(first, last, of); });
}

void Summary::RepeatRow(std::int32_t first, std::int32_t last, std::int32_t of) {
  const std::string disks = first == last ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last);
  Row(Right(disks, kDiskColumn), "same as disk " + std::to_string(of));
}

void Summary::EndRepeats() {
  repeats.Tell([this](std::int32_t first, std::int32_t last, std::int32_t of) { RepeatRow(first, last, of); });
}

void Summary::StartDisk(std::int32_t disk, std::int32_t diskMedia, std::string_view diskName) {
  EndRepeats();
  index = disk;
  media = diskMedia;
  name = diskName;
  unreadable = false;
  tracks = sectors = warnings = 0;
  block = BlockReport{};
  digests.reset();
}

void Summary::Disk(const d88::D88Image& image, std::int32_t disk, std::int32_t) {
  StartDisk(disk, image.GetMediaType(), image.GetDiskName());
}

void Summary::Unreadable(std::int32_t disk, std::int32_t) {
  StartDisk(disk, -1, {});
  unreadable = true;
}

void Summary::Warning(const d88::Warning& warning) {
  if (warning.disk >= 0) {
    ++warnings;
  } else {
    ++fileWarnings;
  }
}

void Summary::EndDisk() {
  if (!json) {
    if (unreadable) {
      Row(Right(std::to_string(index), kDiskColumn), "unreadable");
      return;
    }
    Row(Columns({Right(std::to_string(index), kDiskColumn), Left(MediaText(media), kMediaColumn),
                 Right(std::to_string(tracks), kTracksColumn), Right(std::to_string(sectors), kSectorsColumn),
                 Left(digests ? digests->Crc32Text() : "-", kCrcColumn), Left(BlockState(block), kBlockColumn),
                 Right(std::to_string(warnings), kWarningsColumn)}),
        {}, std::string("\"").append(QuotedName(name, form)).append("\""));
    return;
  }
  writer.BeginObject();
  writer.Key("index");
  writer.Number(index);
  writer.Key("same_as");
  writer.Null();
  if (unreadable) {
    writer.Key("unreadable");
    writer.Bool(true);
  } else {
    DiskMembers();
  }
  writer.EndObject();
  Drain();
}

void Summary::DiskMembers() {
  writer.Key("media");
  writer.Number(media);
  writer.Key("name");
  writer.String(ShiftJisToUtf8(name));
  writer.Key("name_bytes");
  writer.String(HexBytes(name));
  writer.Key("tracks");
  writer.Number(tracks);
  writer.Key("sectors");
  writer.Number(sectors);
  writer.Key("block");
  writer.String(BlockStateName(block));
  writer.Key("slots");
  writer.BeginArray();
  for (int slot = 0; slot < kSlots; ++slot) {
    if (block.Holds(slot)) writer.Number(slot);
  }
  writer.EndArray();
  DigestMembers(writer, digests);
  writer.Key("warnings");
  writer.Number(warnings);
}

void Summary::End() {
  EndRepeats();
  if (!json && fileWarnings > 0) {
    Row(Right("-", kDiskColumn), "after the last disk: " + Counted(fileWarnings, "warning"));
  }
}

}  // namespace info_command
