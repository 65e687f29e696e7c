// Checks of a D88 file for the faults a damaged or badly written image
// shows: a disk cut short, bytes that hold no disk, tracks that overlap the
// header or each other, sector counts that disagree, a sector ID stored
// twice, a data size that does not fit its size code.
//
// The checks read through a D88Image and walk each track with the same
// cursor as its listing, a part at a time, so memory stays bounded whatever
// a track holds and time grows with the file, never faster. They print
// nothing: every finding is a Warning record handed to the caller's sink,
// in the order found, for the caller to word.

#ifndef DISK_IMAGE_D88_CHECKS_H_
#define DISK_IMAGE_D88_CHECKS_H_

#include <cstdint>

#include "disk_image/d88_format.h"
#include "disk_image/d88_image.h"

namespace d88 {

enum class WarningKind {
  // The disk's size field runs past the end of the file: `value` bytes of
  // it are missing.
  kDiskPastFileEnd,
  // `value` bytes from file offset `offset` on, after the last indexed
  // disk, hold no complete disk header.
  kBytesAfterLastDisk,
  // A complete disk header at file offset `offset` follows the 64th disk:
  // it and any after it are not indexed.
  kDisksNotIndexed,
  // The track's offset (`offset`) lies inside the 688-byte disk header.
  kTrackInDiskHeader,
  // The track starts at the same offset (`offset`) as the earlier track
  // `value`: both list the same sectors.
  kTrackSharesOffset,
  // The headers of the track disagree on the sector count: the first says
  // `value`, the first header that says otherwise, of sector `id`, says
  // `other`.
  kSectorCountsDisagree,
  // The track's first header gives the sector count `value`, but the walk
  // met `other` headers (it ends at a count of 0, at the end of the file, or
  // where a header's count says the track is done).
  kSectorCountNotWalked,
  // The sector ID `id` is stored `value` times on the track; a read always
  // finds the first, so the later copies can never be read.
  kDuplicateSectorId,
  // `value` sectors of the track have a data size other than 128 << N; the
  // first of them is `id`, with the data size `other`.
  kDataSizeNotNominal,
};

struct Warning {
  WarningKind kind = WarningKind::kDiskPastFileEnd;
  std::int32_t disk = -1;   // the disk image's index; -1 for the file as a whole
  std::int32_t track = -1;  // the track index; -1 when the warning is not about one
  SectorId id;              // for the kinds that name a sector
  std::int64_t offset = 0;  // a file or track offset, for the kinds that name one
  std::int64_t value = 0;
  std::int64_t other = 0;
};

// Receives the warnings as they are found: a function of the caller's and
// the context it is called with. Plain data, no virtual call, so that the
// library stays free of dynamic dispatch. SinkFor makes one from any
// callable object, which must outlive the checks.
struct WarningSink {
  void (*report)(void* context, const Warning& warning) = nullptr;
  void* context = nullptr;

  void Report(const Warning& warning) const { report(context, warning); }
};

template <typename Callable>
WarningSink SinkFor(Callable& callable) {
  return {[](void* context, const Warning& warning) { (*static_cast<Callable*>(context))(warning); }, &callable};
}

// How many distinct sector IDs of one track are kept for the duplicate
// check: a real track holds a few dozen. IDs past this many are still
// listed and read, but a second copy of one of them is not reported.
inline constexpr std::int32_t kMaxIdsChecked = 4096;

// Checks disk image `index` of `image` and reports what it finds to `sink`.
// Makes that image current (as Select does). Returns false when it is not a
// disk of the file (Select fails), or memory for the check cannot be had;
// the warnings reported until then stand.
bool CheckDisk(D88Image& image, std::int32_t index, const WarningSink& sink);

// Checks what lies after the disks `image` indexed: bytes that hold no disk
// image, or disks past the 64th. Leaves no image current.
void CheckFileEnd(D88Image& image, const WarningSink& sink);

}  // namespace d88

#endif  // DISK_IMAGE_D88_CHECKS_H_
