/*
 * Reads a D88 image straight from a byte span and predicts what sector reads and consistency
 * checks on it should give. The constructor chains from one disk header to the next by their size
 * fields, and Select copies one header into the shared selection that track lookups depend on.
 * Reads, listings and checks turn a track number into a file offset, then walk sector headers from
 * there, each header's data size leading to the next. A disk must therefore be selected before
 * track operations give anything but their empty result. The checks run the same walks and turn
 * what they meet into warnings.
 */
#include "tests/d88_model.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>

namespace d88test {

namespace {

// The fixed fields take 32 bytes and the 164 track offsets 4 bytes each: 32 + 4 * 164 = 688.
constexpr std::int64_t kHeader = 688;
constexpr std::int64_t kSectorHeader = 16;

// `count` bytes from `p` on, little-endian, wrapped to 32 bits signed.
std::int32_t Little(const std::uint8_t* p, int count) {
  // Unsigned arithmetic lets a set top bit wrap instead of overflowing. With two bytes the result
  // stays within 0 to 65535, so only four-byte fields can come out negative.
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value * 256u + p[i];
  return static_cast<std::int32_t>(value);
}

}  // namespace

// Does no bounds check of its own: the caller must already know that 688 bytes lie in the span
// from `at` on.
ModelDisk D88Model::DiskAt(std::int64_t at) const {
  const std::uint8_t* p = file.data() + static_cast<std::size_t>(at);
  ModelDisk disk;
  for (int i = 0; i < 16 && p[i] != 0; ++i) disk.name += static_cast<char>(p[i]);
  disk.writeProtect = p[26];
  disk.mediaType = p[27];
  disk.diskSize = Little(p + 28, 4);
  for (std::size_t t = 0; t < 164; ++t) disk.trackOffsets[t] = Little(p + 32 + 4 * t, 4);
  return disk;
}

D88Model::D88Model(std::span<const std::uint8_t> bytes, std::int64_t badFrom, std::int64_t badTo)
    : file(bytes), unreadableFrom(badFrom), unreadableTo(badTo) {
  // Each size field gives the step to the next header. A size of 0 adds the same offset again and
  // a negative size steps back, so the limit of 64 entries is what ends such chains. Otherwise the
  // walk stops at the first offset that is negative, above the 32-bit maximum or without a whole
  // readable header.
  std::int64_t offset = 0;
  while (disks.size() < 64 && offset >= 0 && offset <= std::numeric_limits<std::int32_t>::max() &&
         Readable(offset, kHeader) == kHeader) {
    disks.push_back(offset);
    offset += DiskAt(offset).diskSize;
  }
}

std::int64_t D88Model::Readable(std::int64_t at, std::int64_t count) const {
  std::int64_t end = std::min(at + count, static_cast<std::int64_t>(file.size()));
  // A read that overlaps the unreadable range keeps only the bytes before it. With the range [100,
  // 200), 20 bytes from 90 give 10, a read from 150 gives 0, and one from 200 is not cut by it.
  if (unreadableFrom >= 0 && at < unreadableTo && end > unreadableFrom) end = std::max(at, unreadableFrom);
  return std::max<std::int64_t>(0, end - at);
}

bool D88Model::Select(std::int32_t index) {
  // The old selection goes first, so a failed call leaves no disk selected and track lookups then
  // find nothing.
  current.reset();
  currentOffset = -1;
  if (index < 0 || index >= DiskCount()) return false;
  const std::int64_t offset = disks[static_cast<std::size_t>(index)];
  if (Readable(offset, kHeader) < kHeader) return false;
  current = DiskAt(offset);
  currentOffset = offset;
  return true;
}

std::optional<std::int64_t> D88Model::TrackStart(std::int32_t track) const {
  if (!current || track < 0 || track > 163) return std::nullopt;
  const std::int32_t offset = current->trackOffsets[static_cast<std::size_t>(track)];
  // Offset 0 marks an absent track, while an offset equal to the disk size still passes. The
  // comparison is signed, so a negative disk size rules out every positive offset.
  if (offset == 0 || offset > current->diskSize) return std::nullopt;
  // Offsets count from the disk's start and may be negative: with the disk at 1000, an offset of
  // -200 gives 800. Only a result before the file's start is refused.
  const std::int64_t at = currentOffset + offset;
  if (at < 0) return std::nullopt;
  return at;
}

std::optional<ModelSector> D88Model::HeaderAt(std::int64_t at) const {
  if (Readable(at, kSectorHeader) < kSectorHeader) return std::nullopt;
  const std::uint8_t* p = file.data() + static_cast<std::size_t>(at);
  ModelSector sector;
  sector.c = p[0];
  sector.h = p[1];
  sector.r = p[2];
  sector.n = p[3];
  sector.sectorCount = Little(p + 4, 2);
  sector.density = p[6];
  sector.deletedMark = p[7];
  sector.status = p[8];
  sector.dataSize = Little(p + 14, 2);
  sector.dataAt = at + kSectorHeader;
  // Counts against the file's end alone, so the unreadable range does not lower it. The clamp
  // gives 0 when the data would begin past the end.
  sector.stored = std::clamp<std::int64_t>(static_cast<std::int64_t>(file.size()) - sector.dataAt, 0, sector.dataSize);
  return sector;
}

std::int32_t D88Model::SameAs(std::int32_t index) const {
  const auto at = static_cast<std::size_t>(index);
  // The search stops short of `index` itself, so reaching the end of that range means no earlier
  // disk shares the offset.
  const auto first = std::find(disks.begin(), disks.begin() + static_cast<std::ptrdiff_t>(at), disks.at(at));
  return first == disks.begin() + static_cast<std::ptrdiff_t>(at) ? -1
                                                                  : static_cast<std::int32_t>(first - disks.begin());
}

std::int32_t D88Model::ReadFileBytes(std::int64_t position, std::uint8_t* buffer, std::int32_t count) const {
  const auto size = static_cast<std::int64_t>(file.size());
  // Also keeps the subtraction below positive, so the copy length is at least 1 and at most
  // `count`.
  if (position < 0 || count <= 0 || position >= size) return 0;
  const auto length = static_cast<std::int32_t>(std::min<std::int64_t>(count, size - position));
  std::memcpy(buffer, file.data() + static_cast<std::size_t>(position), static_cast<std::size_t>(length));
  return length;
}

std::int32_t D88Model::ReadSector(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r, std::int32_t n,
                                  std::uint8_t* buffer, std::int32_t maxBytes) const {
  const auto start = TrackStart(track);
  if (maxBytes <= 0 || !start) return 0;
  std::int64_t at = *start;
  // The first header with a matching ID wins, even if a later copy exists. The walk also ends at a
  // header that cannot be read whole or has a sector count of 0, and each step advances at least
  // 16 bytes, so it cannot loop for ever.
  for (std::int64_t i = 0;; ++i) {
    const auto header = HeaderAt(at);
    if (!header || header->sectorCount == 0) return 0;
    if (header->c == c && header->h == h && header->r == r && header->n == n) {
      const std::int64_t data = at + kSectorHeader;
      // May be shorter than asked, because of the sector's own data size, the file's end or the
      // unreadable range. Callers detect a short read by comparing the result with their request.
      const auto length = static_cast<std::int32_t>(Readable(data, std::min(header->dataSize, maxBytes)));
      if (length > 0)
        std::memcpy(buffer, file.data() + static_cast<std::size_t>(data), static_cast<std::size_t>(length));
      return length;
    }
    at += kSectorHeader + header->dataSize;
    // The count tested is that of the header just passed, not the first one's. If the first header
    // says 3 but the third says 5, the walk goes on past the third.
    if (i == header->sectorCount - 1) return 0;
  }
}

std::int32_t D88Model::GetSectorDataSize(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
                                         std::int32_t n) const {
  const auto start = TrackStart(track);
  // Failure is -1 here, not 0, because a sector that exists may have a data size of 0. The size
  // comes from the header, whether or not the file holds that much data.
  if (!start) return -1;
  std::int64_t at = *start;
  for (std::int64_t i = 0;; ++i) {
    const auto header = HeaderAt(at);
    if (!header || header->sectorCount == 0) return -1;
    if (header->c == c && header->h == h && header->r == r && header->n == n) return header->dataSize;
    at += kSectorHeader + header->dataSize;
    if (i == header->sectorCount - 1) return -1;
  }
}

std::int32_t D88Model::ReadSectors(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r, std::int32_t n,
                                   std::uint8_t* buffer, std::int32_t totalBytes) const {
  // N is one byte in a header, so no other size code can match a sector.
  if (n < 0 || n > 255) return 0;
  // The capped shift keeps the value within 64 bits: n = 1 gives 256, and anything from 40 up
  // gives 2 to the 47th.
  const std::int64_t nominal = std::int64_t{128} << std::min(n, 40);
  std::int32_t done = 0;
  while (done < totalBytes) {
    // The last chunk may be part of a sector: 600 bytes with n = 1 are read as 256, 256 and 88.
    const auto chunk = static_cast<std::int32_t>(std::min<std::int64_t>(nominal, std::int64_t{totalBytes} - done));
    // A short sector ends the run and is left out of the returned count, though the bytes it did
    // give are already in the buffer.
    if (ReadSector(track, c, h, r, n, buffer + done, chunk) < chunk) return done;
    done += chunk;
    // After the last sector of the range the run moves to the next track and the other side, and C
    // rises only when side 1 is left. With the range 1 to 16, track 2, C 1, H 0, R 16 is followed
    // by track 3, C 1, H 1, R 1, and after that track by track 4, C 2, H 0. An R that starts above
    // the range just counts up until a read fails.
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
  // Only whole 4-byte entries are written, so a 10-byte buffer takes two. The sum is made in 64
  // bits so that it cannot overflow near the top of the range.
  for (std::int64_t i = 0; std::int64_t{written} + 4 <= bufferBytes; ++i) {
    const auto header = HeaderAt(at);
    if (!header || header->sectorCount == 0) break;
    const std::uint8_t entry[4] = {header->c, header->h, header->r, header->n};
    std::memcpy(buffer + written, entry, 4);
    written += 4;
    at += kSectorHeader + header->dataSize;
    if (i == header->sectorCount - 1) break;
  }
  return written;
}

std::vector<std::uint8_t> D88Model::ProgBlock(std::int32_t index) {
  // The zero fill is what remains wherever a read gives nothing. The result of Select is not
  // tested, since without a selection both reads return 0 and the block stays zero.
  std::vector<std::uint8_t> work(256 + 16384, 0);
  Select(index);
  SetSectorRange(1, 16);
  ReadSector(2, 1, 0, 0xF7, 1, work.data(), 256);
  ReadSectors(2, 1, 0, 2, 1, work.data() + 256, 16384);
  // The lead sector fills the first 256 bytes, so only 63 sectors of the run fit: R 2 to 16 of
  // track 2, then all 16 of tracks 3, 4 and 5. The 64th, from track 6, is read but cut off here.
  work.resize(16384);
  return work;
}

bool D88Model::HasBlockSector(std::int32_t index) {
  Select(index);
  SetSectorRange(1, 16);
  // A data size of 0 still counts as present, since only -1 means that the sector was not found.
  // The call leaves disk `index` selected and the sector range changed.
  return GetSectorDataSize(2, 1, 0, 0xF7, 1) >= 0 || GetSectorDataSize(2, 1, 0, 2, 1) >= 0;
}

std::vector<ModelSector> D88Model::ListSectorRecords(std::int32_t track) const {
  std::vector<ModelSector> records;
  const auto start = TrackStart(track);
  if (!start) return records;
  std::int64_t at = *start;
  // Uses the same stopping rules as ReadSector, so FindSector, which takes the first match from
  // this list, picks the header that a read would.
  for (std::int64_t i = 0;; ++i) {
    const auto header = HeaderAt(at);
    if (!header || header->sectorCount == 0) break;
    records.push_back(*header);
    at += kSectorHeader + header->dataSize;
    if (i == header->sectorCount - 1) break;
  }
  return records;
}

std::optional<ModelSector> D88Model::FindSector(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
                                                std::int32_t n) const {
  for (const ModelSector& sector : ListSectorRecords(track)) {
    if (sector.c == c && sector.h == h && sector.r == r && sector.n == n) return sector;
  }
  return std::nullopt;
}

namespace {

d88::Warning Make(d88::WarningKind kind, std::int32_t disk, std::int32_t track, const ModelSector* sector,
                  std::int64_t offset, std::int64_t value, std::int64_t other) {
  d88::Warning warning;
  warning.kind = kind;
  warning.disk = disk;
  warning.track = track;
  // Without a sector the ID keeps its default value, as for warnings about a whole disk or track.
  if (sector != nullptr) warning.id = {sector->c, sector->h, sector->r, sector->n};
  warning.offset = offset;
  warning.value = value;
  warning.other = other;
  return warning;
}

}  // namespace

void D88Model::CheckTrackSectors(std::int32_t index, std::int32_t track, const std::vector<std::int64_t>& starts,
                                 std::vector<d88::Warning>& out) const {
  using d88::WarningKind;
  // The warnings below point into this list, which must stay unchanged while `copies` and `odd`
  // hold pointers to its elements.
  const std::vector<ModelSector> sectors = ListSectorRecords(track);
  if (sectors.empty()) return;
  const std::int32_t first = sectors[0].sectorCount;
  for (const ModelSector& sector : sectors) {
    // Only the first header that differs is reported, with the first header's count beside its
    // own.
    if (sector.sectorCount != first) {
      out.push_back(Make(WarningKind::kSectorCountsDisagree, index, track, &sector, 0, first, sector.sectorCount));
      break;
    }
  }
  const auto walked = static_cast<std::int64_t>(sectors.size());
  if (walked != first) out.push_back(Make(WarningKind::kSectorCountNotWalked, index, track, nullptr, 0, first, walked));
  // Copies of each ID, in the order of first appearance, for the first 4096
  // distinct IDs only.
  std::map<std::uint32_t, std::size_t> position;
  std::vector<std::pair<const ModelSector*, std::int64_t>> copies;
  for (const ModelSector& sector : sectors) {
    // Packs the four ID bytes into one key, so C 1, H 0, R 2, N 1 becomes 0x01000201 and different
    // IDs cannot collide.
    const std::uint32_t key =
        (std::uint32_t{sector.c} << 24) | (std::uint32_t{sector.h} << 16) | (std::uint32_t{sector.r} << 8) | sector.n;
    if (const auto found = position.find(key); found != position.end()) {
      ++copies[found->second].second;
    } else if (copies.size() < 4096) {
      position[key] = copies.size();
      copies.emplace_back(&sector, 1);
    }
  }
  for (const auto& [sector, count] : copies) {
    if (count > 1) out.push_back(Make(WarningKind::kDuplicateSectorId, index, track, sector, 0, count, 0));
  }
  const ModelSector* odd = nullptr;
  std::int64_t odds = 0;
  for (const ModelSector& sector : sectors) {
    const std::int64_t nominal = sector.n >= 24 ? std::int64_t{1} << 40 : std::int64_t{128} << sector.n;
    if (sector.dataSize == nominal) continue;
    // Keeps the first odd sector for the warning's ID and data size, while `odds` counts them all.
    if (odds++ == 0) odd = &sector;
  }
  if (odds > 0) out.push_back(Make(WarningKind::kDataSizeNotNominal, index, track, odd, 0, odds, odd->dataSize));
  // Sectors of the track past those its last header's count takes in, up
  // to the next track's start or the disk's end.
  const ModelSector& last = sectors.back();
  // The two are equal exactly when the walk ended on a header's count. If it broke off at an
  // unreadable or zero-count header instead, there is no trustworthy end of track to search from.
  if (last.sectorCount != walked) return;
  const std::int64_t start = *TrackStart(track);
  // The size is taken as unsigned, so a size stored with its top bit set moves the limit forward,
  // not back. The nearest later track start then lowers it.
  std::int64_t limit = currentOffset + static_cast<std::uint32_t>(current->diskSize);
  for (const std::int64_t other : starts) {
    if (other > start) limit = std::min(limit, other);
  }
  ModelSector found;
  const std::int64_t more = HeadersAfter(last.dataAt + last.dataSize, limit, sectors[0], found);
  if (more > 0) {
    out.push_back(
        Make(WarningKind::kSectorsAfterCount, index, track, &found, found.dataAt - kSectorHeader, more, walked));
  }
}

namespace {

bool UsualMedia(std::int32_t media) {
  for (const std::int32_t usual : {0x00, 0x10, 0x20, 0x30, 0x40}) {
    if (media == usual) return true;
  }
  return false;
}

}  // namespace

// The size field and the header it leads to.
void D88Model::CheckHeader(std::int32_t index, std::vector<d88::Warning>& out) const {
  using d88::WarningKind;
  const std::int64_t fileSize = static_cast<std::int64_t>(file.size());
  // Read as unsigned: a size field of -16 becomes 4294967280 and is reported as too large, along
  // with how many track offsets are positive, which TrackStart refuses for such a disk.
  const std::int64_t stored = static_cast<std::uint32_t>(current->diskSize);
  if (stored >= (std::int64_t{1} << 31)) {
    const auto positive = std::count_if(current->trackOffsets.begin(), current->trackOffsets.end(),
                                        [](std::int32_t offset) { return offset > 0; });
    out.push_back(Make(WarningKind::kDiskSizeTooLarge, index, -1, nullptr, 0, stored, positive));
  } else if (currentOffset + stored > fileSize) {
    out.push_back(Make(WarningKind::kDiskPastFileEnd, index, -1, nullptr, 0, currentOffset + stored - fileSize, 0));
  }
  // A zero size makes the constructor list one offset repeatedly, so only its first entry reports,
  // with the number of later repeats. A lone disk of size 0 fills all 64 entries and reports 63.
  if (stored == 0 && SameAs(index) < 0) {
    const auto same = std::count(disks.begin() + index + 1, disks.end(), currentOffset);
    out.push_back(Make(WarningKind::kDiskSizeZero, index, -1, nullptr, 0, same, 0));
  }
  // Where the size leads, forward or (read as negative) back.
  if (stored > 0 && index + 1 < DiskCount()) {
    const std::int64_t next = disks[static_cast<std::size_t>(index + 1)];
    const ModelDisk header = DiskAt(next);
    // Both signs are needed: an unusual media byte alone, or a size running past the file's end
    // alone, gives no warning.
    if (!UsualMedia(header.mediaType) && next + static_cast<std::uint32_t>(header.diskSize) > fileSize) {
      out.push_back(Make(WarningKind::kNextHeaderDoubtful, index, -1, nullptr, next, index + 1, header.mediaType));
    }
  }
}

// Where each track lies, and the sectors of each that is walked.
void D88Model::CheckTrackPlaces(std::int32_t index, std::vector<d88::Warning>& out) const {
  using d88::WarningKind;
  const std::int32_t size = current->diskSize;
  const auto pastSize = [&](std::int32_t track) {
    const std::int32_t offset = current->trackOffsets[static_cast<std::size_t>(track)];
    // A negative disk size is left out here, as CheckHeader already reports it.
    return size >= 0 && offset > size;
  };
  // Where each usable track begins in the file.
  std::vector<std::int64_t> starts;
  // Collected before any track is checked, because the offsets need not be in order and a track's
  // limit may come from a higher-numbered one.
  for (std::int32_t track = 0; track < 164; ++track) {
    if (const auto start = TrackStart(track)) starts.push_back(*start);
  }
  for (std::int32_t track = 0; track < 164; ++track) {
    const std::int32_t offset = current->trackOffsets[static_cast<std::size_t>(track)];
    if (pastSize(track)) {
      // Neighbouring tracks past the size share one warning. If tracks 10 to 12 are past it, track
      // 10 reports with 12 as the last, and 11 and 12 are skipped.
      if (track > 0 && pastSize(track - 1)) continue;
      std::int32_t last = track;
      while (last < 163 && pastSize(last + 1)) ++last;
      out.push_back(Make(WarningKind::kTracksPastDiskSize, index, track, nullptr, size, last, 0));
      continue;
    }
    // The warning carries the offset both ways, so -200 also appears as 4294967096. Its last value
    // is 0 if the track is still usable and 1 if not.
    if (offset < 0) {
      out.push_back(Make(WarningKind::kTrackBeforeDisk, index, track, nullptr, static_cast<std::uint32_t>(offset),
                         offset, HasTrack(track) ? 0 : 1));
    }
    if (!HasTrack(track)) continue;
    if (offset > 0 && offset < 688)
      out.push_back(Make(WarningKind::kTrackInDiskHeader, index, track, nullptr, offset, 0, 0));
    std::int32_t earlier = 0;
    // Finds the first usable track with the same offset. Sectors are checked for that one only, so
    // tracks sharing an offset do not repeat its sector warnings.
    while (earlier < track &&
           !(HasTrack(earlier) && current->trackOffsets[static_cast<std::size_t>(earlier)] == offset)) {
      ++earlier;
    }
    if (earlier < track) {
      out.push_back(
          Make(WarningKind::kTrackSharesOffset, index, track, nullptr, static_cast<std::uint32_t>(offset), earlier, 0));
    } else {
      CheckTrackSectors(index, track, starts, out);
    }
  }
}

std::int64_t D88Model::HeadersAfter(std::int64_t at, std::int64_t limit, const ModelSector& first,
                                    ModelSector& found) const {
  std::int64_t count = 0;
  // The whole 16-byte header must lie before the limit, but its data may run past it. `found` is
  // written only when the count returned is above 0.
  for (; at + kSectorHeader <= limit; ++count) {
    const auto header = HeaderAt(at);
    if (!header || header->c != first.c || header->h != first.h || header->sectorCount == 0) break;
    if (count == 0) found = *header;
    at = header->dataAt + header->dataSize;
  }
  return count;
}

std::vector<d88::Warning> D88Model::CheckDisk(std::int32_t index) {
  std::vector<d88::Warning> out;
  // Both checks read the current header without testing for it, so they may run only after a
  // successful selection.
  if (!Select(index)) return out;
  CheckHeader(index, out);
  CheckTrackPlaces(index, out);
  return out;
}

std::vector<d88::Warning> D88Model::CheckFileEnd() {
  using d88::WarningKind;
  std::vector<d88::Warning> out;
  Select(-1);
  // Entries of size 0 say nothing about where the disks end, so the last one with another size is
  // used. There is no answer when no such entry exists.
  std::int32_t last = DiskCount() - 1;
  while (last >= 0 && DiskAt(disks[static_cast<std::size_t>(last)]).diskSize == 0) --last;
  if (last < 0) return out;
  const std::int64_t start = disks[static_cast<std::size_t>(last)];
  const std::int32_t size = DiskAt(start).diskSize;
  const std::int64_t end = start + size;
  if (size < 0 || end > std::numeric_limits<std::int32_t>::max()) return out;
  const std::int64_t after = std::max<std::int64_t>(0, static_cast<std::int64_t>(file.size()) - end);
  if (after == 0) return out;
  // Fewer than 688 bytes cannot hold another header. A longer tail whose size field is 0 gives the
  // same warning with 1 as its last value.
  if (after < 688) {
    out.push_back(Make(WarningKind::kBytesAfterLastDisk, -1, -1, nullptr, end, after, 0));
  } else if (DiskAt(end).diskSize == 0) {
    out.push_back(Make(WarningKind::kBytesAfterLastDisk, -1, -1, nullptr, end, after, 1));
  } else if (last == 63) {
    out.push_back(Make(WarningKind::kDisksNotIndexed, -1, -1, nullptr, end, after, 0));
  }
  return out;
}

}  // namespace d88test
