// An independent reading of a D88 file held in memory, for the fuzz
// targets to compare the reader with, byte for byte. It is written straight
// from the layout, with plain offsets into the bytes and nothing of the
// reader's file handling: no stream, no window, no seeks. Only the field
// decoders of d88_format.h are shared.

#ifndef FUZZ_D88_MODEL_H_
#define FUZZ_D88_MODEL_H_

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "disk_image/d88_format.h"

namespace d88fuzz {

class D88Model {
 public:
  explicit D88Model(std::span<const std::uint8_t> file);

  std::int32_t DiskCount() const { return static_cast<std::int32_t>(disks.size()); }
  // As D88Image::Select; the current header, when there is one.
  bool Select(std::int32_t index);
  const std::optional<d88::DiskHeader>& Current() const { return current; }
  void SetSectorRange(std::int32_t first, std::int32_t last) {
    firstSector = first;
    lastSector = last;
  }

  // As the reader's operations of the same names.
  std::int32_t ReadSector(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r, std::int32_t n,
                          std::uint8_t* buffer, std::int32_t maxBytes) const;
  std::int32_t ReadSectors(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r, std::int32_t n,
                           std::uint8_t* buffer, std::int32_t totalBytes) const;
  std::int32_t ListSectorIds(std::int32_t track, std::uint8_t* buffer, std::int32_t bufferBytes) const;
  std::int32_t GetSectorDataSize(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
                                 std::int32_t n) const;
  bool HasTrack(std::int32_t track) const { return TrackStart(track).has_value(); }

  // The 16,384 bytes progcut cuts from disk image `index`.
  std::vector<std::uint8_t> ProgBlock(std::int32_t index = 0);
  // Whether disk image `index` holds the block's lead sector or the first
  // sector of its run: whether progcut has anything to cut from it.
  bool HasBlockSector(std::int32_t index);

 private:
  // The file offset of the track's first header, when the track is usable.
  std::optional<std::int64_t> TrackStart(std::int32_t track) const;
  // The sector header at `at`, when all 16 bytes of it are in the file.
  std::optional<d88::SectorHeader> HeaderAt(std::int64_t at) const;

  std::span<const std::uint8_t> file;
  std::vector<std::int64_t> disks;
  std::optional<d88::DiskHeader> current;
  std::int64_t currentOffset = -1;
  std::int32_t firstSector = 1;
  std::int32_t lastSector = 16;
};

}  // namespace d88fuzz

#endif  // FUZZ_D88_MODEL_H_
