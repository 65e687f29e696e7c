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

// What each warning says. The numbers it holds besides its disk are in the
// table above Warning.
enum class WarningKind {
  // The disk's size field runs past the end of the file. Not said of a size
  // of 2^31 or more (kDiskSizeTooLarge).
  kDiskPastFileEnd,
  // Bytes after the last indexed disk whose size field is not 0, to the end
  // of the file, hold no disk: fewer bytes than a disk header, or a disk
  // header of size 0 and whatever lies after it, which no walk of the size
  // fields reaches.
  kBytesAfterLastDisk,
  // A complete disk header follows the 64th disk: it and any after it are
  // not indexed. One whose size field is 0 is kBytesAfterLastDisk instead:
  // nothing after it would be reached were it indexed.
  kDisksNotIndexed,
  // The track's offset (1 to 687) lies inside the 688-byte disk header.
  kTrackInDiskHeader,
  // The track starts at the same offset as an earlier track: both list the
  // same sectors.
  kTrackSharesOffset,
  // The headers of the track disagree on the sector count.
  kSectorCountsDisagree,
  // The walk met another number of headers than the track's first header
  // gives as its sector count (it ends at a count of 0, at the end of the
  // file, or where a header's count says the track is done).
  kSectorCountNotWalked,
  // A sector ID is stored more than once on the track; a read always finds
  // the first, so the later copies can never be read.
  kDuplicateSectorId,
  // Sectors of the track have a data size other than 128 << N.
  kDataSizeNotNominal,
  // The disk's size field is 0, and no earlier disk lies at its offset:
  // the disks indexed after it begin at the same offset and are the same
  // bytes (the walk of the size fields stands still there).
  kDiskSizeZero,
  // The disk's size field is 2^31 or more, more than the reader takes: it
  // is read as a negative size, and each of the disk's tracks at an offset
  // below 2^31 is treated as absent.
  kDiskSizeTooLarge,
  // The header where this disk's size field leads is doubtful: its media
  // type byte is none of the usual values and its size field runs past the
  // end of the file, as when the size field points into sector data. Asked
  // of a size read as negative too (kDiskSizeTooLarge), which leads back
  // into the file, to bytes already indexed.
  kNextHeaderDoubtful,
  // Tracks one after the other each begin past the disk's size field
  // (below 2^31) and are treated as absent: one warning for the run.
  kTracksPastDiskSize,
  // The track's offset as stored (2^31 or more) is read as negative: the
  // track would begin before the disk. It is treated as absent when its
  // first header would lie before the start of the file, or the offset is
  // past a size field read as negative too; listed otherwise.
  kTrackBeforeDisk,
  // After the last sector the track's count takes in, more headers with
  // the C and H of the track's first sector follow one after the other,
  // before the next track's offset and the disk's end: no read reaches
  // them.
  kSectorsAfterCount,
};

// A finding of the checks. What `track`, `id`, `offset`, `value` and
// `other` hold depends on the kind; a field a kind does not name keeps its
// default (-1 for `track`, 0 for the others):
//
//   kind                   track        id               offset                value                      other
//   kDiskPastFileEnd       -            -                -                     the bytes missing          -
//   kBytesAfterLastDisk    -            -                file offset of them   bytes to the file's end    1: a header
//   of size 0 kDisksNotIndexed       -            -                file offset of them   bytes to the file's end    -
//   kTrackInDiskHeader     the track    -                the track's offset    -                          -
//   kTrackSharesOffset     the track    -                offset as stored      the earlier track          -
//   kSectorCountsDisagree  the track    first to differ  -                     the first header's count   that sector's
//   count kSectorCountNotWalked  the track    -                -                     the first header's count   headers
//   walked kDuplicateSectorId     the track    the ID           -                     times stored               -
//   kDataSizeNotNominal    the track    first of them    -                     how many sectors           its data size
//   kDiskSizeZero          -            -                -                     disks after it there       -
//   kDiskSizeTooLarge      -            -                -                     size field as stored       tracks made
//   absent kNextHeaderDoubtful    -            -                file offset of it     its disk's index           its
//   media type byte kTracksPastDiskSize    first track  -                the size field        the last track -
//   kTrackBeforeDisk       the track    -                offset as stored      the offset as read (< 0)   1: absent, 0:
//   listed kSectorsAfterCount     the track    first of them    file offset of it     how many headers           last
//   header's count
struct Warning {
  WarningKind kind = WarningKind::kDiskPastFileEnd;
  std::int32_t disk = -1;  // the disk image's index; -1 for the file as a whole
  std::int32_t track = -1;
  SectorId id{};
  std::int64_t offset = 0;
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
