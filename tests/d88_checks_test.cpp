// The checks of a damaged image: each image built here with the one fault
// it shows, and the warnings it gives compared record by record.

#include "disk_image/d88_checks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/d88_builder.h"
#include "tests/test_support.h"

namespace d88 {
namespace {

using d88test::Bytes;
using d88test::ImageBuilder;
using d88test::Sector;

// Every field of a warning, in one line that a failure shows whole.
std::string Show(const Warning& w) {
  static const char* const kNames[] = {"past-end",      "bytes-after",  "not-indexed",
                                       "in-header",     "shares",       "counts-disagree",
                                       "count-walked",  "duplicate",    "data-size"};
  return std::string(kNames[static_cast<int>(w.kind)]) + " disk " + std::to_string(w.disk) + " track " +
         std::to_string(w.track) + " id " + std::to_string(w.id.c) + ":" + std::to_string(w.id.h) + ":" +
         std::to_string(w.id.r) + ":" + std::to_string(w.id.n) + " offset " + std::to_string(w.offset) +
         " value " + std::to_string(w.value) + " other " + std::to_string(w.other);
}


class D88ChecksTest : public ::testing::Test {
 protected:
  // Opens `bytes` as a file and checks every disk and then the file's end.
  std::vector<std::string> Check(const Bytes& bytes) {
    D88Image image;
    EXPECT_TRUE(image.Open(files.Write(bytes).c_str()));
    std::vector<std::string> lines;
    auto collect = [&lines](const Warning& warning) { lines.push_back(Show(warning)); };
    const WarningSink sink = SinkFor(collect);
    for (std::int32_t index = 0; index < image.GetDiskCount(); ++index) {
      EXPECT_TRUE(CheckDisk(image, index, sink));
    }
    EXPECT_FALSE(CheckDisk(image, image.GetDiskCount(), sink));
    CheckFileEnd(image, sink);
    // Checking leaves no image current.
    EXPECT_EQ(image.GetMediaType(), -1);
    EXPECT_FALSE(image.GetFileError());
    return lines;
  }

  d88test::ImageFiles files;
};

TEST_F(D88ChecksTest, EachFaultGivesItsWarning) {
  const auto standard = d88test::StandardImage(4);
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
      {"size field past the end of the file", [&](ImageBuilder& b) { b.PatchDiskSize(static_cast<std::uint32_t>(size + 100)); },
       {"past-end disk 0 track -1 id 0:0:0:0 offset 0 value 100 other 0"}},
      {"size field of 2^31", [](ImageBuilder& b) { b.PatchDiskSize(0x80000000u); },
       {"past-end disk 0 track -1 id 0:0:0:0 offset 0 value " + std::to_string(0x80000000u - size) + " other 0"}},
      {"a track inside the disk header", [](ImageBuilder& b) { b.PatchTrackOffset(7, 100); },
       {"in-header disk 0 track 7 id 0:0:0:0 offset 100 value 0 other 0"}},
      // The walk reads what lies there: the header's last byte, then track
      // 0's first header one byte off.
      {"the last byte of the header is a track's start", [](ImageBuilder& b) { b.PatchTrackOffset(7, 687); },
       {"in-header disk 0 track 7 id 0:0:0:0 offset 687 value 0 other 0",
        "counts-disagree disk 0 track 7 id 1:0:0:0 offset 0 value 4097 other 6913",
        "count-walked disk 0 track 7 id 0:0:0:0 offset 0 value 4097 other 3",
        "data-size disk 0 track 7 id 0:0:0:1 offset 0 value 3 other 0"}},
      {"two tracks at one offset",
       [&](ImageBuilder& b) { b.PatchTrackOffset(6, static_cast<std::uint32_t>(b.SectorAt(5, 0))); },
       {"shares disk 0 track 6 id 0:0:0:0 offset " + trackAt(5) + " value 5 other 0"}},
      {"headers disagree on the count", [](ImageBuilder& b) { b.PatchSectorCount(3, 5, 17); },
       {"counts-disagree disk 0 track 3 id 1:1:6:1 offset 0 value 16 other 17"}},
      {"a count of 0 ends the track early", [](ImageBuilder& b) { b.PatchSectorCount(4, 10, 0); },
       {"count-walked disk 0 track 4 id 0:0:0:0 offset 0 value 16 other 10"}},
      {"one ID stored twice", [](ImageBuilder& b) { b.PatchR(5, 3, 2); },
       {"duplicate disk 0 track 5 id 2:1:2:1 offset 0 value 2 other 0"}},
      // In the order of their first copies.
      {"two IDs, one stored three times", [](ImageBuilder& b) { b.PatchR(5, 3, 9).PatchR(5, 7, 9).PatchR(5, 15, 1); },
       {"duplicate disk 0 track 5 id 2:1:1:1 offset 0 value 2 other 0",
        "duplicate disk 0 track 5 id 2:1:9:1 offset 0 value 3 other 0"}},
      {"a data size below 128 << N", [](ImageBuilder& b) { b.PatchDataSize(6, 15, 128); },
       {"data-size disk 0 track 6 id 3:0:16:1 offset 0 value 1 other 128"}},
      {"a size code that does not fit the data", [](ImageBuilder& b) { b.PatchN(7, 0, 2).PatchN(7, 4, 0); },
       {"data-size disk 0 track 7 id 3:1:1:2 offset 0 value 2 other 256"}},
      {"a size code of 255", [](ImageBuilder& b) { b.PatchN(7, 2, 255); },
       {"data-size disk 0 track 7 id 3:1:3:255 offset 0 value 1 other 256"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageBuilder builder = d88test::StandardImage(4);
    c.damage(builder);
    EXPECT_EQ(Check(builder.bytes()), c.warnings);
  }
}

TEST_F(D88ChecksTest, WhatFollowsTheLastDisk) {
  Bytes two = d88test::SampleImage("two-disks", 4)->bytes();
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

  // 64 disks are indexed; a 65th is said to be left out, a 64th alone is not.
  ImageBuilder many;
  for (int disk = 0; disk < 65; ++disk) many.AddDisk();
  EXPECT_EQ(Check(many.bytes()), std::vector<std::string>{"not-indexed disk -1 track -1 id 0:0:0:0 offset " +
                                                          std::to_string(64 * 688) + " value 0 other 0"});
  ImageBuilder sixtyFour;
  for (int disk = 0; disk < 64; ++disk) sixtyFour.AddDisk();
  EXPECT_EQ(Check(sixtyFour.bytes()), std::vector<std::string>{});
  // One header whose size is 0 is indexed 64 times; nothing follows it.
  EXPECT_EQ(Check(d88test::SampleImage("size-zero")->bytes()), std::vector<std::string>{});
  // A file without a disk: nothing to say beyond that.
  EXPECT_EQ(Check(Bytes(600, 0)), std::vector<std::string>{});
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
            std::vector<std::string>{"duplicate disk 0 track 0 id " + std::to_string(last.c) + ":0:" +
                                     std::to_string(last.r) + ":0 offset 0 value 2 other 0"});
}

}  // namespace
}  // namespace d88
