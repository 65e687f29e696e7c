#include "disk_image/d88_image.h"

#include <algorithm>
#include <limits>
#include <new>
#include <optional>

#include "disk_image/file_source.h"
#include "disk_image/image_reading.h"
#include "disk_image/track_walk.h"

namespace d88 {

namespace {

constexpr std::int32_t kNoImage = -1;

// A build for comparisons (the benchmark's walking reader) defines
// D88_PLAIN_LOOKUPS: every lookup walks its track from the first header, as
// the reader did before it remembered the track it walked.
#ifdef D88_PLAIN_LOOKUPS
constexpr bool kPlainLookups = true;
#else
constexpr bool kPlainLookups = false;
#endif

// How Open(path) reads a file. A build for comparisons (the benchmark's
// plain reader) defines D88_PLAIN_READER: a C stream with the library's own
// buffer, each read passed to it as asked, so that a walk seeks past every
// sector's data as a reader built on fseek does.
#ifdef D88_PLAIN_READER
constexpr StreamBuffer kFileBuffer = StreamBuffer::kLibrary;
constexpr ReadPolicy kFilePolicy = ReadPolicy::kDirect;
#else
constexpr StreamBuffer kFileBuffer = StreamBuffer::kNone;
constexpr ReadPolicy kFilePolicy = ReadPolicy::kWindow;
#endif

bool IsIdByte(std::int32_t value) { return value >= 0 && value <= 255; }

// The ID c, h, r, n as a header holds it; none when a number lies outside
// 0 to 255, which no header matches. A lookup of such an ID still walks
// the track, as for any ID that is not there, so that it reads (and
// counts the errors of) what any missing ID's lookup reads.
std::optional<SectorId> AsId(std::int32_t c, std::int32_t h, std::int32_t r, std::int32_t n) {
  if (!IsIdByte(c) || !IsIdByte(h) || !IsIdByte(r) || !IsIdByte(n)) return std::nullopt;
  return SectorId{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(r),
                  static_cast<std::uint8_t>(n)};
}

// The first sector with this ID by a walk from the track's first header at
// `start`, with no memory of earlier walks.
bool WalkToSector(ImageWindow& file, std::int64_t start, const std::optional<SectorId>& id, SectorHeader& found,
                  std::int64_t& data) {
  // Locals, not the out-parameters, carry the walk, so that they can stay
  // in registers: the walk is the hot loop of every lookup.
  std::int64_t at = start;
  std::int64_t walked = 0;
  SectorHeader match;
  const WalkEnd end = WalkHeaders(file, at, walked, [&](const SectorHeader& header, std::int64_t) {
    if (header.id != id) return WalkStep::kNext;
    match = header;
    return WalkStep::kStopHere;
  });
  if (end != WalkEnd::kStopped) return false;
  found = match;
  data = at;
  return true;
}

}  // namespace

D88Image::D88Image() = default;

D88Image::~D88Image() = default;

void D88Image::Close() {
  reading.reset();
  diskCount = 0;
  mediaType = kNoImage;
  writeProtect = kNoImage;
  reservedValue = -1;
}

void D88Image::ClearCurrentImage() {
  diskOffset = kNoImage;
  mediaType = kNoImage;
  writeProtect = kNoImage;
  diskSize = 0;
  diskName.fill('\0');
  reservedValue = -1;
  // Every Select comes here: what the index holds is where the sectors of
  // the old image lie. An Open makes an index of its own.
  if (reading != nullptr && reading->trackIndex != nullptr) reading->trackIndex->Forget();
}

bool D88Image::Open(const char* path) {
  if (path == nullptr) {
    Close();
    openError.clear();
    return true;
  }
  Close();
  std::error_code error;
  std::unique_ptr<ImageSource> source = OpenFileSource(path, error, kFileBuffer);
  return OpenFile(std::move(source), error);
}

bool D88Image::Open(const std::filesystem::path& path) {
  Close();
  // The system's own form of the name: wide on Windows, so that a name in
  // any script opens, whatever the code page.
  std::error_code error;
  std::unique_ptr<ImageSource> source = OpenFileSource(path.c_str(), error, kFileBuffer);
  return OpenFile(std::move(source), error);
}

bool D88Image::OpenFile(std::unique_ptr<ImageSource> source, std::error_code error) {
  return source != nullptr ? ImageReading::Open(*this, std::move(source), kFilePolicy) : Refuse(error);
}

bool D88Image::Refuse(std::error_code error) {
  ClearCurrentImage();
  openError = error;
  return false;
}

bool D88Image::Open(std::span<const std::uint8_t> bytes) {
  std::unique_ptr<ImageSource> source = MakeMemorySource(bytes);
  if (source == nullptr) return Attach(nullptr);
  return Open(std::move(source));
}

bool D88Image::Open(std::unique_ptr<ImageSource> source) {
  return ImageReading::Open(*this, std::move(source), ReadPolicy::kWindow);
}

bool ImageReading::Open(D88Image& image, std::unique_ptr<ImageSource> source, ReadPolicy policy) {
  if (source == nullptr) {
    image.Close();
    return image.Refuse(std::make_error_code(std::errc::invalid_argument));
  }
  std::unique_ptr<ImageReading> opened(new (std::nothrow) ImageReading);
  if (opened != nullptr) {
    opened->window.Open(std::move(source), policy);
    opened->plainLookups = kPlainLookups || policy == ReadPolicy::kDirect;
  }
  return image.Attach(std::move(opened));
}

bool D88Image::Attach(std::unique_ptr<ImageReading> opened) {
  // Closing first means a stream is never left behind when a second file is
  // opened on the same reader, and a failed open cannot leave the disk count
  // of the earlier file standing.
  Close();
  openError.clear();
  // Nothing of an earlier file's image may stay current: its offsets would
  // read the new file's bytes.
  ClearCurrentImage();
  if (opened == nullptr) {
    openError = std::make_error_code(std::errc::not_enough_memory);
    return false;
  }
  reading = std::move(opened);
  IndexDisks();
  return true;
}

void D88Image::IndexDisks() {
  // The running offset is a sum of untrusted size fields: kept wide, and an
  // offset outside the 32-bit range a disk offset can hold ends the walk like
  // a failed read. A size of 0 leaves it in place; the walk is bounded by
  // kMaxDisks all the same. Only a header that cannot be read in full ends
  // it otherwise: the size a file system reports is not asked, since some
  // (/proc, some network and FUSE file systems) report less than a read
  // gives.
  std::int64_t offset = 0;
  while (diskCount < kMaxDisks) {
    if (offset < 0 || offset > std::numeric_limits<std::int32_t>::max()) break;
    diskOffsets[static_cast<std::size_t>(diskCount)] = static_cast<std::int32_t>(offset);
    DiskHeaderBytes bytes;
    if (!Read(offset, bytes.data(), kDiskHeaderSize)) break;
    offset += DecodeDiskHeader(bytes).diskSize;
    ++diskCount;
  }
}

std::error_code D88Image::GetFileError() const { return IsOpen() ? reading->window.Error() : openError; }

std::uint32_t D88Image::GetFileErrorCount() const { return IsOpen() ? reading->window.ErrorCount() : 0; }

bool D88Image::GetFileIdentity(FileIdentity& identity) const {
  return IsOpen() && reading->window.GetIdentity(identity);
}

bool D88Image::Select(std::int32_t index) {
  if (!IsOpen()) return false;
  ClearCurrentImage();
  if (index < 0 || index >= diskCount) return false;

  const std::int32_t offset = diskOffsets[static_cast<std::size_t>(index)];
  DiskHeaderBytes bytes;
  if (!Read(offset, bytes.data(), kDiskHeaderSize)) return false;

  const DiskHeader header = DecodeDiskHeader(bytes);
  diskOffset = offset;
  trackOffsets = header.trackOffsets;
  mediaType = header.mediaType;
  writeProtect = header.writeProtect;
  diskSize = header.diskSize;
  diskName = header.name;
  return true;
}

void D88Image::SetSectorRange(std::int32_t first, std::int32_t last) {
  firstSector = first;
  lastSector = last;
}

bool D88Image::Read(std::int64_t position, std::uint8_t* destination, std::int32_t count) {
  return reading->window.ReadAt(position, destination, count) == count;
}

std::int64_t D88Image::TrackStart(std::int32_t track) const {
  if (!IsOpen() || track < 0 || track >= kTrackCount) return -1;
  const std::int32_t trackOffset = trackOffsets[static_cast<std::size_t>(track)];
  // An offset equal to the image size is accepted: the track begins at the
  // image's end, and its walk finds whatever follows there, or nothing.
  if (trackOffset == 0 || trackOffset > diskSize) return -1;
  // A negative offset (a stored value of 2^31 or more) reaches back before
  // the image; the track is absent only where its first header would lie
  // before the start of the file, where nothing can be read. With no current
  // image diskOffset is -1 and diskSize 0, so only a negative track offset
  // gets here, and the sum is negative.
  const std::int64_t start = std::int64_t{diskOffset} + trackOffset;
  return start >= 0 ? start : -1;
}

bool D88Image::FindSector(std::int32_t track, const std::optional<SectorId>& id, SectorHeader& found,
                          std::int64_t& data) {
  const std::int64_t start = TrackStart(track);
  if (start < 0) return false;
  ImageReading& open = *reading;
  if (!open.plainLookups && open.trackIndex == nullptr) open.trackIndex.reset(new (std::nothrow) TrackIndex);
  if (open.plainLookups || open.trackIndex == nullptr || !open.trackIndex->Ready(start)) {
    return WalkToSector(open.window, start, id, found, data);
  }
  return open.trackIndex->Find(open.window, start, id, found, data);
}

std::int32_t D88Image::ReadSector(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r, std::int32_t n,
                                  std::uint8_t* buffer, std::int32_t maxBytes) {
  SectorHeader header;
  std::int64_t data = 0;
  if (maxBytes <= 0 || !FindSector(track, AsId(c, h, r, n), header, data)) return 0;
  return reading->window.ReadAt(data, buffer, std::min(header.dataSize, maxBytes));
}

std::int32_t D88Image::ReadSector(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r, std::int32_t n,
                                  std::uint8_t* buffer, std::int32_t maxBytes, SectorHeader& header) {
  SectorHeader found;
  std::int64_t data = 0;
  if (!FindSector(track, AsId(c, h, r, n), found, data)) return 0;
  header = found;
  return maxBytes > 0 ? reading->window.ReadAt(data, buffer, std::min(found.dataSize, maxBytes)) : 0;
}

bool D88Image::GetSectorHeader(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r, std::int32_t n,
                               SectorHeader& header) {
  std::int64_t data = 0;
  return FindSector(track, AsId(c, h, r, n), header, data);
}

std::int32_t D88Image::ReadFileBytes(std::int64_t position, std::uint8_t* buffer, std::int32_t count) {
  return IsOpen() ? reading->window.ReadAt(position, buffer, count) : 0;
}

std::int32_t D88Image::GetSectorDataSize(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
                                         std::int32_t n) {
  SectorHeader header;
  std::int64_t data = 0;
  return FindSector(track, AsId(c, h, r, n), header, data) ? header.dataSize : -1;
}

std::int32_t D88Image::ReadSectors(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r, std::int32_t n,
                                   std::uint8_t* buffer, std::int32_t totalBytes) {
  // No header holds a size code outside 0 to 255, so such a run would end at
  // its first sector; stopping here keeps the shift below in range.
  if (!IsIdByte(n)) return 0;
  const std::int64_t nominal = NominalSectorSize(static_cast<std::uint8_t>(n));
  RunSector at{track, c, h, r};
  std::int32_t done = 0;
  while (done < totalBytes) {
    const auto chunk = static_cast<std::int32_t>(std::min<std::int64_t>(nominal, totalBytes - done));
    if (ReadSector(at.track, at.c, at.h, at.r, n, buffer + done, chunk) < chunk) return done;
    done += chunk;
    at = NextRunSector(at, firstSector, lastSector);
  }
  return done;
}

std::int32_t D88Image::ListSectorIds(std::int32_t track, std::uint8_t* buffer, std::int32_t bufferBytes) {
  ListingCursor cursor;
  return ListSectorIds(track, buffer, bufferBytes, cursor);
}

std::int32_t D88Image::ListSectorIds(std::int32_t track, std::uint8_t* buffer, std::int32_t bufferBytes,
                                     ListingCursor& cursor) {
  if (!StartListing(track, cursor) || bufferBytes < kSectorIdSize) return 0;
  std::int32_t written = 0;
  const WalkEnd end =
      WalkHeaders(reading->window, cursor.next, cursor.walked, [&](const SectorHeader& header, std::int64_t) {
        buffer[written] = header.id.c;
        buffer[written + 1] = header.id.h;
        buffer[written + 2] = header.id.r;
        buffer[written + 3] = header.id.n;
        written += kSectorIdSize;
        // A full buffer stops the walk before another header is read.
        return bufferBytes - written < kSectorIdSize ? WalkStep::kStopAfter : WalkStep::kNext;
      });
  cursor.done = end != WalkEnd::kStopped;
  return written;
}

bool D88Image::StartListing(std::int32_t track, ListingCursor& cursor) const {
  if (cursor.track != track) cursor = ListingCursor{};
  cursor.track = track;
  if (cursor.next < 0 && !cursor.done) {
    cursor.next = TrackStart(track);
    cursor.done = cursor.next < 0;
  }
  return !cursor.done;
}

std::int32_t D88Image::ListSectorRecords(std::int32_t track, SectorHeader* records, std::int32_t maxRecords) {
  ListingCursor cursor;
  return ListSectorRecords(track, records, maxRecords, cursor);
}

std::int32_t D88Image::ListSectorRecords(std::int32_t track, SectorHeader* records, std::int32_t maxRecords,
                                         ListingCursor& cursor) {
  if (!StartListing(track, cursor) || maxRecords <= 0) return 0;
  std::int32_t written = 0;
  const WalkEnd end =
      WalkHeaders(reading->window, cursor.next, cursor.walked, [&](const SectorHeader& header, std::int64_t) {
        records[written++] = header;
        return written == maxRecords ? WalkStep::kStopAfter : WalkStep::kNext;
      });
  cursor.done = end != WalkEnd::kStopped;
  return written;
}

}  // namespace d88
