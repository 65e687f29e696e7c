#include "prog_block/prog_block.h"

#include <algorithm>
#include <cstdio>

#include "console/hex_text.h"

namespace prog_block {

namespace {

using console::FormatSectorId;

// Where the block lies: the lead sector 1, 0, 0xF7, 1 of track 2, then the
// run from sector 1, 0, 2, 1 onward, 16 sectors of 256 bytes to a track.
constexpr std::int32_t kTrack = 2;
constexpr std::int32_t kCylinder = 1;
constexpr std::int32_t kHead = 0;
constexpr std::int32_t kLeadSector = 0xF7;
constexpr std::int32_t kRunFirstSector = 2;
constexpr std::int32_t kSizeCode = 1;
constexpr std::int32_t kFirstSectorOfTrack = 1;
constexpr std::int32_t kLastSectorOfTrack = 16;

// The lead sector's slot and then the whole run; the run's 64th sector
// falls beyond the first kProgSize bytes and is not part of the block.
constexpr std::size_t kWorkAreaSize = kSlotSize + kProgSize;

// The track and ID of sector `k` of the run (0 for R 2 of track 2): the
// block's layout, R 1 to 16 a track, the head alternating, C = track / 2.
void RunSector(std::int32_t k, std::int32_t& track, d88::SectorId& id) {
  const std::int32_t fromTrackStart = k + kRunFirstSector - kFirstSectorOfTrack;
  track = kTrack + fromTrackStart / kLastSectorOfTrack;
  id = {static_cast<std::uint8_t>(track / 2), static_cast<std::uint8_t>(track % 2),
        static_cast<std::uint8_t>(kFirstSectorOfTrack + fromTrackStart % kLastSectorOfTrack),
        static_cast<std::uint8_t>(kSizeCode)};
}

// Why the run stopped at sector `stop`, of which a read of 256 bytes gets
// `bytes`, of the data size `dataSize`: the file's end, where it comes
// before the sector's own end; a data size below 256 otherwise.
StopReason ShortReason(std::int32_t bytes, std::int32_t dataSize) {
  return bytes < std::min(dataSize, kSlotSize) ? StopReason::kCutOff : StopReason::kShort;
}

// Why the run stopped at `stop`, asked of the reader with the same lookup
// the run made.
void ExplainStop(d88::D88Image& image, RunStop& stop) {
  const d88::SectorId& id = stop.id;
  if (!image.HasTrack(stop.track)) {
    stop.reason = StopReason::kTrackAbsent;
    return;
  }
  const std::int32_t dataSize = image.GetSectorDataSize(stop.track, id.c, id.h, id.r, id.n);
  if (dataSize < 0) {
    stop.reason = StopReason::kMissing;
    return;
  }
  std::array<std::uint8_t, kSlotSize> scratch;
  stop.bytes = image.ReadSector(stop.track, id.c, id.h, id.r, id.n, scratch.data(), kSlotSize);
  stop.reason = ShortReason(stop.bytes, dataSize);
}

// Marks `slot` in the report by the flags of the header of the sector it
// was read from.
void NoteHeaderFlags(const d88::SectorHeader& header, int slot, BlockReport& report) {
  const auto at = static_cast<std::size_t>(slot);
  switch (header.status) {
    case d88::kStatusNormal: break;
    case d88::kStatusIdCrcError:
    case d88::kStatusDataCrcError: report.crcError.set(at); break;
    case d88::kStatusDeletedData: report.deleted.set(at); break;
    default: report.otherStatus.set(at); break;
  }
  if (header.deletedMark != d88::kNormalMark) report.deleted.set(at);
}

void NoteFlags(d88::D88Image& image, std::int32_t track, const d88::SectorId& id, int slot, BlockReport& report) {
  d88::SectorHeader header;
  if (image.GetSectorHeader(track, id.c, id.h, id.r, id.n, header)) NoteHeaderFlags(header, slot, report);
}

// "0,4-63" for the slots where `holds` is true; "-" for none.
template <typename Holds>
std::string Ranges(Holds holds) {
  std::string out;
  for (int slot = 0; slot < kSlots;) {
    if (!holds(slot)) {
      ++slot;
      continue;
    }
    int last = slot;
    while (last + 1 < kSlots && holds(last + 1)) ++last;
    if (!out.empty()) out += ',';
    out += std::to_string(slot);
    if (last > slot) out += '-' + std::to_string(last);
    slot = last + 1;
  }
  return out.empty() ? "-" : out;
}

}  // namespace

void ReadProgBlock(d88::D88Image& image, std::int32_t index, ProgBlock& block) {
  std::array<std::uint8_t, kWorkAreaSize> progBuffer{};
  const std::uint32_t errorsBefore = image.GetFileErrorCount();
  // A damaged image is salvaged, not refused: whatever cannot be read stays
  // zero, so the results only feed the report.
  image.Select(index);
  image.SetSectorRange(kFirstSectorOfTrack, kLastSectorOfTrack);
  const std::int32_t lead =
      image.ReadSector(kTrack, kCylinder, kHead, kLeadSector, kSizeCode, progBuffer.data(), kSlotSize);
  const std::int32_t run = image.ReadSectors(kTrack, kCylinder, kHead, kRunFirstSector, kSizeCode,
                                             progBuffer.data() + kSlotSize, kProgSize);
  std::copy_n(progBuffer.begin(), kProgSize, block.bytes.begin());

  BlockReport& report = block.report;
  report = BlockReport{};
  // An empty lead sector is there all the same; only a missing one is none.
  if (lead > 0 || image.GetSectorDataSize(kTrack, kCylinder, kHead, kLeadSector, kSizeCode) >= 0) {
    report.leadBytes = lead;
  }
  report.runSectors = std::min(run / kSlotSize, kRunSlots);
  if (report.runSectors < kRunSlots) {
    RunStop stop;
    RunSector(report.runSectors, stop.track, stop.id);
    ExplainStop(image, stop);
    report.stop = stop;
  }
  // Open stops indexing at the first header it cannot read, so a disk past
  // the count with an error on the file is one whose header failed.
  const bool notIndexed = index >= image.GetDiskCount() && image.GetFileError();
  block.readFailed = notIndexed || image.GetFileErrorCount() != errorsBefore;
}

void ReadBlockFlags(d88::D88Image& image, BlockReport& report) {
  constexpr d88::SectorId kLeadId{kCylinder, kHead, kLeadSector, kSizeCode};
  if (report.Holds(0)) NoteFlags(image, kTrack, kLeadId, 0, report);
  for (int slot = 1; slot < kSlots && report.Holds(slot); ++slot) {
    std::int32_t track = 0;
    d88::SectorId id;
    RunSector(slot - 1, track, id);
    NoteFlags(image, track, id, slot, report);
  }
}

ListedBlock::ListedBlock(const d88::D88Image& image) {
  for (std::size_t i = 0; i < usable.size(); ++i) usable[i] = image.HasTrack(kTrack + static_cast<std::int32_t>(i));
}

ListedBlock::Found* ListedBlock::Wanted(std::int32_t listed, const d88::SectorId& id) {
  if (listed == kTrack && id == d88::SectorId{kCylinder, kHead, kLeadSector, kSizeCode}) return &lead;
  if (id.c != listed / 2 || id.h != listed % 2 || id.n != kSizeCode || id.r < kFirstSectorOfTrack ||
      id.r > kLastSectorOfTrack) {
    return nullptr;
  }
  // R 1 of track 2 stands where the lead sector is read from, before the
  // run; the run's slot k is R k mod 16 + 1 of track 2 + k / 16.
  const std::int32_t slot = (listed - kTrack) * kLastSectorOfTrack + id.r - kFirstSectorOfTrack;
  return slot >= 1 && slot <= kRunSlots ? &run[static_cast<std::size_t>(slot - 1)] : nullptr;
}

void ListedBlock::Sectors(std::int32_t listed, const d88::SectorHeader* records, std::int32_t count) {
  if (listed < kTrack || listed >= kTrack + static_cast<std::int32_t>(usable.size())) return;
  if (listed != track) {
    track = listed;
    walked = 0;
  }
  for (std::int32_t i = 0; i < count; ++i, ++walked) {
    Found* found = Wanted(listed, records[i].id);
    // A lookup finds the first header with its ID.
    if (found == nullptr || found->position >= 0) continue;
    *found = Found{records[i], walked, records[i].dataSize};
  }
}

void ListedBlock::EndTrack(std::int32_t ended, std::int64_t lastStored) {
  if (ended != track || walked == 0) return;
  // The track's last sector is the one the file may hold in part: a
  // header after a sector lies past all of its data.
  const auto cut = [&](Found& found) {
    if (found.position == walked - 1 && Wanted(ended, found.header.id) == &found) {
      found.stored = std::min(found.stored, lastStored);
    }
  };
  cut(lead);
  for (Found& found : run) cut(found);
  track = -1;
}

std::int32_t ListedBlock::ReadBytes(const Found& found) {
  if (found.position < 0) return 0;
  return static_cast<std::int32_t>(std::min<std::int64_t>({found.header.dataSize, kSlotSize, found.stored}));
}

// Sector k of the run, as ReadSectors reads it: whole, or the stop.
bool ListedBlock::RunSectorWhole(std::int32_t k, RunStop& stop) const {
  RunSector(k, stop.track, stop.id);
  const Found& found = run[static_cast<std::size_t>(k)];
  if (!usable[static_cast<std::size_t>(stop.track - kTrack)]) {
    stop.reason = StopReason::kTrackAbsent;
    return false;
  }
  if (found.position < 0) {
    stop.reason = StopReason::kMissing;
    return false;
  }
  stop.bytes = ReadBytes(found);
  stop.reason = ShortReason(stop.bytes, found.header.dataSize);
  return stop.bytes == kSlotSize;
}

BlockReport ListedBlock::Report() const {
  BlockReport report;
  // An empty lead sector is there all the same; only a missing one is none.
  if (lead.position >= 0) report.leadBytes = ReadBytes(lead);
  RunStop stop;
  while (report.runSectors < kRunSlots && RunSectorWhole(report.runSectors, stop)) {
    stop = RunStop{};
    ++report.runSectors;
  }
  if (report.runSectors < kRunSlots) report.stop = stop;
  if (report.Holds(0)) NoteHeaderFlags(lead.header, 0, report);
  for (int slot = 1; slot < kSlots && report.Holds(slot); ++slot) {
    NoteHeaderFlags(run[static_cast<std::size_t>(slot - 1)].header, slot, report);
  }
  return report;
}

bool BlockReport::Holds(int slot) const {
  if (slot == 0) return leadBytes.value_or(0) > 0;
  if (slot <= runSectors) return true;
  return slot == runSectors + 1 && stop && stop->bytes > 0;
}

std::string DataSlots(const BlockReport& report) {
  return Ranges([&report](int slot) { return report.Holds(slot); });
}

std::string BlockDigests::Crc32Text() const {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) console::AppendHexByte(text, static_cast<std::uint8_t>(crc32 >> shift));
  return text;
}

std::string BlockDigests::Sha256Text() const {
  return console::HexBytes(std::string_view(reinterpret_cast<const char*>(sha256.data()), sha256.size()));
}

std::string DescribeBlock(const BlockReport& report, const std::optional<BlockDigests>& digests) {
  std::string line = "block";
  if (report.Complete()) line += " complete";
  line += " lead " + (report.leadBytes ? std::to_string(*report.leadBytes) : std::string("missing"));
  line += " run " + std::to_string(report.runSectors) + "/" + std::to_string(kRunSlots);
  if (report.stop) {
    const RunStop& stop = *report.stop;
    line += " stop " + FormatSectorId(stop.id) + " track " + std::to_string(stop.track);
    switch (stop.reason) {
      case StopReason::kMissing: line += " missing"; break;
      case StopReason::kTrackAbsent: line += " absent"; break;
      case StopReason::kShort: line += " short " + std::to_string(stop.bytes); break;
      case StopReason::kCutOff: line += " cut " + std::to_string(stop.bytes); break;
    }
  }
  line += " data " + DataSlots(report);
  line += " zero " + Ranges([&report](int slot) { return !report.Holds(slot); });
  const auto flagged = [&line](const char* word, const std::bitset<kSlots>& slots) {
    if (slots.any()) line += std::string(" ") + word + " " + Ranges([&slots](int slot) { return slots.test(static_cast<std::size_t>(slot)); });
  };
  flagged("crc", report.crcError);
  flagged("deleted", report.deleted);
  flagged("status", report.otherStatus);
  if (digests) line += " crc32 " + digests->Crc32Text();
  return line;
}

}  // namespace prog_block
