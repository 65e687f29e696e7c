#include "disk_image/d88_image.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <ios>
#include <limits>
#include <system_error>

namespace d88 {

namespace {

constexpr std::int32_t kNoImage = -1;

// 128 << n for a size code that a header can hold (0 to 255). From n = 24 on
// the nominal size is 2^31 or more, larger than any byte count a caller can
// ask for, so it is held there instead of being shifted further.
std::int64_t NominalSectorSize(std::int32_t n) {
  constexpr std::int32_t kCap = 24;
  return std::int64_t{128} << std::min(n, kCap);
}

bool IsIdByte(std::int32_t value) { return value >= 0 && value <= 255; }

bool Matches(const SectorId& id, std::int32_t c, std::int32_t h, std::int32_t r,
             std::int32_t n) {
  return id.c == c && id.h == h && id.r == r && id.n == n;
}

}  // namespace

D88Image::~D88Image() { Close(); }

void D88Image::Close() {
  if (IsOpen()) file.close();
  diskCount = 0;
  mediaType = kNoImage;
  reservedValue = -1;
}

void D88Image::ClearCurrentImage() {
  diskOffset = kNoImage;
  mediaType = kNoImage;
  diskSize = 0;
  diskName.fill('\0');
  reservedValue = -1;
}

bool D88Image::Open(const char* path) {
  // Closing first means a stream is never left behind when a second file is
  // opened on the same reader, and a failed open cannot leave the disk count
  // of the earlier file standing.
  Close();
  if (path == nullptr) return true;

  // A directory opens as a stream on POSIX systems but yields no bytes; it
  // is not an image file.
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return false;
  if (file.open(path, std::ios::in | std::ios::binary) == nullptr) return false;

  // A header that would end past the end of a regular file cannot be read
  // in full, so it ends the walk without a seek and a read that must fail.
  // Where the size is unknown, the short read ends it.
  const std::uintmax_t fileSize = std::filesystem::file_size(path, error);
  const std::int64_t headerLimit =
      error ? std::numeric_limits<std::int64_t>::max()
            : static_cast<std::int64_t>(std::min<std::uintmax_t>(fileSize, std::numeric_limits<std::int64_t>::max()));

  // The running offset is a sum of untrusted size fields: kept wide, and an
  // offset outside the 32-bit range a disk offset can hold ends the walk like
  // a failed read. A size of 0 leaves it in place; the walk is bounded by
  // kMaxDisks all the same.
  std::int64_t offset = 0;
  while (diskCount < kMaxDisks) {
    if (offset < 0 || offset > std::numeric_limits<std::int32_t>::max()) break;
    diskOffsets[static_cast<std::size_t>(diskCount)] = static_cast<std::int32_t>(offset);
    if (offset + kDiskHeaderSize > headerLimit) break;
    // The stream stands at offset 0 right after opening.
    if (diskCount > 0 && !SeekTo(offset)) break;
    DiskHeaderBytes bytes;
    if (!file.Read(bytes.data(), kDiskHeaderSize)) break;
    offset += DecodeDiskHeader(bytes).diskSize;
    ++diskCount;
  }
  return true;
}

bool D88Image::Select(std::int32_t index) {
  if (!IsOpen()) return false;
  ClearCurrentImage();
  if (index < 0 || index >= diskCount) return false;

  const std::int32_t offset = diskOffsets[static_cast<std::size_t>(index)];
  DiskHeaderBytes bytes;
  if (!SeekTo(offset) || !file.Read(bytes.data(), kDiskHeaderSize)) return false;

  const DiskHeader header = DecodeDiskHeader(bytes);
  diskOffset = offset;
  trackOffsets = header.trackOffsets;
  mediaType = header.mediaType;
  diskSize = header.diskSize;
  diskName = header.name;
  return true;
}

void D88Image::SetSectorRange(std::int32_t first, std::int32_t last) {
  firstSector = first;
  lastSector = last;
}

bool D88Image::SeekTo(std::int64_t position) {
  if (position < 0) return false;
  const auto target = static_cast<std::streamoff>(position);
  return file.pubseekpos(target, std::ios::in) == std::streampos(target);
}

D88Image::ImageFile::ImageFile() {
  // Set before any file is opened, and kept across close and open.
  pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
}

// Closed here, while the buffer the base class points into still exists.
D88Image::ImageFile::~ImageFile() { close(); }

std::int32_t D88Image::ImageFile::Available() const {
  // The get area never exceeds the buffer's 32 KiB.
  return static_cast<std::int32_t>(egptr() - gptr());
}

std::int32_t D88Image::ImageFile::ReadSome(std::uint8_t* destination, std::int32_t count) {
  if (count <= 0) return 0;
  if (Available() >= count) {
    std::memcpy(destination, gptr(), static_cast<std::size_t>(count));
    gbump(count);
    return count;
  }
  return static_cast<std::int32_t>(sgetn(reinterpret_cast<char*>(destination), count));
}

bool D88Image::ImageFile::Read(std::uint8_t* destination, std::int32_t count) {
  return ReadSome(destination, count) == count;
}

bool D88Image::ImageFile::Skip(std::int32_t count) {
  // Skipping by moving through the buffer, refilled as needed, keeps it:
  // a relative seek would throw it away and go to the kernel once for
  // every sector passed.
  while (count > 0) {
    if (Available() == 0 && traits_type::eq_int_type(underflow(), traits_type::eof())) return false;
    const std::int32_t step = std::min(count, Available());
    gbump(step);
    count -= step;
  }
  return true;
}

bool D88Image::ReadSectorHeader(SectorHeader& header) {
  SectorHeaderBytes bytes;
  if (!file.Read(bytes.data(), kSectorHeaderSize)) return false;
  header = DecodeSectorHeader(bytes);
  return true;
}

bool D88Image::SeekTrack(std::int32_t track) {
  if (!IsOpen() || track < 0 || track >= kTrackCount) return false;
  const std::int32_t trackOffset = trackOffsets[static_cast<std::size_t>(track)];
  // An offset equal to the image size is accepted: the track begins at the
  // image's end, and its walk finds whatever follows there, or nothing.
  if (trackOffset == 0 || trackOffset > diskSize) return false;
  // With no current image diskOffset is -1 and diskSize 0, so only a
  // negative track offset gets here, and the sum is negative: no seek.
  return SeekTo(std::int64_t{diskOffset} + trackOffset);
}

std::int32_t D88Image::ReadSector(std::int32_t track, std::int32_t c, std::int32_t h,
                                  std::int32_t r, std::int32_t n, std::uint8_t* buffer,
                                  std::int32_t maxBytes) {
  if (maxBytes <= 0 || !SeekTrack(track)) return 0;
  // Every header read consumes 16 bytes of the file, so the walk is bounded
  // by the file's length whatever the counts say.
  for (std::int64_t position = 0;; ++position) {
    SectorHeader header;
    if (!ReadSectorHeader(header)) return 0;
    // A count of 0 ends the track before the ID is looked at, so such a
    // header never matches.
    if (header.sectorCount == 0) return 0;
    if (Matches(header.id, c, h, r, n)) {
      const std::int32_t length = std::min(header.dataSize, maxBytes);
      return file.ReadSome(buffer, length);
    }
    if (!file.Skip(header.dataSize)) return 0;
    if (position == header.sectorCount - 1) return 0;
  }
}

std::int32_t D88Image::ReadSectors(std::int32_t track, std::int32_t c, std::int32_t h,
                                   std::int32_t r, std::int32_t n, std::uint8_t* buffer,
                                   std::int32_t totalBytes) {
  // No header holds a size code outside 0 to 255, so such a run would end at
  // its first sector; stopping here keeps the shift below in range.
  if (!IsIdByte(n)) return 0;
  const std::int64_t nominal = NominalSectorSize(n);
  std::int32_t done = 0;
  while (done < totalBytes) {
    const auto chunk = static_cast<std::int32_t>(std::min<std::int64_t>(nominal, totalBytes - done));
    if (ReadSector(track, c, h, r, n, buffer + done, chunk) < chunk) return done;
    done += chunk;
    StepToNextSector(track, c, h, r);
  }
  return done;
}

void D88Image::StepToNextSector(std::int32_t& track, std::int32_t& c, std::int32_t& h,
                                std::int32_t& r) const {
  // Only the ID of a sector just found is stepped, so c and r are at most
  // 255 and track at most 163, and no step overflows. The wrap is an
  // equality test: a run that starts above lastSector climbs until a sector
  // is missing.
  if (r != lastSector) {
    ++r;
    return;
  }
  ++track;
  if (h == 0) {
    h = 1;
  } else {
    h = 0;
    ++c;
  }
  r = firstSector;
}

std::int32_t D88Image::ListSectorIds(std::int32_t track, std::uint8_t* buffer,
                                     std::int32_t bufferBytes) {
  if (!SeekTrack(track)) return 0;
  std::int32_t written = 0;
  for (std::int64_t position = 0; bufferBytes - written >= kSectorIdSize; ++position) {
    SectorHeader header;
    if (!ReadSectorHeader(header)) break;
    // A count of 0 ends a sector search in ReadSector; ending the listing
    // there too lists exactly the sectors a read can reach.
    if (header.sectorCount == 0) break;
    buffer[written] = header.id.c;
    buffer[written + 1] = header.id.h;
    buffer[written + 2] = header.id.r;
    buffer[written + 3] = header.id.n;
    written += kSectorIdSize;
    if (!file.Skip(header.dataSize)) break;
    if (position == header.sectorCount - 1) break;
  }
  return written;
}

}  // namespace d88
