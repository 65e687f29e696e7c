// D88Image: reads sectors out of a D88 file by their sector IDs.
//
// Calling order: construct; Open(path); Select(index); optionally
// SetSectorRange(first, last); then any number of ReadSector, ReadSectors and
// the queries; Open() with no path, or destruction, closes the file.
//
// Every integer is a 32-bit signed value. Buffers belong to the caller; the
// reader writes into them and keeps no pointer to them. Nothing here throws
// or prints: results are true/false or a count of bytes, 0 meaning nothing.
// Every byte of the file is untrusted; no content and no argument value makes
// an operation read or write outside the buffers it is given.
//
// A file that ends early is read as far as it goes: what lies past its end
// reads as absent, as on a damaged disk. A read or seek that the system
// reports as failed reads as absent too, and GetFileError() then tells it,
// so that a caller can refuse an image that could not be read.
//
// The sector lookups (ReadSector, ReadSectors, GetSectorHeader and
// GetSectorDataSize) remember the track they walked last, in memory that is
// bounded whatever the image holds: a run of lookups there reads each
// header once, however many sectors or distinct IDs the track holds, and a
// sector's data read after the walk that passed its header reads no page of
// the file again; lookups that alternate between two tracks walk each from
// its start. Every answer is the one a walk from the track's first header
// gives: the first header stored with the ID wins, and a header that could
// not be read is tried again by the next lookup. Open, closing and every
// Select forget the track; a file changed while it is open may be answered
// as it was.

#ifndef DISK_IMAGE_D88_IMAGE_H_
#define DISK_IMAGE_D88_IMAGE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <system_error>

#include "disk_image/d88_format.h"
#include "disk_image/image_source.h"

namespace d88 {

// The open file as the reader reads it: the library's own.
class ImageReading;

// A sector of a run, as ReadSectors steps through them: the track index
// and the sector ID's C, H and R (N stays the same for the whole run).
struct RunSector {
  std::int32_t track = 0;
  std::int32_t c = 0;
  std::int32_t h = 0;
  std::int32_t r = 0;

  friend bool operator==(const RunSector&, const RunSector&) = default;
};

// The sector a run reads after `sector`, with the sector numbers
// `firstSector` and `lastSector` of SetSectorRange: the next R; after
// lastSector, firstSector on the next track, the head going 0 to 1, or 1
// to 0 with the next cylinder. The wrap is an equality test, so a run from
// an R above lastSector climbs on. Any values at all: a number at the end
// of its range wraps to its other end.
constexpr RunSector NextRunSector(const RunSector& sector, std::int32_t firstSector, std::int32_t lastSector) {
  // Wide sums, each wrapped back to 32 bits (defined since C++20), so that
  // no value overflows; a run only steps the ID of a sector just found, so
  // c and r are at most 255 and track at most 163 there.
  const auto plusOne = [](std::int32_t value) { return static_cast<std::int32_t>(std::int64_t{value} + 1); };
  RunSector next = sector;
  if (sector.r != lastSector) {
    next.r = plusOne(sector.r);
    return next;
  }
  next.track = plusOne(sector.track);
  if (sector.h == 0) {
    next.h = 1;
  } else {
    next.h = 0;
    next.c = plusOne(sector.c);
  }
  next.r = firstSector;
  return next;
}

class D88Image {
 public:
  D88Image();
  ~D88Image();
  D88Image(const D88Image&) = delete;
  D88Image& operator=(const D88Image&) = delete;

  // Open(path): opens the file read-only in binary mode and indexes its disk
  // images by walking the chain of size fields from offset 0, at most 64,
  // until a header cannot be read in full. A file that is already open is
  // closed first, as Open() does.
  // Returns true when the file opened, also if it holds no complete disk
  // image (GetDiskCount() is then 0). Returns false when it cannot be opened
  // or is not a regular file once links are followed (a directory, a pipe, a
  // device); the reader is then closed. Either way no image is current
  // afterwards (as after a failed Select; the track table stays): Select
  // must follow before sectors can be read.
  // Open() (no path, or nullptr): closes the file if one is open; the disk
  // count becomes 0 and the media type -1; the name, size and track table of
  // the last selection stay. Always returns true.
  bool Open(const char* path = nullptr);
  // Open(path) by a std::filesystem::path, in the system's own form of the
  // name: on Windows the wide one, so that a name in any script opens
  // whatever the code page (a char path goes through the ANSI code page
  // there). Elsewhere the same as Open(path.c_str()).
  bool Open(const std::filesystem::path& path);
  // Open() by another spelling: closes.
  bool Open(std::nullptr_t) { return Open(static_cast<const char*>(nullptr)); }
  // Open(path) on an image held in memory, read in place: the bytes must
  // stay alive and unchanged until the reader is closed or opened again.
  // Every result is what a file holding the same bytes gives. Returns true,
  // unless memory for the reader runs out.
  bool Open(std::span<const std::uint8_t> bytes);
  // Open(path) on any source of bytes (see image_source.h), which the reader
  // owns from now on, read through the reader's window. A null source
  // fails as a file that cannot be opened does (GetFileError() then tells
  // EINVAL). Errors the source reports are GetFileError()'s.
  bool Open(std::unique_ptr<ImageSource> source);

  // Makes disk image `index` (0 to GetDiskCount() - 1) current by loading its
  // header. Returns true when it became current. With no file open, returns
  // false and changes nothing. Otherwise the current image is cleared first
  // (offset -1, size 0, media type -1, empty name; the track table stays as it
  // was), so false leaves no current image.
  bool Select(std::int32_t index);

  // Sets the sector numbers R of the first and last sector of every track, as
  // ReadSectors steps across tracks. No checks. Defaults: 1 and 16.
  void SetSectorRange(std::int32_t first, std::int32_t last);

  // Finds the first sector of `track` (0 to 163) stored with the ID c, h, r, n
  // and copies its data, at most maxBytes, to `buffer`.
  // Returns the bytes placed in the buffer: the sector's data size or
  // maxBytes, whichever is smaller, or fewer when the file ends inside the
  // data. Returns 0 when the track is absent, no image is current, the sector
  // is not on the track, or maxBytes is 0 or less. Nothing beyond the result
  // is written to the buffer.
  std::int32_t ReadSector(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r, std::int32_t n,
                          std::uint8_t* buffer, std::int32_t maxBytes);
  // The same, and `header` the header of the sector found, with one lookup
  // (even where maxBytes is 0 or less, which reads no data). `header` is
  // unchanged where the sector is not on the track.
  std::int32_t ReadSector(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r, std::int32_t n,
                          std::uint8_t* buffer, std::int32_t maxBytes, SectorHeader& header);

  // Reads totalBytes from consecutive sectors of size code n, one ReadSector
  // each (128 << n bytes, the last one cut short to fit), starting at `track`
  // with the ID c, h, r, and stepping as NextRunSector does with the range
  // of SetSectorRange.
  // Returns totalBytes when every sector was read in full; otherwise the bytes
  // of the whole sectors before the first missing or short one (whatever that
  // one placed in the buffer stays). Returns 0 for totalBytes of 0 or less.
  std::int32_t ReadSectors(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r, std::int32_t n,
                           std::uint8_t* buffer, std::int32_t totalBytes);

  // The number of disk images Open indexed, 0 to 64.
  std::int32_t GetDiskCount() const { return diskCount; }

  // The current image's name: NUL-terminated, at most 16 characters, owned by
  // the reader. Empty before the first successful Select and after a failed
  // one; closing leaves the last selection's name in place.
  const char* GetDiskName() const { return diskName.data(); }

  // The current image's media type byte, 0 to 255; -1 when none is current.
  std::int32_t GetMediaType() const { return mediaType; }

  // The current image's write-protect byte as stored, 0 to 255: 0x00 off,
  // 0x10 on, and any other value treated as on by most systems; -1 when no
  // image is current.
  std::int32_t GetWriteProtect() const { return writeProtect; }

  // The file offset of the current image; -1 when a selection was cleared
  // (0 before the first Select).
  std::int32_t GetDiskOffset() const { return diskOffset; }

  // The file offset at which Open indexed disk image `index` (0 to
  // GetDiskCount() - 1), without selecting it; -1 for any other index. A
  // size field of 0 gives the disks after it the same offset.
  std::int32_t GetDiskOffset(std::int32_t index) const {
    return index >= 0 && index < diskCount ? diskOffsets[static_cast<std::size_t>(index)] : -1;
  }

  // Entry `track` (0 to 163) of the current image's track table, as stored;
  // 0 for any other index. Whether the track is usable is HasTrack's answer.
  std::int32_t GetTrackOffset(std::int32_t track) const {
    return track >= 0 && track < kTrackCount ? trackOffsets[static_cast<std::size_t>(track)] : 0;
  }

  // The current image's size field, as stored (2^31 and above read as
  // negative values); 0 when none is current.
  std::int32_t GetDiskSize() const { return diskSize; }

  // Writes the sector IDs of `track` (0 to 163) in stored order to `buffer`,
  // 4 bytes each (C, H, R, N), as many whole entries as bufferBytes holds.
  // The listing ends at the track's last sector, at a header whose sector
  // count is 0 (not listed: a read cannot reach past it either), or where the
  // file ends. Returns the bytes written, a multiple of 4; 0 for an absent
  // track, with no image current, or a buffer of fewer than 4 bytes.
  std::int32_t ListSectorIds(std::int32_t track, std::uint8_t* buffer, std::int32_t bufferBytes);

  // Where a listing of a track taken in parts stands: a new cursor stands
  // before the track's first sector. It belongs to the track it lists: given
  // with another track, it starts afresh before that track's first sector.
  // Valid for the current image, until the next Open or Select.
  class ListingCursor {
   public:
    // True once the track's listing has ended: a further call lists nothing.
    bool Done() const { return done; }
    // The file offset just past the data of the last sector listed, as its
    // data size gives it (the file may end before it): once the listing
    // has ended, where a sector after the track's last would begin; the
    // track's start when it lists none. -1 before the first call, and for
    // a track that is not usable.
    std::int64_t End() const { return next; }

   private:
    friend class D88Image;
    std::int64_t next = -1;   // file offset of the next header; -1 before the first
    std::int64_t walked = 0;  // headers walked so far
    std::int32_t track = -1;  // the track listed; -1 before the first call
    bool done = false;
  };

  // As ListSectorIds, but goes on from `cursor` and moves it past the
  // entries written, so that a track of any length can be listed through a
  // small buffer: call it until it returns 0. The entries of all the calls
  // together are exactly what one call with a buffer large enough gives.
  std::int32_t ListSectorIds(std::int32_t track, std::uint8_t* buffer, std::int32_t bufferBytes, ListingCursor& cursor);

  // As ListSectorIds, but writes whole decoded sector headers (ID, sector
  // count, density, deleted mark, status, data size), at most maxRecords of
  // them, and returns how many it wrote; 0 for an absent track, with no
  // image current, or maxRecords of 0 or less. The cursor is the one the ID
  // listing takes: each call goes on where the last one stopped.
  std::int32_t ListSectorRecords(std::int32_t track, SectorHeader* records, std::int32_t maxRecords,
                                 ListingCursor& cursor);
  std::int32_t ListSectorRecords(std::int32_t track, SectorHeader* records, std::int32_t maxRecords);

  // The header of the sector that ReadSector would read for this ID (the
  // first one stored with it). False, with `header` unchanged, when there
  // is none.
  bool GetSectorHeader(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r, std::int32_t n,
                       SectorHeader& header);

  // Copies up to `count` bytes of the file at file offset `position`, as
  // stored, whatever the disk images say. Returns the bytes copied: fewer
  // where the file ends or a read fails (GetFileError tells which); 0 with
  // no file open, `count` of 0 or less, or `position` negative. Any source
  // ends at 2^63 - 1, where no file can hold a byte: a position near it
  // reads as the end of the file, never as an error.
  std::int32_t ReadFileBytes(std::int64_t position, std::uint8_t* buffer, std::int32_t count);

  // Whether `track` is usable: a file is open, an image is current, the
  // index is 0 to 163, and its offset is neither 0 nor past the image's
  // size, nor so far negative that its first header would lie before the
  // start of the file.
  bool HasTrack(std::int32_t track) const { return TrackStart(track) >= 0; }

  // The data size field of the sector that ReadSector would read for this
  // ID (the first one stored with it), 0 to 65,535; -1 when there is none.
  std::int32_t GetSectorDataSize(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r, std::int32_t n);

  // Always -1: a 32-bit field kept with the current image's, which holds
  // nothing yet. Construction, closing and every Select set it to -1, and
  // no operation gives it another value; a version that gives it a meaning
  // will say so here.
  std::int32_t GetReservedValue() const { return reservedValue; }

  // Why the last Open(path) failed; or, after one that succeeded, the first
  // error the system reported while reading or seeking the file since then.
  // Empty (false) when there was none: a file that merely ends early is not
  // an error. Every Open clears it. Results of the other operations do not
  // depend on it.
  std::error_code GetFileError() const;
  // How many reads and seeks of the file the system reported as failed
  // since the last Open, 0 with no file open. A caller that compares it
  // before and after its own calls learns whether those met an error, as
  // GetFileError(), which keeps only the first, cannot tell. A call whose
  // count stays the same gave the answer the file's bytes give; a lookup
  // answered from the track's memory reads nothing, and counts nothing.
  std::uint32_t GetFileErrorCount() const;

  // Which file the reader has open, as the system tells files apart (see
  // FileIdentity): the file Open(path) opened, whatever its path names by
  // now. False, with `identity` unchanged, with no file open, for an image
  // in memory, and for a source that does not tell.
  bool GetFileIdentity(FileIdentity& identity) const;

 private:
  friend class ImageReading;
  bool IsOpen() const { return reading != nullptr; }
  // Makes the file that `source` opened the reader's; for none, Refuse.
  bool OpenFile(std::unique_ptr<ImageSource> source, std::error_code error);
  // Leaves the reader closed with no current image, `error` telling why it
  // could not be opened; false.
  bool Refuse(std::error_code error);
  // Makes `opened` the open file and indexes its disk images; for none
  // (memory ran out), leaves the reader closed.
  bool Attach(std::unique_ptr<ImageReading> opened);
  // Finds the disk images of the file, each after the one before it, and
  // keeps their offsets and count.
  void IndexDisks();
  void Close();
  void ClearCurrentImage();
  // Reads `count` bytes at file offset `position`; false when fewer arrive.
  bool Read(std::int64_t position, std::uint8_t* destination, std::int32_t count);
  // The file offset of the first sector header of `track`; -1 when the
  // track is not usable (no file, index outside 0 to 163, offset 0 or
  // greater than the image's size, or a header that would lie before the
  // start of the file).
  std::int64_t TrackStart(std::int32_t track) const;
  // Starts `cursor` at `track` when it is new; false when the listing has
  // nothing more to give.
  bool StartListing(std::int32_t track, ListingCursor& cursor) const;
  // Finds the first sector of `track` with this ID; false when none, as
  // for no ID, which no header holds.
  bool FindSector(std::int32_t track, const std::optional<SectorId>& id, SectorHeader& header, std::int64_t& data);

  std::unique_ptr<ImageReading> reading;  // the open file; null when none
  std::int32_t diskCount = 0;
  std::int32_t firstSector = 1;
  std::int32_t lastSector = 16;
  std::array<std::int32_t, kMaxDisks> diskOffsets{};
  std::int32_t diskSize = 0;
  std::int32_t diskOffset = 0;
  std::array<std::int32_t, kTrackCount> trackOffsets{};
  std::int32_t mediaType = -1;
  std::array<char, kDiskNameSize + 1> diskName{};
  std::int32_t reservedValue = -1;
  std::int32_t writeProtect = -1;
  std::error_code openError;  // why the last Open(path) failed
};

}  // namespace d88

#endif  // DISK_IMAGE_D88_IMAGE_H_
