#include "prog_block/prog_block.h"

#include <algorithm>
#include <cstdio>

#include "console/hex_text.h"
#include "prog_block/sector_id_text.h"

namespace prog_block {

namespace {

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

// Why the run stopped at a sector of which a read of 256 bytes gets
// `bytes`, of the data size `dataSize`: the file's end, where it comes
// before the sector's own end; a data size below 256 otherwise.
StopReason ShortReason(std::int32_t bytes, std::int32_t dataSize) {
  return bytes < std::min(dataSize, kSlotSize) ? StopReason::kCutOff : StopReason::kShort;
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

namespace {

// Made once, when the program is built.
constexpr std::array<BlockSector, kBlockSectors> kSectors = [] {
  std::array<BlockSector, kBlockSectors> all;
  const auto id = [](const d88::RunSector& at, std::int32_t r) {
    return d88::SectorId{static_cast<std::uint8_t>(at.c), static_cast<std::uint8_t>(at.h), static_cast<std::uint8_t>(r),
                         static_cast<std::uint8_t>(kSizeCode)};
  };
  d88::RunSector at{kTrack, kCylinder, kHead, kRunFirstSector};
  all[0] = {kTrack, id(at, kLeadSector)};
  for (int k = 0; k < kRunSectors; ++k) {
    all[static_cast<std::size_t>(1 + k)] = {at.track, id(at, at.r)};
    at = d88::NextRunSector(at, kFirstSectorOfTrack, kLastSectorOfTrack);
  }
  return all;
}();

// Zeroes what the sectors' data reads (`got` bytes each, in the order of
// BlockSectors()) did not put in the block's slots: a read writes no byte
// past those it gives, and the slots the run did not reach hold nothing of
// the sectors read there.
void ZeroUnread(const std::array<std::int32_t, kBlockSectors>& got, ProgBlock& block) {
  const BlockReport& report = block.report;
  const int reached = 1 + report.runSectors + (report.stop ? 1 : 0);
  for (int slot = 0; slot < kSlots; ++slot) {
    const std::int32_t filled = slot < reached ? got[static_cast<std::size_t>(slot)] : 0;
    if (filled < kSlotSize) {
      std::fill(block.bytes.begin() + slot * kSlotSize + filled, block.bytes.begin() + (slot + 1) * kSlotSize, 0);
    }
  }
}

}  // namespace

const std::array<BlockSector, kBlockSectors>& BlockSectors() { return kSectors; }

void BlockRule::Lead(const FoundSector& found) {
  // An empty lead sector is there all the same; only a missing one is none.
  if (!found.found) return;
  report.leadBytes = found.bytes;
  lead = found.header;
}

bool BlockRule::Run(int k, const FoundSector& found) {
  // The run's last sector lands past the block: read, and nothing more.
  if (k >= kRunSlots) return false;
  if (found.found && found.bytes == kSlotSize) {
    run[static_cast<std::size_t>(k)] = found.header;
    ++report.runSectors;
    return true;
  }
  const BlockSector& sector = BlockSectors()[static_cast<std::size_t>(1 + k)];
  RunStop stop{sector.track, sector.id};
  if (!found.trackUsable) {
    stop.reason = StopReason::kTrackAbsent;
  } else if (!found.found) {
    stop.reason = StopReason::kMissing;
  } else {
    stop.bytes = found.bytes;
    stop.reason = ShortReason(found.bytes, found.header.dataSize);
    // A slot partly filled carries the flags of its sector too.
    run[static_cast<std::size_t>(k)] = found.header;
  }
  report.stop = stop;
  return false;
}

BlockReport BlockRule::Report() const {
  BlockReport done = report;
  if (done.Holds(0)) NoteHeaderFlags(lead, 0, done);
  for (int slot = 1; slot < kSlots && done.Holds(slot); ++slot) {
    NoteHeaderFlags(run[static_cast<std::size_t>(slot - 1)], slot, done);
  }
  return done;
}

void ReadProgBlock(d88::D88Image& image, std::int32_t index, ProgBlock& block) {
  // Each sector's data straight into its slot, the lead sector's first;
  // the run's 64th, past the block's end, into a slot of its own.
  std::array<std::uint8_t, kSlotSize> pastTheBlock;
  std::array<std::int32_t, kBlockSectors> got{};
  const std::uint32_t errorsBefore = image.GetFileErrorCount();
  // A damaged image is salvaged, not refused: whatever cannot be read stays
  // zero, so the results only feed the report.
  image.Select(index);
  block.report = BlockRule::Decide([&](int i) {
    const BlockSector& sector = BlockSectors()[static_cast<std::size_t>(i)];
    const d88::SectorId& id = sector.id;
    FoundSector found;
    found.trackUsable = image.HasTrack(sector.track);
    // No header that a lookup can find holds a count of 0.
    found.header.sectorCount = 0;
    std::uint8_t* slot =
        i < kSlots ? block.bytes.data() + static_cast<std::size_t>(i) * kSlotSize : pastTheBlock.data();
    found.bytes = image.ReadSector(sector.track, id.c, id.h, id.r, id.n, slot, kSlotSize, found.header);
    found.found = found.header.sectorCount != 0;
    got[static_cast<std::size_t>(i)] = found.bytes;
    return found;
  });
  ZeroUnread(got, block);
  // Open stops indexing at the first header it cannot read, so a disk past
  // the count with an error on the file is one whose header failed.
  const bool notIndexed = index >= image.GetDiskCount() && image.GetFileError();
  block.readFailed = notIndexed || image.GetFileErrorCount() != errorsBefore;
}

std::size_t ListedBlock::SlotOf(std::int32_t sectorTrack, const d88::SectorId& id) const {
  const std::uint32_t key =
      (std::uint32_t{id.c} << 24) | (std::uint32_t{id.h} << 16) | (std::uint32_t{id.r} << 8) | id.n;
  for (std::size_t slot = ((key ^ static_cast<std::uint32_t>(sectorTrack)) * 2654435761u) % kTableSlots;;
       slot = (slot + 1) % kTableSlots) {
    const Listed& entry = listed[slot];
    if (entry.track < 0 || (entry.track == sectorTrack && entry.id == id)) return slot;
  }
}

ListedBlock::ListedBlock(d88::D88Image& reader) : image(reader) {
  // Backwards, so that each slot's chain of sectors runs in their order.
  for (std::size_t i = kBlockSectors; i-- > 0;) {
    const BlockSector& sector = BlockSectors()[i];
    slotOf[i] = SlotOf(sector.track, sector.id);
    Listed& entry = listed[slotOf[i]];
    entry.track = sector.track;
    entry.id = sector.id;
    nextOfSlot[i] = entry.first;
    entry.first = static_cast<int>(i);
    usable[i] = image.HasTrack(sector.track);
    if (sector.track >= 0 && sector.track < d88::kTrackCount) wanted[static_cast<std::size_t>(sector.track)] = true;
  }
}

void ListedBlock::Sectors(std::int32_t listedTrack, const d88::SectorHeader* records, std::int32_t count,
                          std::int64_t end) {
  if (listedTrack < 0 || listedTrack >= d88::kTrackCount || !wanted[static_cast<std::size_t>(listedTrack)]) return;
  // Back from the end to the part's first header: each record is its
  // header and its data, and the next header follows the data. A part
  // holds at most 2^31 records of at most 65,551 bytes, far inside the
  // range of the sum.
  std::int64_t at = end;
  for (std::int32_t i = 0; i < count; ++i) at -= d88::kSectorHeaderSize + std::int64_t{records[i].dataSize};
  for (std::int32_t i = 0; i < count; ++i) {
    const d88::SectorHeader& header = records[i];
    const std::int64_t data = at + d88::kSectorHeaderSize;
    at = data + header.dataSize;
    Listed& entry = listed[SlotOf(listedTrack, header.id)];
    // A lookup finds the first header with its ID.
    if (entry.track < 0 || entry.listed) continue;
    entry.header = header;
    entry.listed = true;
    ReadData(entry, data);
  }
}

void ListedBlock::ReadData(const Listed& entry, std::int64_t data) {
  const std::uint32_t errorsBefore = image.GetFileErrorCount();
  for (int i = entry.first; i >= 0; i = nextOfSlot[static_cast<std::size_t>(i)]) {
    const auto at = static_cast<std::size_t>(i);
    std::uint8_t* into = at < kSlots ? block.bytes.data() + at * kSlotSize : pastTheBlock.data();
    // As a lookup's read of at most 256 bytes: fewer where the file ends.
    got[at] = image.ReadFileBytes(data, into, std::min(entry.header.dataSize, kSlotSize));
  }
  if (image.GetFileErrorCount() != errorsBefore) block.readFailed = true;
}

const ProgBlock& ListedBlock::Block() {
  block.report = BlockRule::Decide([this](int i) {
    const auto at = static_cast<std::size_t>(i);
    const Listed& entry = listed[slotOf[at]];
    FoundSector found;
    found.trackUsable = usable[at];
    found.found = entry.listed;
    found.header = entry.header;
    found.bytes = got[at];
    return found;
  });
  ZeroUnread(got, block);
  return block;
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
    if (slots.any())
      line += std::string(" ") + word + " " +
              Ranges([&slots](int slot) { return slots.test(static_cast<std::size_t>(slot)); });
  };
  flagged("crc", report.crcError);
  flagged("deleted", report.deleted);
  flagged("status", report.otherStatus);
  if (digests) line += " crc32 " + digests->Crc32Text();
  return line;
}

}  // namespace prog_block
