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

namespace prog_block {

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

  bool operator==(const RunStop&) const = default;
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

  bool operator==(const BlockReport&) const = default;
};

struct ProgBlock {
  std::array<std::uint8_t, kProgSize> bytes{};
  BlockReport report;
  // A read or seek that the block needed failed: its own reads, the header
  // of its disk, or the header of a disk that Open could not index for it.
  // Its zeros may then stand for bytes the disk holds.
  bool readFailed = false;
};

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

// The report of the block from a walk over the disk's tracks that the
// caller makes anyway (d88info lists every track): the headers of the
// sectors ReadProgBlock and ReadBlockFlags look up, taken from the listing
// instead, so that the report costs no read of its own. A lookup finds the
// first header of a track's listing that carries its ID, and a sector's
// data is all in the file but where the file ends inside the track's last,
// so the report is the one those two give for the disk, field for field.
//
// Calling order: construct with the disk image current (after a Select of
// it, successful or not); then for the tracks in index order, each at
// most once, every part of a track's listing in turn (as
// ListSectorRecords gives it from a new cursor) to Sectors, and EndTrack
// with how many bytes of the data of the track's last sector the file
// holds once its listing has ended; Report() at the end. A track the
// caller does not list reads as one that lists no sector.
class ListedBlock {
 public:
  explicit ListedBlock(const d88::D88Image& image);
  void Sectors(std::int32_t track, const d88::SectorHeader* records, std::int32_t count);
  void EndTrack(std::int32_t track, std::int64_t lastStored);
  BlockReport Report() const;

 private:
  // The first header of a track's listing with a sector's ID.
  struct Found {
    d88::SectorHeader header;
    std::int64_t position = -1;  // in its track's listing; -1 when not listed
    std::int64_t stored = 0;     // bytes of its data the file holds
  };
  // Where a header of track `listed` with this ID is kept: the lead
  // sector's, a slot's of the run, or none.
  Found* Wanted(std::int32_t listed, const d88::SectorId& id);
  // Bytes a read of at most 256 gets from `found`; 0 when it is not listed.
  static std::int32_t ReadBytes(const Found& found);
  // Whether sector k of the run (0 to 62) is read whole; `stop` says why
  // not where it is not.
  bool RunSectorWhole(std::int32_t k, RunStop& stop) const;

  // Whether the tracks the block lies on, 2 to 5, are usable.
  std::array<bool, 4> usable{};
  Found lead;
  std::array<Found, kRunSlots> run;
  std::int32_t track = -1;  // the track whose listing is being fed
  std::int64_t walked = 0;  // its headers fed so far
};

// The digests of the 16,384 bytes progcut writes of a disk, as catalogues
// of disk images list them (block_digests.h reads them).
struct BlockDigests {
  std::uint32_t crc32 = 0;
  std::array<std::uint8_t, 32> sha256{};

  // Each in lower-case hex as the crc32 and sha256sum tools print them: the
  // CRC's 8 digits from its highest, the SHA-256's 64 in its byte order.
  std::string Crc32Text() const;
  std::string Sha256Text() const;

  bool operator==(const BlockDigests&) const = default;
};

// The report as d88info's block line, in ASCII words, without its indent
// or line end, the CRC-32 of the block last where `digests` are given;
// man/d88info.1.in describes its words.
std::string DescribeBlock(const BlockReport& report, const std::optional<BlockDigests>& digests = std::nullopt);

// The slots that hold bytes of the image, as DescribeBlock's "data" gives
// them: "0-47", "1-63", or "-" for none.
std::string DataSlots(const BlockReport& report);

}  // namespace prog_block

#endif  // PROG_BLOCK_PROG_BLOCK_H_
