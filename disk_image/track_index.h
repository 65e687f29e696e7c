// TrackIndex: what D88Image remembers of the track its lookups walked last,
// so that a run of lookups reads each header of a track once, whatever the
// track holds. The library's own; not installed.
//
// For each sector ID walked there, the first header stored with it, its
// decoded fields and the offset of its data, in a hash table that grows as
// the track needs it, up to kMostIds IDs: more than any track whose sector
// count can say where it ends holds (a count is at most 65,535). And where
// the walk stopped, to go on from there for an ID not walked yet. Only a
// walk that no count ends, past kMostIds distinct IDs, passes headers it
// does not keep: those are marked by ID in a set of bits, and a lookup of
// an ID that may be among them walks them again. Every answer is the one a
// walk from the track's first header gives: the first header stored with
// the ID wins, a count of 0 ends the search before its ID is looked at,
// the header at position count - 1 of its own count is the track's last,
// and a header that could not be read is no end: the next lookup reads it
// again.
//
// Memory: at most 2^17 slots of 24 bytes (3 MiB), held only while a track
// of that many IDs is the last walked; a lookup on another track starts
// afresh, with a table of a few KiB.

#ifndef DISK_IMAGE_TRACK_INDEX_H_
#define DISK_IMAGE_TRACK_INDEX_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "disk_image/d88_format.h"
#include "disk_image/image_window.h"

namespace d88 {

class TrackIndex {
 public:
  // The most IDs kept for one track.
  static constexpr std::int32_t kMostIds = 1 << 16;

  // Makes the track whose first header lies at file offset `start` the one
  // indexed; false when there is no memory for its table, and then a plain
  // walk from the track's start must answer in place of Find.
  bool Ready(std::int64_t start);
  // Finds the first sector stored with `id` (none: no header holds it) on
  // the track whose first header lies at file offset `start`, reading
  // `file` only for headers no walk of this track has passed yet. False
  // when there is none, as for a walk from the track's start, or when
  // Ready(start) is false.
  bool Find(ImageWindow& file, std::int64_t start, const std::optional<SectorId>& id, SectorHeader& header,
            std::int64_t& data);
  // Forgets the track: the next lookup walks from its start.
  void Forget() { track.start = -1; }

 private:
  struct Entry {
    SectorHeader header;
    std::int64_t data = -1;  // file offset of the sector's data; -1 for an empty slot
  };
  static constexpr std::int32_t kFirstSlots = 32;
  static constexpr std::int32_t kMostSlots = 2 * kMostIds;
  static constexpr std::size_t kPassedBits = 4096;
  struct Walked {
    std::int64_t start = -1;  // file offset of the track's first header; -1 for none
    std::int64_t next = 0;    // file offset of the first header not walked
    std::int64_t walked = 0;  // headers walked
    bool ended = false;       // the walk reached the track's end
    bool full = false;        // no more IDs are kept
    // Once full, the headers walked after the last kept one are only marked
    // in `passed`; the first of them lies at file offset passedAt, after
    // passedWalked headers of the track.
    std::int64_t passedAt = 0;
    std::int64_t passedWalked = 0;
    std::array<std::uint64_t, kPassedBits / 64> passed{};
  };

  void Start(std::int64_t start);
  // The slot of `id`: its entry, or the empty slot where it would go.
  Entry& SlotOf(const SectorId& id);
  // Keeps a header just walked, the walked-th of its track, with the file
  // offset of its data: in the table when it is the first with its ID, or
  // marked as passed once the table is full.
  void RecordWalked(const SectorHeader& header, std::int64_t data, std::int64_t walked);
  // Makes room for one more ID; false when the table cannot grow.
  bool Grow();
  // Walks on from where the last walk stopped, keeping what it passes, up
  // to and including the first header with `id`.
  bool ResumeWalk(ImageWindow& file, const std::optional<SectorId>& id, Entry& found);
  // Walks again the headers passed once the table was full, for an ID that
  // may be among them; `unreadable` tells that one of them could not be
  // read again.
  bool RewalkUnkept(ImageWindow& file, const SectorId& id, Entry& found, bool& unreadable);
  bool MayHavePassed(const SectorId& id) const;

  Walked track;
  std::unique_ptr<Entry[]> table;
  std::int32_t slotCount = 0;
  std::int32_t kept = 0;
};

}  // namespace d88

#endif  // DISK_IMAGE_TRACK_INDEX_H_
