// The checks of a damaged image: each image built here with the one fault
// it shows, and the warnings it gives compared record by record.

#include "disk_image/d88_checks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "image_builder/image_builder.h"
#include "image_builder/sample_images.h"
#include "tests/test_support.h"

namespace d88 {
namespace {

using image_builder::Bytes;
using image_builder::ImageBuilder;
using image_builder::Sector;

// Every field of a warning, in one line that a failure shows whole.
std::string Show(const Warning& w) {
  static const char* const kNames[] = {"past-end",        "bytes-after",  "not-indexed", "in-header",   "shares",
                                       "counts-disagree", "count-walked", "duplicate",   "data-size",   "size-zero",
                                       "too-large",       "doubtful",     "past-size",   "before-disk", "after-count"};
  return std::string(kNames[static_cast<int>(w.kind)]) + " disk " + std::to_string(w.disk) + " track " +
         std::to_string(w.track) + " id " + std::to_string(w.id.c) + ":" + std::to_string(w.id.h) + ":" +
         std::to_string(w.id.r) + ":" + std::to_string(w.id.n) + " offset " + std::to_string(w.offset) + " value " +
         std::to_string(w.value) + " other " + std::to_string(w.other);
}

// The warnings of checks, each as Show gives it.
class ShownWarnings final : public WarningSink {
 public:
  void Report(const Warning& warning) override { lines.push_back(Show(warning)); }
  std::vector<std::string> lines;
};

// Every header of `track` of a standard disk with the sector count `count`.
ImageBuilder& SetCounts(ImageBuilder& builder, int track, std::uint16_t count) {
  for (int position = 0; position < 16; ++position) builder.PatchSectorCount(track, position, count);
  return builder;
}

class D88ChecksTest : public ::testing::Test {
 protected:
  // Opens `bytes` as a file and checks every disk and then the file's end.
  std::vector<std::string> Check(const Bytes& bytes) {
    D88Image image;
    EXPECT_TRUE(image.Open(files.Write(bytes).c_str()));
    ShownWarnings sink;
    for (std::int32_t index = 0; index < image.GetDiskCount(); ++index) {
      EXPECT_TRUE(CheckDisk(image, index, sink));
    }
    EXPECT_FALSE(CheckDisk(image, image.GetDiskCount(), sink));
    CheckFileEnd(image, sink);
    // Checking leaves no image current.
    EXPECT_EQ(image.GetMediaType(), -1);
    EXPECT_FALSE(image.GetFileError());
    return sink.lines;
  }

  d88test::ImageFiles files;
};

TEST_F(D88ChecksTest, EachFaultGivesItsWarning) {
  const auto standard = image_builder::StandardImage(4);
  const std::size_t size = standard.bytes().size();
  const auto trackAt = [&](int track) { return std::to_string(standard.SectorAt(track, 0)); };
  const struct {
    const char* name;
    std::function<void(ImageBuilder&)> damage;
    std::vector<std::string> warnings;
  } cases[] = {
      {"a clean disk", [](ImageBuilder&) {}, {}},
      {"flags are not faults",
       [](ImageBuilder& b) { b.PatchStatus(2, 3, 0xB0).PatchDeletedMark(3, 0, 0x10).PatchDensity(4, 1, 0x40); },
       {}},
      {"size field past the end of the file",
       [&](ImageBuilder& b) { b.PatchDiskSize(static_cast<std::uint32_t>(size + 100)); },
       {"past-end disk 0 track -1 id 0:0:0:0 offset 0 value 100 other 0"}},
      // Read as negative: not a file cut short, and every track absent.
      {"size field of 2^31",
       [](ImageBuilder& b) { b.PatchDiskSize(0x80000000u); },
       {"too-large disk 0 track -1 id 0:0:0:0 offset 0 value 2147483648 other 8"}},
      {"size field of 2^32 - 1, a track absent",
       [](ImageBuilder& b) { b.PatchDiskSize(0xFFFFFFFFu).PatchTrackOffset(3, 0); },
       {"too-large disk 0 track -1 id 0:0:0:0 offset 0 value 4294967295 other 7"}},
      // Below the file's start: nothing there to list.
      {"a track before the disk",
       [](ImageBuilder& b) { b.PatchTrackOffset(7, 0xFFFFFFF0u); },
       {"before-disk disk 0 track 7 id 0:0:0:0 offset 4294967280 value -16 other 1"}},
      {"the most negative track offset",
       [](ImageBuilder& b) { b.PatchTrackOffset(0, 0x80000000u); },
       {"before-disk disk 0 track 0 id 0:0:0:0 offset 2147483648 value -2147483648 other 1"}},
      {"a track inside the disk header",
       [](ImageBuilder& b) { b.PatchTrackOffset(7, 100); },
       {"in-header disk 0 track 7 id 0:0:0:0 offset 100 value 0 other 0"}},
      // The walk reads what lies there: the header's last byte, then track
      // 0's first header one byte off.
      {"the last byte of the header is a track's start",
       [](ImageBuilder& b) { b.PatchTrackOffset(7, 687); },
       {"in-header disk 0 track 7 id 0:0:0:0 offset 687 value 0 other 0",
        "counts-disagree disk 0 track 7 id 1:0:0:0 offset 0 value 4097 other 6913",
        "count-walked disk 0 track 7 id 0:0:0:0 offset 0 value 4097 other 3",
        "data-size disk 0 track 7 id 0:0:0:1 offset 0 value 3 other 0"}},
      {"two tracks at one offset",
       [&](ImageBuilder& b) { b.PatchTrackOffset(6, static_cast<std::uint32_t>(b.SectorAt(5, 0))); },
       {"shares disk 0 track 6 id 0:0:0:0 offset " + trackAt(5) + " value 5 other 0"}},
      {"headers disagree on the count",
       [](ImageBuilder& b) { b.PatchSectorCount(3, 5, 17); },
       {"counts-disagree disk 0 track 3 id 1:1:6:1 offset 0 value 16 other 17"}},
      {"a count of 0 ends the track early",
       [](ImageBuilder& b) { b.PatchSectorCount(4, 10, 0); },
       {"count-walked disk 0 track 4 id 0:0:0:0 offset 0 value 16 other 10"}},
      {"one ID stored twice",
       [](ImageBuilder& b) { b.PatchR(5, 3, 2); },
       {"duplicate disk 0 track 5 id 2:1:2:1 offset 0 value 2 other 0"}},
      // In the order of their first copies.
      {"two IDs, one stored three times",
       [](ImageBuilder& b) { b.PatchR(5, 3, 9).PatchR(5, 7, 9).PatchR(5, 15, 1); },
       {"duplicate disk 0 track 5 id 2:1:1:1 offset 0 value 2 other 0",
        "duplicate disk 0 track 5 id 2:1:9:1 offset 0 value 3 other 0"}},
      {"a data size below 128 << N",
       [](ImageBuilder& b) { b.PatchDataSize(6, 15, 128); },
       {"data-size disk 0 track 6 id 3:0:16:1 offset 0 value 1 other 128"}},
      {"a size code that does not fit the data",
       [](ImageBuilder& b) { b.PatchN(7, 0, 2).PatchN(7, 4, 0); },
       {"data-size disk 0 track 7 id 3:1:1:2 offset 0 value 2 other 256"}},
      {"a size code of 255",
       [](ImageBuilder& b) { b.PatchN(7, 2, 255); },
       {"data-size disk 0 track 7 id 3:1:3:255 offset 0 value 1 other 256"}},
      // Every header of track 3 says 8: the other 8 sectors lie between the
      // last counted one and track 4.
      {"sectors after the count",
       [](ImageBuilder& b) { SetCounts(b, 3, 8); },
       {"after-count disk 0 track 3 id 1:1:9:1 offset " + std::to_string(standard.SectorAt(3, 8)) +
        " value 8 other 8"}},
      // The last track: up to the disk's end.
      {"sectors after the count of the last track",
       [](ImageBuilder& b) { SetCounts(b, 7, 15); },
       {"after-count disk 0 track 7 id 3:1:16:1 offset " + std::to_string(standard.SectorAt(7, 15)) +
        " value 1 other 15"}},
      // Its 16 bytes the disk's last: the header counts, its data past the
      // end or not.
      {"a header after the count that ends at the disk's end",
       [&](ImageBuilder& b) {
         const std::size_t end = b.SectorAt(7, 15) + 16;
         SetCounts(b, 7, 15).PatchDiskSize(static_cast<std::uint32_t>(end)).Truncate(end);
       },
       {"after-count disk 0 track 7 id 3:1:16:1 offset " + std::to_string(standard.SectorAt(7, 15)) +
        " value 1 other 15"}},
      // Only headers of the track's C and H count, one after the other.
      {"a sector of another head after the count",
       [](ImageBuilder& b) { SetCounts(b, 3, 8).PatchByte(b.SectorAt(3, 9) + 1, 0); },
       {"after-count disk 0 track 3 id 1:1:9:1 offset " + std::to_string(standard.SectorAt(3, 8)) +
        " value 1 other 8"}},
      {"a sector of another cylinder after the count",
       [](ImageBuilder& b) { SetCounts(b, 3, 8).PatchByte(b.SectorAt(3, 8), 2); },
       {}},
      {"a count of 0 after the count", [](ImageBuilder& b) { SetCounts(b, 3, 8).PatchSectorCount(3, 8, 0); }, {}},
      // A track that begins among track 3's uncounted sectors (at its 13th)
      // ends what follows track 3's count there.
      {"the next track's start bounds what follows the count",
       [&](ImageBuilder& b) {
         SetCounts(b, 3, 8).PatchTrackOffset(8, static_cast<std::uint32_t>(standard.SectorAt(3, 12)));
       },
       {"after-count disk 0 track 3 id 1:1:9:1 offset " + std::to_string(standard.SectorAt(3, 8)) + " value 4 other 8",
        "counts-disagree disk 0 track 8 id 2:0:1:1 offset 0 value 8 other 16",
        "count-walked disk 0 track 8 id 0:0:0:0 offset 0 value 8 other 16"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageBuilder builder = image_builder::StandardImage(4);
    c.damage(builder);
    EXPECT_EQ(Check(builder.bytes()), c.warnings);
  }
}

TEST_F(D88ChecksTest, WhatFollowsTheLastDisk) {
  Bytes two = image_builder::SampleImage("two-disks", 4)->bytes();
  const std::string end = std::to_string(two.size());
  EXPECT_EQ(Check(two), std::vector<std::string>{});
  Bytes trailing = two;
  trailing.resize(two.size() + 687, 0x41);
  EXPECT_EQ(Check(trailing),
            std::vector<std::string>{"bytes-after disk -1 track -1 id 0:0:0:0 offset " + end + " value 687 other 0"});
  Bytes one = two;
  one.push_back(0);
  EXPECT_EQ(Check(one),
            std::vector<std::string>{"bytes-after disk -1 track -1 id 0:0:0:0 offset " + end + " value 1 other 0"});

  // 64 disks are indexed; a 65th is said to be left out, with the bytes
  // from it to the file's end, a 64th alone is not.
  ImageBuilder many;
  for (int disk = 0; disk < 65; ++disk) many.AddDisk();
  EXPECT_EQ(Check(many.bytes()), std::vector<std::string>{"not-indexed disk -1 track -1 id 0:0:0:0 offset " +
                                                          std::to_string(64 * 688) + " value 688 other 0"});
  many.AddDisk().AddBytes(Bytes(100, 0xE5));
  EXPECT_EQ(Check(many.bytes()), std::vector<std::string>{"not-indexed disk -1 track -1 id 0:0:0:0 offset " +
                                                          std::to_string(64 * 688) + " value 1476 other 0"});
  ImageBuilder sixtyFour;
  for (int disk = 0; disk < 64; ++disk) sixtyFour.AddDisk();
  EXPECT_EQ(Check(sixtyFour.bytes()), std::vector<std::string>{});
  // A file without a disk: nothing to say beyond that.
  EXPECT_EQ(Check(Bytes(600, 0)), std::vector<std::string>{});
}

// Bytes of `builder` and then `more`, outside any of its disks.
Bytes Then(const ImageBuilder& builder, const Bytes& more) {
  Bytes bytes = builder.bytes();
  bytes.insert(bytes.end(), more.begin(), more.end());
  return bytes;
}

// A size field of 0 stops the walk of the size fields: the disks after it
// are the same bytes, said once, and what lies after the last disk of
// nonzero size is trailing bytes.
TEST_F(D88ChecksTest, ASizeFieldOfZero) {
  const ImageBuilder standard = image_builder::StandardImage(4);
  const std::string end = std::to_string(standard.bytes().size());
  ImageBuilder sixtyFour, sixtyThree;
  for (int disk = 0; disk < 64; ++disk) sixtyFour.AddDisk();
  for (int disk = 0; disk < 63; ++disk) sixtyThree.AddDisk();
  sixtyThree.AddDisk().PatchDiskSize(0);
  const struct {
    const char* name;
    Bytes bytes;
    std::vector<std::string> warnings;
  } cases[] = {
      {"one header of size 0",
       image_builder::SampleImage("size-zero")->bytes(),
       {"size-zero disk 0 track -1 id 0:0:0:0 offset 0 value 63 other 0"}},
      {"a disk and 700 zero bytes",
       Then(standard, Bytes(700, 0)),
       {"size-zero disk 1 track -1 id 0:0:0:0 offset 0 value 62 other 0",
        "bytes-after disk -1 track -1 id 0:0:0:0 offset " + end + " value 700 other 1"}},
      // The disk after the header of size 0 is never reached.
      {"a disk, a header of size 0 and a disk",
       Then(standard, Then(ImageBuilder().AddDisk().PatchDiskSize(0), standard.bytes())),
       {"size-zero disk 1 track -1 id 0:0:0:0 offset 0 value 62 other 0",
        "bytes-after disk -1 track -1 id 0:0:0:0 offset " + end + " value " +
            std::to_string(688 + standard.bytes().size()) + " other 1"}},
      // After the 64th disk a header of size 0 is no disk left out.
      {"64 disks and a header of size 0",
       Then(sixtyFour, Bytes(688, 0)),
       {"bytes-after disk -1 track -1 id 0:0:0:0 offset " + std::to_string(64 * 688) + " value 688 other 1"}},
      {"the 64th disk of size 0",
       sixtyThree.bytes(),
       {"size-zero disk 63 track -1 id 0:0:0:0 offset 0 value 0 other 0",
        "bytes-after disk -1 track -1 id 0:0:0:0 offset " + std::to_string(63 * 688) + " value 688 other 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Check(c.bytes), c.warnings);
  }
}

// A size field of 2^31 or more read as negative leads back: disk 2 is disk
// 0 again, disk 3 disk 1, and so on.
TEST_F(D88ChecksTest, ASizeFieldThatLeadsBack) {
  ImageBuilder builder;
  builder.AddDisk("A").AddDisk("B").PatchDiskSize(static_cast<std::uint32_t>(-688));
  D88Image image;
  ASSERT_TRUE(image.Open(files.Write(builder.bytes()).c_str()));
  ASSERT_EQ(image.GetDiskCount(), 64);
  for (std::int32_t index = 0; index < 64; ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(image.GetDiskOffset(index), index % 2 == 0 ? 0 : 688);
    EXPECT_EQ(SameDiskAs(image, index), index < 2 ? -1 : index % 2);
  }
  EXPECT_EQ(SameDiskAs(image, 64), -1);
  EXPECT_EQ(SameDiskAs(image, -1), -1);
  std::vector<std::string> warnings;
  for (int index = 1; index < 64; index += 2) {
    warnings.push_back("too-large disk " + std::to_string(index) +
                       " track -1 id 0:0:0:0 offset 0 value 4294966608 other 0");
  }
  // Nothing after the last disk: the walk went back, not past it.
  EXPECT_EQ(Check(builder.bytes()), warnings);
}

// The checks of disk `index` alone (0 unless given), whatever the disks
// around it hold.
std::vector<std::string> CheckFirstDisk(d88test::ImageFiles& files, const Bytes& bytes, std::int32_t index = 0) {
  D88Image image;
  EXPECT_TRUE(image.Open(files.Write(bytes).c_str()));
  ShownWarnings sink;
  EXPECT_TRUE(CheckDisk(image, index, sink));
  return sink.lines;
}

// A size field read as negative that leads back into sector data: the
// header there is as doubtful as one a size leads forward to, and said so;
// one that leads back to a disk's own header is not.
TEST_F(D88ChecksTest, ASizeFieldThatLeadsBackIntoSectorData) {
  // 22447, the last byte of track 4, is where the size of disk 1 (at
  // 35504) leads back to; the header there lies over track 5's first
  // sector, whose data holds its media type byte and its size.
  ImageBuilder builder = image_builder::StandardImage(4);
  builder.AddDisk("B").PatchDiskSize(static_cast<std::uint32_t>(22447 - 35504));
  builder.PatchByte(22447 + 27, 0xE5).PatchLE32(22447 + 28, 0x7FFFFFFF);
  EXPECT_EQ(CheckFirstDisk(files, builder.bytes(), 1),
            (std::vector<std::string>{"too-large disk 1 track -1 id 0:0:0:0 offset 0 value 4294954239 other 0",
                                      "doubtful disk 1 track -1 id 0:0:0:0 offset 22447 value 2 other 229"}));
  builder.PatchByte(22447 + 27, 0x00);
  EXPECT_EQ(CheckFirstDisk(files, builder.bytes(), 1),
            std::vector<std::string>{"too-large disk 1 track -1 id 0:0:0:0 offset 0 value 4294954239 other 0"});
}

// A size field that ends the disk inside its tracks: the tracks past it are
// absent, and what it leads to is sector data read as a header.
TEST_F(D88ChecksTest, ASizeFieldInsideTheTracks) {
  // Track 5 begins at 22448; the size ends the disk one byte before.
  constexpr std::uint32_t kSize = 22447;
  const auto header = [](std::uint8_t media, std::uint32_t size) {
    return [media, size](ImageBuilder& b) {
      b.PatchDiskSize(kSize).PatchByte(kSize + 27, media).PatchLE32(kSize + 28, size);
    };
  };
  const std::string doubtful = "doubtful disk 0 track -1 id 0:0:0:0 offset 22447 value 1 other 229";
  const std::string past = "past-size disk 0 track 5 id 0:0:0:0 offset 22447 value 7 other 0";
  const struct {
    const char* name;
    std::function<void(ImageBuilder&)> damage;
    std::vector<std::string> warnings;
  } cases[] = {
      {"no media type and a size past the end", header(0xE5, 0xE5E5E5E5u), {doubtful, past}},
      {"a size that ends at the file's end", header(0xE5, 35504 - kSize), {past}},
      {"a size one byte past the file's end",
       header(0xE5, 35504 - kSize + 1),
       {"doubtful disk 0 track -1 id 0:0:0:0 offset 22447 value 1 other 229", past}},
      {"the media type of a 2HD disk", header(0x20, 0xE5E5E5E5u), {past}},
      {"the media type of a 1DD disk", header(0x40, 0xE5E5E5E5u), {past}},
      {"the media type byte 0x41",
       header(0x41, 0xE5E5E5E5u),
       {"doubtful disk 0 track -1 id 0:0:0:0 offset 22447 value 1 other 65", past}},
      // Tracks one after the other, each group said once.
      {"a track between them absent",
       [&](ImageBuilder& b) {
         header(0x00, 100)(b);
         b.PatchTrackOffset(6, 0);
       },
       {"past-size disk 0 track 5 id 0:0:0:0 offset 22447 value 5 other 0",
        "past-size disk 0 track 7 id 0:0:0:0 offset 22447 value 7 other 0"}},
      // A track at the size itself is accepted; the header the size leads
      // to is track 5's first sector and its data.
      {"a size at track 5's start",
       [](ImageBuilder& b) { b.PatchDiskSize(22448); },
       {"doubtful disk 0 track -1 id 0:0:0:0 offset 22448 value 1 other 101",
        "past-size disk 0 track 6 id 0:0:0:0 offset 22448 value 7 other 0"}},
      {"the last track past the size",
       [](ImageBuilder& b) { b.PatchTrackOffset(163, 35505); },
       {"past-size disk 0 track 163 id 0:0:0:0 offset 35504 value 163 other 0"}},
      // Track 7's last 2 sectors lie past its count; the disk's size ends
      // 8 bytes into the header of its last: only the one before counts.
      {"a header across the disk's end after the count",
       [](ImageBuilder& b) {
         SetCounts(b, 7, 14).PatchDiskSize(static_cast<std::uint32_t>(b.SectorAt(7, 15) + 8));
         b.PatchByte(b.SectorAt(7, 15) + 8 + 27, 0x00);
       },
       {"after-count disk 0 track 7 id 3:1:15:1 offset 34960 value 1 other 14"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageBuilder builder = image_builder::StandardImage(4);
    c.damage(builder);
    EXPECT_EQ(CheckFirstDisk(files, builder.bytes()), c.warnings);
  }
}

// A negative track offset reaches back before the disk: into the disk
// before it, where there is one, and is listed as what it reads there.
TEST_F(D88ChecksTest, ATrackBeforeTheDisk) {
  ImageBuilder builder;
  // Disk 0 ends with a sector header and no data: disk 1's track 0 begins
  // at it.
  builder.AddDisk("A").AddTrack(0, {Sector{{0, 0, 1, 1}, 0}});
  builder.AddDisk("B").PatchTrackOffset(0, static_cast<std::uint32_t>(-16));
  EXPECT_EQ(Check(builder.bytes()),
            (std::vector<std::string>{"data-size disk 0 track 0 id 0:0:1:1 offset 0 value 1 other 0",
                                      "before-disk disk 1 track 0 id 0:0:0:0 offset 4294967280 value -16 other 0",
                                      "data-size disk 1 track 0 id 0:0:1:1 offset 0 value 1 other 0"}));
}

// The bytes a file holds from a place on: all, some, none, whatever the
// place and the count.
TEST_F(D88ChecksTest, StoredBytesAtEveryPlace) {
  D88Image image;
  ASSERT_TRUE(image.Open(files.Write(Bytes(1000, 7)).c_str()));
  constexpr std::int64_t kMax = INT64_MAX;
  const struct {
    std::int64_t position, count, stored;
  } cases[] = {
      {0, 1000, 1000},      {0, 1001, 1000}, {999, 1, 1},      {999, 2, 1},           {1000, 1, 0},
      {1, kMax, 999},       {0, 0, 0},       {0, -1, 0},       {-1, 10, 0},           {-10, 20, 0},
      {INT64_MIN, kMax, 0}, {kMax, kMax, 0}, {kMax - 1, 1, 0}, {1 << 20, 1 << 30, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.position) + " " + std::to_string(c.count));
    EXPECT_EQ(StoredBytes(image, c.position, c.count), c.stored);
  }
  EXPECT_FALSE(image.GetFileError());
}

TEST_F(D88ChecksTest, DuplicatesAmongTheFirstIdsOfALongTrack) {
  // More distinct IDs than are kept: a copy of one kept is reported, a copy
  // of the first one past the limit is not.
  std::vector<Sector> many;
  for (int i = 0; i < kMaxIdsChecked + 1; ++i) {
    many.push_back(Sector{{static_cast<std::uint8_t>(i >> 8), 0, static_cast<std::uint8_t>(i), 0}, 128});
  }
  many.push_back(many[kMaxIdsChecked - 1]);
  many.push_back(many[kMaxIdsChecked]);
  const auto last = many[kMaxIdsChecked - 1].id;
  EXPECT_EQ(Check(ImageBuilder().AddDisk().AddTrack(0, many).bytes()),
            std::vector<std::string>{"duplicate disk 0 track 0 id " + std::to_string(last.c) +
                                     ":0:" + std::to_string(last.r) + ":0 offset 0 value 2 other 0"});
}

}  // namespace
}  // namespace d88
