// Checks of a D88 file for the faults a damaged or badly written image
// shows: a disk cut short, a size field of 0 or of 2^31 and more, bytes
// that hold no disk, a doubtful header after a disk, tracks past the disk's
// size, before it, inside its header or on each other, sector counts that
// disagree or leave sectors out, a sector ID stored twice, a data size that
// does not fit its size code.
//
// The checks read through a D88Image and walk each track with the same
// cursor as its listing, a part at a time, so memory stays bounded whatever
// a track holds and time grows with the file, never faster. They print
// nothing: every finding is a Warning record handed to the caller's sink,
// in the order found, for the caller to word.

#ifndef DISK_IMAGE_D88_CHECKS_H_
#define DISK_IMAGE_D88_CHECKS_H_

#include <cstdint>
#include <memory>

#include "disk_image/d88_format.h"
#include "disk_image/d88_image.h"

namespace d88 {

enum class WarningKind {
  // The disk's size field runs past the end of the file: `value` bytes of
  // it are missing. Not said of a size of 2^31 or more (kDiskSizeTooLarge).
  kDiskPastFileEnd,
  // `value` bytes from file offset `offset` to the end of the file follow
  // the last indexed disk whose size field is not 0 and hold no disk: fewer
  // bytes than a disk header (`other` 0), or a disk header of size 0 and
  // whatever lies after it, which no walk of the size fields reaches
  // (`other` 1).
  kBytesAfterLastDisk,
  // A complete disk header at file offset `offset` follows the 64th disk:
  // it and any after it are not indexed; `value` bytes from there to the
  // end of the file. One whose size field is 0 is kBytesAfterLastDisk
  // instead (`other` 1): nothing after it would be reached were it indexed.
  kDisksNotIndexed,
  // The track's offset (`offset`, 1 to 687) lies inside the 688-byte disk
  // header.
  kTrackInDiskHeader,
  // The track starts at the same offset (`offset`, as stored) as the
  // earlier track `value`: both list the same sectors.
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
  // The disk's size field is 0, and no earlier disk lies at its offset:
  // the `value` disks indexed after it begin at the same offset and are
  // the same bytes (the walk of the size fields stands still there).
  kDiskSizeZero,
  // The disk's size field is 2^31 or more (`value`, as stored), more than
  // the reader takes: it is read as a negative size, and each of the
  // disk's `other` tracks at an offset below 2^31 is treated as absent.
  kDiskSizeTooLarge,
  // The header at file offset `offset`, where this disk's size field
  // leads, indexed as disk `value`, is doubtful: its media type byte
  // (`other`) is none of the usual values and its size field runs past the
  // end of the file, as when the size field points into sector data. Asked
  // of a size read as negative too (kDiskSizeTooLarge), which leads back
  // into the file, to bytes already indexed.
  kNextHeaderDoubtful,
  // The tracks `track` to `value`, one after the other, each begin past the
  // disk's size field (`offset`, below 2^31) and are treated as absent.
  kTracksPastDiskSize,
  // The track's offset, `offset` as stored (2^31 or more), is read as the
  // negative `value`: the track would begin before the disk. `other` is 1
  // when it is treated as absent (its first header would lie before the
  // start of the file, or the offset is past a size field read as
  // negative too), 0 when it is listed.
  kTrackBeforeDisk,
  // After the last sector the track's count takes in (the sector count
  // `other` of its last header), `value` more headers with the C and H of
  // the track's first sector follow one after the other, the first of
  // them `id` at file offset `offset`, before the next track's offset and
  // the disk's end: no read reaches them.
  kSectorsAfterCount,
};

struct Warning {
  WarningKind kind = WarningKind::kDiskPastFileEnd;
  std::int32_t disk = -1;   // the disk image's index; -1 for the file as a whole
  std::int32_t track = -1;  // the track index; -1 when the warning is not about one
  SectorId id{};            // for the kinds that name a sector
  std::int64_t offset = 0;  // a file or track offset, for the kinds that name one
  std::int64_t value = 0;
  std::int64_t other = 0;
};

// Receives the warnings as they are found, one call each, in the order
// found. The caller's own, which must outlive the checks it is given to.
class WarningSink {
 public:
  virtual ~WarningSink() = default;
  virtual void Report(const Warning& warning) = 0;
};

// How many distinct sector IDs of one track are kept for the duplicate
// check: a real track holds a few dozen. IDs past this many are still
// listed and read, but a second copy of one of them is not reported.
inline constexpr std::int32_t kMaxIdsChecked = 4096;

// Checks disk image `index` of `image` and reports what it finds to `sink`:
// first what its header says (its size field, and the header it leads
// to), then each track in index order. Makes that image current (as Select
// does). Returns false when it is not a disk of the file (Select fails), or
// memory for the check cannot be had; the warnings reported until then
// stand. It is DiskChecks fed by a walk of its own.
bool CheckDisk(D88Image& image, std::int32_t index, WarningSink& sink);

// The checks of CheckDisk fed by the caller's own walk over the disk's
// tracks, for a caller that lists them anyway (d88info): the warnings come
// from that walk, and no header is read a second time. Fed as below, it
// reports exactly CheckDisk's warnings, those of the header where
// CheckHeader is called and those of each track as it ends.
//
// Calling order: construct once disk image `index` is current (a Select
// that succeeded); for the tracks in index order, each at most once,
// BeginTrack(track) and, where it returns true, every part of the track's
// listing in turn as ListSectorRecords gives it from a new cursor, to
// Sectors, then EndTrack with that cursor once a call has listed nothing
// more; and CheckHeader() once, between two tracks or at either end
// (CheckDisk calls it first). The image stays current throughout. Reads
// only for what the listing does not show: a byte at the disk's end, the
// header after the disk, the headers after a track's count.
class DiskChecks {
 public:
  DiskChecks(D88Image& image, std::int32_t index, WarningSink& sink);
  ~DiskChecks();
  DiskChecks(const DiskChecks&) = delete;
  DiskChecks& operator=(const DiskChecks&) = delete;

  // False when memory for the checks could not be had: the calls then
  // report nothing, and BeginTrack returns false.
  bool Ready() const { return state != nullptr; }
  // Checks what the disk's header says: its size field, and the header it
  // leads to.
  void CheckHeader();
  // Reports what the place of `track` (0 to 163) says: past the disk's
  // size (a run of such tracks in one warning, at its first), before the
  // disk, inside its header, at an earlier track's offset. True when the
  // track's sectors are to be fed; false for an absent track, one listed
  // already at an earlier track's offset, or one out of order.
  bool BeginTrack(std::int32_t track);
  // A part of the listing of the track begun last (nothing when it
  // returned false).
  void Sectors(const SectorHeader* records, std::int32_t count);
  // The end of that track's listing, `cursor` the one that listed it:
  // reports what its sectors say.
  void EndTrack(const D88Image::ListingCursor& cursor);

 private:
  struct State;
  std::unique_ptr<State> state;
};

// Checks what lies after the disks `image` indexed: bytes that hold no disk
// image after the last disk whose size field is not 0, or disks past the
// 64th. Nothing is said of a file without a complete disk header (whoever
// lists it says that), of one whose every disk has a size of 0 (CheckDisk
// says it of the first), nor where the last such disk's size field is read
// as negative or leads past 2^31 - 1, where the walk of the size fields
// went no further. Leaves no image current, as a failed Select does: the
// track table of the last disk it selected stays.
void CheckFileEnd(D88Image& image, WarningSink& sink);

// The first disk before `index` that Open indexed at the same file offset,
// and so the same bytes (a size field of 0 leaves the walk in place, a
// negative one leads back); -1 when there is none, or `index` is not a disk
// of the file.
std::int32_t SameDiskAs(const D88Image& image, std::int32_t index);

// How many of the `count` bytes from file offset `position` on the file
// holds: 0 to `count`; 0 for a count of 0 or less or a negative position,
// and none at 2^63 - 1 or beyond, where no file holds one. Found by
// reading single bytes (one read when all are there, about 64 at most),
// since the size a file system reports is not always what a read gives.
std::int64_t StoredBytes(D88Image& image, std::int64_t position, std::int64_t count);

}  // namespace d88

#endif  // DISK_IMAGE_D88_CHECKS_H_
