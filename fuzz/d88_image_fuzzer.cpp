// Drives the whole reader over an input taken as a D88 file and checks every
// byte of every answer against four others: an independent walk of the
// input held in memory (D88Model); a reader opened on the input's bytes in
// memory; a reader that reads the file the plain way, each read straight to
// a buffered stream and each lookup walking its track from the first
// header (ReadPolicy::kDirect), so that the window's refill policy and the
// track index are checked call by call against neither; and a reader
// opened afresh for each call, so that nothing a long-lived reader keeps
// between calls (its window, its position, its track index) can change
// an answer. Sequences of lookups in the order the input picks (runs, the
// same ID again, IDs passed or not yet, stored twice or absent, other
// tracks and tracks at one offset, Select and SetSectorRange between them)
// are checked so, and again over a source that fails at a range of bad
// bytes the input picks, against the model of such a source. Buffers are
// filled with a sentinel, so bytes written where none may be differ from
// the model's. The block from a walk over the listings, its sectors' data
// read as d88info reads them, is the plain lookups' block, byte for byte.
// The input read as a stream that keeps one disk (as progcut reads "-")
// gives its own bytes and no others, exactly the headers of the chain and
// that disk's bytes where the chain goes only forward, and the block a
// plain reader of the whole input cuts wherever that reader read nothing
// else. Under libFuzzer a mutation of its own now and then grows a track
// of the first disk by hundreds of headers of distinct IDs, so that the
// inputs reach past what a small memory of a track would hold.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "disk_image/d88_checks.h"
#include "disk_image/d88_image.h"
#include "disk_image/file_source.h"
#include "disk_image/image_reading.h"
#include "disk_image/image_window.h"
#include "fuzz/fuzz_support.h"
#include "prog_block/prog_block.h"
#include "standard_input/standard_input.h"
#include "tests/d88_model.h"
#include "tests/failing_source.h"

namespace {

using d88fuzz::Choices;
using d88fuzz::Parameters;
using d88test::D88Model;

constexpr std::uint8_t kSentinel = 0xA5;
constexpr std::size_t kSlack = 64;
// More than any sector holds (a data size is at most 65,535) and than a run
// is asked for here.
constexpr std::int32_t kMaxRead = 1 << 17;
// Reads per track of listed IDs; each one walks the track again, and a
// hostile track can list thousands.
constexpr std::size_t kReadsPerTrack = 16;

// Select on every reader and model, each giving the first one's answer.
template <typename First, typename... Others>
bool SelectEvery(std::int32_t index, First& first, Others&... others) {
  const bool selected = first.Select(index);
  FUZZ_CHECK(((others.Select(index) == selected) && ...));
  return selected;
}

template <typename... Readers>
void SetSectorRangeOfEvery(std::int32_t first, std::int32_t last, Readers&... readers) {
  (readers.SetSectorRange(first, last), ...);
}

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
      : model(input),
        path(file),
        inputSize(static_cast<std::int64_t>(input.size())),
        // Every listed ID stands for at least 16 bytes of the file.
        listingSize(static_cast<std::int32_t>(input.size() / 4 + 64)),
        capacity(std::max<std::size_t>(static_cast<std::size_t>(listingSize), kMaxRead)),
        mine(capacity + kSlack),
        theirs(capacity + kSlack),
        fresh(capacity + kSlack) {}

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
    FUZZ_CHECK(d88::ImageReading::Open(plain, d88::OpenFileSource(path.c_str(), error, d88::StreamBuffer::kLibrary),
                                       d88::ReadPolicy::kDirect));
    FUZZ_CHECK(memory.GetDiskCount() == image.GetDiskCount() && plain.GetDiskCount() == image.GetDiskCount());
  }
  // Select and SetSectorRange on all three readers and the model; the
  // result is the file reader's.
  bool SelectAll(std::int32_t index) {
    state.index = index;
    return SelectEvery(index, image, memory, plain, model);
  }
  void SetSectorRangeAll(std::int32_t first, std::int32_t last) {
    SetSectorRangeOfEvery(first, last, image, memory, plain, model);
    state.first = first;
    state.last = last;
  }
  // The model whose listings a sequence of lookups picks its IDs from.
  D88Model& Lister() { return model; }
  std::size_t InputSize() const { return static_cast<std::size_t>(inputSize); }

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

bool Same(const d88::SectorHeader& got, const d88test::ModelSector& want) {
  return got.id == d88::SectorId{want.c, want.h, want.r, want.n} && got.sectorCount == want.sectorCount &&
         got.density == want.density && got.deletedMark == want.deletedMark && got.status == want.status &&
         got.dataSize == want.dataSize;
}

// The track's sector records, whole and through parts of a size the input
// picks, field by field against the model's; and the header a read of each
// finds.
void CheckRecords(Checker& checker, std::int32_t track, Parameters& params) {
  d88::D88Image& image = checker.image;
  const std::vector<d88test::ModelSector> want = checker.model.ListSectorRecords(track);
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
    const d88test::ModelSector& sector = want[i];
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
struct Collect final : d88::WarningSink {
  void Report(const d88::Warning& warning) override { warnings.push_back(warning); }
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
    FUZZ_CHECK(d88::CheckDisk(image, index, sink) == (index < image.GetDiskCount()));
    CheckWarnings(sink.warnings, checker.model.CheckDisk(index));
  }
  Collect sink;
  d88::CheckFileEnd(image, sink);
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
void CheckListedReads(Checker& checker, std::int32_t track, Parameters& params, const std::vector<std::uint8_t>& ids) {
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
  const std::int32_t listed = checker.Compare(
      whole, selected, [&](auto& reader, std::uint8_t* buffer) { return reader.ListSectorIds(track, buffer, whole); });
  // A listing that fills the buffer would hide whether it was cut short.
  FUZZ_CHECK(listed < whole);
  const std::vector<std::uint8_t> ids(checker.Listing(), checker.Listing() + listed);
  for (const std::int32_t size : {0, 3, 4, 6, 40, params.Next() % 256, INT32_MIN}) {
    checker.Compare(size, false,
                    [&](auto& reader, std::uint8_t* buffer) { return reader.ListSectorIds(track, buffer, size); });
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
  const std::int64_t positions[] = {0,
                                    inputSize - 1,
                                    inputSize,
                                    inputSize + 1,
                                    std::int64_t{1} << 32,
                                    std::int64_t{1} << 45,
                                    std::int64_t{1} << 62,
                                    kMax - 138,
                                    kMax - 1,
                                    kMax,
                                    -1,
                                    INT64_MIN,
                                    INT64_MIN + 1,
                                    params.Next(),
                                    (std::int64_t{params.Next()} << 32) | static_cast<std::uint32_t>(params.Next())};
  const std::int32_t counts[] = {0, -1, 1, 16, 138, 688, kMaxRead};
  for (const std::int64_t position : positions) {
    const std::int32_t count = std::min(params.Pick(counts), kMaxRead);
    const std::int64_t there = position < 0 ? 0 : std::clamp<std::int64_t>(inputSize - position, 0, std::max(count, 0));
    checker.Compare(there, true,
                    [&](auto& reader, std::uint8_t* buffer) { return reader.ReadFileBytes(position, buffer, count); });
  }
  FUZZ_CHECK(!checker.image.GetFileError() && !checker.memory.GetFileError() && !checker.plain.GetFileError());
}

// --- Sequences of lookups --------------------------------------------------

// A sector header as bytes (C, H, R, N, the count, the flags, the data
// size), so that a comparison checks every field; the result is 1 when
// there is one, 0 with nothing written when not.
std::int32_t PutHeader(const d88test::ModelSector& header, std::uint8_t* out) {
  const std::uint8_t bytes[] = {header.c,
                                header.h,
                                header.r,
                                header.n,
                                static_cast<std::uint8_t>(header.sectorCount & 0xFF),
                                static_cast<std::uint8_t>(header.sectorCount >> 8),
                                header.density,
                                header.deletedMark,
                                header.status,
                                static_cast<std::uint8_t>(header.dataSize & 0xFF),
                                static_cast<std::uint8_t>(header.dataSize >> 8)};
  std::memcpy(out, bytes, sizeof bytes);
  return 1;
}

std::int32_t HeaderBytes(d88::D88Image& reader, std::int32_t track, const std::uint8_t* id, std::uint8_t* out) {
  d88::SectorHeader header;
  if (!reader.GetSectorHeader(track, id[0], id[1], id[2], id[3], header)) return 0;
  d88test::ModelSector fields;
  fields.c = header.id.c;
  fields.h = header.id.h;
  fields.r = header.id.r;
  fields.n = header.id.n;
  fields.sectorCount = header.sectorCount;
  fields.density = header.density;
  fields.deletedMark = header.deletedMark;
  fields.status = header.status;
  fields.dataSize = header.dataSize;
  return PutHeader(fields, out);
}

std::int32_t HeaderBytes(const D88Model& model, std::int32_t track, const std::uint8_t* id, std::uint8_t* out) {
  const auto found = model.FindSector(track, id[0], id[1], id[2], id[3]);
  return found ? PutHeader(*found, out) : 0;
}

// The IDs `track` lists in the model, 4 bytes each.
std::vector<std::uint8_t> ListedIds(const D88Model& model, std::int32_t track, std::size_t inputSize) {
  std::vector<std::uint8_t> ids(inputSize / 4 + 64);
  const std::int32_t listed = model.ListSectorIds(track, ids.data(), static_cast<std::int32_t>(ids.size()));
  ids.resize(static_cast<std::size_t>(listed));
  return ids;
}

// A track for a sequence to go on with, other than `track` (-1 for none
// yet): now and then any index, present or not; else one at the same
// offset as `track` where the image has one; else a present one.
template <typename Source>
std::int32_t OtherTrack(const D88Model& model, std::int32_t track, Source& params) {
  const std::uint32_t choice = static_cast<std::uint32_t>(params.Next());
  const std::int32_t any = static_cast<std::int32_t>(choice % (d88::kTrackCount + 2)) - 1;
  const auto& header = model.Current();
  if (!header || choice % 8 == 0) return any;
  const auto offsetOf = [&header](std::int32_t t) { return header->trackOffsets[static_cast<std::size_t>(t)]; };
  const std::int32_t from = static_cast<std::int32_t>(static_cast<std::uint32_t>(params.Next()) % d88::kTrackCount);
  for (std::int32_t i = 0; track >= 0 && track < d88::kTrackCount && i < d88::kTrackCount; ++i) {
    const std::int32_t t = (from + i) % d88::kTrackCount;
    if (t != track && model.HasTrack(t) && offsetOf(t) == offsetOf(track)) return t;
  }
  for (std::int32_t i = 0; i < d88::kTrackCount; ++i) {
    const std::int32_t t = (from + i) % d88::kTrackCount;
    if (t != track && model.HasTrack(t)) return t;
  }
  return any;
}

// The track with the most sectors listed, where a directory fills up.
std::int32_t BusiestTrack(const D88Model& model) {
  std::int32_t busiest = -1;
  std::size_t most = 0;
  for (std::int32_t track = 0; track < d88::kTrackCount; ++track) {
    const std::size_t count = model.ListSectorRecords(track).size();
    if (count > most) {
      busiest = track;
      most = count;
    }
  }
  return busiest;
}

// Where a sequence of lookups stands.
struct Turn {
  std::int32_t track = 0;
  std::vector<std::uint8_t> ids;  // what the track lists
  std::size_t position = 0;       // where in it the last listed ID was picked
  std::uint8_t last[4] = {};      // the ID looked up last
};

// The ID of a listed sector, at a position the input picks: anywhere in
// the listing (past the directory's entries too), a little way back from
// the last one, or the one after it, as a run goes; the last ID when none
// is listed.
const std::uint8_t* PickListed(Turn& turn, Choices& params) {
  const std::size_t listed = turn.ids.size() / 4;
  if (listed == 0) return turn.last;
  const auto choice = static_cast<std::uint32_t>(params.Next());
  if (choice % 4 == 0) {
    turn.position -= std::min<std::size_t>(turn.position, 1 + choice / 4 % 32);
  } else if (choice % 4 == 1) {
    ++turn.position;
  } else {
    turn.position = choice / 4;
  }
  turn.position %= listed;
  std::memcpy(turn.last, turn.ids.data() + 4 * turn.position, 4);
  return turn.last;
}

// One lookup of a kind the input picks, on every reader and the model.
template <typename Readers>
void LookUpOnce(Readers& readers, Turn& turn, Choices& params, bool withFresh) {
  const std::int32_t maxChoices[] = {256, 128, 1, 0, 65535, -1};
  const std::int32_t totalChoices[] = {256, 512, 4096, 16384, 0};
  const std::int32_t track = turn.track;
  const std::uint32_t kind = static_cast<std::uint32_t>(params.Next()) % 8;
  const std::uint8_t* id = kind == 1 ? turn.last : PickListed(turn, params);
  std::uint8_t other[4] = {id[0], id[1], id[2], id[3]};
  if (kind == 5)
    other[static_cast<std::uint32_t>(params.Next()) % 4] ^= static_cast<std::uint8_t>(1 + params.Next() % 255);
  if (kind <= 2 || kind == 5) {
    const std::uint8_t* asked = kind == 5 ? other : id;
    const std::int32_t maxBytes = params.Pick(maxChoices) % (1 << 17);
    readers.Compare(std::min<std::int64_t>(maxBytes, 65535), withFresh, [&](auto& reader, std::uint8_t* out) {
      return reader.ReadSector(track, asked[0], asked[1], asked[2], asked[3], out, maxBytes);
    });
  } else if (kind == 3) {
    readers.Compare(0, withFresh, [&](auto& reader, std::uint8_t*) {
      return reader.GetSectorDataSize(track, id[0], id[1], id[2], id[3]);
    });
  } else if (kind == 4) {
    readers.Compare(16, withFresh,
                    [&](auto& reader, std::uint8_t* out) { return HeaderBytes(reader, track, id, out); });
  } else {
    // A run from a listed sector, of its size code, so that it goes on
    // through the track and past it.
    const std::int32_t total = params.Pick(totalChoices) % (1 << 17);
    readers.Compare(total, withFresh, [&](auto& reader, std::uint8_t* out) {
      return reader.ReadSectors(track, id[0], id[1], id[2], id[3], out, total);
    });
  }
}

// A sequence of lookups on disk `index`, from `track` on to the tracks the
// input moves to, with the disk selected again (or another and this one
// again) and the sector range set between them; its choices come from a
// seed the input picks.
template <typename Readers>
void LookUpInTurn(Readers& readers, Parameters& seeds, std::int32_t index, std::int32_t track) {
  constexpr int kSteps = 48;
  Choices params(seeds.Next());
  const std::size_t inputSize = readers.InputSize();
  Turn turn;
  turn.track = track;
  turn.ids = ListedIds(readers.Lister(), turn.track, inputSize);
  for (int step = 0; step < kSteps; ++step) {
    const std::uint32_t what = static_cast<std::uint32_t>(params.Next()) % 16;
    if (what == 0) {
      turn.track = OtherTrack(readers.Lister(), turn.track, params);
      turn.ids = ListedIds(readers.Lister(), turn.track, inputSize);
      turn.position = 0;
    } else if (what == 1) {
      if (params.Next() % 2 != 0) readers.SelectAll(params.Next() % (readers.Lister().DiskCount() + 1));
      readers.SelectAll(index);
    } else if (what == 2) {
      readers.SetSectorRangeAll(params.Next() % 300, params.Next() % 300);
    } else {
      LookUpOnce(readers, turn, params, step % 8 == 0);
    }
  }
}

// A reader of the input over a source that fails every read reaching a
// range of bad bytes, through the window with its track index, and one
// that reads it the plain way: both must give what the model of such a
// source gives, call by call. And a call whose error count stays the same
// must give what the intact bytes give: a directory that kept a header it
// could not read, or gave up on one it could, would not.
class FailingChecker {
 public:
  // Opens `reader` on the failing source, as the windowed reader.
  FailingChecker(d88::D88Image& reader, std::span<const std::uint8_t> input, const d88test::Fault& fault)
      : windowed(reader),
        damaged(input, fault.badFrom, fault.badTo),
        intact(input),
        inputSize(input.size()),
        capacity(std::max<std::size_t>(input.size() / 4 + 64, kMaxRead) + kSlack),
        got(capacity),
        expected(capacity),
        plainGot(capacity),
        intactGot(capacity) {
    windowed.Open(d88test::MakeFailingSource(input, fault));
    d88::ImageReading::Open(plain, d88test::MakeFailingSource(input, fault), d88::ReadPolicy::kDirect);
    FUZZ_CHECK(windowed.GetDiskCount() == damaged.DiskCount() && plain.GetDiskCount() == damaged.DiskCount());
  }

  bool SelectAll(std::int32_t index) {
    const bool selected = SelectEvery(index, windowed, plain, damaged);
    sameState = intact.Select(index) == selected;
    return selected;
  }
  void SetSectorRangeAll(std::int32_t first, std::int32_t last) {
    SetSectorRangeOfEvery(first, last, windowed, plain, damaged, intact);
  }
  D88Model& Lister() { return intact; }
  std::size_t InputSize() const { return inputSize; }

  template <typename Call>
  std::int32_t Compare(std::int64_t mayWrite, bool, Call call) {
    const std::size_t span =
        std::min<std::size_t>(static_cast<std::size_t>(std::max<std::int64_t>(mayWrite, 0)), capacity - kSlack) +
        kSlack;
    for (auto* buffer : {&got, &expected, &plainGot, &intactGot}) std::memset(buffer->data(), kSentinel, span);
    const std::uint32_t errorsBefore = windowed.GetFileErrorCount();
    const std::uint32_t plainErrorsBefore = plain.GetFileErrorCount();
    const std::int32_t result = call(windowed, got.data());
    FUZZ_CHECK(result == call(damaged, expected.data()) && std::memcmp(got.data(), expected.data(), span) == 0);
    FUZZ_CHECK(call(plain, plainGot.data()) == result && std::memcmp(got.data(), plainGot.data(), span) == 0);
    if (sameState) {
      const std::int32_t whole = call(intact, intactGot.data());
      const bool asIntact = whole == result && std::memcmp(got.data(), intactGot.data(), span) == 0;
      FUZZ_CHECK(asIntact || windowed.GetFileErrorCount() != errorsBefore);
      FUZZ_CHECK(asIntact || plain.GetFileErrorCount() != plainErrorsBefore);
    }
    return result;
  }

 private:
  d88::D88Image& windowed;
  d88::D88Image plain;
  D88Model damaged, intact;
  std::size_t inputSize;
  std::size_t capacity;
  bool sameState = true;
  std::vector<std::uint8_t> got, expected, plainGot, intactGot;
};

// The bad range: from somewhere in the first 4 KiB of `track` of the
// model's current disk, or anywhere in the input, and up to 4 KiB long.
d88test::Fault PickFault(const D88Model& model, std::int32_t index, std::int32_t track, std::int64_t size,
                         Parameters& params) {
  d88test::Fault fault;
  fault.badFrom = static_cast<std::uint32_t>(params.Next()) % static_cast<std::uint32_t>(size + 1);
  if (model.HasTrack(track) && params.Next() % 4 != 0) {
    fault.badFrom = model.DiskOffset(index) + model.Current()->trackOffsets[static_cast<std::size_t>(track)] +
                    static_cast<std::uint32_t>(params.Next()) % 4096;
  }
  fault.badTo = fault.badFrom + 1 + static_cast<std::uint32_t>(params.Next()) % 4096;
  return fault;
}

// The long-lived reader, which has just walked a track of the intact file,
// opened again on a source that fails in that track: nothing of that walk
// may answer for the new source.
void CheckFailingReads(d88::D88Image& image, const std::string& path, std::span<const std::uint8_t> input,
                       Parameters& params) {
  D88Model model(input);
  const std::int32_t index = params.Next() % std::max(model.DiskCount(), 1);
  model.Select(index);
  const std::int32_t track = params.Next() % 2 == 0 ? BusiestTrack(model) : OtherTrack(model, -1, params);
  const d88test::Fault fault = PickFault(model, index, track, static_cast<std::int64_t>(input.size()), params);
  FUZZ_CHECK(image.Open(path.c_str()));
  image.Select(index);
  // No header holds a C of 256: the whole track is walked.
  FUZZ_CHECK(image.GetSectorDataSize(track, 256, 0, 0, 0) == -1);
  FailingChecker readers(image, input, fault);
  // Open keeps the sector range the long-lived reader was given.
  readers.SetSectorRangeAll(1, 16);
  readers.SelectAll(index);
  LookUpInTurn(readers, params, index, track);
  // The block's lookups, as progcut makes them.
  readers.SetSectorRangeAll(1, 16);
  readers.Compare(256, false,
                  [](auto& reader, std::uint8_t* out) { return reader.ReadSector(2, 1, 0, 0xF7, 1, out, 256); });
  readers.Compare(16384, false,
                  [](auto& reader, std::uint8_t* out) { return reader.ReadSectors(2, 1, 0, 2, 1, out, 16384); });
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
    CheckCurrent(checker, selected);
    if (selected && index != walked[0] && index != walked[1]) continue;
    checker.SetSectorRangeAll(params.Next() % 300, params.Next() % 300);
    for (std::int32_t track = -1; track <= d88::kTrackCount; ++track) CheckTrack(checker, track, params, selected);
    CheckRuns(checker, params);
    const std::int32_t start =
        params.Next() % 2 == 0 ? BusiestTrack(checker.model) : OtherTrack(checker.model, -1, params);
    LookUpInTurn(checker, params, index, start);
  }
}

// The block taken from a walk over the listings, as d88info takes it
// (in parts of a size the input picks), its sectors' data read as the
// walk passes them through the window, is the one the plain lookups read:
// every byte, the report and no failed read; on two disks the input
// picks and on an index past the last.
void CheckListedBlock(Checker& checker, Parameters& params) {
  const std::int32_t count = checker.image.GetDiskCount();
  const auto part = static_cast<std::int32_t>(1 + static_cast<std::uint32_t>(params.Next()) % 3000);
  std::vector<d88::SectorHeader> records(static_cast<std::size_t>(part));
  for (const std::int32_t index : {params.Next() % std::max(count, 1), count - 1, count}) {
    checker.image.Select(index);
    prog_block::ListedBlock listed(checker.image);
    for (std::int32_t track = 0; track < d88::kTrackCount; ++track) {
      d88::D88Image::ListingCursor cursor;
      for (std::int32_t got; (got = checker.image.ListSectorRecords(track, records.data(), part, cursor)) > 0;) {
        listed.Sectors(track, records.data(), got, cursor.End());
      }
    }
    const prog_block::ProgBlock fromListing = listed.Block();
    prog_block::ProgBlock expected;
    prog_block::ReadProgBlock(checker.plain, index, expected);
    FUZZ_CHECK(fromListing.bytes == expected.bytes);
    FUZZ_CHECK(fromListing.report == expected.report);
    FUZZ_CHECK(!fromListing.readFailed && !expected.readFailed);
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

// A source of bytes in memory that logs the ranges each read gave.
class LoggingSource final : public d88::ImageSource {
 public:
  LoggingSource(std::span<const std::uint8_t> bytes, std::vector<std::pair<std::int64_t, std::int64_t>>& log)
      : inner(d88::MakeMemorySource(bytes)), ranges(log) {}
  std::int32_t Read(std::int64_t position, std::uint8_t* destination, std::int32_t count,
                    std::error_code& error) override {
    const std::int32_t got = inner->Read(position, destination, count, error);
    if (got > 0) ranges.emplace_back(position, position + got);
    return got;
  }

 private:
  std::unique_ptr<d88::ImageSource> inner;
  std::vector<std::pair<std::int64_t, std::int64_t>>& ranges;
};

// What a stream that keeps disk `disk` gives at `position`, by the model's
// index: the longest run of the disk's bytes from its header to its size
// field, or of a header of the chain, that holds the position.
std::int64_t KeptRun(const D88Model& model, std::span<const std::uint8_t> input, std::int32_t disk,
                     std::int64_t position) {
  const auto size = static_cast<std::int64_t>(input.size());
  std::int64_t longest = 0;
  if (disk < model.DiskCount()) {
    const std::int64_t from = model.DiskOffset(disk);
    const std::int64_t field =
        d88::ToInt32(d88::ReadLE32(input.subspan(static_cast<std::size_t>(from) + 28).first<4>()));
    const std::int64_t to = std::min(size, from + std::max<std::int64_t>(field, 0));
    if (position >= from && position < to) longest = to - position;
  }
  for (std::int32_t index = 0; index < model.DiskCount(); ++index) {
    const std::int64_t at = model.DiskOffset(index);
    if (position >= at && position < at + d88::kDiskHeaderSize) {
      longest = std::max(longest, at + d88::kDiskHeaderSize - position);
    }
  }
  return longest;
}

void CheckKeptDisk(std::span<const std::uint8_t> input, Parameters& params) {
  const D88Model model(input);
  const std::int32_t count = model.DiskCount();
  const auto disk =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(params.Next()) % static_cast<std::uint32_t>(count + 1));
  const std::size_t piece = 509 + static_cast<std::uint32_t>(params.Next()) % 70000;
  d88fuzz::PieceStream read(input, piece);
  standard_input::DiskKeeper keeper(disk);
  std::error_code error;
  FUZZ_CHECK(keeper.ReadAll(read, standard_input::kStandardInputLimit, error) ==
             standard_input::StreamResult::kComplete);
  std::unique_ptr<d88::ImageSource> kept = keeper.MakeSource(std::nullopt);
  FUZZ_CHECK(kept != nullptr);
  // A size field of 2^31 or more leads back, where a stream keeps less.
  bool forward = true;
  for (std::int32_t index = 1; index < count; ++index)
    forward = forward && model.DiskOffset(index) >= model.DiskOffset(index - 1);
  std::vector<std::uint8_t> out(70000 + kSlack);
  for (int i = 0; i < 32; ++i) {
    const auto position = static_cast<std::int64_t>(static_cast<std::uint32_t>(params.Next()) % (input.size() + 100));
    const std::int32_t wanted = 1 + static_cast<std::int32_t>(static_cast<std::uint32_t>(params.Next()) % 70000);
    const std::int32_t got = kept->Read(position, out.data(), wanted, error);
    FUZZ_CHECK(got >= 0 && got <= wanted && (got == 0 || position + got <= static_cast<std::int64_t>(input.size())));
    FUZZ_CHECK(got == 0 || std::memcmp(out.data(), input.data() + position, static_cast<std::size_t>(got)) == 0);
    if (forward) FUZZ_CHECK(got == std::min<std::int64_t>(wanted, KeptRun(model, input, disk, position)));
  }
  FUZZ_CHECK(!error);
  if (!forward) return;
  // The block, from what was kept and from the whole input the plain way.
  d88::D88Image fromStream;
  FUZZ_CHECK(fromStream.Open(std::move(kept)));
  FUZZ_CHECK(fromStream.GetDiskCount() == count);
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  d88::D88Image whole;
  FUZZ_CHECK(d88::ImageReading::Open(whole, std::make_unique<LoggingSource>(input, ranges), d88::ReadPolicy::kDirect));
  prog_block::ProgBlock streamed, expected;
  ranges.clear();
  prog_block::ReadProgBlock(whole, disk, expected);
  prog_block::ReadProgBlock(fromStream, disk, streamed);
  const bool allKept = std::all_of(ranges.begin(), ranges.end(), [&](const auto& range) {
    for (std::int64_t from = range.first; from < range.second;) {
      const std::int64_t run = KeptRun(model, input, disk, from);
      if (run == 0) return false;
      from += run;
    }
    return true;
  });
  if (allKept) {
    FUZZ_CHECK(streamed.bytes == expected.bytes);
    FUZZ_CHECK(streamed.report == expected.report);
    FUZZ_CHECK(!streamed.readFailed && !expected.readFailed);
  }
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
  CheckListedBlock(checker, params);
  FUZZ_CHECK(!image.GetFileError() && !checker.memory.GetFileError() && !checker.plain.GetFileError());
  CheckReopenAndClose(checker, path);
  CheckFailingReads(image, path, {data, size}, params);
  CheckKeptDisk({data, size}, params);
  return 0;
}

#ifdef D88_LIBFUZZER
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace {

std::uint32_t Le(const std::uint8_t* at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

void PutLe(std::uint8_t* at, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Grows a track of disk 0 by headers of IDs of their own, data size 0, at
// its end, every header of the track counting them: the later tracks'
// offsets and the disk's size move with them. 0 where there is no track to
// grow or no room.
std::size_t GrowTrack(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned seed) {
  if (size < d88::kDiskHeaderSize) return 0;
  const std::uint32_t diskSize = Le(data + 28, 4);
  const auto track = static_cast<std::size_t>(seed % d88::kTrackCount);
  const std::uint32_t start = Le(data + 32 + 4 * track, 4);
  if (start == 0 || start > diskSize || start >= size) return 0;
  // The track's headers, as a walk finds them.
  std::vector<std::size_t> headers;
  std::size_t at = start;
  while (at + 16 <= size && headers.size() < 65535) {
    const std::uint32_t count = Le(data + at + 4, 2);
    if (count == 0) break;
    headers.push_back(at);
    at += 16 + Le(data + at + 14, 2);
    if (headers.size() == count) break;
  }
  if (headers.empty() || at > size) return 0;
  const std::size_t room = std::min<std::size_t>((maxSize - size) / 16, 65535 - headers.size());
  const std::size_t added = std::min<std::size_t>(200 + seed / 7 % 2000, room);
  if (added == 0) return 0;
  const std::size_t grown = 16 * added;
  std::memmove(data + at + grown, data + at, size - at);
  const auto count = static_cast<std::uint32_t>(headers.size() + added);
  for (std::size_t i = 0; i < added; ++i) {
    std::uint8_t* header = data + at + 16 * i;
    std::memset(header, 0, 16);
    header[0] = data[headers[0]];
    header[1] = data[headers[0] + 1];
    header[2] = static_cast<std::uint8_t>(i);
    header[3] = static_cast<std::uint8_t>(8 + (i >> 8));
    PutLe(header + 4, count, 2);
  }
  for (const std::size_t header : headers) PutLe(data + header + 4, count, 2);
  for (std::size_t t = 0; t < d88::kTrackCount; ++t) {
    const std::uint32_t offset = Le(data + 32 + 4 * t, 4);
    if (offset > at) PutLe(data + 32 + 4 * t, offset + static_cast<std::uint32_t>(grown), 4);
  }
  if (diskSize >= at) PutLe(data + 28, diskSize + static_cast<std::uint32_t>(grown), 4);
  return size + grown;
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
  if (seed % 8 == 0) {
    if (const std::size_t grown = GrowTrack(data, size, maxSize, seed / 8); grown != 0) return grown;
  }
  return LLVMFuzzerMutate(data, size, maxSize);
}
#endif
