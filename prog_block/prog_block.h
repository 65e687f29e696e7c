// The program block that progcut cuts out of a disk image, read once, by
// one piece of code, for both commands: progcut writes its bytes to "PROG",
// d88info shows its report, so that what d88info says is what progcut
// writes. 64 slots of 256 bytes: slot 0 the lead sector, slots 1 to 63 the
// run; the sectors' places are the constants of prog_block.cpp, and the
// table of them is in man/progcut.1.in. What cannot be read stays zero.

#ifndef PROG_BLOCK_PROG_BLOCK_H_
#define PROG_BLOCK_PROG_BLOCK_H_

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>

#include "disk_image/d88_format.h"
#include "disk_image/d88_image.h"

namespace progcut {

inline constexpr int kProgSize = 16384;
inline constexpr int kSlotSize = 256;
inline constexpr int kSlots = kProgSize / kSlotSize;
// The run's sectors that land in the block: slots 1 to 63.
inline constexpr int kRunSlots = kSlots - 1;

// Why the run stopped at a sector.
enum class StopReason {
  kMissing,      // no sector with that ID on its track
  kTrackAbsent,  // the track is absent (offset 0, or past the image's size)
  kShort,        // its data size is below 256
  kCutOff,       // the file ends inside it
};

// The sector at which the run stopped, when it stopped inside the block.
struct RunStop {
  std::int32_t track = 0;
  d88::SectorId id;
  StopReason reason = StopReason::kMissing;
  std::int32_t bytes = 0;  // the bytes of it that the block holds, 0 to 255
};

struct BlockReport {
  // Bytes of the lead sector in slot 0 (0 to 256); none when it is missing.
  std::optional<std::int32_t> leadBytes;
  // Sectors of the run read in full into slots 1 to 63 (0 to 63).
  std::int32_t runSectors = 0;
  // Where the run stopped, when runSectors is below 63.
  std::optional<RunStop> stop;
  // The slots that hold bytes of a sector stored with a CRC error (of its
  // ID or of its data), with a deleted-data mark (or the status that says
  // so), or with any other status than normal.
  std::bitset<kSlots> crcError, deleted, otherStatus;

  // A whole lead sector and the whole run, every sector of it stored as
  // read without fault.
  bool Complete() const {
    return leadBytes == kSlotSize && runSectors == kRunSlots && crcError.none() && deleted.none() &&
           otherStatus.none();
  }
  // Whether slot `slot` (0 to 63) holds bytes of the image; a slot partly
  // filled does.
  bool Holds(int slot) const;
  // Neither the lead sector nor the run's first sector is on the disk, so
  // that not one byte of the block comes from it.
  bool NothingFound() const {
    return !leadBytes && runSectors == 0 && stop &&
           (stop->reason == StopReason::kMissing || stop->reason == StopReason::kTrackAbsent);
  }
};

struct ProgBlock {
  std::array<std::uint8_t, kProgSize> bytes{};
  BlockReport report;
  // A read or seek that the block needed failed: its own reads, the header
  // of its disk, or the header of a disk that Open could not index for it.
  // Its zeros may then stand for bytes the disk holds.
  bool readFailed = false;
};

// A byte as two upper-case hex digits, and a sector ID as both commands
// show it: C:H:R:N, each so ("01:00:F7:01").
std::string Hex2(std::uint8_t byte);
std::string FormatSectorId(const d88::SectorId& id);

// Makes disk image `index` of `image` current and reads the block from it,
// as progcut does from image 0: Select, SetSectorRange(1, 16), ReadSector of
// the lead sector (at most 256 bytes), ReadSectors of the run. `block` is
// filled whole (what is not read is zero). block.readFailed tells whether
// the system failed one of those reads; an error elsewhere in the file
// (another disk's header or tracks) does not set it.
void ReadProgBlock(d88::D88Image& image, std::int32_t index, ProgBlock& block);

// Fills the flags of `report` (crcError, deleted, otherStatus) from the
// headers of the sectors its slots were read from, after ReadProgBlock on
// the same image: one more lookup a slot, which progcut, copying the bytes
// whatever they carry, does not need.
void ReadBlockFlags(d88::D88Image& image, BlockReport& report);

// The report as d88info's block line, in ASCII words, without its indent
// or line end; man/d88info.1.in describes its words.
std::string DescribeBlock(const BlockReport& report);

}  // namespace progcut

#endif  // PROG_BLOCK_PROG_BLOCK_H_
