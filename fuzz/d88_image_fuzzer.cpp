// Drives the whole reader over an input taken as a D88 file and checks every
// byte of every answer against four others: an independent walk of the
// input held in memory (D88Model); a reader opened on the input's bytes in
// memory; a reader that reads the file the plain way, each read straight to
// a buffered stream (ReadPolicy::kDirect), so that the window's refill
// policy is checked call by call against no policy at all; and a reader
// opened afresh for each call, so that nothing a long-lived reader keeps
// between calls (its window, its position) can change an answer. Buffers are filled with a
// sentinel, so bytes written where none may be differ from the model's.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "disk_image/d88_checks.h"
#include "disk_image/d88_image.h"
#include "fuzz/d88_model.h"
#include "fuzz/fuzz_support.h"

namespace {

using d88fuzz::D88Model;
using d88fuzz::Parameters;

constexpr std::uint8_t kSentinel = 0xA5;
constexpr std::size_t kSlack = 64;
// More than any sector holds (a data size is at most 65,535) and than a run
// is asked for here.
constexpr std::int32_t kMaxRead = 1 << 17;
// Reads per track of listed IDs; each one walks the track again, and a
// hostile track can list thousands.
constexpr std::size_t kReadsPerTrack = 16;

// What the long-lived reader was last told, so that a fresh one can be put
// in the same state.
struct State {
  std::int32_t index = -1;
  std::int32_t first = 1;
  std::int32_t last = 16;
};

class Checker {
 public:
  Checker(std::span<const std::uint8_t> input, const std::string& file)
      : model(input), path(file), inputSize(static_cast<std::int64_t>(input.size())),
        // Every listed ID stands for at least 16 bytes of the file.
        listingSize(static_cast<std::int32_t>(input.size() / 4 + 64)),
        capacity(std::max<std::size_t>(static_cast<std::size_t>(listingSize), kMaxRead)),
        mine(capacity + kSlack), theirs(capacity + kSlack), fresh(capacity + kSlack) {}

  d88::D88Image image;
  // The same input in memory, and the file read the plain way.
  d88::D88Image memory;
  d88::D88Image plain;
  D88Model model;
  State state;

  // Opens the three readers.
  void OpenAll(std::span<const std::uint8_t> input) {
    FUZZ_CHECK(image.Open(path.c_str()));
    FUZZ_CHECK(memory.Open(input));
    std::error_code error;
    FUZZ_CHECK(plain.Open(d88::OpenFileSource(path.c_str(), error, d88::StreamBuffer::kLibrary),
                          d88::ReadPolicy::kDirect));
    FUZZ_CHECK(memory.GetDiskCount() == image.GetDiskCount() && plain.GetDiskCount() == image.GetDiskCount());
  }
  // Select and SetSectorRange on all three; the result is the file reader's.
  bool SelectAll(std::int32_t index) {
    const bool selected = image.Select(index);
    FUZZ_CHECK(memory.Select(index) == selected && plain.Select(index) == selected);
    return selected;
  }
  void SetSectorRangeAll(std::int32_t first, std::int32_t last) {
    image.SetSectorRange(first, last);
    memory.SetSectorRange(first, last);
    plain.SetSectorRange(first, last);
    model.SetSectorRange(first, last);
  }

  // Runs `call` on the long-lived reader, on a reader opened afresh (when
  // `withFresh`), and on the model, each with a buffer of which at most
  // `mayWrite` bytes may be written, and checks that all agree on the
  // result and on every byte up to `mayWrite` and some slack beyond.
  template <typename Call>
  std::int32_t Compare(std::int64_t mayWrite, bool withFresh, Call call) {
    const std::size_t span =
        std::min<std::size_t>(static_cast<std::size_t>(std::max<std::int64_t>(mayWrite, 0)), capacity) + kSlack;
    std::memset(mine.data(), kSentinel, span);
    std::memset(theirs.data(), kSentinel, span);
    const std::int32_t got = call(image, mine.data());
    const std::int32_t expected = call(model, theirs.data());
    FUZZ_CHECK(got == expected);
    FUZZ_CHECK(std::memcmp(mine.data(), theirs.data(), span) == 0);
    for (d88::D88Image* other : {&memory, &plain}) {
      std::memset(fresh.data(), kSentinel, span);
      FUZZ_CHECK(call(*other, fresh.data()) == got);
      FUZZ_CHECK(std::memcmp(mine.data(), fresh.data(), span) == 0);
    }
    if (withFresh) {
      std::memset(fresh.data(), kSentinel, span);
      d88::D88Image reader;
      FUZZ_CHECK(reader.Open(path.c_str()));
      reader.Select(state.index);
      reader.SetSectorRange(state.first, state.last);
      FUZZ_CHECK(call(reader, fresh.data()) == got);
      FUZZ_CHECK(std::memcmp(mine.data(), fresh.data(), span) == 0);
    }
    return got;
  }

  // The IDs of the last listing, as the model wrote them.
  const std::uint8_t* Listing() const { return theirs.data(); }
  // A buffer size that holds any listing of this input.
  std::int32_t ListingSize() const { return listingSize; }
  // At most what one sector of this input can give: its data size, and the
  // bytes the file holds.
  std::int64_t SectorBound(std::int32_t maxBytes) const { return std::min<std::int64_t>({maxBytes, 65535, inputSize}); }

 private:
  std::string path;
  std::int64_t inputSize;
  std::int32_t listingSize;
  std::size_t capacity;
  std::vector<std::uint8_t> mine, theirs, fresh;
};

void CheckCurrent(Checker& checker, bool selected) {
  const d88::D88Image& image = checker.image;
  const auto& header = checker.model.Current();
  FUZZ_CHECK(selected == header.has_value());
  FUZZ_CHECK(image.GetReservedValue() == -1);
  FUZZ_CHECK(!image.GetFileError());
  if (header) {
    FUZZ_CHECK(std::strcmp(image.GetDiskName(), header->name.c_str()) == 0);
    FUZZ_CHECK(image.GetMediaType() == header->mediaType && image.GetDiskSize() == header->diskSize);
    FUZZ_CHECK(image.GetWriteProtect() == header->writeProtect);
    for (std::int32_t track = 0; track < d88::kTrackCount; ++track) {
      FUZZ_CHECK(image.GetTrackOffset(track) == header->trackOffsets[static_cast<std::size_t>(track)]);
    }
  } else {
    FUZZ_CHECK(image.GetMediaType() == -1 && image.GetDiskName()[0] == '\0' && image.GetDiskSize() == 0);
    FUZZ_CHECK(image.GetWriteProtect() == -1 && image.GetDiskOffset() == -1);
  }
}

bool Same(const d88::SectorHeader& got, const d88fuzz::ModelSector& want) {
  return got.id == d88::SectorId{want.c, want.h, want.r, want.n} && got.sectorCount == want.sectorCount &&
         got.density == want.density && got.deletedMark == want.deletedMark && got.status == want.status &&
         got.dataSize == want.dataSize;
}

// The track's sector records, whole and through parts of a size the input
// picks, field by field against the model's; and the header a read of each
// finds.
void CheckRecords(Checker& checker, std::int32_t track, Parameters& params) {
  d88::D88Image& image = checker.image;
  const std::vector<d88fuzz::ModelSector> want = checker.model.ListSectorRecords(track);
  const std::int32_t part = 1 + static_cast<std::int32_t>(static_cast<std::uint32_t>(params.Next()) % 300);
  std::vector<d88::SectorHeader> buffer(static_cast<std::size_t>(part));
  d88::D88Image::ListingCursor cursor;
  std::size_t listed = 0;
  for (std::int32_t got; (got = image.ListSectorRecords(track, buffer.data(), part, cursor)) > 0;) {
    FUZZ_CHECK(got <= part && listed + static_cast<std::size_t>(got) <= want.size());
    for (std::int32_t i = 0; i < got; ++i) FUZZ_CHECK(Same(buffer[static_cast<std::size_t>(i)], want[listed++]));
  }
  FUZZ_CHECK(listed == want.size());
  for (std::size_t i = 0; i < want.size() && i < kReadsPerTrack; ++i) {
    const d88fuzz::ModelSector& sector = want[i];
    const auto found = checker.model.FindSector(track, sector.c, sector.h, sector.r, sector.n);
    d88::SectorHeader header;
    FUZZ_CHECK(image.GetSectorHeader(track, sector.c, sector.h, sector.r, sector.n, header));
    FUZZ_CHECK(found && Same(header, *found));
  }
}

bool Same(const d88::Warning& a, const d88::Warning& b) {
  return a.kind == b.kind && a.disk == b.disk && a.track == b.track && a.id == b.id && a.offset == b.offset &&
         a.value == b.value && a.other == b.other;
}

// The warnings of one check, as a list.
struct Collect {
  void operator()(const d88::Warning& warning) { warnings.push_back(warning); }
  std::vector<d88::Warning> warnings;
};

void CheckWarnings(const std::vector<d88::Warning>& got, const std::vector<d88::Warning>& want) {
  FUZZ_CHECK(got.size() == want.size());
  for (std::size_t i = 0; i < got.size(); ++i) FUZZ_CHECK(Same(got[i], want[i]));
}

// The checks of every disk and of the file's end, record by record against
// the model's.
void CheckChecks(Checker& checker) {
  d88::D88Image& image = checker.image;
  for (std::int32_t index = 0; index <= image.GetDiskCount(); ++index) {
    Collect sink;
    FUZZ_CHECK(d88::CheckDisk(image, index, d88::SinkFor(sink)) == (index < image.GetDiskCount()));
    CheckWarnings(sink.warnings, checker.model.CheckDisk(index));
  }
  Collect sink;
  d88::CheckFileEnd(image, d88::SinkFor(sink));
  CheckWarnings(sink.warnings, checker.model.CheckFileEnd());
  FUZZ_CHECK(image.GetMediaType() == -1);
}

// The listing of `track` taken in parts, through a small buffer: the same
// IDs as one call.
void CheckListingInParts(Checker& checker, std::int32_t track, Parameters& params,
                         const std::vector<std::uint8_t>& ids) {
  d88::D88Image& image = checker.image;
  const std::int32_t part = 4 * (1 + static_cast<std::int32_t>(static_cast<std::uint32_t>(params.Next()) % 64));
  std::vector<std::uint8_t> parts, buffer(static_cast<std::size_t>(part));
  d88::D88Image::ListingCursor cursor;
  for (std::int32_t got; (got = image.ListSectorIds(track, buffer.data(), part, cursor)) > 0;) {
    FUZZ_CHECK(got <= part && got % 4 == 0);
    parts.insert(parts.end(), buffer.begin(), buffer.begin() + got);
  }
  FUZZ_CHECK(parts == ids);
}

// Every listed ID of `track` is read, with one size asked for or another.
void CheckListedReads(Checker& checker, std::int32_t track, Parameters& params,
                      const std::vector<std::uint8_t>& ids) {
  const std::int32_t maxChoices[] = {0, -1, INT32_MIN, 1, 128, 256, 65535, INT32_MAX};
  for (std::size_t i = 0; i < ids.size() / 4 && i < kReadsPerTrack; ++i) {
    const std::uint8_t* id = ids.data() + 4 * i;
    const std::int32_t maxBytes = params.Pick(maxChoices);
    checker.Compare(checker.SectorBound(maxBytes), i == 0, [&](auto& reader, std::uint8_t* out) {
      return reader.ReadSector(track, id[0], id[1], id[2], id[3], out, maxBytes);
    });
    FUZZ_CHECK(checker.image.GetSectorDataSize(track, id[0], id[1], id[2], id[3]) ==
               checker.model.GetSectorDataSize(track, id[0], id[1], id[2], id[3]));
  }
}

void CheckTrack(Checker& checker, std::int32_t track, Parameters& params, bool selected) {
  const std::int32_t whole = checker.ListingSize();
  const std::int32_t listed = checker.Compare(whole, selected, [&](auto& reader, std::uint8_t* buffer) {
    return reader.ListSectorIds(track, buffer, whole);
  });
  // A listing that fills the buffer would hide whether it was cut short.
  FUZZ_CHECK(listed < whole);
  const std::vector<std::uint8_t> ids(checker.Listing(), checker.Listing() + listed);
  for (const std::int32_t size : {0, 3, 4, 6, 40, params.Next() % 256, INT32_MIN}) {
    checker.Compare(size, false, [&](auto& reader, std::uint8_t* buffer) {
      return reader.ListSectorIds(track, buffer, size);
    });
  }
  FUZZ_CHECK(checker.image.HasTrack(track) == checker.model.HasTrack(track));
  CheckListingInParts(checker, track, params, ids);
  CheckRecords(checker, track, params);
  CheckListedReads(checker, track, params, ids);
}

void CheckRuns(Checker& checker, Parameters& params) {
  const std::int32_t totalChoices[] = {0, -1, INT32_MIN, 1, 256, 16384};
  const std::int32_t nChoices[] = {0, 1, 2, 3, -1, 24, 255, 256};
  for (int run = 0; run < 3; ++run) {
    std::int32_t total = params.Pick(totalChoices);
    if (total > kMaxRead) total %= kMaxRead;
    const std::int32_t n = params.Pick(nChoices);
    const std::int32_t track = params.Next() % 170, c = params.Next() % 260, h = params.Next() % 3,
                       r = params.Next() % 260;
    checker.Compare(total, true, [&](auto& reader, std::uint8_t* buffer) {
      return reader.ReadSectors(track, c, h, r, n, buffer, total);
    });
  }
  // Any argument values at all.
  const std::int32_t track = params.Next() % 170, c = params.Next(), h = params.Next(), r = params.Next(),
                     n = params.Next(), maxBytes = params.Next();
  checker.Compare(checker.SectorBound(maxBytes), true, [&](auto& reader, std::uint8_t* buffer) {
    return reader.ReadSector(track, c, h, r, n, buffer, maxBytes);
  });
}

// The file's own bytes at positions near its start and end and far past
// it (where a file system refuses to seek, and where a positional read
// would overflow), before its start and any the input picks: every reader
// gives the model's bytes, and none an error.
void CheckFileBytes(Checker& checker, Parameters& params, std::int64_t inputSize) {
  constexpr std::int64_t kMax = INT64_MAX;
  const std::int64_t positions[] = {0,         inputSize - 1, inputSize,     inputSize + 1, std::int64_t{1} << 32,
                                    std::int64_t{1} << 45, std::int64_t{1} << 62, kMax - 138, kMax - 1, kMax,
                                    -1,        INT64_MIN,     INT64_MIN + 1, params.Next(),
                                    (std::int64_t{params.Next()} << 32) | static_cast<std::uint32_t>(params.Next())};
  const std::int32_t counts[] = {0, -1, 1, 16, 138, 688, kMaxRead};
  for (const std::int64_t position : positions) {
    const std::int32_t count = std::min(params.Pick(counts), kMaxRead);
    const std::int64_t there = position < 0 ? 0 : std::clamp<std::int64_t>(inputSize - position, 0, std::max(count, 0));
    checker.Compare(there, true, [&](auto& reader, std::uint8_t* buffer) {
      return reader.ReadFileBytes(position, buffer, count);
    });
  }
  FUZZ_CHECK(!checker.image.GetFileError() && !checker.memory.GetFileError() && !checker.plain.GetFileError());
}

// Every index is selected; the tracks are walked on two of them, chosen by
// the input, to keep an input's time bounded.
void CheckDisks(Checker& checker, Parameters& params) {
  const std::int32_t count = checker.image.GetDiskCount();
  const std::int32_t walked[] = {params.Next() % std::max(count, 1), count - 1};
  for (std::int32_t index = -1; index <= count; ++index) {
    const bool indexed = index >= 0 && index < count;
    FUZZ_CHECK(checker.image.GetDiskOffset(index) == (indexed ? checker.model.DiskOffset(index) : -1));
    FUZZ_CHECK(d88::SameDiskAs(checker.image, index) == (indexed ? checker.model.SameAs(index) : -1));
    const bool selected = checker.SelectAll(index);
    FUZZ_CHECK(selected == checker.model.Select(index));
    checker.state.index = index;
    CheckCurrent(checker, selected);
    if (selected && index != walked[0] && index != walked[1]) continue;
    checker.state.first = params.Next() % 300;
    checker.state.last = params.Next() % 300;
    checker.SetSectorRangeAll(checker.state.first, checker.state.last);
    for (std::int32_t track = -1; track <= d88::kTrackCount; ++track) CheckTrack(checker, track, params, selected);
    CheckRuns(checker, params);
  }
}

// Opening again on the same reader gives the same index and no current
// image; closing ends every read.
void CheckReopenAndClose(Checker& checker, const std::string& path) {
  d88::D88Image& image = checker.image;
  const std::int32_t count = image.GetDiskCount();
  FUZZ_CHECK(image.Open(path.c_str()));
  FUZZ_CHECK(image.GetDiskCount() == count);
  checker.model.Select(-1);
  CheckCurrent(checker, false);
  FUZZ_CHECK(image.Open());
  FUZZ_CHECK(image.GetDiskCount() == 0 && image.GetMediaType() == -1);
  FUZZ_CHECK(!image.Select(0));
  std::uint8_t sector[256 + kSlack];
  std::memset(sector, kSentinel, sizeof sector);
  FUZZ_CHECK(image.ReadSector(2, 1, 0, 2, 1, sector, 256) == 0);
  FUZZ_CHECK(image.ReadSectors(2, 1, 0, 2, 1, sector, 256) == 0);
  FUZZ_CHECK(image.ListSectorIds(2, sector, 256) == 0);
  FUZZ_CHECK(std::all_of(sector, sector + sizeof sector, [](std::uint8_t b) { return b == kSentinel; }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = d88fuzz::WriteInput(data, size).string();
  Parameters params(data, size);
  Checker checker({data, size}, path);
  d88::D88Image& image = checker.image;

  FUZZ_CHECK(!image.Select(0));
  checker.OpenAll({data, size});
  FUZZ_CHECK(image.GetDiskCount() == checker.model.DiskCount());
  CheckDisks(checker, params);
  CheckFileBytes(checker, params, static_cast<std::int64_t>(size));
  CheckChecks(checker);
  FUZZ_CHECK(!image.GetFileError() && !checker.memory.GetFileError() && !checker.plain.GetFileError());
  CheckReopenAndClose(checker, path);
  return 0;
}
