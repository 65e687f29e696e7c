#include "disk_image/track_index.h"

#include <algorithm>
#include <new>

#include "disk_image/track_walk.h"

namespace d88 {

namespace {

// The four bytes of `id` as one number: two IDs are the same exactly when
// their numbers are.
std::uint32_t PackedId(const SectorId& id) {
  return (std::uint32_t{id.c} << 24) | (std::uint32_t{id.h} << 16) | (std::uint32_t{id.r} << 8) | std::uint32_t{id.n};
}

// A multiplicative hash (Knuth's): IDs one R apart, as the lookups of a run
// are, land far apart.
std::uint32_t Spread(const SectorId& id) { return PackedId(id) * std::uint32_t{2654435761u}; }

}  // namespace

void TrackIndex::Start(std::int64_t start) {
  track = Walked{};
  track.start = start;
  track.next = start;
  kept = 0;
  // A large table is given back with the track that needed it.
  if (table == nullptr || slotCount > kFirstSlots) {
    table.reset(new (std::nothrow) Entry[static_cast<std::size_t>(kFirstSlots)]);
    slotCount = table != nullptr ? kFirstSlots : 0;
    return;
  }
  std::fill_n(table.get(), static_cast<std::size_t>(slotCount), Entry{});
}

TrackIndex::Entry& TrackIndex::SlotOf(const SectorId& id) {
  const std::uint32_t packed = PackedId(id);
  const auto mask = static_cast<std::uint32_t>(slotCount - 1);
  for (std::uint32_t slot = (packed * std::uint32_t{2654435761u}) & mask;; slot = (slot + 1) & mask) {
    Entry& entry = table[slot];
    if (entry.data < 0 || PackedId(entry.header.id) == packed) return entry;
  }
}

bool TrackIndex::Grow() {
  if (slotCount >= kMostSlots) return false;
  std::unique_ptr<Entry[]> old = std::move(table);
  const std::int32_t oldCount = slotCount;
  table.reset(new (std::nothrow) Entry[static_cast<std::size_t>(2 * oldCount)]);
  if (table == nullptr) {
    table = std::move(old);
    return false;
  }
  slotCount = 2 * oldCount;
  for (std::int32_t i = 0; i < oldCount; ++i) {
    const Entry& entry = old[static_cast<std::size_t>(i)];
    if (entry.data >= 0) SlotOf(entry.header.id) = entry;
  }
  return true;
}

bool TrackIndex::MayHavePassed(const SectorId& id) const {
  const std::size_t bit = Spread(id) % kPassedBits;
  return track.full && ((track.passed[bit / 64] >> (bit % 64)) & 1) != 0;
}

void TrackIndex::RecordWalked(const SectorHeader& header, std::int64_t data, std::int64_t walked) {
  if (!track.full) {
    Entry* entry = &SlotOf(header.id);
    // A later copy of an ID is never a lookup's answer, the first one is.
    if (entry->data >= 0) return;
    // Half full at most, so that a probe stays short and always ends.
    const bool room = 2 * (kept + 1) <= slotCount;
    if (room || (kept < kMostIds && Grow())) {
      if (!room) entry = &SlotOf(header.id);
      entry->header = header;
      entry->data = data;
      ++kept;
      return;
    }
    track.full = true;
    track.passedAt = data - kSectorHeaderSize;
    track.passedWalked = walked - 1;
  }
  const std::size_t bit = Spread(header.id) % kPassedBits;
  track.passed[bit / 64] |= std::uint64_t{1} << (bit % 64);
}

bool TrackIndex::Ready(std::int64_t start) {
  // The index is keyed by where the track starts, not by its index: two
  // tracks at one offset are the same bytes, and share it.
  if (track.start != start || table == nullptr) Start(start);
  return table != nullptr;
}

bool TrackIndex::Find(ImageWindow& file, std::int64_t start, const std::optional<SectorId>& id, SectorHeader& header,
                      std::int64_t& data) {
  if (!Ready(start)) return false;
  Entry found;
  bool matched = false;
  if (id) {
    const Entry& entry = SlotOf(*id);
    if (entry.data >= 0) {
      found = entry;
      matched = true;
    }
  }
  // In stored order the headers passed come before those not walked yet,
  // so a copy of the ID among them is the one a walk from the start finds;
  // and a header there that cannot be read again stops that walk too.
  if (!matched && id && MayHavePassed(*id)) {
    bool unreadable = false;
    matched = RewalkUnkept(file, *id, found, unreadable);
    if (!matched && unreadable) return false;
  }
  if (!matched && !track.ended) matched = ResumeWalk(file, id, found);
  if (!matched) return false;
  header = found.header;
  data = found.data;
  return true;
}

bool TrackIndex::RewalkUnkept(ImageWindow& file, const SectorId& id, Entry& found, bool& unreadable) {
  std::int64_t at = track.passedAt;
  std::int64_t walked = track.passedWalked;
  const std::int64_t passed = track.walked;
  bool matched = false;
  const WalkEnd end = WalkHeaders(file, at, walked, [&](const SectorHeader& header, std::int64_t data) {
    if (header.id == id) {
      found = Entry{header, data};
      matched = true;
      return WalkStep::kStopHere;
    }
    return walked == passed ? WalkStep::kStopAfter : WalkStep::kNext;
  });
  unreadable = end == WalkEnd::kUnreadable;
  return matched;
}

bool TrackIndex::ResumeWalk(ImageWindow& file, const std::optional<SectorId>& id, Entry& found) {
  std::int64_t at = track.next;
  std::int64_t walked = track.walked;
  bool matched = false;
  // A header with the ID of the one just walked has nothing to add: that
  // one was kept, or was a copy of one kept, or was marked. Runs of one ID
  // (the padding of a header-heavy track) are walked at the walk's pace.
  std::optional<SectorId> previous;
  const WalkEnd end = WalkHeaders(file, at, walked, [&](const SectorHeader& header, std::int64_t data) {
    if (header.id != previous) RecordWalked(header, data, walked);
    previous = header.id;
    if (header.id != id) return WalkStep::kNext;
    found = Entry{header, data};
    matched = true;
    return WalkStep::kStopAfter;
  });
  track.next = at;
  track.walked = walked;
  // A header that could not be read is not the track's end: the next
  // lookup reads it again, as a walk from the track's start would.
  track.ended = end == WalkEnd::kTrackEnded;
  return matched;
}

}  // namespace d88
