// The D88 floppy-disk image layout: where each field lies and how its bytes
// are assembled. Bytes only; reading files is D88Image's job.
//
// A D88 file holds disk images back to back from offset 0. Each image starts
// with a DiskHeader whose size field is the length of the whole image, so
// image k starts at the sum of the size fields of images 0 to k-1. A track is
// a run of sectors from its offset in the header's track table; each sector is
// a SectorHeader followed at once by its data.

#ifndef DISK_IMAGE_D88_FORMAT_H_
#define DISK_IMAGE_D88_FORMAT_H_

#include <array>
#include <cstdint>
#include <span>

namespace d88 {

// DiskHeader: 688 bytes at the start of every disk image.
inline constexpr int kDiskNameSize = 16;        // offset 0: name, NUL-ended when shorter
inline constexpr int kWriteProtectOffset = 26;  // 1 byte
inline constexpr int kMediaTypeOffset = 27;     // 1 byte
inline constexpr int kDiskSizeOffset = 28;      // LE32: whole image, header included
inline constexpr int kTrackTableOffset = 32;    // kTrackCount x LE32
inline constexpr int kTrackCount = 164;
inline constexpr int kDiskHeaderSize = 688;
static_assert(kTrackTableOffset + 4 * kTrackCount == kDiskHeaderSize);
static_assert(kDiskNameSize <= kWriteProtectOffset && kWriteProtectOffset + 1 == kMediaTypeOffset);
static_assert(kMediaTypeOffset < kDiskSizeOffset);
static_assert(kDiskSizeOffset + 4 == kTrackTableOffset);

// SectorHeader: 16 bytes in front of every sector's data.
inline constexpr int kSectorIdSize = 4;       // offsets 0 to 3: C, H, R, N
inline constexpr int kSectorCountOffset = 4;  // LE16: sectors in this track
inline constexpr int kDensityOffset = 6;      // 1 byte
inline constexpr int kDeletedMarkOffset = 7;  // 1 byte
inline constexpr int kStatusOffset = 8;       // 1 byte: the controller's status
inline constexpr int kDataSizeOffset = 14;    // LE16: data bytes after the header
inline constexpr int kSectorHeaderSize = 16;
static_assert(kSectorIdSize == kSectorCountOffset);
static_assert(kSectorCountOffset + 2 == kDensityOffset && kDensityOffset + 1 == kDeletedMarkOffset);
static_assert(kDeletedMarkOffset + 1 == kStatusOffset && kStatusOffset < kDataSizeOffset);

// The media type byte's usual values; others are kept as stored.
inline constexpr std::uint8_t kMedia2D = 0x00;
inline constexpr std::uint8_t kMedia2DD = 0x10;
inline constexpr std::uint8_t kMedia2HD = 0x20;
inline constexpr std::uint8_t kMedia1D = 0x30;
inline constexpr std::uint8_t kMedia1DD = 0x40;

// The usual values of the flag bytes. Every other value is kept as stored:
// the tools that wrote images did not all agree on them.
inline constexpr std::uint8_t kWriteProtectOff = 0x00;  // any other value protects
inline constexpr std::uint8_t kWriteProtectOn = 0x10;
inline constexpr std::uint8_t kDoubleDensity = 0x00;
inline constexpr std::uint8_t kSingleDensity = 0x40;
inline constexpr std::uint8_t kNormalMark = 0x00;
inline constexpr std::uint8_t kDeletedMark = 0x10;
// The status the disk controller gave when the sector was read for the
// image.
inline constexpr std::uint8_t kStatusNormal = 0x00;
inline constexpr std::uint8_t kStatusDeletedData = 0x10;  // read, with a deleted-data mark
inline constexpr std::uint8_t kStatusIdCrcError = 0xA0;
inline constexpr std::uint8_t kStatusDataCrcError = 0xB0;
inline constexpr std::uint8_t kStatusNoAddressMark = 0xE0;
inline constexpr std::uint8_t kStatusNoDataMark = 0xF0;
static_assert(kDataSizeOffset + 2 == kSectorHeaderSize);

// How many disk images one file can index.
inline constexpr int kMaxDisks = 64;

// Little-endian fields, assembled byte by byte so that the host's byte order
// never matters. Each byte is widened before it is shifted: a byte promoted to
// int and shifted by 24 could overflow.
constexpr std::uint16_t ReadLE16(std::span<const std::uint8_t, 2> bytes) {
  return static_cast<std::uint16_t>(std::uint16_t{bytes[0]} | std::uint16_t(std::uint16_t{bytes[1]} << 8));
}

constexpr std::uint32_t ReadLE32(std::span<const std::uint8_t, 4> bytes) {
  return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) | (std::uint32_t{bytes[2]} << 16) |
         (std::uint32_t{bytes[3]} << 24);
}

// The four bytes that identify a sector. Two IDs are equal when all four are.
struct SectorId {
  std::uint8_t c = 0;  // offset 0: cylinder
  std::uint8_t h = 0;  // offset 1: head
  std::uint8_t r = 0;  // offset 2: sector number
  std::uint8_t n = 0;  // offset 3: size code (see NominalSectorSize)

  friend constexpr bool operator==(const SectorId&, const SectorId&) = default;
};

// The nominal data size of size code n: 128 << n bytes. From n = 24 on that
// is 2^31 or more, past every data size a header can hold and every byte
// count a caller can ask for, so the result is held there instead of being
// shifted further.
constexpr std::int64_t NominalSectorSize(std::uint8_t n) {
  constexpr std::uint8_t kCap = 24;
  return std::int64_t{128} << (n < kCap ? n : kCap);
}

// A decoded DiskHeader. Values of 2^31 or more wrap to negative int32 values
// and are compared as signed from then on.
struct DiskHeader {
  std::array<char, kDiskNameSize + 1> name{};            // offset 0, always NUL-terminated
  std::int32_t writeProtect = 0;                         // offset 26, 0 to 255
  std::int32_t mediaType = 0;                            // offset 27, 0 to 255
  std::int32_t diskSize = 0;                             // offset 28
  std::array<std::int32_t, kTrackCount> trackOffsets{};  // offset 32; 0 = absent
};

// A decoded SectorHeader.
struct SectorHeader {
  SectorId id;                   // offsets 0 to 3
  std::int32_t sectorCount = 0;  // offset 4, 0 to 65535
  std::uint8_t density = 0;      // offset 6
  std::uint8_t deletedMark = 0;  // offset 7
  std::uint8_t status = 0;       // offset 8
  std::int32_t dataSize = 0;     // offset 14, 0 to 65535

  friend constexpr bool operator==(const SectorHeader&, const SectorHeader&) = default;
};

using DiskHeaderBytes = std::array<std::uint8_t, kDiskHeaderSize>;
using SectorHeaderBytes = std::array<std::uint8_t, kSectorHeaderSize>;

constexpr std::int32_t ToInt32(std::uint32_t value) {
  // Wraps at 2^31; well defined since C++20.
  return static_cast<std::int32_t>(value);
}

// The other way: a 32-bit field held as an int32_t, back to the value the
// file stores, for showing it as stored.
constexpr std::uint32_t AsStored(std::int32_t value) { return static_cast<std::uint32_t>(value); }

constexpr DiskHeader DecodeDiskHeader(const DiskHeaderBytes& bytes) {
  DiskHeader header;
  // The name stops at its first NUL; byte 16 of the header is not part of it.
  for (int i = 0; i < kDiskNameSize && bytes[static_cast<std::size_t>(i)] != 0; ++i) {
    header.name[static_cast<std::size_t>(i)] = static_cast<char>(bytes[static_cast<std::size_t>(i)]);
  }
  const std::span<const std::uint8_t, kDiskHeaderSize> all(bytes);
  header.writeProtect = bytes[kWriteProtectOffset];
  header.mediaType = bytes[kMediaTypeOffset];
  header.diskSize = ToInt32(ReadLE32(all.subspan<kDiskSizeOffset, 4>()));
  for (std::size_t t = 0; t < kTrackCount; ++t) {
    header.trackOffsets[t] = ToInt32(ReadLE32(all.subspan(kTrackTableOffset + 4 * t).first<4>()));
  }
  return header;
}

constexpr SectorHeader DecodeSectorHeader(std::span<const std::uint8_t, kSectorHeaderSize> all) {
  const auto bytes = all;
  SectorHeader header;
  header.id = SectorId{bytes[0], bytes[1], bytes[2], bytes[3]};
  header.sectorCount = ReadLE16(all.subspan<kSectorCountOffset, 2>());
  header.density = bytes[kDensityOffset];
  header.deletedMark = bytes[kDeletedMarkOffset];
  header.status = bytes[kStatusOffset];
  header.dataSize = ReadLE16(all.subspan<kDataSizeOffset, 2>());
  return header;
}

}  // namespace d88

#endif  // DISK_IMAGE_D88_FORMAT_H_
