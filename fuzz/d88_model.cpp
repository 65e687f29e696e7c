/*
 * Reads a D88 image straight from a byte span, as a reference answer for sector reads.
 * Construction records where each disk starts by hopping from header to header. Select must then
 * succeed before a track can be found, since track offsets come from the selected header. Sector
 * lookups walk the chain of sector headers from the track's start, and multi-sector reads also
 * depend on the current sector range.
 */
#include "fuzz/d88_model.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace d88fuzz {

namespace {

constexpr std::int64_t kHeader = 688;
constexpr std::int64_t kSectorHeader = 16;

}  // namespace

D88Model::D88Model(std::span<const std::uint8_t> bytes) : file(bytes) {
  std::int64_t offset = 0;
  const auto size = static_cast<std::int64_t>(file.size());
  // A disk size of 0 leaves the offset where it is, so the same disk is listed until the cap of 64
  // ends the loop.
  while (disks.size() < 64 && offset >= 0 && offset <= std::numeric_limits<std::int32_t>::max() &&
         offset + kHeader <= size) {
    disks.push_back(offset);
    d88::DiskHeaderBytes header;
    std::copy_n(file.data() + static_cast<std::size_t>(offset), kHeader, header.begin());
    offset += d88::DecodeDiskHeader(header).diskSize;
  }
}

bool D88Model::Select(std::int32_t index) {
  // Cleared before the index check, so a failed call leaves no disk selected and later lookups
  // find no track.
  current.reset();
  currentOffset = -1;
  if (index < 0 || index >= DiskCount()) return false;
  const std::int64_t offset = disks[static_cast<std::size_t>(index)];
  d88::DiskHeaderBytes header;
  std::copy_n(file.data() + static_cast<std::size_t>(offset), kHeader, header.begin());
  current = d88::DecodeDiskHeader(header);
  currentOffset = offset;
  return true;
}

std::optional<std::int64_t> D88Model::TrackStart(std::int32_t track) const {
  if (!current || track < 0 || track > 163) return std::nullopt;
  const std::int32_t offset = current->trackOffsets[static_cast<std::size_t>(track)];
  if (offset == 0 || offset > current->diskSize) return std::nullopt;
  // Track offsets count from the disk's own header: disk at 1000, track offset 688, first sector
  // header at 1688.
  const std::int64_t at = currentOffset + offset;
  if (at < 0) return std::nullopt;
  return at;
}

std::optional<d88::SectorHeader> D88Model::HeaderAt(std::int64_t at) const {
  if (at + kSectorHeader > static_cast<std::int64_t>(file.size())) return std::nullopt;
  d88::SectorHeaderBytes header;
  std::copy_n(file.data() + static_cast<std::size_t>(at), kSectorHeader, header.begin());
  return d88::DecodeSectorHeader(header);
}

std::int32_t D88Model::ReadSector(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
                                  std::int32_t n, std::uint8_t* buffer, std::int32_t maxBytes) const {
  const auto start = TrackStart(track);
  if (maxBytes <= 0 || !start) return 0;
  std::int64_t at = *start;
  for (std::int64_t i = 0;; ++i) {
    const auto header = HeaderAt(at);
    if (!header || header->sectorCount == 0) return 0;
    const d88::SectorId id = header->id;
    if (id.c == c && id.h == h && id.r == r && id.n == n) {
      const std::int64_t data = at + kSectorHeader;
      const std::int64_t inFile = std::max<std::int64_t>(0, static_cast<std::int64_t>(file.size()) - data);
      // With 256 data bytes declared, 100 asked for and 40 left in the file, 40 are copied.
      const auto length = static_cast<std::int32_t>(std::min<std::int64_t>({header->dataSize, maxBytes, inFile}));
      if (length > 0) std::memcpy(buffer, file.data() + static_cast<std::size_t>(data), static_cast<std::size_t>(length));
      return length;
    }
    at += kSectorHeader + header->dataSize;
    // The count comes from the header just passed and must match exactly: at i = 5 a count of 3
    // does not stop the walk.
    if (i == header->sectorCount - 1) return 0;
  }
}

std::int32_t D88Model::GetSectorDataSize(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
                                         std::int32_t n) const {
  const auto start = TrackStart(track);
  if (!start) return -1;
  std::int64_t at = *start;
  for (std::int64_t i = 0;; ++i) {
    const auto header = HeaderAt(at);
    if (!header || header->sectorCount == 0) return -1;
    const d88::SectorId id = header->id;
    // The declared size, even if the file ends sooner; 0 is a sector without data, -1 no sector.
    if (id.c == c && id.h == h && id.r == r && id.n == n) return header->dataSize;
    at += kSectorHeader + header->dataSize;
    if (i == header->sectorCount - 1) return -1;
  }
}

std::int32_t D88Model::ReadSectors(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
                                   std::int32_t n, std::uint8_t* buffer, std::int32_t totalBytes) const {
  // N is one byte in a header, so no other size code can match a sector.
  if (n < 0 || n > 255) return 0;
  // The cap keeps the shift defined; 128 << 40 already exceeds any total.
  const std::int64_t nominal = std::int64_t{128} << std::min(n, 40);
  std::int32_t done = 0;
  while (done < totalBytes) {
    const auto chunk = static_cast<std::int32_t>(std::min<std::int64_t>(nominal, std::int64_t{totalBytes} - done));
    // A short sector's bytes stay in the buffer but are not counted.
    if (ReadSector(track, c, h, r, n, buffer + done, chunk) < chunk) return done;
    done += chunk;
    // After the last sector, side 0 leads to side 1 of the same cylinder, and side 1 to side 0 of
    // the next.
    if (r == lastSector) {
      ++track;
      if (h == 0) {
        h = 1;
      } else {
        h = 0;
        ++c;
      }
      r = firstSector;
    } else {
      ++r;
    }
  }
  return done;
}

std::int32_t D88Model::ListSectorIds(std::int32_t track, std::uint8_t* buffer, std::int32_t bufferBytes) const {
  const auto start = TrackStart(track);
  if (!start) return 0;
  std::int64_t at = *start;
  std::int32_t written = 0;
  // Whole entries only: 10 bytes of room take two IDs.
  for (std::int64_t i = 0; std::int64_t{written} + 4 <= bufferBytes; ++i) {
    const auto header = HeaderAt(at);
    if (!header || header->sectorCount == 0) break;
    const std::uint8_t entry[4] = {header->id.c, header->id.h, header->id.r, header->id.n};
    std::memcpy(buffer + written, entry, 4);
    written += 4;
    at += kSectorHeader + header->dataSize;
    if (i == header->sectorCount - 1) break;
  }
  return written;
}

std::vector<std::uint8_t> D88Model::ProgBlock(std::int32_t index) {
  std::vector<std::uint8_t> work(256 + 16384, 0);
  Select(index);
  SetSectorRange(1, 16);
  ReadSector(2, 1, 0, 0xF7, 1, work.data(), 256);
  ReadSectors(2, 1, 0, 2, 1, work.data() + 256, 16384);
  // The lead sector takes the first 256 bytes, so the run's last 256 fall off; whatever could not
  // be read stays zero.
  work.resize(16384);
  return work;
}

bool D88Model::HasBlockSector(std::int32_t index) {
  Select(index);
  SetSectorRange(1, 16);
  return GetSectorDataSize(2, 1, 0, 0xF7, 1) >= 0 || GetSectorDataSize(2, 1, 0, 2, 1) >= 0;
}

}  // namespace d88fuzz
