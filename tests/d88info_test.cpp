// d88info as a user meets it: the built program on images made here, its
// output compared byte for byte.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/d88_builder.h"
#include "tests/test_support.h"

namespace {

using d88test::ImageBuilder;
using d88test::Sector;

class D88infoTest : public ::testing::Test {
 protected:
  d88test::RunResult Run(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {D88INFO_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return d88test::RunProgram(D88INFO_PATH, argv, d88test::InDirectory(dir.path()));
  }
  std::string Write(const ImageBuilder& builder) {
    const auto path = dir / ("disk" + std::to_string(files++) + ".d88");
    d88test::WriteFile(path, builder.bytes());
    return path.string();
  }
  void ExpectListing(const ImageBuilder& builder, const std::string& listing) {
    const auto result = Run({Write(builder)});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, d88test::ConsoleText(listing));
    EXPECT_EQ(result.err, "");
  }

  d88test::TempDir dir;
  int files = 0;
};

TEST_F(D88infoTest, ListsEveryDiskAndTrackInStoredOrder) {
  ImageBuilder builder;
  builder.AddDisk("FIRST")
      .AddTrack(0, {Sector{{0, 0, 1, 1}}, Sector{{0, 0, 2, 1}}})
      .AddTrack(3, {Sector{{1, 1, 0xF7, 1}, 128}, Sector{{1, 1, 3, 1}}, Sector{{1, 1, 2, 1}}});
  builder.AddDisk("SECOND", 0x20)
      // The header with a sector count of 0 ends the track's listing.
      .AddTrack(163, {Sector{{0x51, 1, 0x10, 3}, 1024}, Sector{{0x51, 1, 0x11, 3}, 1024, 0},
                      Sector{{0x51, 1, 0x12, 3}, 1024}});
  const auto second = builder.DiskStart(1);
  ExpectListing(builder,
                "disk 0 media 0x00 2D size " + std::to_string(second) + " name \"FIRST\"\n"
                "  track 0 sectors 2 00:00:01:01 00:00:02:01\n"
                "  track 3 sectors 3 01:01:F7:01 01:01:03:01 01:01:02:01\n"
                "disk 1 media 0x20 2HD size " + std::to_string(builder.bytes().size() - second) +
                    " name \"SECOND\"\n"
                "  track 163 sectors 1 51:01:10:03\n");
}

TEST_F(D88infoTest, NamesMediaTypesAndShowsSizeAsStored) {
  ImageBuilder builder;
  for (const int media : {0x00, 0x10, 0x20, 0x30, 0x40, 0x05, 0xFF}) {
    builder.AddDisk("", static_cast<std::uint8_t>(media));
  }
  // 2^31: shown as the signed value it is held as; the walk ends there.
  builder.PatchDiskSize(0x80000000);
  ExpectListing(builder,
                "disk 0 media 0x00 2D size 688 name \"\"\n"
                "disk 1 media 0x10 2DD size 688 name \"\"\n"
                "disk 2 media 0x20 2HD size 688 name \"\"\n"
                "disk 3 media 0x30 1D size 688 name \"\"\n"
                "disk 4 media 0x40 1DD size 688 name \"\"\n"
                "disk 5 media 0x05 - size 688 name \"\"\n"
                "disk 6 media 0xFF - size -2147483648 name \"\"\n");
}

TEST_F(D88infoTest, NameCannotActOnTheTerminal) {
  // An escape sequence, a bell, DEL, a backslash, a quote, and two Shift_JIS
  // bytes, which pass as they are.
  ExpectListing(ImageBuilder().AddDisk("\x1b[2J\a\x7f\\\"\x83\x74"),
                "disk 0 media 0x00 2D size 688 name \"\\x1b[2J\\x07\\x7f\\\\\\\"\x83\x74\"\n");
}

TEST_F(D88infoTest, FileWithoutADiskSaysSo) {
  ExpectListing(ImageBuilder().AddBytes(d88test::Bytes(687, 0)), "no complete disk image\n");
}

TEST_F(D88infoTest, WrongArgumentCountPrintsUsage) {
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"a", "b"}}) {
    const auto result = Run(args);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, d88test::ConsoleText(std::string("Usage: ") + D88INFO_PATH + " FILE\n"));
  }
}

TEST_F(D88infoTest, FileThatCannotBeOpened) {
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {(dir / "missing\x1b.d88").string(), "No such file or directory"},
      {dir.path().string(), "Is a directory"},
  };
  for (const auto& c : cases) {
    const auto result = Run({c.path});
    std::string shown = c.path;
    if (const auto at = shown.find('\x1b'); at != std::string::npos) shown.replace(at, 1, "\\x1b");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, d88test::ConsoleText("d88info: cannot open " + shown + ": " + c.reason + "\n"));
  }
}

}  // namespace
