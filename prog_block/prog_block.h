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
#include <cstddef>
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
    return leadBytes == kSlotSize && runSectors == kRunSlots && crcError.none() && deleted.none() && otherStatus.none();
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
  // Every byte written by ReadProgBlock, so not cleared before it.
  std::array<std::uint8_t, kProgSize> bytes;
  BlockReport report;
  // A read or seek that the block needed failed: its own reads, the header
  // of its disk, or the header of a disk that Open could not index for it.
  // Its zeros may then stand for bytes the disk holds.
  bool readFailed = false;
};

// The sectors the block is read from, in the order they are read: the
// lead sector, then the run's sectors, stepped as a run steps
// (d88::NextRunSector, R 1 to 16 a track). The run reads 64 sectors of 256
// bytes; the 64th lands past the block's 16,384 bytes and is read but not
// kept.
struct BlockSector {
  std::int32_t track = 0;
  d88::SectorId id;
};
inline constexpr int kRunSectors = kRunSlots + 1;
inline constexpr int kBlockSectors = 1 + kRunSectors;
const std::array<BlockSector, kBlockSectors>& BlockSectors();

// What the lookup of one of BlockSectors() found.
struct FoundSector {
  bool trackUsable = false;  // the track is there (d88::D88Image::HasTrack)
  bool found = false;        // a sector with the ID is on it
  d88::SectorHeader header;  // the first stored with the ID, when found
  std::int32_t bytes = 0;    // what a read of at most 256 bytes of it gives
};

// The one rule of the block, whoever looks its sectors up: what each slot
// holds (the lead sector in slot 0, sector k of the run in slot k + 1),
// where the run stops and why (the first sector a read of 256 bytes does
// not fill), and which flags the slots that hold bytes carry. It asks
// find(i) for BlockSectors()[i] in order, the lead sector first, and no
// further than the run goes: as a run reads, sector by sector, until one
// falls short.
class BlockRule {
 public:
  template <typename Find>
  static BlockReport Decide(Find find) {
    BlockRule rule;
    rule.Lead(find(0));
    for (int k = 0; k < kRunSectors && rule.Run(k, find(1 + k)); ++k) {
    }
    return rule.Report();
  }

 private:
  void Lead(const FoundSector& found);
  // Sector k of the run; false when the run stops there.
  bool Run(int k, const FoundSector& found);
  BlockReport Report() const;

  BlockReport report;
  d88::SectorHeader lead;
  std::array<d88::SectorHeader, kRunSlots> run{};  // the sector of each slot after the lead's
};

// Makes disk image `index` of `image` current and reads the block from it
// by the rule, as progcut does from image 0: one lookup a sector, its data
// (at most 256 bytes) read into its slot. `block` is filled whole (what is
// not read is zero), its report with the flags. block.readFailed tells
// whether the system failed one of those reads; an error elsewhere in the
// file (another disk's header or tracks) does not set it.
void ReadProgBlock(d88::D88Image& image, std::int32_t index, ProgBlock& block);

// The block by the rule, from a walk over the disk's tracks that the
// caller makes anyway (d88info lists every track): the first header of a
// track's listing that carries a sector's ID is the one its lookup finds,
// and that sector's data (at most 256 bytes) is read as the walk passes
// it, while its page is still in the reader's cache, so that the block
// costs no pass of its own. The block is the one ReadProgBlock gives for
// the disk, byte for byte and field for field. A sector whose page the
// cache no longer holds when its part of the listing is fed (one far
// ahead of the part's end on a track of tens of thousands of headers) is
// read again, at most a page a sector.
//
// Calling order: construct with the disk image current (after a Select of
// it, successful or not); then for the tracks in index order, each at
// most once, the records of its listing in order (as ListSectorRecords
// gives them from a new cursor) to Sectors, in parts of any size, each
// part's records listed one after another; Block() at the end. A track
// the caller does not list reads as one that lists no sector.
class ListedBlock {
 public:
  explicit ListedBlock(d88::D88Image& image);
  // `count` records of `track`'s listing, the next after those fed
  // before; `end` the file offset just past the data of the last of them
  // (ListingCursor::End() once they are listed), from which each one's
  // place follows: a header, its data, then the next header.
  void Sectors(std::int32_t track, const d88::SectorHeader* records, std::int32_t count, std::int64_t end);
  // The block: its bytes (what is not read is zero), its report, and
  // whether a read of one of its sectors' data failed. Valid until the
  // ListedBlock is gone.
  const ProgBlock& Block();

 private:
  // The first header of a track's listing with the ID of a sector of the
  // block (sectors of one track and ID share one).
  struct Listed {
    std::int32_t track = -1;  // -1 for a slot of the table no sector has
    d88::SectorId id;
    d88::SectorHeader header;
    bool listed = false;
    int first = -1;  // the first of its sectors in BlockSectors()
  };
  static constexpr std::size_t kTableSlots = 256;
  static_assert(kTableSlots >= 2 * kBlockSectors);
  // The slot of the table for a sector of `track` with `id`: its own, or
  // the free one where it would go.
  std::size_t SlotOf(std::int32_t track, const d88::SectorId& id) const;
  // Reads the data at file offset `data` of the sectors of `entry`.
  void ReadData(const Listed& entry, std::int64_t data);

  d88::D88Image& image;
  std::array<Listed, kTableSlots> listed;
  std::array<std::size_t, kBlockSectors> slotOf{};  // each sector's slot
  std::array<int, kBlockSectors> nextOfSlot{};      // the next sector of the same slot; -1 for none
  std::array<bool, kBlockSectors> usable{};
  std::array<bool, d88::kTrackCount> wanted{};  // the tracks the block lies on
  // What each sector's data read gave, into its slot of block.bytes; the
  // run's last sector, past the block, into `pastTheBlock`.
  std::array<std::int32_t, kBlockSectors> got{};
  ProgBlock block;
  std::array<std::uint8_t, kSlotSize> pastTheBlock;
};

// The digests of the 16,384 bytes progcut writes of a disk, as catalogues
// of disk images list them (block_digests.h makes them).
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
