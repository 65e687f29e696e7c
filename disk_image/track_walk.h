// The walk over a track's sector headers that every lookup and listing of
// D88Image makes, in stored order, as far as a sector search may go. The
// library's own; not installed.

#ifndef DISK_IMAGE_TRACK_WALK_H_
#define DISK_IMAGE_TRACK_WALK_H_

#include <cstdint>
#include <span>

#include "disk_image/d88_format.h"
#include "disk_image/image_window.h"

namespace d88 {

// What a walk's visitor asks for after seeing a header.
enum class WalkStep { kNext, kStopHere, kStopAfter };
// How a walk ended: the visitor stopped it; the track ended (at its last
// header, or at a header whose sector count is 0, which is not visited);
// or the next header could not be read in full.
enum class WalkEnd { kStopped, kTrackEnded, kUnreadable };

// Walks sector headers in stored order from the one at file offset `at`
// (the walked-th of its track, counting from 0), calling visit(header,
// file offset of its data). When visit stops the walk, at and walked stand
// at that header's data for kStopHere, at the next header for kStopAfter
// (kTrackEnded when the one visited was the track's last); at an
// unreadable header or one whose count is 0, they stand at it.
template <typename Visit>
WalkEnd WalkHeaders(ImageWindow& image, std::int64_t& at, std::int64_t& walked, Visit visit) {
  // Every header read consumes 16 bytes of the file, so the walk is bounded
  // by the file's length whatever the counts say; and `at` grows by at most
  // 65,551 a header, far from the end of its range.
  for (;;) {
    SectorHeaderBytes scratch;
    const std::uint8_t* bytes = image.ViewAt(at, scratch.data(), kSectorHeaderSize);
    if (bytes == nullptr) return WalkEnd::kUnreadable;
    const SectorHeader header =
        DecodeSectorHeader(std::span<const std::uint8_t, kSectorHeaderSize>(bytes, kSectorHeaderSize));
    // A count of 0 ends the track before the ID is looked at, so such a
    // header never matches, and is never listed: a listing shows exactly
    // the sectors a read can reach.
    if (header.sectorCount == 0) return WalkEnd::kTrackEnded;
    ++walked;
    at += kSectorHeaderSize;
    const WalkStep step = visit(header, at);
    if (step == WalkStep::kStopHere) return WalkEnd::kStopped;
    at += header.dataSize;
    // The header at position count - 1, the walked-th, is the track's last.
    if (walked == header.sectorCount) return WalkEnd::kTrackEnded;
    if (step == WalkStep::kStopAfter) return WalkEnd::kStopped;
  }
}

}  // namespace d88

#endif  // DISK_IMAGE_TRACK_WALK_H_
