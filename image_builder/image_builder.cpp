/*
 * Builds D88 images in memory, with contents that can be computed again for comparison. A disk is
 * added first, then its tracks, each appended at the end of the image while the disk's track table
 * and size field are brought up to date. The patch methods then overwrite single header fields in
 * place, so that headers can disagree with the data behind them. Adding a track or bytes rewrites
 * the disk size, so a patched size must come after the last addition.
 */
#include "image_builder/image_builder.h"

#include <stdexcept>
#include <string>

namespace image_builder {

// The build stops if the offsets used for writing here and those in d88 ever drift apart.
static_assert(layout::kDiskHeaderSize == d88::kDiskHeaderSize);
static_assert(layout::kMediaTypeAt == d88::kMediaTypeOffset);
static_assert(layout::kDiskSizeAt == d88::kDiskSizeOffset);
static_assert(layout::kTrackTableAt == d88::kTrackTableOffset);
static_assert(layout::kSectorHeaderSize == d88::kSectorHeaderSize);
static_assert(layout::kSectorCountAt == d88::kSectorCountOffset);
static_assert(layout::kDataSizeAt == d88::kDataSizeOffset);
static_assert(layout::kWriteProtectAt == d88::kWriteProtectOffset);
static_assert(layout::kDensityAt == d88::kDensityOffset);
static_assert(layout::kDeletedMarkAt == d88::kDeletedMarkOffset);
static_assert(layout::kStatusAt == d88::kStatusOffset);

// Even tracks are side 0 and odd ones side 1, so track 5 becomes C 2, H 1. N 1 stands for 256
// bytes.
d88::SectorId StandardId(int track, int r) {
  return {static_cast<std::uint8_t>(track / 2), static_cast<std::uint8_t>(track % 2), static_cast<std::uint8_t>(r), 1};
}

// The same arguments give the same bytes each time, which lets expected contents be made without
// reading an image. The salt tells apart sectors that share a track and an ID, but only after the
// four label bytes.
Bytes SectorData(int track, d88::SectorId id, int size, int salt) {
  Bytes data(static_cast<std::size_t>(size));
  const unsigned seed =
      static_cast<unsigned>(track * 7919 + id.c * 104729 + id.h * 31 + id.r * 257 + id.n * 13 + salt * 65537);
  for (std::size_t i = 0; i < data.size(); ++i) {
    // The i * 131 term repeats every 256 bytes in its low byte; the (i >> 8) * 17 term shifts each
    // following block by 17, so that swapped or repeated blocks show up.
    data[i] = static_cast<std::uint8_t>((seed + i * 131 + (i >> 8) * 17) ^ (seed >> 8));
  }
  // The first bytes name the sector, which makes a mismatch easy to read.
  const std::uint8_t label[] = {static_cast<std::uint8_t>(track), id.c, id.h, id.r};
  for (std::size_t i = 0; i < data.size() && i < sizeof label; ++i) data[i] = label[i];
  return data;
}

// Later tracks and patches apply to this newest disk, since the sector positions of the one before
// are forgotten here. The header starts as zeros, so no track has an offset yet.
ImageBuilder& ImageBuilder::AddDisk(std::string_view name, std::uint8_t mediaType) {
  diskStarts.push_back(image.size());
  sectorStarts.clear();
  image.resize(image.size() + layout::kDiskHeaderSize, 0);
  const std::size_t start = diskStarts.back();
  // Up to 18 bytes, so that a test can fill the name and the two bytes after it.
  for (std::size_t i = 0; i < name.size() && i < 18; ++i) {
    image[start + i] = static_cast<std::uint8_t>(name[i]);
  }
  image[start + layout::kMediaTypeAt] = mediaType;
  UpdateDiskSize();
  return *this;
}

ImageBuilder& ImageBuilder::AddTrack(int track, const std::vector<Sector>& sectors) {
  if (diskStarts.empty()) throw std::logic_error("AddTrack before AddDisk");
  // Offsets count from the start of the disk, not of the image. This must run before any sector is
  // appended, while the image's end is still where the track will begin.
  PatchTrackOffset(track, static_cast<std::uint32_t>(image.size() - diskStarts.back()));
  auto& starts = sectorStarts[track];
  // Adding a track again leaves its old bytes in the image; the table and these positions move to
  // the new copy.
  starts.clear();
  for (const Sector& sector : sectors) {
    starts.push_back(image.size());
    // A negative count means the real number of sectors; any other value is written as given, even
    // if it is wrong.
    const int count = sector.sectorCount >= 0 ? sector.sectorCount : static_cast<int>(sectors.size());
    const std::size_t at = image.size();
    image.resize(at + layout::kSectorHeaderSize, 0);
    image[at] = sector.id.c;
    image[at + 1] = sector.id.h;
    image[at + layout::kSectorRAt] = sector.id.r;
    image[at + layout::kSectorNAt] = sector.id.n;
    PatchLE16(at + layout::kSectorCountAt, static_cast<std::uint16_t>(count));
    image[at + layout::kDensityAt] = sector.density;
    image[at + layout::kDeletedMarkAt] = sector.deletedMark;
    image[at + layout::kStatusAt] = sector.status;
    PatchLE16(at + layout::kDataSizeAt, static_cast<std::uint16_t>(sector.dataSize));
    const Bytes data = SectorData(track, sector.id, sector.dataSize, sector.salt);
    image.insert(image.end(), data.begin(), data.end());
  }
  UpdateDiskSize();
  return *this;
}

// Allowed before the first disk too, in which case the bytes simply come ahead of it and no size
// is updated.
ImageBuilder& ImageBuilder::AddBytes(const Bytes& bytes) {
  image.insert(image.end(), bytes.begin(), bytes.end());
  UpdateDiskSize();
  return *this;
}

void ImageBuilder::UpdateDiskSize() {
  if (diskStarts.empty()) return;
  PatchDiskSize(static_cast<std::uint32_t>(image.size() - diskStarts.back()));
}

ImageBuilder& ImageBuilder::PatchDiskSize(std::uint32_t size) {
  // With no disk, the index wraps to a huge value and at() throws std::out_of_range.
  return PatchLE32(diskStarts.at(diskStarts.size() - 1) + layout::kDiskSizeAt, size);
}

ImageBuilder& ImageBuilder::PatchTrackOffset(int track, std::uint32_t offset) {
  return PatchLE32(TrackTableEntry(track), offset);
}

// Only the header byte changes; the data keeps the label and pattern made from the old R.
ImageBuilder& ImageBuilder::PatchR(int track, int position, std::uint8_t r) {
  return PatchByte(SectorAt(track, position) + layout::kSectorRAt, r);
}

ImageBuilder& ImageBuilder::PatchN(int track, int position, std::uint8_t n) {
  return PatchByte(SectorAt(track, position) + layout::kSectorNAt, n);
}

ImageBuilder& ImageBuilder::PatchSectorCount(int track, int position, std::uint16_t count) {
  return PatchLE16(SectorAt(track, position) + layout::kSectorCountAt, count);
}

// Moves no bytes: with 512 patched over 256, a reader that steps by this field lands 256 bytes
// past the next header.
ImageBuilder& ImageBuilder::PatchDataSize(int track, int position, std::uint16_t size) {
  return PatchLE16(SectorAt(track, position) + layout::kDataSizeAt, size);
}

ImageBuilder& ImageBuilder::PatchWriteProtect(std::uint8_t value) {
  return PatchByte(diskStarts.at(diskStarts.size() - 1) + layout::kWriteProtectAt, value);
}

ImageBuilder& ImageBuilder::PatchDensity(int track, int position, std::uint8_t value) {
  return PatchByte(SectorAt(track, position) + layout::kDensityAt, value);
}

ImageBuilder& ImageBuilder::PatchDeletedMark(int track, int position, std::uint8_t value) {
  return PatchByte(SectorAt(track, position) + layout::kDeletedMarkAt, value);
}

ImageBuilder& ImageBuilder::PatchStatus(int track, int position, std::uint8_t value) {
  return PatchByte(SectorAt(track, position) + layout::kStatusAt, value);
}

// Every patch ends here, so an offset past the end of the image throws instead of growing it.
ImageBuilder& ImageBuilder::PatchByte(std::size_t offset, std::uint8_t value) {
  image.at(offset) = value;
  return *this;
}

// Low byte first: 0x1234 is stored as 34 12.
ImageBuilder& ImageBuilder::PatchLE16(std::size_t offset, std::uint16_t value) {
  PatchByte(offset, static_cast<std::uint8_t>(value & 0xFF));
  return PatchByte(offset + 1, static_cast<std::uint8_t>(value >> 8));
}

ImageBuilder& ImageBuilder::PatchLE32(std::size_t offset, std::uint32_t value) {
  PatchLE16(offset, static_cast<std::uint16_t>(value & 0xFFFF));
  return PatchLE16(offset + 2, static_cast<std::uint16_t>(value >> 16));
}

// Never grows the image and leaves the disk size field alone, so the header then claims more than
// is there.
ImageBuilder& ImageBuilder::Truncate(std::size_t size) {
  if (size < image.size()) image.resize(size);
  return *this;
}

std::vector<Sector> StandardTrack(int track) {
  std::vector<Sector> sectors;
  // Track 2 starts with R F7 in place of 1, followed by 2 to 16; ExpectedProg relies on this.
  for (int r = 1; r <= 16; ++r) sectors.push_back(Sector{StandardId(track, (track == 2 && r == 1) ? 0xF7 : r)});
  return sectors;
}

ImageBuilder StandardImage(int cylinders, std::string_view name) {
  ImageBuilder builder;
  builder.AddDisk(name);
  for (int track = 0; track < 2 * cylinders; ++track) builder.AddTrack(track, StandardTrack(track));
  return builder;
}

// Joins tracks 2 to 5 in order: the F7 sector, 15 more from track 2 and 3 x 16 from the rest, 64
// sectors or 16384 bytes. An image needs at least three cylinders to hold them.
Bytes ExpectedProg() {
  Bytes prog = SectorData(2, {1, 0, 0xF7, 1}, 256);
  auto append = [&prog](int track, int firstR) {
    for (int r = firstR; r <= 16; ++r) {
      const Bytes data = SectorData(track, StandardId(track, r), 256);
      prog.insert(prog.end(), data.begin(), data.end());
    }
  };
  append(2, 2);
  for (int track = 3; track <= 5; ++track) append(track, 1);
  return prog;
}

}  // namespace image_builder
