// An independent reading of a D88 file held in memory, for the fuzz
// targets and the tests to compare the reader with, byte for byte. It is written straight
// from the layout, with literal offsets into the bytes and nothing of the
// reader's: no stream, no window, no seeks, and no decoder or constant of
// d88_format.h, so that a decoder reading a field from the wrong byte
// disagrees with it. The checks are modelled too, with the whole file in
// view and no bound on memory.

#ifndef TESTS_D88_MODEL_H_
#define TESTS_D88_MODEL_H_

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "disk_image/d88_checks.h"

namespace d88test {

// A disk header as the model reads it.
struct ModelDisk {
  std::string name;  // bytes 0 to 15, up to the first NUL
  std::int32_t writeProtect = 0;
  std::int32_t mediaType = 0;
  std::int32_t diskSize = 0;
  std::array<std::int32_t, 164> trackOffsets{};
};

// A sector header as the model reads it.
struct ModelSector {
  std::uint8_t c = 0, h = 0, r = 0, n = 0;
  std::int32_t sectorCount = 0;
  std::uint8_t density = 0, deletedMark = 0, status = 0;
  std::int32_t dataSize = 0;
  std::int64_t dataAt = 0;  // the file offset of its data
  std::int64_t stored = 0;  // how many bytes of its data the file holds
};

class D88Model {
 public:
  // The model of `file`; with a range [badFrom, badTo) of bytes that
  // cannot be read, as a failing disk has (a read that reaches it gives
  // the bytes before it), the model of a reader over such a source.
  explicit D88Model(std::span<const std::uint8_t> file, std::int64_t badFrom = -1, std::int64_t badTo = -1);

  std::int32_t DiskCount() const { return static_cast<std::int32_t>(disks.size()); }
  // The file offset of disk image `index` (0 to DiskCount() - 1).
  std::int64_t DiskOffset(std::int32_t index) const { return disks.at(static_cast<std::size_t>(index)); }
  // The first disk before `index` at the same offset; -1 when none.
  std::int32_t SameAs(std::int32_t index) const;
  // As D88Image::ReadFileBytes: the file's bytes at `position`, as many of
  // `count` as it holds there.
  std::int32_t ReadFileBytes(std::int64_t position, std::uint8_t* buffer, std::int32_t count) const;
  // As D88Image::Select; the current header, when there is one.
  bool Select(std::int32_t index);
  const std::optional<ModelDisk>& Current() const { return current; }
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
  // Every sector header of the track that its listing gives, in order.
  std::vector<ModelSector> ListSectorRecords(std::int32_t track) const;
  // The header a read of this ID finds.
  std::optional<ModelSector> FindSector(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
                                        std::int32_t n) const;

  // What CheckDisk reports for disk `index` (selecting it) and what
  // CheckFileEnd reports (leaving none selected).
  std::vector<d88::Warning> CheckDisk(std::int32_t index);
  std::vector<d88::Warning> CheckFileEnd();

  // The 16,384 bytes progcut cuts from disk image `index`.
  std::vector<std::uint8_t> ProgBlock(std::int32_t index = 0);
  // Whether disk image `index` holds the block's lead sector or the first
  // sector of its run: whether progcut has anything to cut from it.
  bool HasBlockSector(std::int32_t index);

 private:
  // The file offset of the track's first header, when the track is usable.
  std::optional<std::int64_t> TrackStart(std::int32_t track) const;
  // How many of `count` bytes from `at` on a read gives: the file's end
  // and the unreadable range cut it.
  std::int64_t Readable(std::int64_t at, std::int64_t count) const;
  // The sector header at `at`, when all 16 bytes of it can be read.
  std::optional<ModelSector> HeaderAt(std::int64_t at) const;
  ModelDisk DiskAt(std::int64_t at) const;
  void CheckHeader(std::int32_t index, std::vector<d88::Warning>& out) const;
  void CheckTrackPlaces(std::int32_t index, std::vector<d88::Warning>& out) const;
  // The sector warnings of `track`; `starts` holds the file offset of
  // every usable track's first header.
  void CheckTrackSectors(std::int32_t index, std::int32_t track, const std::vector<std::int64_t>& starts,
                         std::vector<d88::Warning>& out) const;
  // Headers with the C and H of `first` stored one after the other from
  // `at`, before `limit`: how many, and the first of them.
  std::int64_t HeadersAfter(std::int64_t at, std::int64_t limit, const ModelSector& first, ModelSector& found) const;

  std::span<const std::uint8_t> file;
  std::int64_t unreadableFrom = -1;
  std::int64_t unreadableTo = -1;
  std::vector<std::int64_t> disks;
  std::optional<ModelDisk> current;
  std::int64_t currentOffset = -1;
  std::int32_t firstSector = 1;
  std::int32_t lastSector = 16;
};

}  // namespace d88test

#endif  // TESTS_D88_MODEL_H_
