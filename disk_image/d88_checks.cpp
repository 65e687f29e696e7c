#include "disk_image/d88_checks.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <new>

namespace d88 {

namespace {

// Headers read from a track at a time.
constexpr std::int32_t kRecordsAtOnce = 256;
// Slots of the hash table over a track's IDs: twice the IDs kept, so that a
// probe stays short.
constexpr std::uint32_t kHashBits = 13;
constexpr std::uint32_t kHashSlots = 1u << kHashBits;
static_assert(kHashSlots >= 2 * kMaxIdsChecked);

// The four bytes of `id` as one number: two IDs are the same exactly when
// their numbers are.
std::uint32_t PackedId(const SectorId& id) {
  return (std::uint32_t{id.c} << 24) | (std::uint32_t{id.h} << 16) | (std::uint32_t{id.r} << 8) | id.n;
}

bool IsUsualMedia(std::int32_t media) {
  return media == kMedia2D || media == kMedia2DD || media == kMedia2HD || media == kMedia1D || media == kMedia1DD;
}

// What one track's walk has seen so far. The IDs are kept in the order of
// their first appearance, found again through a hash table of indices.
struct TrackState {
  struct Seen {
    SectorId id;
    std::int32_t copies = 0;
    std::uint32_t slot = 0;  // its entry in slots
  };
  std::array<Seen, kMaxIdsChecked> seen;
  std::array<std::int32_t, kHashSlots> slots{};  // index into seen + 1; 0 for none
  std::int32_t seenCount = 0;

  // Clears only the slots in use: a track holds a few dozen IDs, the table
  // thousands, and every track of every disk starts afresh.
  void Reset() {
    for (std::int32_t i = 0; i < seenCount; ++i) slots[seen[static_cast<std::size_t>(i)].slot] = 0;
    seenCount = 0;
  }
  void Count(const SectorId& id) {
    const std::uint32_t packed = PackedId(id);
    for (std::uint32_t slot = (packed * 2654435761u) >> (32 - kHashBits);; slot = (slot + 1) & (kHashSlots - 1)) {
      std::int32_t& entry = slots[slot];
      if (entry == 0) {
        // A table that is full keeps what it holds; the rest go unchecked.
        if (seenCount == kMaxIdsChecked) return;
        seen[static_cast<std::size_t>(seenCount)] = Seen{id, 1, slot};
        entry = ++seenCount;
        return;
      }
      Seen& known = seen[static_cast<std::size_t>(entry - 1)];
      if (known.id == id) {
        ++known.copies;
        return;
      }
    }
  }
};

// What the walk of the track being checked has met so far.
struct SectorTally {
  std::int32_t track = -1;  // -1 when no track's sectors are being fed
  std::int32_t walked = 0;
  std::int32_t oddSizes = 0;
  bool disagreed = false;
  SectorHeader first, last, firstOdd;
};

}  // namespace

struct DiskChecks::State {
  State(D88Image& reader, std::int32_t index, WarningSink& out) : image(reader), disk(index), sink(out) {
    for (std::int32_t track = 0; track < kTrackCount; ++track) {
      starts[static_cast<std::size_t>(track)] =
          image.HasTrack(track) ? std::int64_t{image.GetDiskOffset()} + image.GetTrackOffset(track) : -1;
    }
  }

  void CheckSize() {
    const std::int32_t size = image.GetDiskSize();
    if (size < 0) {
      std::int64_t absent = 0;
      for (std::int32_t track = 0; track < kTrackCount; ++track) absent += image.GetTrackOffset(track) > 0 ? 1 : 0;
      Report({.kind = WarningKind::kDiskSizeTooLarge, .value = AsStored(size), .other = absent});
      return;
    }
    const std::int64_t there = StoredBytes(image, image.GetDiskOffset(), size);
    if (there < size) Report({.kind = WarningKind::kDiskPastFileEnd, .value = size - there});
    if (size == 0 && SameDiskAs(image, disk) < 0) {
      std::int64_t after = 0;
      for (std::int32_t later = disk + 1; later < image.GetDiskCount(); ++later) {
        after += image.GetDiskOffset(later) == image.GetDiskOffset() ? 1 : 0;
      }
      Report({.kind = WarningKind::kDiskSizeZero, .value = after});
    }
  }

  // The header this disk's size leads to, where the walk of the size
  // fields indexed one: a media type of no known kind and a size that the
  // file cannot hold are what sector data read as a header looks like. A
  // size read as negative leads back into bytes already indexed, most
  // often sector data: the same question, though its own warning says the
  // size is wrong, since the disk after it is listed all the same.
  void CheckNextHeader() {
    const std::int32_t next = disk + 1;
    if (image.GetDiskSize() == 0 || next >= image.GetDiskCount()) return;
    const std::int64_t at = image.GetDiskOffset(next);
    DiskHeaderBytes bytes;
    if (image.ReadFileBytes(at, bytes.data(), kDiskHeaderSize) != kDiskHeaderSize) return;
    const DiskHeader header = DecodeDiskHeader(bytes);
    const std::int64_t size = AsStored(header.diskSize);
    if (IsUsualMedia(header.mediaType) || StoredBytes(image, at, size) == size) return;
    Report({.kind = WarningKind::kNextHeaderDoubtful, .offset = at, .value = next, .other = header.mediaType});
  }

  bool BeginTrack(std::int32_t track) {
    tally = SectorTally{};
    // Tracks past the size, one after the other, are one warning, given
    // at the first of them.
    if (track < 0 || track >= kTrackCount || track <= pastUntil) return false;
    const std::int32_t offset = image.GetTrackOffset(track);
    // A size read as negative leaves every track at a positive offset
    // absent, which its own warning says.
    if (offset == 0 || (offset > 0 && image.GetDiskSize() < 0)) return false;
    if (PastSize(track)) {
      pastUntil = ReportTracksPastSize(track);
      return false;
    }
    if (offset < 0) {
      Report({.kind = WarningKind::kTrackBeforeDisk,
              .track = track,
              .offset = AsStored(offset),
              .value = offset,
              .other = image.HasTrack(track) ? 0 : 1});
    }
    if (!image.HasTrack(track)) return false;
    if (offset > 0 && offset < kDiskHeaderSize) {
      Report({.kind = WarningKind::kTrackInDiskHeader, .track = track, .offset = offset});
    }
    // A track at the offset of an earlier one lists the same sectors:
    // said once, walked once.
    if (const std::int32_t earlier = EarlierTrackAt(track, offset); earlier >= 0) {
      Report({.kind = WarningKind::kTrackSharesOffset, .track = track, .offset = AsStored(offset), .value = earlier});
      return false;
    }
    ids.Reset();
    tally.track = track;
    return true;
  }

  void Sectors(const SectorHeader* records, std::int32_t count) {
    if (tally.track < 0) return;
    for (std::int32_t i = 0; i < count; ++i) {
      const SectorHeader& header = records[i];
      if (tally.walked++ == 0) tally.first = header;
      if (header.sectorCount != tally.first.sectorCount && !tally.disagreed) {
        tally.disagreed = true;
        Report({.kind = WarningKind::kSectorCountsDisagree,
                .track = tally.track,
                .id = header.id,
                .value = tally.first.sectorCount,
                .other = header.sectorCount});
      }
      if (header.dataSize != NominalSectorSize(header.id.n) && tally.oddSizes++ == 0) tally.firstOdd = header;
      ids.Count(header.id);
      tally.last = header;
    }
  }

  void EndTrack(const D88Image::ListingCursor& cursor) {
    const SectorTally done = tally;
    tally = SectorTally{};
    if (done.track < 0 || done.walked == 0) return;
    const std::int32_t track = done.track;
    if (done.walked != done.first.sectorCount) {
      Report({.kind = WarningKind::kSectorCountNotWalked,
              .track = track,
              .value = done.first.sectorCount,
              .other = done.walked});
    }
    for (std::int32_t i = 0; i < ids.seenCount; ++i) {
      const TrackState::Seen& seen = ids.seen[static_cast<std::size_t>(i)];
      if (seen.copies > 1) {
        Report({.kind = WarningKind::kDuplicateSectorId, .track = track, .id = seen.id, .value = seen.copies});
      }
    }
    if (done.oddSizes > 0) {
      Report({.kind = WarningKind::kDataSizeNotNominal,
              .track = track,
              .id = done.firstOdd.id,
              .value = done.oddSizes,
              .other = done.firstOdd.dataSize});
    }
    // A walk that met a count of 0 or the file's end stands at that header,
    // where the headers after the count begin, so that it finds none.
    CheckAfterCount(track, done.first.id, cursor.End(), done.last.sectorCount);
  }

 private:
  bool PastSize(std::int32_t track) const {
    const std::int32_t offset = image.GetTrackOffset(track);
    return offset > 0 && offset > image.GetDiskSize();
  }

  // Says that `first` and the tracks right after it that also begin past
  // the size field are absent, in one warning; returns the last of them.
  std::int32_t ReportTracksPastSize(std::int32_t first) {
    std::int32_t last = first;
    while (last + 1 < kTrackCount && PastSize(last + 1)) ++last;
    Report({.kind = WarningKind::kTracksPastDiskSize, .track = first, .offset = image.GetDiskSize(), .value = last});
    return last;
  }

  std::int32_t EarlierTrackAt(std::int32_t track, std::int32_t offset) const {
    for (std::int32_t earlier = 0; earlier < track; ++earlier) {
      if (image.HasTrack(earlier) && image.GetTrackOffset(earlier) == offset) return earlier;
    }
    return -1;
  }

  // Where the bytes of `track` end at the latest: at the next track's start
  // in the file, or at the disk's end.
  std::int64_t TrackLimit(std::int32_t track) const {
    const std::int64_t start = starts[static_cast<std::size_t>(track)];
    std::int64_t limit = std::int64_t{image.GetDiskOffset()} + AsStored(image.GetDiskSize());
    for (const std::int64_t other : starts) {
      if (other > start && other < limit) limit = other;
    }
    return limit;
  }

  // The headers of the same track (its C and H) stored one after the other
  // from `at`, where the counted sectors end, within the track's bytes.
  void CheckAfterCount(std::int32_t track, const SectorId& trackId, std::int64_t at, std::int32_t count) {
    const std::int64_t limit = TrackLimit(track);
    std::int64_t more = 0, firstAt = at;
    SectorId firstId;
    for (SectorHeaderBytes bytes; at <= limit - kSectorHeaderSize; ++more) {
      if (image.ReadFileBytes(at, bytes.data(), kSectorHeaderSize) != kSectorHeaderSize) break;
      const SectorHeader header = DecodeSectorHeader(bytes);
      if (header.id.c != trackId.c || header.id.h != trackId.h || header.sectorCount == 0) break;
      if (more == 0) firstId = header.id;
      at += kSectorHeaderSize + header.dataSize;
    }
    if (more > 0) {
      Report({.kind = WarningKind::kSectorsAfterCount,
              .track = track,
              .id = firstId,
              .offset = firstAt,
              .value = more,
              .other = count});
    }
  }

  // `warning`, whose fields are named where it is made, about this disk.
  void Report(Warning warning) {
    warning.disk = disk;
    sink.Report(warning);
  }

  D88Image& image;
  std::int32_t disk;
  WarningSink& sink;
  TrackState ids;
  SectorTally tally;
  // The last track of the group past the size already reported; -1 for none.
  std::int32_t pastUntil = -1;
  // The file offset of each usable track's first header; -1 for the others.
  std::array<std::int64_t, kTrackCount> starts{};
};

DiskChecks::DiskChecks(D88Image& image, std::int32_t index, WarningSink& sink)
    : state(new (std::nothrow) State(image, index, sink)) {}

DiskChecks::~DiskChecks() = default;

void DiskChecks::CheckHeader() {
  if (state == nullptr) return;
  state->CheckSize();
  state->CheckNextHeader();
}

bool DiskChecks::BeginTrack(std::int32_t track) { return state != nullptr && state->BeginTrack(track); }

void DiskChecks::Sectors(const SectorHeader* records, std::int32_t count) {
  if (state != nullptr) state->Sectors(records, count);
}

void DiskChecks::EndTrack(const D88Image::ListingCursor& cursor) {
  if (state != nullptr) state->EndTrack(cursor);
}

namespace {

// What lies at `end`, where the walk of the size fields went after disk
// `last`, the last of nonzero size.
void CheckAfterLastDisk(D88Image& image, std::int32_t last, std::int64_t end, WarningSink& sink) {
  const std::int64_t there = StoredBytes(image, end, kDiskHeaderSize);
  if (there == 0) return;
  if (there < kDiskHeaderSize) {
    sink.Report(Warning{.kind = WarningKind::kBytesAfterLastDisk, .offset = end, .value = there});
    return;
  }
  DiskHeaderBytes bytes;
  if (image.ReadFileBytes(end, bytes.data(), kDiskHeaderSize) != kDiskHeaderSize) return;
  if (DecodeDiskHeader(bytes).diskSize == 0) {
    // Nothing after a header of size 0 is ever reached: all of it, to the
    // file's end, however far that is. After the 64th disk too, where the
    // disks not indexed would be: no split of the file reaches more.
    const std::int64_t trailing = StoredBytes(image, end, std::numeric_limits<std::int64_t>::max() - end);
    sink.Report(Warning{.kind = WarningKind::kBytesAfterLastDisk, .offset = end, .value = trailing, .other = 1});
  } else if (last == kMaxDisks - 1) {
    const std::int64_t trailing = StoredBytes(image, end, std::numeric_limits<std::int64_t>::max() - end);
    sink.Report(Warning{.kind = WarningKind::kDisksNotIndexed, .offset = end, .value = trailing});
  }
}

}  // namespace

bool CheckDisk(D88Image& image, std::int32_t index, WarningSink& sink) {
  if (!image.Select(index)) return false;
  DiskChecks checks(image, index, sink);
  if (!checks.Ready()) return false;
  checks.CheckHeader();
  std::array<SectorHeader, kRecordsAtOnce> records;
  for (std::int32_t track = 0; track < kTrackCount; ++track) {
    if (!checks.BeginTrack(track)) continue;
    D88Image::ListingCursor cursor;
    for (std::int32_t got; (got = image.ListSectorRecords(track, records.data(), kRecordsAtOnce, cursor)) > 0;) {
      checks.Sectors(records.data(), got);
    }
    checks.EndTrack(cursor);
  }
  return true;
}

void CheckFileEnd(D88Image& image, WarningSink& sink) {
  // The last disk whose size moves the walk on: the disks after it, all of
  // size 0, stand where it ends.
  std::int32_t last = image.GetDiskCount() - 1;
  for (; last >= 0; --last) {
    if (!image.Select(last)) break;
    if (image.GetDiskSize() != 0) break;
  }
  const std::int64_t start = image.GetDiskOffset();
  const std::int64_t size = image.GetDiskSize();
  image.Select(-1);
  // Outside the range a disk offset can hold, the walk went no further and
  // found nothing; a negative size led back into the file, not past it.
  const std::int64_t end = start + size;
  if (last < 0 || size <= 0 || end > std::numeric_limits<std::int32_t>::max()) return;
  CheckAfterLastDisk(image, last, end, sink);
}

std::int32_t SameDiskAs(const D88Image& image, std::int32_t index) {
  const std::int32_t offset = image.GetDiskOffset(index);
  for (std::int32_t earlier = 0; offset >= 0 && earlier < index; ++earlier) {
    if (image.GetDiskOffset(earlier) == offset) return earlier;
  }
  return -1;
}

std::int64_t StoredBytes(D88Image& image, std::int64_t position, std::int64_t count) {
  if (position < 0 || count <= 0) return 0;
  // No file holds a byte at 2^63 - 1 or beyond; the sums below stay in range.
  count = std::min(count, std::numeric_limits<std::int64_t>::max() - position);
  std::uint8_t byte = 0;
  const auto has = [&](std::int64_t bytes) { return image.ReadFileBytes(position + bytes - 1, &byte, 1) == 1; };
  if (count == 0 || has(count)) return count;
  std::int64_t low = 0, high = count;  // `low` bytes are there, `high` are not
  while (high - low > 1) {
    const std::int64_t middle = low + (high - low) / 2;
    (has(middle) ? low : high) = middle;
  }
  return low;
}

}  // namespace d88
