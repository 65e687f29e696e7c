// The block as progcut and d88info read it: its bytes slot by slot, and the
// report that says which slots hold the image's bytes and why the rest are
// zero.

#include "prog_block/prog_block.h"

#include "disk_image/image_reading.h"
#include "disk_image/image_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "digest/digest.h"
#include "disk_image/d88_checks.h"
#include "image_builder/image_builder.h"
#include "image_builder/sample_images.h"
#include "prog_block/block_digests.h"
#include "prog_block/sector_id_text.h"
#include "tests/damaged_images.h"
#include "tests/failing_source.h"
#include "tests/sentinel_buffer.h"
#include "tests/test_support.h"

namespace prog_block {
namespace {

using image_builder::Bytes;
using image_builder::ImageBuilder;

class ProgBlockTest : public ::testing::Test {
 protected:
  void Read(const ImageBuilder& builder, std::int32_t index = 0) {
    ASSERT_TRUE(image.Open(files.Write(builder.bytes()).c_str()));
    block.bytes.fill(d88test::kSentinel);
    ReadProgBlock(image, index, block);
  }
  Bytes BlockBytes() const { return Bytes(block.bytes.begin(), block.bytes.end()); }

  d88test::ImageFiles files;
  d88::D88Image image;
  ProgBlock block;
};

// The bytes and the report, its flags too, from the same lookups.
TEST_F(ProgBlockTest, BytesAndReportOfDamagedImages) {
  for (const d88test::DamagedImage& c : d88test::DamagedImages()) {
    SCOPED_TRACE(c.name);
    Read(c.image);
    EXPECT_EQ(BlockBytes(), c.prog.value_or(Bytes(16384, 0)));
    EXPECT_EQ(block.report.NothingFound(), !c.prog.has_value());
    EXPECT_FALSE(block.readFailed);
    EXPECT_FALSE(image.GetFileError());
    EXPECT_EQ(DescribeBlock(block.report), c.blockLine);
    EXPECT_EQ(block.report.Complete(), c.blockLine.rfind("block complete", 0) == 0);
  }
}

TEST_F(ProgBlockTest, LeadSectorIsReadWithAtMost256Bytes) {
  // A lead sector of 300 bytes and no sector 2 after it: slot 1 stays zero,
  // not filled with the lead's last 44 bytes.
  for (const int size : {300, 256, 100, 0}) {
    SCOPED_TRACE(size);
    auto track = image_builder::StandardTrack(2);
    track[0].dataSize = size;
    track[1].id.r = 0x55;
    ImageBuilder builder;
    builder.AddDisk();
    for (int t = 0; t < 8; ++t) builder.AddTrack(t, t == 2 ? track : image_builder::StandardTrack(t));
    Read(builder);
    Bytes expected(16384, 0);
    const Bytes lead = image_builder::SectorData(2, {1, 0, 0xF7, 1}, size);
    std::copy(lead.begin(), lead.begin() + std::min(size, 256), expected.begin());
    EXPECT_EQ(BlockBytes(), expected);
    EXPECT_EQ(block.report.leadBytes, std::min(size, 256));
    EXPECT_EQ(block.report.runSectors, 0);
    const std::string data = size > 0 ? "0" : "-";
    const std::string zero = size > 0 ? "1-63" : "0-63";
    EXPECT_EQ(DescribeBlock(block.report), "block lead " + std::to_string(std::min(size, 256)) +
                                               " run 0/63 stop 01:00:02:01 track 2 missing data " + data + " zero " +
                                               zero);
  }
}

TEST_F(ProgBlockTest, AnImageThatCannotBeSelectedGivesZeros) {
  Read(image_builder::StandardImage(4), 1);
  EXPECT_EQ(BlockBytes(), Bytes(16384, 0));
  EXPECT_EQ(DescribeBlock(block.report),
            "block lead missing run 0/63 stop 01:00:02:01 track 2 absent data - zero 0-63");
}

// A failed read of another disk's header leaves the block whole; a block
// read that fails after it is still a failed read, though the file's first
// error came before the block. The header fails part way, so that the
// window moves there and the block is read again, whatever the policy.
TEST_F(ProgBlockTest, ABlockReadThatFailsAfterAnotherFailureIsAFailedRead) {
  ImageBuilder builder = image_builder::StandardImage(41, "FIRST");
  builder.AddDisk("SECOND").AddTrack(0, image_builder::StandardTrack(0));
  const Bytes& bytes = builder.bytes();
  for (const d88::ReadPolicy policy : {d88::ReadPolicy::kWindow, d88::ReadPolicy::kDirect}) {
    SCOPED_TRACE(policy == d88::ReadPolicy::kWindow ? "window" : "direct");
    d88test::Fault fault;
    fault.badFrom = static_cast<std::int64_t>(builder.DiskStart(1)) + 100;
    fault.badTo = fault.badFrom + 1;
    int reads = 0;
    ASSERT_TRUE(d88::ImageReading::Open(image, d88test::MakeFailingSource(bytes, fault, &reads), policy));
    ASSERT_EQ(image.GetDiskCount(), 1);
    ASSERT_EQ(image.GetFileErrorCount(), 1u);
    const int indexReads = reads;
    ReadProgBlock(image, 0, block);
    EXPECT_FALSE(block.readFailed);
    EXPECT_EQ(BlockBytes(), image_builder::ExpectedProg());
    ASSERT_GT(reads, indexReads);
    for (int read = indexReads + 1; read <= reads; ++read) {
      SCOPED_TRACE(::testing::Message() << "read " << read << " of " << reads);
      fault.read = read;
      ASSERT_TRUE(d88::ImageReading::Open(image, d88test::MakeFailingSource(bytes, fault), policy));
      ReadProgBlock(image, 0, block);
      EXPECT_TRUE(block.readFailed);
      EXPECT_EQ(image.GetFileErrorCount(), 2u);
    }
  }
}

// The block a walk over the tracks' listings gives, fed as d88info feeds
// it; by default in parts of 5 headers, so that a track comes in several.
// Without `feed`, the same listing alone, and the block of no track.
ProgBlock ListedProgBlock(d88::D88Image& image, std::int32_t index, std::int32_t part = 5, bool feed = true) {
  image.Select(index);
  ListedBlock listed(image);
  std::vector<d88::SectorHeader> records(static_cast<std::size_t>(part));
  for (std::int32_t track = 0; track < d88::kTrackCount; ++track) {
    d88::D88Image::ListingCursor cursor;
    for (std::int32_t got; (got = image.ListSectorRecords(track, records.data(), part, cursor)) > 0;) {
      if (feed) listed.Sectors(track, records.data(), got, cursor.End());
    }
  }
  return listed.Block();
}

// The block from the listing is the one from the lookups, byte for byte
// and field for field, on every damaged image and on those where a lookup
// and a listing could part: a track at another's offset, an ID stored
// twice with other flags or other bytes, a header that ends the track
// before the run's sectors, the lead sector last on its track and cut by
// the file's end, sectors shorter and longer than a slot.
TEST_F(ProgBlockTest, TheListingGivesTheBlockOfTheLookups) {
  std::vector<std::pair<std::string, ImageBuilder>> images;
  for (const d88test::DamagedImage& c : d88test::DamagedImages()) images.emplace_back(c.name, c.image);
  const auto with = [&](const char* name, const std::function<void(ImageBuilder&)>& damage) {
    ImageBuilder builder = image_builder::StandardImage(4);
    damage(builder);
    images.emplace_back(name, builder);
  };
  with("track 3 at track 2's offset",
       [](ImageBuilder& b) { b.PatchTrackOffset(3, static_cast<std::uint32_t>(b.SectorAt(2, 0) - b.DiskStart(0))); });
  with("R 5 twice, the second with a CRC error", [](ImageBuilder& b) { b.PatchR(2, 5, 5).PatchStatus(2, 5, 0xB0); });
  with("R 5 twice, the first with a CRC error", [](ImageBuilder& b) { b.PatchR(2, 5, 5).PatchStatus(2, 4, 0xB0); });
  with("a count of 0 before R 9 of track 3", [](ImageBuilder& b) { b.PatchSectorCount(3, 8, 0); });
  with("a count of 8 on track 4", [](ImageBuilder& b) { b.PatchSectorCount(4, 0, 8); });
  with("the run's sectors on the wrong head", [](ImageBuilder& b) { b.PatchByte(b.SectorAt(4, 3) + 1, 1); });
  ImageBuilder leadLast;
  leadLast.AddDisk("LAST");
  for (int track = 0; track < 8; ++track) {
    std::vector<image_builder::Sector> sectors = image_builder::StandardTrack(track);
    if (track == 2) std::rotate(sectors.begin(), sectors.begin() + 1, sectors.end());
    leadLast.AddTrack(track, sectors);
  }
  images.emplace_back("the lead sector last", leadLast);
  ImageBuilder cutLead = leadLast;
  cutLead.Truncate(cutLead.DataAt(2, 15) + 100);
  images.emplace_back("the lead sector last, cut by the file's end", cutLead);
  ImageBuilder twoDisks = image_builder::StandardImage(4);
  twoDisks.AddDisk("SECOND").AddTrack(2, image_builder::StandardTrack(3)).AddTrack(3, image_builder::StandardTrack(2));
  images.emplace_back("a second disk", twoDisks);
  // Sectors of other sizes in front of the run's, and the run's own of 300
  // and 100 bytes: a place a record off is other bytes.
  ImageBuilder sizes;
  sizes.AddDisk("SIZES");
  for (int track = 0; track < 8; ++track) {
    std::vector<image_builder::Sector> sectors = image_builder::StandardTrack(track);
    if (track == 3) {
      sectors[4].dataSize = 300;
      sectors[9].dataSize = 100;
      sectors.insert(sectors.begin(), image_builder::Sector{{9, 9, 9, 0}, 129});
      sectors.insert(sectors.begin(), image_builder::Sector{{9, 9, 8, 2}, 0});
    }
    sizes.AddTrack(track, sectors);
  }
  images.emplace_back("sectors of other sizes", sizes);
  // R 7 of track 4 stored twice, each time with bytes of its own.
  ImageBuilder twice;
  twice.AddDisk("TWICE");
  for (int track = 0; track < 8; ++track) {
    std::vector<image_builder::Sector> sectors = image_builder::StandardTrack(track);
    if (track == 4) sectors.push_back(image_builder::Sector{sectors[6].id, 256, -1, 1});
    if (track == 4) std::swap(sectors[6], sectors.back());
    twice.AddTrack(track, sectors);
  }
  images.emplace_back("R 7 twice with other bytes", twice);
  for (const auto& [name, builder] : images) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(image.Open(files.Write(builder.bytes()).c_str()));
    for (std::int32_t index = 0; index <= image.GetDiskCount(); ++index) {
      SCOPED_TRACE(::testing::Message() << "disk " << index);
      ReadProgBlock(image, index, block);
      for (const std::int32_t part : {5, 1, 4096}) {
        SCOPED_TRACE(::testing::Message() << "parts of " << part);
        const ProgBlock listed = ListedProgBlock(image, index, part);
        EXPECT_EQ(DescribeBlock(listed.report), DescribeBlock(block.report));
        EXPECT_TRUE(listed.report == block.report);
        EXPECT_EQ(Bytes(listed.bytes.begin(), listed.bytes.end()), BlockBytes());
        EXPECT_FALSE(listed.readFailed);
      }
    }
  }
}

// The bytes the reads of `log` (offset, bytes) brought in all, each
// checked to be brought in once.
std::int64_t BytesReadOnce(std::vector<std::pair<std::int64_t, std::int32_t>> log) {
  std::sort(log.begin(), log.end());
  std::int64_t total = 0;
  for (std::size_t i = 0; i < log.size(); ++i) {
    total += log[i].second;
    if (i > 0) {
      EXPECT_LE(log[i - 1].first + log[i - 1].second, log[i].first) << "read twice at " << log[i].first;
    }
  }
  return total;
}

// The block's bytes come from the walk's own pages: the listing with the
// block reads no byte of the file twice, and beyond the listing alone no
// more than the block's 65 sectors of 256 bytes (where the walk skipped
// their data), on a disk many times the reader's cache (where a block
// read after the walk reads its pages again), on tracks of thousands of
// headers and of distinct IDs, and on sectors wider than a page stored
// out of order.
TEST_F(ProgBlockTest, TheListedBlockReadsNoByteTwice) {
  for (const auto& [kind, cylinders] : std::vector<std::pair<std::string, int>>{
           {"standard", 41}, {"header-heavy", 4}, {"distinct-1024", 8}, {"shuffled-24000", 8}}) {
    SCOPED_TRACE(kind);
    const Bytes bytes = image_builder::SampleImage(kind, cylinders)->bytes();
    ASSERT_TRUE(image.Open(std::span<const std::uint8_t>(bytes)));
    ReadProgBlock(image, 0, block);
    std::array<std::int64_t, 2> read{};
    for (const bool withBlock : {false, true}) {
      std::vector<std::pair<std::int64_t, std::int32_t>> log;
      d88::D88Image logged;
      ASSERT_TRUE(logged.Open(d88test::MakeFailingSource(bytes, {}, nullptr, &log)));
      const ProgBlock listed = ListedProgBlock(logged, 0, 1 << 16, withBlock);
      if (withBlock) {
        EXPECT_EQ(Bytes(listed.bytes.begin(), listed.bytes.end()), BlockBytes());
      }
      read[withBlock] = BytesReadOnce(log);
    }
    EXPECT_GE(read[1], read[0]);
    EXPECT_LE(read[1], read[0] + kBlockSectors * kSlotSize) << read[1] - read[0] << " more";
  }
}

// A read of a sector's data that fails is a failed read of the block,
// from the listing as from the lookups, and leaves it no digests; over the
// plain reads the walk reads the headers alone, so that only the block's
// own read meets the bad bytes.
TEST_F(ProgBlockTest, AFailedDataReadOfTheListedBlockIsAFailedRead) {
  const ImageBuilder builder = image_builder::StandardImage(4);
  const Bytes& bytes = builder.bytes();
  for (const std::size_t bad : {builder.DataAt(2, 0) + 255, builder.DataAt(5, 15)}) {
    for (const d88::ReadPolicy policy : {d88::ReadPolicy::kWindow, d88::ReadPolicy::kDirect}) {
      SCOPED_TRACE(::testing::Message() << "bad byte at " << bad
                                        << (policy == d88::ReadPolicy::kWindow ? ", window" : ", direct"));
      d88test::Fault fault;
      fault.badFrom = static_cast<std::int64_t>(bad);
      fault.badTo = fault.badFrom + 1;
      ASSERT_TRUE(d88::ImageReading::Open(image, d88test::MakeFailingSource(bytes, fault), policy));
      const ProgBlock listed = ListedProgBlock(image, 0);
      EXPECT_TRUE(listed.readFailed);
      EXPECT_FALSE(DigestsOf(listed).has_value());
      ReadProgBlock(image, 0, block);
      EXPECT_TRUE(block.readFailed);
    }
  }
}

// The digests are those of the bytes progcut writes of each damaged disk,
// from the lookups and from the listing alike, and there are none where
// it writes nothing; the CRC-32 as computed bit by bit here.
TEST_F(ProgBlockTest, DigestsAreThoseOfTheBytesProgcutWrites) {
  for (const d88test::DamagedImage& c : d88test::DamagedImages()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(image.Open(files.Write(c.image.bytes()).c_str()));
    ReadProgBlock(image, 0, block);
    const std::optional<BlockDigests> digests = DigestsOf(block);
    ASSERT_EQ(digests.has_value(), c.prog.has_value());
    EXPECT_EQ(DigestsOf(ListedProgBlock(image, 0)), digests);
    if (!c.prog) continue;
    EXPECT_EQ(digests->Crc32Text(), d88test::Crc32Text(*c.prog));
    digest::Sha256Digest sha256{};
    ASSERT_TRUE(digest::Sha256(*c.prog, sha256));
    EXPECT_EQ(digests->sha256, sha256);
  }
  // A disk the file does not hold has nothing to cut.
  ReadProgBlock(image, 1, block);
  EXPECT_FALSE(DigestsOf(block).has_value());
  EXPECT_FALSE(DigestsOf(ListedProgBlock(image, 1)).has_value());
}

// The digests as the crc32 and sha256sum tools print them: every digit,
// the high ones first, leading zeros kept; the CRC-32 last on the block
// line.
TEST_F(ProgBlockTest, DigestsInTheirDigits) {
  BlockDigests digests;
  digests.crc32 = 0x0000abcdu;
  for (std::size_t i = 0; i < digests.sha256.size(); ++i) digests.sha256[i] = static_cast<std::uint8_t>(i * 8);
  EXPECT_EQ(digests.Crc32Text(), "0000abcd");
  EXPECT_EQ(digests.Sha256Text(), "0008101820283038404850586068707880889098a0a8b0b8c0c8d0d8e0e8f0f8");
  digests.crc32 = 0xf0000001u;
  EXPECT_EQ(digests.Crc32Text(), "f0000001");
  BlockReport report;
  report.leadBytes = 256;
  report.runSectors = 63;
  EXPECT_EQ(DescribeBlock(report, digests), "block complete lead 256 run 63/63 data 0-63 zero - crc32 f0000001");
  report.crcError.set(3);
  EXPECT_EQ(DescribeBlock(report, digests), "block lead 256 run 63/63 data 0-63 zero - crc 3 crc32 f0000001");
}

TEST_F(ProgBlockTest, RangesOfSlots) {
  BlockReport report;
  report.runSectors = 5;
  report.stop = RunStop{3, {1, 1, 5, 1}, StopReason::kShort, 7};
  EXPECT_EQ(DescribeBlock(report), "block lead missing run 5/63 stop 01:01:05:01 track 3 short 7 data 1-6 zero 0,7-63");
  report.leadBytes = 1;
  report.stop->bytes = 0;
  report.stop->reason = StopReason::kCutOff;
  EXPECT_EQ(DescribeBlock(report), "block lead 1 run 5/63 stop 01:01:05:01 track 3 cut 0 data 0-5 zero 6-63");
  report.runSectors = 62;
  report.stop->bytes = 1;
  EXPECT_EQ(DescribeBlock(report), "block lead 1 run 62/63 stop 01:01:05:01 track 3 cut 1 data 0-63 zero -");
  report.leadBytes.reset();
  report.runSectors = 0;
  report.stop->bytes = 0;
  EXPECT_EQ(DescribeBlock(report), "block lead missing run 0/63 stop 01:01:05:01 track 3 cut 0 data - zero 0-63");
}

TEST(SectorIdText, EachByteInUpperCaseJoinedByColons) {
  EXPECT_EQ(FormatSectorId(d88::SectorId{0x01, 0x00, 0xF7, 0x01}), "01:00:F7:01");
  std::string text = "id ";
  AppendSectorId(text, d88::SectorId{0xFF, 0x10, 0x0C, 0xA0});
  EXPECT_EQ(text, "id FF:10:0C:A0");
}

}  // namespace
}  // namespace prog_block
