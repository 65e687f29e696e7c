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

std::int64_t NominalSize(std::uint8_t n) {
  // 128 << 24 already exceeds every data size a header can hold.
  return std::int64_t{128} << std::min<int>(n, 24);
}

std::uint32_t Key(const SectorId& id) {
  return (std::uint32_t{id.c} << 24) | (std::uint32_t{id.h} << 16) | (std::uint32_t{id.r} << 8) | id.n;
}

// How many bytes the file holds from `start` on, up to `limit`: found by
// reading single bytes, since the size a file system reports is not always
// what a read gives. One read when all of them are there, about 32 when not.
std::int64_t BytesFrom(D88Image& image, std::int64_t start, std::int64_t limit) {
  std::uint8_t byte = 0;
  const auto has = [&](std::int64_t count) { return image.ReadFileBytes(start + count - 1, &byte, 1) == 1; };
  if (limit <= 0 || has(limit)) return std::max<std::int64_t>(limit, 0);
  std::int64_t low = 0, high = limit;  // `low` bytes are there, `high` are not
  while (high - low > 1) {
    const std::int64_t middle = low + (high - low) / 2;
    (has(middle) ? low : high) = middle;
  }
  return low;
}

// What one track's walk has seen so far. The IDs are kept in the order of
// their first appearance, found again through a hash table of indices.
struct TrackState {
  struct Seen {
    SectorId id;
    std::int32_t copies = 0;
    std::int32_t first = 0;
  };
  std::array<SectorHeader, kRecordsAtOnce> records;
  std::array<Seen, kMaxIdsChecked> seen;
  std::array<std::int32_t, kHashSlots> slots;  // index into seen + 1; 0 for none
  std::int32_t seenCount = 0;

  void Reset() {
    slots.fill(0);
    seenCount = 0;
  }
  void Count(const SectorId& id, std::int32_t position) {
    const std::uint32_t key = Key(id);
    for (std::uint32_t slot = (key * 2654435761u) >> (32 - kHashBits);; slot = (slot + 1) & (kHashSlots - 1)) {
      std::int32_t& entry = slots[slot];
      if (entry == 0) {
        // A table that is full keeps what it holds; the rest go unchecked.
        if (seenCount == kMaxIdsChecked) return;
        seen[static_cast<std::size_t>(seenCount)] = Seen{id, 1, position};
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

class DiskChecker {
 public:
  DiskChecker(D88Image& reader, std::int32_t index, const WarningSink& out, TrackState& scratch)
      : image(reader), disk(index), sink(out), state(scratch) {}

  void CheckSize() {
    const auto size = static_cast<std::uint32_t>(image.GetDiskSize());
    const std::int64_t there = BytesFrom(image, image.GetDiskOffset(), size);
    if (there < size) Report(WarningKind::kDiskPastFileEnd, -1, {}, 0, size - there, 0);
  }

  void CheckTracks() {
    for (std::int32_t track = 0; track < kTrackCount; ++track) {
      if (!image.HasTrack(track)) continue;
      const std::int32_t offset = image.GetTrackOffset(track);
      if (offset < kDiskHeaderSize) Report(WarningKind::kTrackInDiskHeader, track, {}, offset, 0, 0);
      // A track at the offset of an earlier one lists the same sectors:
      // said once, walked once.
      if (const std::int32_t earlier = EarlierTrackAt(track, offset); earlier >= 0) {
        Report(WarningKind::kTrackSharesOffset, track, {}, offset, earlier, 0);
        continue;
      }
      CheckSectors(track);
    }
  }

 private:
  std::int32_t EarlierTrackAt(std::int32_t track, std::int32_t offset) const {
    for (std::int32_t earlier = 0; earlier < track; ++earlier) {
      if (image.HasTrack(earlier) && image.GetTrackOffset(earlier) == offset) return earlier;
    }
    return -1;
  }

  void CheckSectors(std::int32_t track) {
    state.Reset();
    D88Image::ListingCursor cursor;
    std::int32_t walked = 0, firstCount = 0, oddSizes = 0;
    bool disagreed = false;
    SectorHeader firstOdd;
    for (std::int32_t got; (got = image.ListSectorRecords(track, state.records.data(), kRecordsAtOnce, cursor)) > 0;) {
      for (std::int32_t i = 0; i < got; ++i, ++walked) {
        const SectorHeader& header = state.records[static_cast<std::size_t>(i)];
        if (walked == 0) firstCount = header.sectorCount;
        if (header.sectorCount != firstCount && !disagreed) {
          disagreed = true;
          Report(WarningKind::kSectorCountsDisagree, track, header.id, 0, firstCount, header.sectorCount);
        }
        if (header.dataSize != NominalSize(header.id.n) && oddSizes++ == 0) firstOdd = header;
        state.Count(header.id, walked);
      }
    }
    if (walked == 0) return;
    if (walked != firstCount) Report(WarningKind::kSectorCountNotWalked, track, {}, 0, firstCount, walked);
    for (std::int32_t i = 0; i < state.seenCount; ++i) {
      const TrackState::Seen& seen = state.seen[static_cast<std::size_t>(i)];
      if (seen.copies > 1) Report(WarningKind::kDuplicateSectorId, track, seen.id, 0, seen.copies, 0);
    }
    if (oddSizes > 0) Report(WarningKind::kDataSizeNotNominal, track, firstOdd.id, 0, oddSizes, firstOdd.dataSize);
  }

  void Report(WarningKind kind, std::int32_t track, const SectorId& id, std::int64_t offset, std::int64_t value,
              std::int64_t other) {
    sink.Report(Warning{kind, disk, track, id, offset, value, other});
  }

  D88Image& image;
  std::int32_t disk;
  const WarningSink& sink;
  TrackState& state;
};

}  // namespace

bool CheckDisk(D88Image& image, std::int32_t index, const WarningSink& sink) {
  if (!image.Select(index)) return false;
  std::unique_ptr<TrackState> state(new (std::nothrow) TrackState);
  if (state == nullptr) return false;
  DiskChecker checker(image, index, sink, *state);
  checker.CheckSize();
  checker.CheckTracks();
  return true;
}

void CheckFileEnd(D88Image& image, const WarningSink& sink) {
  const std::int32_t count = image.GetDiskCount();
  // A file without a disk is said to be one by whoever lists it.
  if (count == 0 || !image.Select(count - 1)) {
    image.Select(-1);
    return;
  }
  // Where the chain of size fields goes on, as Open walked it; outside the
  // range a disk offset can hold, it went no further and holds nothing.
  const std::int64_t last = image.GetDiskOffset();
  const std::int64_t end = last + image.GetDiskSize();
  image.Select(-1);
  if (end < 0 || end > std::numeric_limits<std::int32_t>::max()) return;
  const std::int64_t there = BytesFrom(image, end, kDiskHeaderSize);
  // A size field of 0 leaves the chain where it was: the 64 disks are one,
  // and nothing follows them.
  if (there == kDiskHeaderSize && count == kMaxDisks && end > last) {
    sink.Report(Warning{WarningKind::kDisksNotIndexed, -1, -1, {}, end, 0, 0});
  } else if (there > 0 && there < kDiskHeaderSize) {
    sink.Report(Warning{WarningKind::kBytesAfterLastDisk, -1, -1, {}, end, there, 0});
  }
}

}  // namespace d88
