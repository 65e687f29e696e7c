// Builds D88 images in memory, for the tests, the fuzz targets and
// make_d88 (sample_images.h): disk headers, tracks of sectors with distinct
// data, and the offsets of every part so that a caller can patch or cut
// it.

#ifndef IMAGE_BUILDER_IMAGE_BUILDER_H_
#define IMAGE_BUILDER_IMAGE_BUILDER_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "disk_image/d88_format.h"

namespace image_builder {

using Bytes = std::vector<std::uint8_t>;

// Data that differs for every track, ID and salt, so that a wrong sector, a
// wrong offset or a wrong order fails a comparison at once.
Bytes SectorData(int track, d88::SectorId id, int size, int salt = 0);

// Where the builder writes each field, as literal byte offsets. The reader
// decodes with the constants of d88_format.h; the two are checked against
// each other once, in image_builder.cpp, so that a wrong constant there fails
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

}  // namespace image_builder

#endif  // IMAGE_BUILDER_IMAGE_BUILDER_H_
