// The block as progcut and d88info read it: its bytes slot by slot, and the
// report that says which slots hold the image's bytes and why the rest are
// zero.

#include "command_common/prog_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "tests/d88_builder.h"
#include "tests/test_support.h"

namespace progcut {
namespace {

using d88test::Bytes;
using d88test::ImageBuilder;

class ProgBlockTest : public ::testing::Test {
 protected:
  void Read(const ImageBuilder& builder, std::int32_t index = 0) {
    const auto path = dir / ("disk" + std::to_string(files++) + ".d88");
    d88test::WriteFile(path, builder.bytes());
    ASSERT_TRUE(image.Open(path.string().c_str()));
    block.bytes.fill(0xA5);
    ReadProgBlock(image, index, block);
  }
  Bytes BlockBytes() const { return Bytes(block.bytes.begin(), block.bytes.end()); }

  d88test::TempDir dir;
  d88::D88Image image;
  ProgBlock block;
  int files = 0;
};

// `good` with everything from byte `from` on set to zero.
Bytes ZeroFrom(Bytes bytes, std::size_t from) {
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), 0);
  return bytes;
}

TEST_F(ProgBlockTest, BytesAndReportOfDamagedImages) {
  const Bytes good = d88test::ExpectedProg();
  const Bytes lead = d88test::SectorData(2, {1, 0, 0xF7, 1}, 256);
  struct Case {
    const char* name;
    std::function<void(ImageBuilder&)> damage;
    Bytes bytes;
    std::string line;
  };
  const Case cases[] = {
      {"complete", [](ImageBuilder&) {}, good, "block complete lead 256 run 63/63 data 0-63 zero -"},
      {"no lead sector", [](ImageBuilder& b) { b.PatchR(2, 0, 0xF8); },
       [&] {
         Bytes bytes = good;
         std::fill(bytes.begin(), bytes.begin() + 256, 0);
         return bytes;
       }(),
       "block lead missing run 63/63 data 1-63 zero 0"},
      {"the run's first sector missing", [](ImageBuilder& b) { b.PatchR(2, 1, 0x55); }, ZeroFrom(good, 256),
       "block lead 256 run 0/63 stop 01:00:02:01 track 2 missing data 0 zero 1-63"},
      {"a sector of 128 bytes at the end of track 3", [](ImageBuilder& b) { b.PatchDataSize(3, 15, 128); },
       ZeroFrom(good, 31 * 256 + 128), "block lead 256 run 30/63 stop 01:01:10:01 track 3 short 128 data 0-31 zero 32-63"},
      {"an empty sector", [](ImageBuilder& b) { b.PatchDataSize(3, 15, 0); }, ZeroFrom(good, 31 * 256),
       "block lead 256 run 30/63 stop 01:01:10:01 track 3 short 0 data 0-30 zero 31-63"},
      {"track 3 absent", [](ImageBuilder& b) { b.PatchTrackOffset(3, 0); }, ZeroFrom(good, 16 * 256),
       "block lead 256 run 15/63 stop 01:01:01:01 track 3 absent data 0-15 zero 16-63"},
      {"the file ends inside track 5", [](ImageBuilder& b) { b.Truncate(b.DataAt(5, 15) + 255); },
       ZeroFrom(good, 63 * 256 + 255), "block lead 256 run 62/63 stop 02:01:10:01 track 5 cut 255 data 0-63 zero -"},
      {"the file ends before track 2", [](ImageBuilder& b) { b.Truncate(b.SectorAt(2, 0)); }, Bytes(16384, 0),
       "block lead missing run 0/63 stop 01:00:02:01 track 2 missing data - zero 0-63"},
      {"the 64th sector of the run missing", [](ImageBuilder& b) { b.PatchR(6, 0, 0x55); }, good,
       "block complete lead 256 run 63/63 data 0-63 zero -"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageBuilder builder = d88test::StandardImage(4);
    c.damage(builder);
    Read(builder);
    EXPECT_EQ(BlockBytes(), c.bytes);
    EXPECT_EQ(DescribeBlock(block.report), c.line);
    EXPECT_FALSE(image.GetFileError());
  }
}

TEST_F(ProgBlockTest, LeadSectorIsReadWithAtMost256Bytes) {
  // A lead sector of 300 bytes and no sector 2 after it: slot 1 stays zero,
  // not filled with the lead's last 44 bytes.
  for (const int size : {300, 256, 100, 0}) {
    SCOPED_TRACE(size);
    auto track = d88test::StandardTrack(2);
    track[0].dataSize = size;
    track[1].id.r = 0x55;
    ImageBuilder builder;
    builder.AddDisk();
    for (int t = 0; t < 8; ++t) builder.AddTrack(t, t == 2 ? track : d88test::StandardTrack(t));
    Read(builder);
    Bytes expected(16384, 0);
    const Bytes lead = d88test::SectorData(2, {1, 0, 0xF7, 1}, size);
    std::copy(lead.begin(), lead.begin() + std::min(size, 256), expected.begin());
    EXPECT_EQ(BlockBytes(), expected);
    EXPECT_EQ(block.report.leadBytes, std::min(size, 256));
    EXPECT_EQ(block.report.runSectors, 0);
    const std::string data = size > 0 ? "0" : "-";
    const std::string zero = size > 0 ? "1-63" : "0-63";
    EXPECT_EQ(DescribeBlock(block.report), "block lead " + std::to_string(std::min(size, 256)) +
                                               " run 0/63 stop 01:00:02:01 track 2 missing data " + data + " zero " + zero);
  }
}

TEST_F(ProgBlockTest, AnImageThatCannotBeSelectedGivesZeros) {
  Read(d88test::StandardImage(4), 1);
  EXPECT_EQ(BlockBytes(), Bytes(16384, 0));
  EXPECT_EQ(DescribeBlock(block.report), "block lead missing run 0/63 stop 01:00:02:01 track 2 absent data - zero 0-63");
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

TEST_F(ProgBlockTest, FlaggedSectorsAreNamedAndTheirBytesKept) {
  // The bytes are the image's whatever the flags say; the line names the
  // slots whose sector carried a fault, and only those the block holds.
  const Bytes good = d88test::ExpectedProg();
  const struct {
    const char* name;
    std::function<void(ImageBuilder&)> damage;
    Bytes bytes;
    std::string line;
  } cases[] = {
      {"data CRC error in slot 5", [](ImageBuilder& b) { b.PatchStatus(2, 5, 0xB0); }, good,
       "block lead 256 run 63/63 data 0-63 zero - crc 5"},
      {"ID CRC error in the lead sector", [](ImageBuilder& b) { b.PatchStatus(2, 0, 0xA0); }, good,
       "block lead 256 run 63/63 data 0-63 zero - crc 0"},
      {"deleted marks", [](ImageBuilder& b) { b.PatchDeletedMark(3, 0, 0x10).PatchDeletedMark(3, 4, 0x01); }, good,
       "block lead 256 run 63/63 data 0-63 zero - deleted 16,20"},
      {"the status of deleted data in the last slot", [](ImageBuilder& b) { b.PatchStatus(5, 15, 0x10); }, good,
       "block lead 256 run 63/63 data 0-63 zero - deleted 63"},
      {"no address mark, no data mark, another status",
       [](ImageBuilder& b) { b.PatchStatus(4, 0, 0xE0).PatchStatus(4, 1, 0xF0).PatchStatus(4, 3, 0x01); }, good,
       "block lead 256 run 63/63 data 0-63 zero - status 32-33,35"},
      {"a CRC error and a deleted mark on one sector", [](ImageBuilder& b) { b.PatchStatus(2, 7, 0xB0).PatchDeletedMark(2, 7, 0x10); },
       good, "block lead 256 run 63/63 data 0-63 zero - crc 7 deleted 7"},
      {"single density is no fault", [](ImageBuilder& b) { b.PatchDensity(2, 3, 0x40); }, good,
       "block complete lead 256 run 63/63 data 0-63 zero -"},
      {"a fault outside the block", [](ImageBuilder& b) { b.PatchStatus(6, 0, 0xB0).PatchStatus(1, 0, 0xB0); }, good,
       "block complete lead 256 run 63/63 data 0-63 zero -"},
      {"a fault after the run stopped", [](ImageBuilder& b) { b.PatchR(2, 4, 0x55).PatchStatus(2, 8, 0xB0); },
       ZeroFrom(good, 4 * 256), "block lead 256 run 3/63 stop 01:00:05:01 track 2 missing data 0-3 zero 4-63"},
      {"a fault on the short sector the run stopped at",
       [](ImageBuilder& b) { b.PatchDataSize(5, 15, 100).PatchStatus(5, 15, 0xB0); }, ZeroFrom(good, 63 * 256 + 100),
       "block lead 256 run 62/63 stop 02:01:10:01 track 5 short 100 data 0-63 zero - crc 63"},
      {"a fault on a missing lead's slot", [](ImageBuilder& b) { b.PatchR(2, 0, 0xF8).PatchStatus(2, 0, 0xB0); },
       [&] {
         Bytes bytes = good;
         std::fill(bytes.begin(), bytes.begin() + 256, 0);
         return bytes;
       }(),
       "block lead missing run 63/63 data 1-63 zero 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageBuilder builder = d88test::StandardImage(4);
    c.damage(builder);
    Read(builder);
    ReadBlockFlags(image, block.report);
    EXPECT_EQ(BlockBytes(), c.bytes);
    EXPECT_EQ(DescribeBlock(block.report), c.line);
    EXPECT_EQ(block.report.Complete(), c.line.rfind("block complete", 0) == 0);
  }
}

}  // namespace
}  // namespace progcut
