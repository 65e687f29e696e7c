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
#include <string>
#include <string_view>
#include <vector>

#include "console/display_text.h"
#include "console/json_writer.h"
#include "console/terminal.h"
#include "disk_image/d88_checks.h"
#include "disk_image/d88_image.h"
#include "prog_block/prog_block.h"

namespace progcut::info {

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

// Sector headers listed at a time, in every form: the listing's memory,
// whatever the track.
inline constexpr std::int32_t kListingPart = 16384;
using Records = std::vector<d88::SectorHeader>;

// A warning in a user's words, without its indent.
std::string WarningText(const d88::Warning& warning);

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
  TextListing(Output& output, const std::filesystem::path& file, bool allIds);
  void NoDisk() { WriteLine(0, "no complete disk image"); }
  // Disk `index`, the same bytes as the earlier disk `sameAs` (or -1 when
  // it is none's): true when that is all the listing says of it. The disks
  // that repeat one earlier disk one after the other are one line:
  // "disks 1-63 same as disk 0 (63 disks)".
  bool Repeats(std::int32_t index, std::int32_t sameAs);
  void Disk(const d88::D88Image& image, std::int32_t index, std::int32_t sameAs);
  void Unreadable(std::int32_t index, std::int32_t sameAs);
  // A part of a track's listing, and the end of it: `count` sectors in
  // all, of the last of which the file holds `lastStored` data bytes;
  // `records` still holds the last part.
  void TrackPart(d88::D88Image&, std::int32_t, const Records&, std::int32_t) {}
  void EndTrack(d88::D88Image& image, std::int32_t track, Records& records, std::int64_t count,
                std::int64_t lastStored);
  void Block(std::int32_t index, const BlockReport& report);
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
  TextForm form;
  platform::TerminalCharset charset;
  // The repeated disks not yet printed: firstRepeat to lastRepeat, each the
  // same as disk repeated; firstRepeat -1 when there are none.
  std::int32_t firstRepeat = -1, lastRepeat = -1, repeated = -1;
};

// One JSON document for the whole file, drained to the output as it grows.
class JsonListing {
 public:
  JsonListing(Output& output, const std::filesystem::path& file);
  void NoDisk() {}
  // Every disk has its entry, a repeated one with the index it repeats.
  bool Repeats(std::int32_t, std::int32_t) { return false; }
  void Disk(const d88::D88Image& image, std::int32_t index, std::int32_t sameAs);
  void Unreadable(std::int32_t index, std::int32_t sameAs);
  void TrackPart(d88::D88Image& image, std::int32_t track, const Records& records, std::int32_t count);
  void EndTrack(d88::D88Image& image, std::int32_t track, Records& records, std::int64_t count,
                std::int64_t lastStored);
  void Block(std::int32_t index, const BlockReport& report);
  void Warning(const d88::Warning& warning);
  void EndDisk();
  void End();

 private:
  void Drain();
  // Ends the list of tracks and opens the disk's warnings, once.
  void EndTracks();

  Output& out;
  std::string text;
  JsonWriter json;
  // The last sector listed of the track, which waits for the next part:
  // only when the listing has ended is it known to be the track's last,
  // the one sector the file may hold only in part.
  std::optional<d88::SectorHeader> held;
  bool inTracks = false;
  bool inDiskWarnings = false;
  bool inFileWarnings = false;
};

}  // namespace progcut::info

#endif  // INFO_COMMAND_LISTING_H_
