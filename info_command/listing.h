// The forms d88info lists a file in, each fed by the same walk over the
// file (info_command.cpp): the text listing, compact or with every sector
// ID, and one JSON document. Each form writes as it is fed, so that memory
// stays bounded whatever the image holds.

#ifndef INFO_COMMAND_LISTING_H_
#define INFO_COMMAND_LISTING_H_

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "console/display_text.h"
#include "console/json_writer.h"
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

// Whether a track whose headers are `records` is a plain one: sectors in
// order of R, one after the other, with one C, H and N, each of the data
// size 128 << N and with every flag ordinary.
bool IsPlainTrack(const d88::SectorHeader* records, std::int32_t count);

// The text listing, one line a disk, a track, the block and a warning:
// `ids` lists every sector of every track; otherwise a plain track is one
// short line.
class TextListing {
 public:
  TextListing(Output& output, const std::filesystem::path& file, bool allIds)
      : out(output), path(file), ids(allIds), form(TextFormFor(stdout)) {}
  void NoDisk() { out.Write("no complete disk image\n"); }
  void Disk(const d88::D88Image& image, std::int32_t index);
  void Unreadable(std::int32_t index) { out.Write("disk " + std::to_string(index) + " unreadable\n"); }
  void Track(d88::D88Image& image, std::int32_t track, Records& records);
  void Block(std::int32_t index, const BlockReport& report);
  void Warning(const d88::Warning& warning);
  void EndDisk() {}
  void End() {}

 private:
  void FullTrack(d88::D88Image& image, std::int32_t track, Records& records, std::int32_t got, std::int64_t count);

  Output& out;
  const std::filesystem::path& path;
  bool ids;
  TextForm form;
};

// One JSON document for the whole file, drained to the output as it grows.
class JsonListing {
 public:
  JsonListing(Output& output, const std::filesystem::path& file);
  void NoDisk() {}
  void Disk(const d88::D88Image& image, std::int32_t index);
  void Unreadable(std::int32_t index);
  void Track(d88::D88Image& image, std::int32_t track, Records& records);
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
  bool inTracks = false;
  bool inDiskWarnings = false;
  bool inFileWarnings = false;
};

}  // namespace progcut::info

#endif  // INFO_COMMAND_LISTING_H_
