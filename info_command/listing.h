// The forms d88info lists a file in, each fed by the same walk over the
// file (info_command.cpp): the text listing, compact or with every sector
// ID, and one JSON document. Each form writes as it is fed, so that memory
// stays bounded whatever the image holds.

#ifndef INFO_COMMAND_LISTING_H_
#define INFO_COMMAND_LISTING_H_

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "console/display_text.h"
#include "console/json_writer.h"
#include "console/terminal.h"
#include "disk_image/d88_checks.h"
#include "disk_image/d88_image.h"
#include "prog_block/prog_block.h"

namespace info_command {

// Standard output, remembering whether every write succeeded.
class Output {
 public:
  void Write(std::string_view text) {
    if (ok) ok = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (!text.empty()) lineEnded = text.back() == '\n';
  }
  // Ends a line that a failed read left open, so that what follows starts
  // on a line of its own.
  void EndLine() {
    if (!lineEnded) Write("\n");
  }
  bool Ok() const { return ok; }
  // Writes out what the stream holds, so that a message on standard error
  // comes after it.
  void Flush() {
    if (std::fflush(stdout) != 0) ok = false;
  }
  bool Finish() { return ok && std::fflush(stdout) == 0; }

 private:
  bool ok = true;
  bool lineEnded = true;
};

// The disks that repeat one earlier disk one after the other, held back to
// be told in one line ("disks 1-63 same as disk 0 (63 disks)").
class RepeatGroup {
 public:
  // Disk `index`, the same bytes as the earlier disk `sameAs` (-1 when it
  // is none's), as the disks come in order: true when it goes in the
  // group, all a text form says of it. A group it ends is first given to
  // `told`, as by Tell.
  template <typename Told>
  bool Add(std::int32_t index, std::int32_t sameAs, Told told) {
    if (sameAs >= 0 && sameAs == repeated) {
      last = index;
      return true;
    }
    Tell(told);
    if (sameAs < 0) return false;
    first = last = index;
    repeated = sameAs;
    return true;
  }
  // Gives the group held, if any, to told(first, last, repeated) and
  // empties it.
  template <typename Told>
  void Tell(Told told) {
    if (first < 0) return;
    told(first, last, repeated);
    first = last = repeated = -1;
  }

 private:
  std::int32_t first = -1, last = -1, repeated = -1;
};

// "1 disk", "2 disks": a count and its thing, plural or not.
std::string Counted(std::int64_t count, const char* thing);

// The usual meaning of the media type byte ("2D", "2HD"); "-" where it has
// none.
const char* MediaMeaning(std::int32_t mediaType);

// Sector headers given to a form at a time.
inline constexpr std::int32_t kListingPart = 16384;
// The most sector headers of a track held at once: the listing's memory,
// whatever the track (1 MiB). A track whose counts say where it ends holds
// at most 65,535 and is held whole, so that each form lists it from one
// walk; only a walk that no count ends goes past this, through the buffer
// a part at a time.
inline constexpr std::int32_t kMostRecordsHeld = 1 << 16;
using Records = std::vector<d88::SectorHeader>;

// A warning in a user's words, without its indent.
std::string WarningText(const d88::Warning& warning);

// The block's digests as members of the JSON object open in `json`:
// "crc32" and "sha256" in lower-case hex, or null for none.
void DigestMembers(console::JsonWriter& json, const std::optional<prog_block::BlockDigests>& digests);

// Whether a track whose headers are `records` is listed in the compact
// line: sectors of one C, H and N, each of the data size 128 << N and with
// every flag ordinary, the file holding the whole data of the last
// (`lastStored` bytes of it), in any order of R.
bool IsCompactTrack(const d88::SectorHeader* records, std::int32_t count, std::int64_t lastStored);

// How many bytes of the data of the last sector a track's finished
// listing (`cursor`) gave, `last`, the file holds: its data size, or fewer
// where the file ends inside it. Only the last can be cut short: a header
// after a sector lies past all of its data.
std::int64_t LastSectorStored(d88::D88Image& image, const d88::D88Image::ListingCursor& cursor,
                              const d88::SectorHeader& last);

// The text listing, one line a disk, a track, the block and a warning,
// each wrapped within 80 columns (WrappedLine): `ids` lists every sector
// of every track; otherwise a track of ordinary sectors of one C, H and N
// is one compact line.
class TextListing {
 public:
  // `named`: the listing begins with a line naming the file, "file NAME",
  // as one of several does. `stream`: the file is standard input, which no
  // command can read again, so that the cut-with line becomes a hint to
  // save it first.
  TextListing(Output& output, const std::filesystem::path& file, bool allIds, bool named, bool stream);
  void Begin();
  void NoDisk() { WriteLine(0, "no complete disk image"); }
  // Disk `index`, the same bytes as the earlier disk `sameAs` (or -1 when
  // it is none's): true when that is all the listing says of it. The disks
  // that repeat one earlier disk one after the other are held back, to be
  // one line together.
  bool Repeats(std::int32_t index, std::int32_t sameAs);
  void Disk(const d88::D88Image& image, std::int32_t index, std::int32_t sameAs);
  void Unreadable(std::int32_t index, std::int32_t sameAs);
  // A part of a track's listing, and the end of it: `count` sectors in
  // all, of the last of which the file holds `lastStored` data bytes;
  // `records` holds them all where there are no more than it holds, and
  // the last of them otherwise.
  void TrackPart(d88::D88Image&, std::int32_t, const d88::SectorHeader*, std::int32_t) {}
  void EndTrack(d88::D88Image& image, std::int32_t track, Records& records, std::int64_t count,
                std::int64_t lastStored);
  void Block(std::int32_t index, const prog_block::BlockReport& report,
             const std::optional<prog_block::BlockDigests>& digests);
  void Warning(const d88::Warning& warning);
  void EndDisk() {}
  void End() { EndRepeats(); }

 private:
  void FullTrack(d88::D88Image& image, std::int32_t track, Records& records, std::int64_t count,
                 std::int64_t lastStored);
  // Prints the line of the repeated disks held back, if any.
  void EndRepeats();
  // Writes the words of `words` as one line of `indent` spaces.
  void WriteLine(std::size_t indent, std::string_view words);

  Output& out;
  const std::filesystem::path& path;
  bool ids;
  bool named;
  bool fromStream;
  console::TextForm form;
  console::TerminalCharset charset;
  RepeatGroup repeats;
};

// One JSON document for the whole file, drained to the output as it grows.
class JsonListing {
 public:
  JsonListing(Output& output, const std::filesystem::path& file);
  void Begin() {}
  void NoDisk() {}
  // Every disk has its entry, a repeated one with the index it repeats.
  bool Repeats(std::int32_t, std::int32_t) { return false; }
  void Disk(const d88::D88Image& image, std::int32_t index, std::int32_t sameAs);
  void Unreadable(std::int32_t index, std::int32_t sameAs);
  void TrackPart(d88::D88Image& image, std::int32_t track, const d88::SectorHeader* records, std::int32_t count);
  void EndTrack(d88::D88Image& image, std::int32_t track, Records& records, std::int64_t count,
                std::int64_t lastStored);
  void Block(std::int32_t index, const prog_block::BlockReport& report,
             const std::optional<prog_block::BlockDigests>& digests);
  void Warning(const d88::Warning& warning);
  void EndDisk();
  void End();

 private:
  void Drain();
  // Ends the list of tracks and opens the disk's warnings, once.
  void EndTracks();

  Output& out;
  std::string text;
  console::JsonWriter json;
  // The last sector listed of the track, which waits for the next part:
  // only when the listing has ended is it known to be the track's last,
  // the one sector the file may hold only in part.
  std::optional<d88::SectorHeader> held;
  bool inTracks = false;
  bool inDiskWarnings = false;
  bool inFileWarnings = false;
};

// The summary of any number of files (-s): in text, a line naming the
// columns, then one line a disk: the file (as a shell word, as the cut-with
// line gives it), the disk's index, media, the tracks and sectors it
// lists, the block's CRC-32 and its state (complete, partial and the
// slots that hold the image's bytes, or nothing to cut), its warnings and
// its name, in columns aligned; disks that repeat an earlier one one line
// together; a file that cannot be opened or read one line saying why;
// warnings of a file as a whole one line. In JSON the same fields and the
// block's SHA-256, one document for all the files. Each line wrapped
// within 80 columns as the listing's are.
class Summary {
 public:
  Summary(Output& output, std::span<const std::filesystem::path> files, bool json);
  // Each file in turn: BeginFile, then the walk's calls or Failed with why
  // the file could not be opened or read ("cannot open: REASON"), then
  // EndFile. Finish() ends the document.
  void BeginFile(const std::filesystem::path& file);
  void Failed(std::string_view why);
  void EndFile();
  void Finish();

  void Begin() {}
  void NoDisk();
  bool Repeats(std::int32_t index, std::int32_t sameAs);
  void Disk(const d88::D88Image& image, std::int32_t index, std::int32_t sameAs);
  void Unreadable(std::int32_t index, std::int32_t sameAs);
  void TrackPart(d88::D88Image&, std::int32_t, const d88::SectorHeader*, std::int32_t count) { sectors += count; }
  void EndTrack(d88::D88Image&, std::int32_t, Records&, std::int64_t, std::int64_t) { ++tracks; }
  void Block(std::int32_t, const prog_block::BlockReport& report,
             const std::optional<prog_block::BlockDigests>& blockDigests) {
    block = report;
    digests = blockDigests;
  }
  void Warning(const d88::Warning& warning);
  void EndDisk();
  void End();

 private:
  // A line of the text: the file's column, then `rest`, whose words wrap.
  void Row(std::string_view fixed, std::string_view words, std::string_view name = {});
  void EndRepeats();
  void RepeatRow(std::int32_t first, std::int32_t last, std::int32_t of);
  void StartDisk(std::int32_t disk, std::int32_t diskMedia, std::string_view diskName);
  // The members of a disk's object that only a disk listed has.
  void DiskMembers();
  std::string FileWord(const std::filesystem::path& file) const;
  void Drain();

  Output& out;
  bool json;
  console::TextForm form;
  console::TerminalCharset charset;
  std::size_t fileColumns = 0;  // the width of the file's column
  std::string file;             // the current file as a word
  std::string text;
  console::JsonWriter writer;
  // The disk being listed.
  std::int32_t index = -1;
  std::int32_t media = -1;
  std::string name;
  bool unreadable = false;
  std::int64_t tracks = 0, sectors = 0, warnings = 0;
  prog_block::BlockReport block;
  std::optional<prog_block::BlockDigests> digests;
  // The file's own warnings, after its last disk.
  std::int64_t fileWarnings = 0;
  RepeatGroup repeats;
};

}  // namespace info_command

#endif  // INFO_COMMAND_LISTING_H_
