// Builds D88 images in memory for the tests, the fuzz seeds and the
// benchmarks: disk headers, tracks of sectors with distinct data, and the
// offsets of every part so that a test can patch or cut it.

#ifndef TESTS_D88_BUILDER_H_
#define TESTS_D88_BUILDER_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "disk_image/d88_format.h"

namespace d88test {

using Bytes = std::vector<std::uint8_t>;

// Data that differs for every track, ID and salt, so that a wrong sector, a
// wrong offset or a wrong order fails a comparison at once.
Bytes SectorData(int track, d88::SectorId id, int size, int salt = 0);

// Where the builder writes each field, as literal byte offsets. The reader
// decodes with the constants of d88_format.h; the two are checked against
// each other once, in d88_builder.cpp, so that a wrong constant there fails
// the build instead of moving fixture and reader together.
namespace layout {
inline constexpr std::size_t kDiskHeaderSize = 688;
inline constexpr std::size_t kWriteProtectAt = 26;
inline constexpr std::size_t kMediaTypeAt = 27;
inline constexpr std::size_t kDiskSizeAt = 28;
inline constexpr std::size_t kTrackTableAt = 32;
inline constexpr std::size_t kSectorHeaderSize = 16;
inline constexpr std::size_t kSectorRAt = 2;
inline constexpr std::size_t kSectorNAt = 3;
inline constexpr std::size_t kSectorCountAt = 4;
inline constexpr std::size_t kDensityAt = 6;
inline constexpr std::size_t kDeletedMarkAt = 7;
inline constexpr std::size_t kStatusAt = 8;
inline constexpr std::size_t kDataSizeAt = 14;
}  // namespace layout

// The ID of sector r of `track` on an ordinary disk: C = track / 2, H =
// track % 2, N = 1 (256 bytes).
d88::SectorId StandardId(int track, int r);

// A skewed order of R 1 to 16 as some formats store them.
inline constexpr int kSkew[16] = {1, 14, 11, 8, 5, 2, 15, 12, 9, 6, 3, 16, 13, 10, 7, 4};

struct Sector {
  d88::SectorId id;
  int dataSize = 256;
  // The sector count stored in this header; -1 stores the track's length.
  int sectorCount = -1;
  // Distinguishes the data of two sectors with the same ID on one track.
  int salt = 0;
  // The flag bytes of the header: density, deleted mark, status.
  std::uint8_t density = 0;
  std::uint8_t deletedMark = 0;
  std::uint8_t status = 0;
};

class ImageBuilder {
 public:
  // Starts a disk image at the end of the file. Its size field is kept equal
  // to its length as tracks are added.
  ImageBuilder& AddDisk(std::string_view name = {}, std::uint8_t mediaType = 0);
  // Appends `sectors` as track `track` of the current disk image.
  ImageBuilder& AddTrack(int track, const std::vector<Sector>& sectors);
  // Appends raw bytes to the current disk image.
  ImageBuilder& AddBytes(const Bytes& bytes);

  std::size_t DiskStart(int disk) const { return diskStarts.at(static_cast<std::size_t>(disk)); }
  // File offset of sector `position` of `track` in the current disk image.
  std::size_t SectorAt(int track, int position) const {
    return sectorStarts.at(track).at(static_cast<std::size_t>(position));
  }
  // File offset of the data of sector `position` of `track`.
  std::size_t DataAt(int track, int position) const { return SectorAt(track, position) + layout::kSectorHeaderSize; }
  std::size_t TrackTableEntry(int track) const {
    return diskStarts.back() + layout::kTrackTableAt + 4 * static_cast<std::size_t>(track);
  }

  // Fields of the current disk image and of its sectors.
  ImageBuilder& PatchDiskSize(std::uint32_t size);
  ImageBuilder& PatchTrackOffset(int track, std::uint32_t offset);
  ImageBuilder& PatchR(int track, int position, std::uint8_t r);
  ImageBuilder& PatchN(int track, int position, std::uint8_t n);
  ImageBuilder& PatchSectorCount(int track, int position, std::uint16_t count);
  ImageBuilder& PatchDataSize(int track, int position, std::uint16_t size);
  ImageBuilder& PatchWriteProtect(std::uint8_t value);
  ImageBuilder& PatchDensity(int track, int position, std::uint8_t value);
  ImageBuilder& PatchDeletedMark(int track, int position, std::uint8_t value);
  ImageBuilder& PatchStatus(int track, int position, std::uint8_t value);

  ImageBuilder& PatchByte(std::size_t offset, std::uint8_t value);
  ImageBuilder& PatchLE16(std::size_t offset, std::uint16_t value);
  ImageBuilder& PatchLE32(std::size_t offset, std::uint32_t value);
  ImageBuilder& Truncate(std::size_t size);

  const Bytes& bytes() const { return image; }

 private:
  void UpdateDiskSize();

  Bytes image;
  std::vector<std::size_t> diskStarts;
  std::map<int, std::vector<std::size_t>> sectorStarts;  // of the current disk
};

// Track `track` of an ordinary 2D disk: 16 sectors of 256 bytes, C = track / 2,
// H = track % 2, R = 1 to 16 in order. On track 2 the lead sector 0xF7 stands
// in the place of R = 1.
std::vector<Sector> StandardTrack(int track);

// One disk image with tracks 0 to 2 * cylinders - 1 made by StandardTrack.
ImageBuilder StandardImage(int cylinders = 41, std::string_view name = "STANDARD");

// The 16,384 bytes progcut should cut out of StandardImage: the lead sector,
// then track 2 R 2 to 16 and tracks 3 to 5 R 1 to 16.
Bytes ExpectedProg();

// The images make_d88 writes, by name: "standard", "interleaved" (sectors
// stored in a skewed order), "two-disks", "truncated" (cut inside track 4),
// "size-zero" (one header whose size field is 0), "hostile" (tracks 2 to 6
// each hold 60,000 empty headers before their real sectors) and
// "many-disks" (64 standard disks back to back), "worn" (flags, a
// repeated ID, a short sector, a shared track offset and 100 bytes after
// the disk, as a damaged dump shows them), "crowded" (tracks 2 and 3 each
// hold 4 copies of one ID and 150 small sectors before their real ones),
// "sectors-24000", "sectors-33000" and "sectors-65535" (standard tracks
// whose every sector holds that many data bytes), "shuffled-24000",
// "shuffled-33000" and "shuffled-65535" (the same, each track's sectors
// stored in an order of their own), "distinct-1024" and "distinct-16000"
// (tracks 2 to 5 each hold that many sectors of 256 bytes, every ID of
// the disk different, the block's sectors last), "distinct-ids" (the same
// with 1,100 sectors of 16 bytes), "header-heavy" (tracks 2 to 6 each
// hold 30,000 headers, their counts what the track holds) and "large-set"
// (64 disks of sectors of 2,480 bytes: 200 MiB). Empty when the
// name is none of them. Every disk but the second of "two-disks" has
// `cylinders` cylinders (at least 4, which hold the whole block).
std::optional<ImageBuilder> SampleImage(std::string_view kind, int cylinders = 41);
extern const std::vector<std::string_view> kSampleImageKinds;

}  // namespace d88test

#endif  // TESTS_D88_BUILDER_H_
