#include "disk_image/d88_image.h"

#include "disk_image/file_source.h"
#include "disk_image/image_reading.h"
#include "disk_image/image_window.h"
#include "disk_image/track_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "image_builder/image_builder.h"
#include "image_builder/sample_images.h"
#include "tests/failing_source.h"
#include "tests/sentinel_buffer.h"
#include "tests/test_files.h"
#include "tests/test_support.h"

namespace d88 {
namespace {

using d88test::kSentinel;
using d88test::kSlack;
using d88test::SentinelBuffer;
using image_builder::Bytes;
using image_builder::ImageBuilder;
using image_builder::Sector;
using image_builder::SectorData;
using image_builder::StandardImage;

// The listing a track of `sectors` gives: C, H, R, N of each in order.
Bytes Ids(const std::vector<Sector>& sectors) {
  Bytes ids;
  for (const Sector& s : sectors) ids.insert(ids.end(), {s.id.c, s.id.h, s.id.r, s.id.n});
  return ids;
}

class D88ImageTest : public ::testing::Test {
 protected:
  std::string Write(const Bytes& bytes) { return dir.Write(bytes); }
  // A standard disk of 4 cylinders with `damage` done to it, loaded.
  void LoadDamaged(const std::function<void(ImageBuilder&)>& damage) {
    ImageBuilder builder = StandardImage(4);
    damage(builder);
    Load(builder);
  }
  // Writes the image, opens it and makes disk 0 current.
  void Load(const ImageBuilder& builder) {
    ASSERT_TRUE(image.Open(Write(builder.bytes()).c_str()));
    ASSERT_TRUE(image.Select(0));
  }
  std::int32_t Read(std::int32_t track, SectorId id, SentinelBuffer& buffer, std::int32_t maxBytes) {
    return image.ReadSector(track, id.c, id.h, id.r, id.n, buffer.data(), maxBytes);
  }

  d88test::ImageFiles dir;
  D88Image image;
};

// --- Open and the disk index -------------------------------------------------

TEST_F(D88ImageTest, OpenFailsForMissingFileAndDirectory) {
  EXPECT_FALSE(image.Open((dir / "missing.d88").string().c_str()));
  EXPECT_FALSE(image.Open(dir.path().string().c_str()));
  EXPECT_EQ(image.GetDiskCount(), 0);
  EXPECT_FALSE(image.Select(0));
}

TEST_F(D88ImageTest, OpenIndexesOnlyCompleteHeaders) {
  const struct {
    const char* name;
    Bytes bytes;
    std::int32_t count;
  } cases[] = {
      {"empty file", {}, 0},
      {"687 bytes", Bytes(kDiskHeaderSize - 1, 0), 0},
      {"one disk", StandardImage(3).bytes(), 1},
      {"one disk and a partial header",
       [] {
         Bytes bytes = StandardImage(3).bytes();
         bytes.resize(bytes.size() + kDiskHeaderSize - 1, 0);
         return bytes;
       }(),
       1},
      // A size of 0 leaves the next image where this one began.
      {"size 0", Bytes(kDiskHeaderSize, 0), kMaxDisks},
      // A size of 2^32 - 1 walks back to offset -1, which cannot be read.
      {"size -1", ImageBuilder().AddDisk().PatchDiskSize(0xFFFFFFFF).bytes(), 1},
      // 2^31 - 1 lies far past the end of the file.
      {"size 2^31 - 1", ImageBuilder().AddDisk().PatchDiskSize(0x7FFFFFFF).bytes(), 1},
      {"size 2^31", ImageBuilder().AddDisk().PatchDiskSize(0x80000000).bytes(), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(image.Open(Write(c.bytes).c_str()));
    EXPECT_EQ(image.GetDiskCount(), c.count);
  }
}

TEST_F(D88ImageTest, NegativeSizeWalksBackAndStaysBounded) {
  // Disk 1's size leads back to offset 0, so the walk alternates between the
  // two headers until the index is full.
  ImageBuilder builder = StandardImage(2);
  const auto second = static_cast<std::uint32_t>(builder.bytes().size());
  builder.AddDisk("SECOND");
  builder.PatchDiskSize(0u - second);
  ASSERT_TRUE(image.Open(Write(builder.bytes()).c_str()));
  EXPECT_EQ(image.GetDiskCount(), kMaxDisks);
  ASSERT_TRUE(image.Select(62));
  EXPECT_STREQ(image.GetDiskName(), "STANDARD");
  ASSERT_TRUE(image.Select(63));
  EXPECT_STREQ(image.GetDiskName(), "SECOND");
}

TEST_F(D88ImageTest, SelectReadsEachDiskOfAFile) {
  ImageBuilder builder = StandardImage(3, "FIRST");
  builder.AddDisk("SECOND", 0x20).AddTrack(0, {Sector{{9, 9, 9, 1}}});
  ASSERT_TRUE(image.Open(Write(builder.bytes()).c_str()));
  ASSERT_EQ(image.GetDiskCount(), 2);

  ASSERT_TRUE(image.Select(1));
  EXPECT_STREQ(image.GetDiskName(), "SECOND");
  EXPECT_EQ(image.GetMediaType(), 0x20);
  EXPECT_EQ(image.GetDiskSize(), static_cast<std::int32_t>(builder.bytes().size() - builder.DiskStart(1)));
  SentinelBuffer buffer(256);
  EXPECT_EQ(Read(0, {9, 9, 9, 1}, buffer, 256), 256);
  EXPECT_TRUE(buffer.Holds(SectorData(0, {9, 9, 9, 1}, 256), 256));
  SentinelBuffer other(256);
  EXPECT_EQ(Read(0, {0, 0, 1, 1}, other, 256), 0);

  ASSERT_TRUE(image.Select(0));
  EXPECT_STREQ(image.GetDiskName(), "FIRST");
  EXPECT_EQ(image.GetMediaType(), 0);
  EXPECT_EQ(Read(0, {0, 0, 1, 1}, other, 256), 256);
}

TEST_F(D88ImageTest, FieldsAreLittleEndianWhateverTheHost) {
  // A size and a track offset of four different non-zero bytes each: read
  // with a cast on a big-endian host, both would come out reversed.
  constexpr std::uint32_t kSize = 0x7F6E5D4C;
  constexpr std::uint32_t kTrackOffset = 0x01020304;
  const std::vector<Sector> sectors = {Sector{{0x11, 0x22, 0x33, 1}}, Sector{{0x11, 0x22, 0x34, 1}}};
  ImageBuilder track = ImageBuilder().AddDisk().AddTrack(5, sectors);
  Bytes bytes = ImageBuilder().AddDisk("ENDIAN").PatchDiskSize(kSize).PatchTrackOffset(5, kTrackOffset).bytes();
  bytes.resize(kTrackOffset, 0);
  bytes.insert(bytes.end(), track.bytes().begin() + static_cast<std::ptrdiff_t>(track.SectorAt(5, 0)),
               track.bytes().end());
  Load(ImageBuilder().AddBytes(bytes));
  EXPECT_EQ(image.GetDiskSize(), static_cast<std::int32_t>(kSize));
  SentinelBuffer buffer(256);
  EXPECT_EQ(Read(5, sectors[1].id, buffer, 256), 256);
  EXPECT_TRUE(buffer.Holds(SectorData(5, sectors[1].id, 256), 256));
}

TEST_F(D88ImageTest, NameOfSixteenBytesIsCutThere) {
  Load(ImageBuilder().AddDisk("0123456789ABCDEFGH", 0xFF));
  EXPECT_STREQ(image.GetDiskName(), "0123456789ABCDEF");
  EXPECT_EQ(image.GetMediaType(), 255);
}

TEST_F(D88ImageTest, FailedSelectLeavesNoCurrentImage) {
  Load(StandardImage(3));
  for (const std::int32_t index : {-1, 1, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(index);
    ASSERT_TRUE(image.Select(0));
    EXPECT_FALSE(image.Select(index));
    EXPECT_STREQ(image.GetDiskName(), "");
    EXPECT_EQ(image.GetMediaType(), -1);
    EXPECT_EQ(image.GetDiskSize(), 0);
    EXPECT_EQ(image.GetReservedValue(), -1);
    // The track table of disk 0 is still held, but no track is usable.
    for (std::int32_t track = 0; track < kTrackCount; ++track) {
      SentinelBuffer buffer(256);
      EXPECT_EQ(Read(track, {1, 0, 2, 1}, buffer, 256), 0);
      EXPECT_EQ(image.ListSectorIds(track, buffer.data(), 256), 0);
      EXPECT_TRUE(buffer.Untouched());
    }
  }
}

TEST_F(D88ImageTest, CloseKeepsLastSelectionButEndsReading) {
  Load(StandardImage(3));
  EXPECT_TRUE(image.Open());
  EXPECT_EQ(image.GetDiskCount(), 0);
  EXPECT_EQ(image.GetMediaType(), -1);
  EXPECT_STREQ(image.GetDiskName(), "STANDARD");
  // With no file, Select changes nothing.
  EXPECT_FALSE(image.Select(0));
  EXPECT_STREQ(image.GetDiskName(), "STANDARD");
  SentinelBuffer buffer(256);
  EXPECT_EQ(Read(2, {1, 0, 2, 1}, buffer, 256), 0);
  EXPECT_TRUE(buffer.Untouched());
  EXPECT_TRUE(image.Open());
  EXPECT_EQ(image.GetReservedValue(), -1);
}

TEST_F(D88ImageTest, OpenAgainClosesTheEarlierFile) {
  const auto path = Write(StandardImage(3).bytes());
  ASSERT_TRUE(image.Open(path.c_str()));
  ASSERT_TRUE(image.Select(0));
  EXPECT_FALSE(image.Open((dir / "missing.d88").string().c_str()));
  EXPECT_EQ(image.GetDiskCount(), 0);
  EXPECT_EQ(image.GetMediaType(), -1);
  EXPECT_FALSE(image.Select(0));
  ASSERT_TRUE(image.Open(path.c_str()));
  ASSERT_TRUE(image.Select(0));
  SentinelBuffer buffer(256);
  EXPECT_EQ(Read(2, {1, 0, 2, 1}, buffer, 256), 256);
}

TEST_F(D88ImageTest, OpenLeavesNoCurrentImageUntilASelect) {
  // B holds a sector with the same ID where A's track 2 lies, with other
  // data: reading it with A's table would look like a success.
  ImageBuilder a = StandardImage(3, "DISK A");
  ImageBuilder b = StandardImage(3, "DISK B");
  b.PatchDiskSize(static_cast<std::uint32_t>(b.bytes().size() + 1));
  ASSERT_TRUE(image.Open(Write(a.bytes()).c_str()));
  ASSERT_TRUE(image.Select(0));
  ASSERT_TRUE(image.Open(Write(b.bytes()).c_str()));
  EXPECT_STREQ(image.GetDiskName(), "");
  EXPECT_EQ(image.GetMediaType(), -1);
  EXPECT_EQ(image.GetDiskSize(), 0);
  SentinelBuffer buffer(256);
  EXPECT_EQ(Read(2, {1, 0, 2, 1}, buffer, 256), 0);
  EXPECT_EQ(image.ListSectorIds(2, buffer.data(), 256), 0);
  EXPECT_TRUE(buffer.Untouched());
  ASSERT_TRUE(image.Select(0));
  EXPECT_STREQ(image.GetDiskName(), "DISK B");
  EXPECT_EQ(image.GetDiskSize(), static_cast<std::int32_t>(b.bytes().size() + 1));
}

TEST_F(D88ImageTest, FileErrorTellsWhyOpenFailedAndNothingForAShortFile) {
  EXPECT_FALSE(image.Open((dir / "missing.d88").string().c_str()));
  EXPECT_EQ(image.GetFileError(), std::errc::no_such_file_or_directory);
  EXPECT_FALSE(image.Open(dir.path().string().c_str()));
  EXPECT_EQ(image.GetFileError(), std::errc::is_a_directory);
  EXPECT_TRUE(image.Open());
  EXPECT_FALSE(image.GetFileError());

  // A file that ends early reads short, which is no error.
  ImageBuilder builder = StandardImage(4);
  builder.Truncate(builder.DataAt(2, 4) + 100);
  Load(builder);
  SentinelBuffer buffer(16384);
  EXPECT_EQ(image.ReadSectors(2, 1, 0, 2, 1, buffer.data(), 16384), 3 * 256);
  EXPECT_EQ(Read(7, {3, 1, 1, 1}, buffer, 256), 0);
  EXPECT_FALSE(image.GetFileError());
}

// --- Sources other than a file --------------------------------------------

// Every answer of `a` and `b` on the same image, compared: the index, each
// disk's header, each track's listing, each listed sector, and the block.
void ExpectSameAnswers(D88Image& a, D88Image& b) {
  ASSERT_EQ(a.GetDiskCount(), b.GetDiskCount());
  for (std::int32_t index = -1; index <= a.GetDiskCount(); ++index) {
    SCOPED_TRACE(::testing::Message() << "disk " << index);
    ASSERT_EQ(a.Select(index), b.Select(index));
    EXPECT_STREQ(a.GetDiskName(), b.GetDiskName());
    EXPECT_EQ(a.GetMediaType(), b.GetMediaType());
    EXPECT_EQ(a.GetDiskSize(), b.GetDiskSize());
    for (std::int32_t track = 0; track <= kTrackCount; ++track) {
      Bytes ids(4 * 64, kSentinel), others(4 * 64, kSentinel);
      const std::int32_t listed = a.ListSectorIds(track, ids.data(), 4 * 64);
      ASSERT_EQ(b.ListSectorIds(track, others.data(), 4 * 64), listed) << "track " << track;
      ASSERT_EQ(ids, others) << "track " << track;
      for (std::int32_t at = 0; at < listed; at += 4) {
        const std::uint8_t* id = ids.data() + at;
        Bytes data(1100, kSentinel), otherData(1100, kSentinel);
        ASSERT_EQ(a.ReadSector(track, id[0], id[1], id[2], id[3], data.data(), 1024),
                  b.ReadSector(track, id[0], id[1], id[2], id[3], otherData.data(), 1024));
        ASSERT_EQ(data, otherData) << "track " << track << " sector " << at / 4;
      }
    }
    Bytes run(16384 + kSlack, kSentinel), otherRun(16384 + kSlack, kSentinel);
    EXPECT_EQ(a.ReadSectors(2, 1, 0, 2, 1, run.data(), 16384), b.ReadSectors(2, 1, 0, 2, 1, otherRun.data(), 16384));
    EXPECT_EQ(run, otherRun);
  }
  EXPECT_FALSE(a.GetFileError());
  EXPECT_FALSE(b.GetFileError());
}

TEST_F(D88ImageTest, AnImageInMemoryGivesWhatTheFileGives) {
  // Each kind of sample, and read the plain way too: straight from memory,
  // with no window.
  for (const std::string_view kind :
       {"standard", "interleaved", "two-disks", "truncated", "size-zero", "sectors-33000"}) {
    SCOPED_TRACE(std::string(kind));
    const Bytes bytes = image_builder::SampleImage(kind, 4)->bytes();
    ASSERT_TRUE(image.Open(Write(bytes).c_str()));
    D88Image memory, plain;
    ASSERT_TRUE(memory.Open(std::span<const std::uint8_t>(bytes)));
    ASSERT_TRUE(ImageReading::Open(plain, MakeMemorySource(bytes), ReadPolicy::kDirect));
    ExpectSameAnswers(image, memory);
    ExpectSameAnswers(memory, plain);
  }
}

TEST_F(D88ImageTest, OpenOnNoSourceFailsAndNullptrCloses) {
  Load(StandardImage(4));
  EXPECT_FALSE(image.Open(std::unique_ptr<ImageSource>()));
  EXPECT_EQ(image.GetFileError(), std::errc::invalid_argument);
  EXPECT_EQ(image.GetDiskCount(), 0);
  EXPECT_EQ(image.GetMediaType(), -1);
  EXPECT_FALSE(image.Select(0));
  EXPECT_TRUE(image.Open(std::span<const std::uint8_t>()));
  EXPECT_EQ(image.GetDiskCount(), 0);
  EXPECT_FALSE(image.GetFileError());
  EXPECT_TRUE(image.Open(nullptr));
  EXPECT_FALSE(image.Select(0));
}

TEST_F(D88ImageTest, FileIdentityIsTheFileOpenedNotWhatItsPathNamesLater) {
  const std::string path = Write(StandardImage(4).bytes());
  const std::string other = Write(StandardImage(4).bytes());
  FileIdentity opened{~0u, ~0u};
  EXPECT_FALSE(image.GetFileIdentity(opened));
  EXPECT_EQ(opened, (FileIdentity{~0u, ~0u}));
  ASSERT_TRUE(image.Open(path.c_str()));
  ASSERT_TRUE(image.GetFileIdentity(opened));
  const auto identityOf = [](const std::filesystem::path& name) {
    D88Image reader;
    FileIdentity identity{};
    EXPECT_TRUE(reader.Open(name));
    EXPECT_TRUE(reader.GetFileIdentity(identity));
    return identity;
  };
  EXPECT_EQ(identityOf(path), opened);
  const FileIdentity another = identityOf(other);
  EXPECT_NE(another, opened);
  std::error_code linkError;
  std::filesystem::create_hard_link(path, dir / "linked.d88", linkError);
  if (!linkError) {
    EXPECT_EQ(identityOf(dir / "linked.d88"), opened);
  }
  FileIdentity still{};
#ifndef _WIN32
  // Another file renamed to the path: the reader still reads, and names,
  // the one it opened.
  std::filesystem::rename(other, path);
  EXPECT_EQ(identityOf(path), another);
  ASSERT_TRUE(image.GetFileIdentity(still));
  EXPECT_EQ(still, opened);
#endif
  still = opened;
  // No file: bytes in memory, a source of the caller's, nothing open.
  const Bytes bytes = StandardImage(4).bytes();
  ASSERT_TRUE(image.Open(std::span<const std::uint8_t>(bytes)));
  EXPECT_FALSE(image.GetFileIdentity(still));
  ASSERT_TRUE(image.Open(d88test::MakeFailingSource(bytes, d88test::Fault{})));
  EXPECT_FALSE(image.GetFileIdentity(still));
  ASSERT_FALSE(image.Open("missing.d88"));
  EXPECT_FALSE(image.GetFileIdentity(still));
  EXPECT_EQ(still, opened);
  // One file only where both numbers agree: one inode number on two
  // devices (two file systems) is two files.
  EXPECT_NE((FileIdentity{1, 5}), (FileIdentity{2, 5}));
  EXPECT_NE((FileIdentity{1, 5}), (FileIdentity{1, 6}));
  EXPECT_EQ((FileIdentity{1, 5}), (FileIdentity{1, 5}));
}

TEST_F(D88ImageTest, AReadFaultIsAFileErrorWhicheverReadItHits) {
  // Two disks, so that the index reads more than once; each read of the
  // source fails in turn, delivering nothing (as a failed seek does) or
  // part of what was asked. Whatever read fails, the error is told, and no
  // byte of the block is other than the image's or the zero it started as.
  image_builder::ImageBuilder builder = StandardImage(41, "FIRST");
  builder.AddDisk("SECOND").AddTrack(0, image_builder::StandardTrack(0));
  const Bytes& bytes = builder.bytes();
  const Bytes block = image_builder::ExpectedProg();
  const struct {
    std::int32_t partial;
    std::errc error;
  } kinds[] = {{0, std::errc::invalid_argument}, {100, std::errc::io_error}, {5000, std::errc::io_error}};
  for (const ReadPolicy policy : {ReadPolicy::kWindow, ReadPolicy::kDirect}) {
    // The reads one run makes, without a fault.
    const auto run = [&](D88Image& reader, Bytes& out) {
      reader.Select(0);
      reader.ReadSector(2, 1, 0, 0xF7, 1, out.data(), 256);
      reader.ReadSectors(2, 1, 0, 2, 1, out.data() + 256, 16384 - 256);
    };
    int reads = 0;
    D88Image counted;
    ASSERT_TRUE(ImageReading::Open(counted, d88test::MakeFailingSource(bytes, {}, &reads), policy));
    Bytes whole(16384, 0);
    run(counted, whole);
    ASSERT_EQ(whole, block);
    ASSERT_GE(reads, policy == ReadPolicy::kWindow ? 3 : 100);
    for (const auto& kind : kinds) {
      for (int read = 1; read <= reads; ++read) {
        SCOPED_TRACE(::testing::Message() << (policy == ReadPolicy::kWindow ? "window" : "direct") << ", read " << read
                                          << " of " << reads << ", " << kind.partial << " bytes");
        d88test::Fault fault;
        fault.read = read;
        fault.partial = kind.partial;
        fault.error = std::make_error_code(kind.error);
        D88Image reader;
        ASSERT_TRUE(ImageReading::Open(reader, d88test::MakeFailingSource(bytes, fault), policy));
        EXPECT_LE(reader.GetDiskCount(), 2);
        Bytes out(16384, 0);
        run(reader, out);
        EXPECT_EQ(reader.GetFileError(), kind.error);
        for (std::size_t i = 0; i < out.size(); ++i) ASSERT_TRUE(out[i] == block[i] || out[i] == 0) << "byte " << i;
      }
    }
  }
}

// --- ReadSector --------------------------------------------------------------

TEST_F(D88ImageTest, ReadSectorCopiesAtMostMaxBytes) {
  Load(StandardImage(3));
  const SectorId id{1, 0, 5, 1};
  const Bytes data = SectorData(2, id, 256);
  const struct {
    std::int32_t maxBytes;
    std::int32_t result;
  } cases[] = {{INT32_MIN, 0}, {-1, 0}, {0, 0}, {1, 1}, {255, 255}, {256, 256}, {257, 256}, {INT32_MAX, 256}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maxBytes);
    SentinelBuffer buffer(256);
    EXPECT_EQ(Read(2, id, buffer, c.maxBytes), c.result);
    EXPECT_TRUE(buffer.Holds(data, static_cast<std::size_t>(c.result)));
  }
}

TEST_F(D88ImageTest, ReadSectorMatchesAllFourIdNumbersExactly) {
  Load(StandardImage(3));
  const struct {
    std::int32_t track, c, h, r, n;
  } misses[] = {
      {2, 1, 0, 5, 2},         {2, 1, 1, 5, 1},         {2, 0, 0, 5, 1},
      {2, 1, 0, 1, 1},         {3, 1, 0, 5, 1},         {2, 257, 0, 5, 1},
      {2, 1, 256, 5, 1},       {2, 1, 0, 261, 1},       {2, 1, 0, 5, 257},
      {2, -255, 0, 5, 1},      {-1, 1, 0, 5, 1},        {164, 1, 0, 5, 1},
      {INT32_MIN, 1, 0, 5, 1}, {INT32_MAX, 1, 0, 5, 1}, {2, INT32_MIN, INT32_MAX, -1, INT32_MIN},
  };
  for (const auto& m : misses) {
    SCOPED_TRACE(::testing::Message() << m.track << ": " << m.c << "," << m.h << "," << m.r << "," << m.n);
    SentinelBuffer buffer(256);
    EXPECT_EQ(image.ReadSector(m.track, m.c, m.h, m.r, m.n, buffer.data(), 256), 0);
    EXPECT_TRUE(buffer.Untouched());
  }
}

TEST_F(D88ImageTest, LastTrackIndexIsUsable) {
  Load(ImageBuilder().AddDisk().AddTrack(kTrackCount - 1, {Sector{{81, 1, 1, 1}}}));
  SentinelBuffer buffer(256);
  EXPECT_EQ(Read(kTrackCount - 1, {81, 1, 1, 1}, buffer, 256), 256);
  EXPECT_TRUE(buffer.Holds(SectorData(kTrackCount - 1, {81, 1, 1, 1}, 256), 256));
}

TEST_F(D88ImageTest, FirstOfTwoEqualIdsWins) {
  Load(ImageBuilder().AddDisk().AddTrack(
      0, {Sector{{0, 0, 1, 1}}, Sector{{0, 0, 2, 1}}, Sector{{0, 0, 1, 1}, 256, -1, 1}}));
  SentinelBuffer buffer(256);
  EXPECT_EQ(Read(0, {0, 0, 1, 1}, buffer, 256), 256);
  EXPECT_TRUE(buffer.Holds(SectorData(0, {0, 0, 1, 1}, 256, 0), 256));
}

// Damage done to one standard image, and what reading sector 1, 0, 5, 1 of
// track 2 (stored at position 4, after the lead sector and R 2 to 4) gives.
struct Damage {
  const char* name;
  std::function<void(ImageBuilder&)> apply;
  std::int32_t result;
};

void PatchCount(ImageBuilder& b, int position, std::uint16_t count) { b.PatchSectorCount(2, position, count); }
void PatchDataSize(ImageBuilder& b, int position, std::uint16_t size) { b.PatchDataSize(2, position, size); }
void PatchTrackOffset(ImageBuilder& b, std::uint32_t offset) { b.PatchTrackOffset(2, offset); }
void PatchDiskSize(ImageBuilder& b, std::uint32_t size) { b.PatchDiskSize(size); }
std::uint32_t TrackOffset(const ImageBuilder& b) { return static_cast<std::uint32_t>(b.SectorAt(2, 0)); }

const Damage kDamage[] = {
    {"none", [](ImageBuilder&) {}, 256},
    {"count 0 in the first header", [](ImageBuilder& b) { PatchCount(b, 0, 0); }, 0},
    // The zero test comes before the ID comparison.
    {"count 0 in the matching header", [](ImageBuilder& b) { PatchCount(b, 4, 0); }, 0},
    {"count 0 after the match", [](ImageBuilder& b) { PatchCount(b, 5, 0); }, 256},
    {"track ends before the sector", [](ImageBuilder& b) { PatchCount(b, 3, 4); }, 0},
    {"track ends at the sector", [](ImageBuilder& b) { PatchCount(b, 4, 5); }, 256},
    {"count 1 in the first header", [](ImageBuilder& b) { PatchCount(b, 0, 1); }, 0},
    {"file ends inside the data", [](ImageBuilder& b) { b.Truncate(b.DataAt(2, 4) + 100); }, 100},
    {"file ends inside the header", [](ImageBuilder& b) { b.Truncate(b.SectorAt(2, 4) + 8); }, 0},
    {"file ends inside an earlier sector", [](ImageBuilder& b) { b.Truncate(b.SectorAt(2, 1) + 20); }, 0},
    {"data size above maxBytes", [](ImageBuilder& b) { PatchDataSize(b, 4, 300); }, 256},
    {"data size below maxBytes", [](ImageBuilder& b) { PatchDataSize(b, 4, 100); }, 100},
    {"data size 0", [](ImageBuilder& b) { PatchDataSize(b, 4, 0); }, 0},
    {"earlier data size runs past the file",
     [](ImageBuilder& b) {
       PatchDataSize(b, 0, 0xFFFF);
       b.Truncate(b.DataAt(2, 0) + 1000);
     },
     0},
    {"earlier data size skips the sector", [](ImageBuilder& b) { PatchDataSize(b, 3, 256 + 272); }, 0},
    {"N differs", [](ImageBuilder& b) { b.PatchN(2, 4, 2); }, 0},
    {"track offset 0", [](ImageBuilder& b) { PatchTrackOffset(b, 0); }, 0},
    {"track offset past the image", [](ImageBuilder& b) { PatchDiskSize(b, TrackOffset(b) - 1); }, 0},
    // An offset equal to the size still counts as a present track.
    {"track offset equal to the size", [](ImageBuilder& b) { PatchDiskSize(b, TrackOffset(b)); }, 256},
    {"track offset 2^31", [](ImageBuilder& b) { PatchTrackOffset(b, 0x80000000); }, 0},
    {"track offset 2^32 - 16", [](ImageBuilder& b) { PatchTrackOffset(b, 0xFFFFFFF0); }, 0},
    {"track offset 2^31 - 1",
     [](ImageBuilder& b) {
       PatchTrackOffset(b, 0x7FFFFFFF);
       PatchDiskSize(b, 0x7FFFFFFF);
     },
     0},
    {"disk size 2^31", [](ImageBuilder& b) { PatchDiskSize(b, 0x80000000); }, 0},
    {"negative size and negative offset",
     [](ImageBuilder& b) {
       PatchDiskSize(b, 0xFFFFFF00);
       PatchTrackOffset(b, 0xFFFFFFF0);
     },
     0},
};

TEST_F(D88ImageTest, ReadSectorOnDamagedImages) {
  const SectorId id{1, 0, 5, 1};
  const Bytes data = SectorData(2, id, 256);
  for (const Damage& damage : kDamage) {
    SCOPED_TRACE(damage.name);
    LoadDamaged(damage.apply);
    SentinelBuffer buffer(256);
    EXPECT_EQ(Read(2, id, buffer, 256), damage.result);
    EXPECT_TRUE(buffer.Holds(data, static_cast<std::size_t>(damage.result)));
  }
}

TEST_F(D88ImageTest, SectorsOnBothSidesOfAWindowRefill) {
  // After Open the reader's window holds the file's first 32,768 bytes. A
  // filler sector puts the next header at `at`, so that header or data end
  // before, at, or after that point, or are cut by it.
  constexpr std::size_t kEdge = 32768;
  for (const std::size_t at :
       {kEdge - 272, kEdge - 271, kEdge - 257, kEdge - 16, kEdge - 15, kEdge - 8, kEdge - 1, kEdge, kEdge + 1}) {
    SCOPED_TRACE(at);
    const std::size_t filler = at - image_builder::layout::kDiskHeaderSize - image_builder::layout::kSectorHeaderSize;
    const std::vector<Sector> sectors = {Sector{{0, 0, 9, 1}, static_cast<int>(filler)}, Sector{{0, 0, 1, 1}},
                                         Sector{{0, 0, 2, 1}}};
    ImageBuilder builder = ImageBuilder().AddDisk().AddTrack(0, sectors);
    ASSERT_EQ(builder.SectorAt(0, 1), at);
    Load(builder);
    for (const int r : {1, 2, 1, 9, 2}) {
      SCOPED_TRACE(r);
      const SectorId id{0, 0, static_cast<std::uint8_t>(r), 1};
      const int size = r == 9 ? static_cast<int>(filler) : 256;
      SentinelBuffer buffer(static_cast<std::size_t>(size));
      EXPECT_EQ(Read(0, id, buffer, size), size);
      EXPECT_TRUE(buffer.Holds(SectorData(0, id, size), static_cast<std::size_t>(size)));
    }
    SentinelBuffer ids(64);
    EXPECT_EQ(image.ListSectorIds(0, ids.data(), 64), 12);
    EXPECT_TRUE(ids.Holds(Ids(sectors), 12));
  }
}

TEST_F(D88ImageTest, OffsetsPast2And4GiB) {
  // Disk 1's header straddles 2 GiB; its track 0 starts 17 bytes before
  // 4 GiB, the furthest a track table can reach, so that its sectors lie
  // past 4 GiB. Written as a sparse file: only a few KiB are stored.
  constexpr std::uint32_t kSecondDisk = 0x7FFFFFF0;
  constexpr std::uint32_t kTrackOffset = 0x7FFFFFFF;
  const std::vector<Sector> sectors = {Sector{{0, 0, 1, 1}}, Sector{{0, 0, 2, 1}, 1024}, Sector{{0, 0, 3, 1}}};
  ImageBuilder second = ImageBuilder().AddDisk("HIGH").AddTrack(0, sectors);
  const Bytes track(second.bytes().begin() + static_cast<std::ptrdiff_t>(second.SectorAt(0, 0)), second.bytes().end());
  second.PatchTrackOffset(0, kTrackOffset).PatchDiskSize(0x7FFFFFFF).Truncate(image_builder::layout::kDiskHeaderSize);
  const Bytes first = ImageBuilder().AddDisk("LOW").PatchDiskSize(kSecondDisk).bytes();

  const auto path = dir / "sparse.d88";
  const std::uint64_t trackAt = std::uint64_t{kSecondDisk} + kTrackOffset;
  if (!d88test::WriteSparseFile(path, {{0, first}, {kSecondDisk, second.bytes()}, {trackAt, track}})) {
    GTEST_SKIP() << "this file system cannot hold a sparse file of 4 GiB";
  }
  ASSERT_TRUE(image.Open(path.string().c_str()));
  EXPECT_EQ(image.GetDiskCount(), 2);
  ASSERT_TRUE(image.Select(1));
  EXPECT_STREQ(image.GetDiskName(), "HIGH");
  for (const Sector& sector : sectors) {
    SCOPED_TRACE(static_cast<int>(sector.id.r));
    SentinelBuffer buffer(static_cast<std::size_t>(sector.dataSize));
    EXPECT_EQ(Read(0, sector.id, buffer, sector.dataSize), sector.dataSize);
    EXPECT_TRUE(buffer.Holds(SectorData(0, sector.id, sector.dataSize), static_cast<std::size_t>(sector.dataSize)));
  }
  SentinelBuffer ids(64);
  EXPECT_EQ(image.ListSectorIds(0, ids.data(), 64), 12);
  EXPECT_FALSE(image.GetFileError());
}

// --- ReadSectors -------------------------------------------------------------

Bytes Concat(const std::vector<std::pair<int, SectorId>>& sectors, int size = 256) {
  Bytes out;
  for (const auto& [track, id] : sectors) {
    const Bytes data = SectorData(track, id, size);
    out.insert(out.end(), data.begin(), data.end());
  }
  return out;
}

// The sectors of `tracks` with R from `firstR` to `lastR`, with C and H from
// the track index.
std::vector<std::pair<int, SectorId>> Sectors(int track, int firstR, int lastR) {
  std::vector<std::pair<int, SectorId>> run;
  for (int r = firstR; r <= lastR; ++r) run.push_back({track, image_builder::StandardId(track, r)});
  return run;
}

std::vector<std::pair<int, SectorId>> operator+(std::vector<std::pair<int, SectorId>> a,
                                                const std::vector<std::pair<int, SectorId>>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(D88ImageTest, RunCrossesTracksHeadsAndCylinders) {
  Load(StandardImage(4));
  SentinelBuffer buffer(16384);
  EXPECT_EQ(image.ReadSectors(2, 1, 0, 2, 1, buffer.data(), 16384), 16384);
  const auto expected =
      Sectors(2, 2, 16) + Sectors(3, 1, 16) + Sectors(4, 1, 16) + Sectors(5, 1, 16) + Sectors(6, 1, 1);
  EXPECT_TRUE(buffer.Holds(Concat(expected), 16384));
}

// A disk of `tracks` tracks whose sectors R 1 to 16 are stored skewed.
ImageBuilder SkewedImage(int tracks) {
  ImageBuilder builder;
  builder.AddDisk();
  for (int track = 0; track < tracks; ++track) {
    std::vector<Sector> sectors;
    for (const int r : image_builder::kSkew) sectors.push_back(Sector{image_builder::StandardId(track, r)});
    builder.AddTrack(track, sectors);
  }
  return builder;
}

TEST_F(D88ImageTest, RunFollowsSectorNumbersNotStoredOrder) {
  Load(SkewedImage(4));
  SentinelBuffer buffer(20 * 256);
  EXPECT_EQ(image.ReadSectors(0, 0, 0, 1, 1, buffer.data(), 20 * 256), 20 * 256);
  EXPECT_TRUE(buffer.Holds(Concat(Sectors(0, 1, 16) + Sectors(1, 1, 4)), 20 * 256));
}

TEST_F(D88ImageTest, RunEndsAtTheFirstMissingOrShortSector) {
  const SectorId fifth{1, 0, 5, 1};
  const struct {
    const char* name;
    std::function<void(ImageBuilder&)> apply;
    std::int32_t result;
    Bytes contents;  // the buffer's expected bytes
  } cases[] = {
      {"missing sector", [](ImageBuilder& b) { b.PatchR(2, 4, 0x55); }, 3 * 256, Concat(Sectors(2, 2, 4))},
      // The short sector is not counted, but its bytes stay in the buffer.
      {"short sector", [](ImageBuilder& b) { PatchDataSize(b, 4, 128); }, 3 * 256,
       [&] {
         Bytes bytes = Concat(Sectors(2, 2, 4));
         const Bytes half = SectorData(2, fifth, 256);
         bytes.insert(bytes.end(), half.begin(), half.begin() + 128);
         return bytes;
       }()},
      {"file ends inside a sector", [](ImageBuilder& b) { b.Truncate(b.DataAt(2, 4) + 10); }, 3 * 256,
       [&] {
         Bytes bytes = Concat(Sectors(2, 2, 4));
         const Bytes part = SectorData(2, fifth, 256);
         bytes.insert(bytes.end(), part.begin(), part.begin() + 10);
         return bytes;
       }()},
      {"first sector missing", [](ImageBuilder& b) { PatchCount(b, 0, 0); }, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoadDamaged(c.apply);
    SentinelBuffer buffer(16384);
    EXPECT_EQ(image.ReadSectors(2, 1, 0, 2, 1, buffer.data(), 16384), c.result);
    EXPECT_TRUE(buffer.Holds(c.contents, c.contents.size()));
  }
}

TEST_F(D88ImageTest, RunCutsOnlyItsLastSectorShort) {
  Load(StandardImage(4));
  for (const std::int32_t total : {1, 255, 256, 300, 16 * 256 - 1}) {
    SCOPED_TRACE(total);
    SentinelBuffer buffer(static_cast<std::size_t>(total));
    EXPECT_EQ(image.ReadSectors(2, 1, 0, 2, 1, buffer.data(), total), total);
    EXPECT_TRUE(buffer.Holds(Concat(Sectors(2, 2, 16) + Sectors(3, 1, 1)), static_cast<std::size_t>(total)));
  }
  for (const std::int32_t total : {0, -1, INT32_MIN}) {
    SCOPED_TRACE(total);
    SentinelBuffer buffer(256);
    EXPECT_EQ(image.ReadSectors(2, 1, 0, 2, 1, buffer.data(), total), 0);
    EXPECT_TRUE(buffer.Untouched());
  }
}

TEST_F(D88ImageTest, RunSizeCodeOutsideAByteOrAboveInt32) {
  // A header may carry any size code; 128 << n only bounds the chunk.
  Load(ImageBuilder().AddDisk().AddTrack(0, {Sector{{0, 0, 1, 30}}, Sector{{0, 0, 2, 255}}}));
  SentinelBuffer buffer(256);
  EXPECT_EQ(image.ReadSectors(0, 0, 0, 1, 30, buffer.data(), 100), 100);
  EXPECT_TRUE(buffer.Holds(SectorData(0, {0, 0, 1, 30}, 256), 100));
  SentinelBuffer last(256);
  EXPECT_EQ(image.ReadSectors(0, 0, 0, 2, 255, last.data(), 256), 256);
  EXPECT_TRUE(last.Holds(SectorData(0, {0, 0, 2, 255}, 256), 256));
  for (const std::int32_t n : {-1, 256, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(n);
    SentinelBuffer untouched(256);
    EXPECT_EQ(image.ReadSectors(0, 0, 0, 1, n, untouched.data(), 256), 0);
    EXPECT_TRUE(untouched.Untouched());
  }
}

TEST_F(D88ImageTest, RunWrapsOnlyAtLastSector) {
  Load(StandardImage(4));
  image.SetSectorRange(3, 8);
  SentinelBuffer buffer(10 * 256);
  EXPECT_EQ(image.ReadSectors(2, 1, 0, 6, 1, buffer.data(), 10 * 256), 10 * 256);
  EXPECT_TRUE(buffer.Holds(Concat(Sectors(2, 6, 8) + Sectors(3, 3, 8) + Sectors(4, 3, 3)), 10 * 256));

  // Starting above lastSector, the run climbs past 16 and ends there.
  image.SetSectorRange(1, 4);
  SentinelBuffer climbing(16384);
  EXPECT_EQ(image.ReadSectors(2, 1, 0, 5, 1, climbing.data(), 16384), 12 * 256);
  EXPECT_TRUE(climbing.Holds(Concat(Sectors(2, 5, 16)), 12 * 256));
}

TEST_F(D88ImageTest, RunStopsAtTheLastTrack) {
  ImageBuilder builder;
  builder.AddDisk();
  for (const int track : {kTrackCount - 2, kTrackCount - 1}) {
    builder.AddTrack(track, {Sector{image_builder::StandardId(track, 16)}});
  }
  Load(builder);
  image.SetSectorRange(16, 16);
  SentinelBuffer buffer(4 * 256);
  EXPECT_EQ(image.ReadSectors(kTrackCount - 2, 81, 0, 16, 1, buffer.data(), 4 * 256), 2 * 256);
  EXPECT_TRUE(buffer.Holds(Concat(Sectors(kTrackCount - 2, 16, 16) + Sectors(kTrackCount - 1, 16, 16)), 2 * 256));
}

// --- ListSectorIds -----------------------------------------------------------

TEST_F(D88ImageTest, ListSectorIdsInStoredOrder) {
  std::vector<Sector> skewed;
  for (const int r : image_builder::kSkew) {
    skewed.push_back(Sector{image_builder::StandardId(5, r), 128 + r});
  }
  Load(ImageBuilder().AddDisk().AddTrack(5, skewed));
  const Bytes all = Ids(skewed);
  const struct {
    std::int32_t bufferBytes, result;
  } cases[] = {{64, 64}, {1000, 64}, {40, 40}, {6, 4}, {4, 4}, {3, 0}, {0, 0}, {-4, 0}, {INT32_MIN, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bufferBytes);
    SentinelBuffer buffer(static_cast<std::size_t>(std::max(c.bufferBytes, 0)));
    EXPECT_EQ(image.ListSectorIds(5, buffer.data(), c.bufferBytes), c.result);
    EXPECT_TRUE(buffer.Holds(all, static_cast<std::size_t>(c.result)));
  }
  for (const std::int32_t track : {-1, 4, 6, kTrackCount, INT32_MAX}) {
    SCOPED_TRACE(track);
    SentinelBuffer buffer(64);
    EXPECT_EQ(image.ListSectorIds(track, buffer.data(), 64), 0);
    EXPECT_TRUE(buffer.Untouched());
  }
}

TEST_F(D88ImageTest, ListingInPartsGivesTheWholeListing) {
  // A track of 5,000 sectors, some of them with data, and the cases where a
  // part ends at the track's last sector or at a count of 0.
  std::vector<Sector> many;
  for (int i = 0; i < 5000; ++i) {
    many.push_back(
        Sector{{static_cast<std::uint8_t>(i >> 8), 0, static_cast<std::uint8_t>(i), 1}, i % 7 == 0 ? 256 : 0});
  }
  std::vector<Sector> zeroCount = {Sector{{0, 0, 1, 1}}, Sector{{0, 0, 2, 1}}, Sector{{0, 0, 3, 1}, 256, 0},
                                   Sector{{0, 0, 4, 1}}};
  Load(ImageBuilder().AddDisk().AddTrack(0, many).AddTrack(1, zeroCount).AddTrack(2, image_builder::StandardTrack(2)));
  for (const int track : {0, 1, 2, 3, -1, kTrackCount}) {
    const Bytes whole = track == 0   ? Ids(many)
                        : track == 1 ? Ids({zeroCount[0], zeroCount[1]})
                        : track == 2 ? Ids(image_builder::StandardTrack(2))
                                     : Bytes();
    for (const std::int32_t part : {4, 7, 8, 64, 4000, 1 << 20}) {
      SCOPED_TRACE(::testing::Message() << "track " << track << ", parts of " << part);
      D88Image::ListingCursor cursor;
      Bytes listed;
      SentinelBuffer buffer(static_cast<std::size_t>(part));
      for (int calls = 0; calls < 10000; ++calls) {
        const std::int32_t got = image.ListSectorIds(track, buffer.data(), part, cursor);
        ASSERT_EQ(got % 4, 0);
        ASSERT_LE(got, part);
        if (got == 0) break;
        listed.insert(listed.end(), buffer.data(), buffer.data() + got);
      }
      EXPECT_EQ(listed, whole);
      // Done stays done.
      EXPECT_EQ(image.ListSectorIds(track, buffer.data(), part, cursor), 0);
    }
  }
}

TEST_F(D88ImageTest, TrackAndSectorQueries) {
  // Sizes changed on the last sectors of their tracks, so that the headers
  // after them stay where they are.
  ImageBuilder builder = StandardImage(3);
  builder.PatchDataSize(2, 15, 100).PatchDataSize(3, 15, 0);
  Load(builder);
  EXPECT_TRUE(image.HasTrack(0));
  EXPECT_TRUE(image.HasTrack(5));
  EXPECT_FALSE(image.HasTrack(6));
  EXPECT_FALSE(image.HasTrack(-1));
  EXPECT_FALSE(image.HasTrack(kTrackCount));
  EXPECT_EQ(image.GetSectorDataSize(2, 1, 0, 0xF7, 1), 256);
  EXPECT_EQ(image.GetSectorDataSize(2, 1, 0, 16, 1), 100);
  EXPECT_EQ(image.GetSectorDataSize(3, 1, 1, 16, 1), 0);
  EXPECT_EQ(image.GetSectorDataSize(3, 1, 1, 15, 1), 256);
  EXPECT_EQ(image.GetSectorDataSize(2, 1, 0, 1, 1), -1);
  EXPECT_EQ(image.GetSectorDataSize(2, 1, 0, 5, 2), -1);
  EXPECT_EQ(image.GetSectorDataSize(7, 3, 1, 1, 1), -1);
  EXPECT_FALSE(image.Select(5));
  EXPECT_FALSE(image.HasTrack(0));
  EXPECT_EQ(image.GetSectorDataSize(2, 1, 0, 0xF7, 1), -1);
}

// A negative size as large as the offset lets a negative track offset
// through; the track is there while its first header lies in the file, and
// absent from the first offset that would put it before the file's first
// byte.
TEST_F(D88ImageTest, ATrackReachingBeforeTheFileIsAbsent) {
  const auto first = static_cast<std::uint32_t>(StandardImage(1).bytes().size());
  for (const std::uint32_t back : {first - 16, first, first + 1, first + 16}) {
    SCOPED_TRACE(back);
    ImageBuilder builder = StandardImage(1);
    builder.AddDisk("BACK").AddTrack(0, image_builder::StandardTrack(0));
    builder.PatchDiskSize(0u - back).PatchTrackOffset(0, 0u - back);
    ASSERT_TRUE(image.Open(Write(builder.bytes()).c_str()));
    ASSERT_TRUE(image.Select(1));
    ASSERT_EQ(image.GetDiskOffset(), static_cast<std::int32_t>(first));
    EXPECT_EQ(image.GetTrackOffset(0), -static_cast<std::int32_t>(back));
    EXPECT_EQ(image.HasTrack(0), back <= first);
  }
}

TEST_F(D88ImageTest, ListingEndsWhereAReadWould) {
  const std::vector<Sector> track = {Sector{{0, 0, 1, 1}}, Sector{{0, 0, 2, 1}, 256, 0}, Sector{{0, 0, 3, 1}}};
  ImageBuilder builder = ImageBuilder().AddDisk().AddTrack(0, track);
  Load(builder);
  SentinelBuffer buffer(64);
  EXPECT_EQ(image.ListSectorIds(0, buffer.data(), 64), 4);
  EXPECT_TRUE(buffer.Holds(Ids({track[0]}), 4));
  SentinelBuffer data(256);
  EXPECT_EQ(Read(0, {0, 0, 3, 1}, data, 256), 0);

  // A file that ends inside a header ends the listing after the whole ones.
  builder = ImageBuilder().AddDisk().AddTrack(0, {track[0], track[2]});
  builder.Truncate(builder.SectorAt(0, 1) + 15);
  Load(builder);
  SentinelBuffer cut(64);
  EXPECT_EQ(image.ListSectorIds(0, cut.data(), 64), 4);
  EXPECT_TRUE(cut.Holds(Ids({track[0]}), 4));
}

// --- Flags and sector records ------------------------------------------------

// The record a sector of the builder should list as.
SectorHeader RecordOf(const Sector& sector, int count) {
  SectorHeader header;
  header.id = sector.id;
  header.sectorCount = sector.sectorCount >= 0 ? sector.sectorCount : count;
  header.density = sector.density;
  header.deletedMark = sector.deletedMark;
  header.status = sector.status;
  header.dataSize = sector.dataSize;
  return header;
}

TEST_F(D88ImageTest, SectorRecordsInStoredOrderWithTheirFlags) {
  // Each sector with other flags and sizes, so that a field taken from the
  // wrong byte or the wrong sector fails.
  const std::vector<Sector> track = {
      Sector{{0, 0, 3, 1}, 256, -1, 0, 0x40, 0x00, 0xB0}, Sector{{0, 0, 1, 1}, 128, -1, 0, 0x00, 0x10, 0x10},
      Sector{{0, 0, 2, 0}, 128, -1, 0, 0x00, 0x00, 0xA0}, Sector{{0, 0, 4, 1}, 256, -1, 0, 0x40, 0x10, 0xF0},
      Sector{{0, 0, 5, 2}, 512, -1, 0, 0x01, 0x02, 0x03},
  };
  const std::vector<Sector> zeroCount = {Sector{{0, 1, 1, 1}}, Sector{{0, 1, 2, 1}, 256, 0}, Sector{{0, 1, 3, 1}}};
  Load(ImageBuilder().AddDisk().AddTrack(0, track).AddTrack(1, zeroCount));
  const struct {
    int track;
    std::vector<SectorHeader> records;
  } cases[] = {
      {0,
       [&] {
         std::vector<SectorHeader> all;
         for (const Sector& sector : track) all.push_back(RecordOf(sector, 5));
         return all;
       }()},
      // The listing ends at a count of 0, as the ID listing does.
      {1, {RecordOf(zeroCount[0], 3)}},
      {2, {}},
      {-1, {}},
      {kTrackCount, {}},
  };
  SectorHeader sentinel;
  sentinel.sectorCount = -7;
  for (const auto& c : cases) {
    for (const std::int32_t part : {1, 2, 3, 100}) {
      SCOPED_TRACE(::testing::Message() << "track " << c.track << ", parts of " << part);
      D88Image::ListingCursor cursor;
      std::vector<SectorHeader> listed;
      std::vector<SectorHeader> buffer(static_cast<std::size_t>(part) + 2, sentinel);
      for (std::int32_t got; (got = image.ListSectorRecords(c.track, buffer.data(), part, cursor)) > 0;) {
        ASSERT_LE(got, part);
        // Nothing past the records written.
        EXPECT_EQ(buffer[static_cast<std::size_t>(got)], sentinel);
        listed.insert(listed.end(), buffer.begin(), buffer.begin() + got);
        std::fill(buffer.begin(), buffer.end(), sentinel);
      }
      EXPECT_EQ(listed, c.records);
      EXPECT_EQ(image.ListSectorRecords(c.track, buffer.data(), part, cursor), 0);
    }
    std::vector<SectorHeader> whole(10, sentinel);
    EXPECT_EQ(image.ListSectorRecords(c.track, whole.data(), 10), static_cast<std::int32_t>(c.records.size()));
    EXPECT_EQ(image.ListSectorRecords(c.track, whole.data(), 0), 0);
    EXPECT_EQ(image.ListSectorRecords(c.track, whole.data(), INT32_MIN), 0);
  }
}

TEST_F(D88ImageTest, WriteProtectOfTheCurrentImage) {
  ImageBuilder builder;
  const std::uint8_t values[] = {0x00, 0x10, 0x07, 0xFF};
  for (const std::uint8_t value : values) builder.AddDisk().PatchWriteProtect(value);
  Load(builder);
  for (std::int32_t index = 0; index < 4; ++index) {
    ASSERT_TRUE(image.Select(index));
    EXPECT_EQ(image.GetWriteProtect(), values[index]);
    // The byte beside it is the media type, untouched.
    EXPECT_EQ(image.GetMediaType(), 0);
  }
  EXPECT_FALSE(image.Select(4));
  EXPECT_EQ(image.GetWriteProtect(), -1);
  ASSERT_TRUE(image.Select(1));
  EXPECT_TRUE(image.Open());
  EXPECT_EQ(image.GetWriteProtect(), -1);
  EXPECT_EQ(D88Image().GetWriteProtect(), -1);
}

TEST_F(D88ImageTest, SectorHeaderOfTheSectorAReadFinds) {
  // Two sectors with one ID: the first in stored order is the one a read
  // finds, and its header is the one given.
  const std::vector<Sector> track = {Sector{{0, 0, 1, 1}}, Sector{{0, 0, 2, 1}, 128, -1, 1, 0, 0, 0xB0},
                                     Sector{{0, 0, 2, 1}, 256, -1, 2, 0x40, 0x10, 0x00}};
  Load(ImageBuilder().AddDisk().AddTrack(0, track));
  SectorHeader header;
  ASSERT_TRUE(image.GetSectorHeader(0, 0, 0, 2, 1, header));
  EXPECT_EQ(header, RecordOf(track[1], 3));
  SectorHeader untouched;
  untouched.sectorCount = -7;
  header = untouched;
  EXPECT_FALSE(image.GetSectorHeader(0, 0, 0, 3, 1, header));
  EXPECT_FALSE(image.GetSectorHeader(0, 0, 0, 2, 2, header));
  EXPECT_FALSE(image.GetSectorHeader(1, 0, 0, 1, 1, header));
  EXPECT_FALSE(image.GetSectorHeader(0, 256, 0, 1, 1, header));
  EXPECT_EQ(header, untouched);
}

TEST_F(D88ImageTest, DiskAndTrackOffsetsAndRawBytes) {
  ImageBuilder builder = StandardImage(2);
  builder.AddDisk("SECOND").AddTrack(5, {Sector{{2, 1, 1, 1}}});
  const Bytes& bytes = builder.bytes();
  Load(builder);
  EXPECT_EQ(image.GetDiskOffset(), 0);
  EXPECT_EQ(image.GetTrackOffset(0), 688);
  ASSERT_TRUE(image.Select(1));
  EXPECT_EQ(image.GetDiskOffset(), static_cast<std::int32_t>(builder.DiskStart(1)));
  EXPECT_EQ(image.GetTrackOffset(5), 688);
  EXPECT_EQ(image.GetTrackOffset(0), 0);
  EXPECT_EQ(image.GetTrackOffset(-1), 0);
  EXPECT_EQ(image.GetTrackOffset(kTrackCount), 0);
  // Each disk's offset as indexed, whatever is current.
  EXPECT_EQ(image.GetDiskOffset(0), 0);
  EXPECT_EQ(image.GetDiskOffset(1), static_cast<std::int32_t>(builder.DiskStart(1)));
  EXPECT_EQ(image.GetDiskOffset(2), -1);
  EXPECT_EQ(image.GetDiskOffset(-1), -1);
  EXPECT_FALSE(image.Select(2));
  EXPECT_EQ(image.GetDiskOffset(), -1);
  EXPECT_EQ(image.GetDiskOffset(1), static_cast<std::int32_t>(builder.DiskStart(1)));
  // The file's own bytes, whatever is current; short at its end.
  const std::size_t size = bytes.size();
  SentinelBuffer buffer(100);
  EXPECT_EQ(image.ReadFileBytes(static_cast<std::int64_t>(size) - 40, buffer.data(), 100), 40);
  EXPECT_TRUE(buffer.Holds(Bytes(bytes.end() - 40, bytes.end()), 40));
  SentinelBuffer start(30);
  EXPECT_EQ(image.ReadFileBytes(20, start.data(), 30), 30);
  EXPECT_TRUE(start.Holds(Bytes(bytes.begin() + 20, bytes.begin() + 50), 30));
  SentinelBuffer none(16);
  EXPECT_EQ(image.ReadFileBytes(-1, none.data(), 16), 0);
  EXPECT_EQ(image.ReadFileBytes(0, none.data(), 0), 0);
  EXPECT_EQ(image.ReadFileBytes(static_cast<std::int64_t>(size), none.data(), 16), 0);
  EXPECT_TRUE(image.Open());
  EXPECT_EQ(image.ReadFileBytes(0, none.data(), 16), 0);
  EXPECT_TRUE(none.Untouched());
}

// Far past the end of the file every source answers as at its end: no
// byte, no error, nothing written; before its start, nothing either. The
// window, a file read by positional reads, a file read through a C stream
// that seeks (which a file system refuses past the largest file it holds)
// and bytes in memory alike.
TEST_F(D88ImageTest, FarPastTheEndIsTheEndOfTheFileInEverySource) {
  const Bytes bytes = StandardImage(4).bytes();
  const std::string path = Write(bytes);
  const auto size = static_cast<std::int64_t>(bytes.size());
  std::error_code error;
  D88Image file, stream, memory, direct;
  ASSERT_TRUE(file.Open(path.c_str()));
  ASSERT_TRUE(
      ImageReading::Open(stream, OpenFileSource(path.c_str(), error, StreamBuffer::kLibrary), ReadPolicy::kDirect));
  ASSERT_TRUE(memory.Open(std::span<const std::uint8_t>(bytes)));
  ASSERT_TRUE(ImageReading::Open(direct, MakeMemorySource(bytes), ReadPolicy::kDirect));
  constexpr std::int64_t kMax = INT64_MAX;
  const std::int64_t positions[] = {INT64_MIN,
                                    INT64_MIN + 1,
                                    -1,
                                    size,
                                    size + 1,
                                    std::int64_t{1} << 31,
                                    std::int64_t{1} << 32,
                                    std::int64_t{1} << 44,
                                    std::int64_t{1} << 45,
                                    std::int64_t{1} << 62,
                                    kMax - 138,
                                    kMax - 100,
                                    kMax - 1,
                                    kMax};
  for (D88Image* reader : {&file, &stream, &memory, &direct}) {
    // A window that begins past 0, which a position far before it would
    // overflow a subtraction from.
    SentinelBuffer first(16);
    EXPECT_EQ(reader->ReadFileBytes(size - 16, first.data(), 16), 16);
    for (const std::int64_t position : positions) {
      // Up to more than a window holds, each into a buffer that holds it.
      for (const std::int32_t count : {1, 138, 688, 40000}) {
        SCOPED_TRACE("reader " + std::to_string(reader - &file) + " at " + std::to_string(position) + " for " +
                     std::to_string(count));
        SentinelBuffer none(static_cast<std::size_t>(count));
        EXPECT_EQ(reader->ReadFileBytes(position, none.data(), count), 0);
        EXPECT_TRUE(none.Untouched());
      }
    }
    // The file's end, then the reads back inside it: all as before.
    SentinelBuffer last(138);
    EXPECT_EQ(reader->ReadFileBytes(size - 40, last.data(), 138), 40);
    EXPECT_TRUE(last.Holds(Bytes(bytes.end() - 40, bytes.end()), 40));
    EXPECT_FALSE(reader->GetFileError()) << reader->GetFileError().message();
    EXPECT_EQ(reader->GetFileErrorCount(), 0u);
  }
}

// A listing's cursor tells where the sectors it listed end: at the track's
// last, at a count of 0, at the file's end, and part by part.
TEST_F(D88ImageTest, ListingCursorEndsPastTheDataOfTheLastSectorListed) {
  ImageBuilder builder = StandardImage(4);
  builder.PatchSectorCount(4, 10, 0).Truncate(builder.DataAt(7, 3) + 5);
  Load(builder);
  SectorHeader records[4];
  const struct {
    int track;
    std::int64_t end;
  } cases[] = {
      {3, static_cast<std::int64_t>(builder.SectorAt(4, 0))},      // its 16 sectors
      {4, static_cast<std::int64_t>(builder.SectorAt(4, 10))},     // up to the count of 0
      {7, static_cast<std::int64_t>(builder.DataAt(7, 3)) + 256},  // the file ends in R 4's data
      {8, -1},                                                     // absent
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.track);
    D88Image::ListingCursor cursor;
    EXPECT_EQ(cursor.End(), -1);
    while (image.ListSectorRecords(c.track, records, 4, cursor) > 0) {
    }
    EXPECT_TRUE(cursor.Done());
    EXPECT_EQ(cursor.End(), c.end);
  }
  D88Image::ListingCursor part;
  ASSERT_EQ(image.ListSectorRecords(3, records, 4, part), 4);
  EXPECT_EQ(part.End(), static_cast<std::int64_t>(builder.SectorAt(3, 4)));
}

// A cursor given another track than the one it was listing starts afresh
// at that track's first sector, part way through or done, by IDs or by
// records alike.
TEST_F(D88ImageTest, ListingCursorGivenAnotherTrackStartsThere) {
  Load(StandardImage(4));
  const Bytes track5 = Ids(image_builder::StandardTrack(5));
  for (const int listed : {2, 16}) {
    SCOPED_TRACE(listed);
    D88Image::ListingCursor cursor;
    SectorHeader records[16];
    ASSERT_EQ(image.ListSectorRecords(3, records, listed, cursor), listed);
    Bytes ids(16 * kSectorIdSize, 0);
    ASSERT_EQ(image.ListSectorIds(5, ids.data(), static_cast<std::int32_t>(ids.size()), cursor), 16 * kSectorIdSize);
    EXPECT_EQ(ids, track5);
    EXPECT_TRUE(cursor.Done());
    ASSERT_EQ(image.ListSectorRecords(3, records, 1, cursor), 1);
    EXPECT_EQ(records[0].id, image_builder::StandardId(3, 1));
  }
}

// --- The track index ---------------------------------------------------------
//
// A lookup answers from what the walks before it on the same track passed,
// and goes on from where they stopped; every answer must still be what a
// walk from the track's first header gives.

// More headers than a small memory of a track would keep (128, as the
// reader once did), so that the lookups of these tests reach past such.
constexpr int kManyHeaders = 300;

// Sectors 0, 0, R, 0 of 128 bytes for R = 1 to `count`, each with a salt of
// its own, so that a wrong copy of an ID fails too.
std::vector<Sector> NumberedSectors(int count, int firstR = 1) {
  std::vector<Sector> sectors;
  for (int i = 0; i < count; ++i) {
    sectors.push_back(Sector{{0, 0, static_cast<std::uint8_t>((firstR + i) % 256), 0}, 128, -1, i});
  }
  return sectors;
}

// The bytes a read of `sectors[position]` gives, its salt included.
Bytes DataOf(int track, const Sector& sector) { return SectorData(track, sector.id, sector.dataSize, sector.salt); }

// One lookup and what it must give: the position of the sector in `track`,
// or -1 for none.
struct Lookup {
  SectorId id;
  int position;
};

// Runs `lookups` in order on track 0 of the loaded image, by ReadSector
// and by GetSectorHeader, and checks each against the builder's sectors.
void ExpectLookups(D88Image& image, const std::vector<Sector>& sectors, const std::vector<Lookup>& lookups) {
  for (std::size_t i = 0; i < lookups.size(); ++i) {
    const Lookup& lookup = lookups[i];
    const SectorId id = lookup.id;
    SCOPED_TRACE(::testing::Message() << "lookup " << i << " of R " << int{id.r} << " N " << int{id.n});
    SentinelBuffer buffer(256);
    const std::int32_t got = image.ReadSector(0, id.c, id.h, id.r, id.n, buffer.data(), 256);
    if (lookup.position < 0) {
      EXPECT_EQ(got, 0);
      EXPECT_TRUE(buffer.Untouched());
      EXPECT_EQ(image.GetSectorDataSize(0, id.c, id.h, id.r, id.n), -1);
      continue;
    }
    const Sector& sector = sectors.at(static_cast<std::size_t>(lookup.position));
    EXPECT_EQ(got, sector.dataSize);
    EXPECT_TRUE(buffer.Holds(DataOf(0, sector), static_cast<std::size_t>(sector.dataSize)));
    SectorHeader header;
    ASSERT_TRUE(image.GetSectorHeader(0, id.c, id.h, id.r, id.n, header));
    EXPECT_EQ(header.sectorCount,
              sector.sectorCount < 0 ? static_cast<std::int32_t>(sectors.size()) : sector.sectorCount);
    EXPECT_EQ(header.dataSize, sector.dataSize);
  }
}

SectorId Numbered(int r, int n = 0) { return {0, 0, static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(n)}; }

TEST_F(D88ImageTest, LookupsInAnyOrderFindWhatAWalkFromTheStartFinds) {
  // Within the first 128 headers and past them, forward, back, again,
  // and IDs the track does not hold (after the walk has reached its end
  // and before).
  const std::vector<Sector> sectors = NumberedSectors(kManyHeaders);
  Load(ImageBuilder().AddDisk().AddTrack(0, sectors));
  ExpectLookups(image, sectors,
                {{Numbered(5), 4},      {Numbered(2), 1},          {Numbered(5), 4},     {Numbered(200), 199},
                 {Numbered(129), 128},  {Numbered(130), 129},      {Numbered(128), 127}, {Numbered(1), 0},
                 {Numbered(199), 198},  {Numbered(5, 1), -1},      {Numbered(44), 43},   {Numbered(150), 149},
                 {Numbered(44, 1), -1}, {Numbered(300 % 256), 43}, {Numbered(255), 254}, {Numbered(0), 255},
                 {Numbered(201), 200},  {Numbered(180), 179},      {Numbered(129), 128}, {Numbered(5), 4}});
}

// `count` sectors of 16 bytes with IDs all different: C 0, H 0, R and N
// from the position (N from 2 on, so that none is Numbered()'s or a
// standard sector's).
std::vector<Sector> DistinctSectors(int count) {
  std::vector<Sector> sectors;
  for (int i = 0; i < count; ++i) {
    const SectorId id{0, 0, static_cast<std::uint8_t>(i & 0xFF), static_cast<std::uint8_t>(2 + (i >> 8))};
    sectors.push_back(Sector{id, 16, -1, i});
  }
  return sectors;
}

TEST_F(D88ImageTest, LookupsOnALongTrackOfDistinctIdsFindWhatAWalkFinds) {
  // 20,000 IDs, each once, on a track whose count says so, and just past
  // its count a header with an ID the track does not hold, then one of an
  // ID it does: the walk ends at the count, so neither is ever found.
  // Lookups from the end back to the start and across, then the one past
  // the count, before and after the walk has reached the track's end.
  constexpr int kCount = 20000;
  std::vector<Sector> sectors = DistinctSectors(kCount);
  std::vector<Sector> stored = sectors;
  for (Sector& sector : stored) sector.sectorCount = kCount;
  stored.push_back(Sector{Numbered(9, 0), 16, kCount + 2, 1});
  stored.push_back(Sector{sectors[5].id, 16, kCount + 2, 2});
  const auto id = [&](int position) { return sectors[static_cast<std::size_t>(position)].id; };
  for (const bool pastFirst : {false, true}) {
    SCOPED_TRACE(pastFirst ? "the one past the count first" : "the one past the count last");
    Load(ImageBuilder().AddDisk().AddTrack(0, stored));
    std::vector<Lookup> lookups;
    if (pastFirst) lookups.push_back({Numbered(9, 0), -1});
    for (const int position : {kCount - 1, 0, kCount / 2, kCount - 2, 1, 12345, 256, 255, kCount / 2}) {
      lookups.push_back({id(position), position});
    }
    lookups.push_back({Numbered(9, 0), -1});
    lookups.push_back({id(5), 5});
    ExpectLookups(image, sectors, lookups);
  }
}

TEST_F(D88ImageTest, ARunOverLongTracksOfDistinctIdsReadsEachPageOnce) {
  // Two tracks of 5,000 distinct IDs with R 1 to 16 (N 1) at their ends,
  // last first: the first lookup of each walks it whole, past the ones the
  // next look for. Each page of the file read once, the bytes read no more
  // than the file holds.
  std::vector<Sector> tracks[2];
  for (int track = 0; track < 2; ++track) {
    tracks[track] = DistinctSectors(5000);
    for (int r = 16; r >= 1; --r) tracks[track].push_back(Sector{image_builder::StandardId(track, r)});
  }
  const Bytes bytes = ImageBuilder().AddDisk().AddTrack(0, tracks[0]).AddTrack(1, tracks[1]).bytes();
  std::vector<std::pair<std::int64_t, std::int32_t>> reads;
  ASSERT_TRUE(image.Open(d88test::MakeFailingSource(bytes, {}, nullptr, &reads)));
  ASSERT_TRUE(image.Select(0));
  image.SetSectorRange(1, 16);
  SentinelBuffer buffer(32 * 256);
  ASSERT_EQ(image.ReadSectors(0, 0, 0, 16, 1, buffer.data(), 256), 256);
  ASSERT_EQ(image.ReadSectors(0, 0, 0, 1, 1, buffer.data(), 32 * 256), 32 * 256);
  EXPECT_TRUE(buffer.Holds(Concat(Sectors(0, 1, 16) + Sectors(1, 1, 16)), 32 * 256));
  std::sort(reads.begin(), reads.end());
  std::int64_t read = 0;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    read += reads[i].second;
    if (i > 0) {
      EXPECT_LE(reads[i - 1].first + reads[i - 1].second, reads[i].first) << "read twice";
    }
  }
  EXPECT_LE(read, static_cast<std::int64_t>(bytes.size()) + ImageWindow::kWindowSize);
}

TEST_F(D88ImageTest, HeadersPastTheEntriesKeepTheirPlaceInTheWalk) {
  // Ten copies of one ID in front, which the entries keep once, so that
  // they fill up at the 137th header, not the 128th; R 140, the 150th,
  // stores a count of 141, which ends a walk that counts the headers
  // walked again after the entries from the wrong place.
  std::vector<Sector> sectors(10, Sector{{0, 0, 0xF0, 3}, 128});
  for (int i = 0; i < 10; ++i) sectors[static_cast<std::size_t>(i)].salt = 1000 + i;
  for (const Sector& sector : NumberedSectors(200)) sectors.push_back(sector);
  sectors[149].sectorCount = 141;
  Load(ImageBuilder().AddDisk().AddTrack(0, sectors));
  ExpectLookups(image, sectors,
                {{Numbered(200), 209},
                 {Numbered(150), 159},
                 {Numbered(140), 149},
                 {Numbered(0xF0, 3), 0},
                 {Numbered(128), 137},
                 {Numbered(127), 136},
                 {Numbered(201), -1}});
}

TEST_F(D88ImageTest, TheFirstOfTwoEqualIdsWinsWhereverTheWalkStopped) {
  // The ID 0, 0, 7, 2 stored twice, among the first 128 headers or past
  // them (the headers in front have N 0): asked for after the walk has
  // passed one copy or both, the first is read.
  for (const int before : {0, 10, kManyHeaders}) {
    SCOPED_TRACE(::testing::Message() << before << " headers in front");
    std::vector<Sector> sectors = NumberedSectors(before);
    const int first = before;
    sectors.push_back(Sector{Numbered(7, 2), 128, -1, 1});
    sectors.push_back(Sector{Numbered(8, 2), 128, -1, 2});
    sectors.push_back(Sector{Numbered(7, 2), 256, -1, 3});
    sectors.push_back(Sector{Numbered(9, 2), 128, -1, 4});
    const std::vector<Lookup> lookups = {
        {Numbered(9, 2), first + 3}, {Numbered(7, 2), first}, {Numbered(8, 2), first + 1}, {Numbered(7, 2), first}};
    Load(ImageBuilder().AddDisk().AddTrack(0, sectors));
    ExpectLookups(image, sectors, lookups);
    // With the walk stopped between the two copies.
    Load(ImageBuilder().AddDisk().AddTrack(0, sectors));
    ExpectLookups(image, sectors, {{Numbered(8, 2), first + 1}, {Numbered(7, 2), first}, {Numbered(9, 2), first + 3}});
  }
}

TEST_F(D88ImageTest, TheTrackEndsWhereAWalkFromTheStartEnds) {
  // The sector count of the header just walked ends the track, however
  // many lookups the walk took to get there; a count of 0 ends it before
  // its header. Each order twice: the second time from the index.
  const struct {
    const char* name;
    std::vector<int> counts;  // the count stored in each header
    int reachable;            // headers a walk reaches
  } cases[] = {
      {"count 3 in 5 headers", {3, 3, 3, 3, 3}, 3},  {"counts falling to 2", {5, 5, 2, 5, 5}, 5},
      {"count 2 at the second", {5, 2, 5, 5, 5}, 2}, {"count 0 in the third", {5, 5, 0, 5, 5}, 2},
      {"count 0 in the first", {0, 5, 5, 5, 5}, 0},
  };
  for (const auto& c : cases) {
    std::vector<Sector> sectors = NumberedSectors(5);
    for (std::size_t i = 0; i < sectors.size(); ++i) sectors[i].sectorCount = c.counts[i];
    for (const bool lastFirst : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.name << (lastFirst ? ", last first" : ", in order"));
      std::vector<Lookup> lookups;
      for (int i = 0; i < 5; ++i) {
        const int position = lastFirst ? 4 - i : i;
        lookups.push_back({Numbered(position + 1), position < c.reachable ? position : -1});
      }
      lookups.insert(lookups.end(), lookups.begin(), lookups.end());
      Load(ImageBuilder().AddDisk().AddTrack(0, sectors));
      ExpectLookups(image, sectors, lookups);
    }
  }
}

TEST_F(D88ImageTest, AHeaderJustPastALongTrackIsNotOnIt) {
  // 4,096 distinct IDs (C 0 to 15, R 0 to 255, N 0, no data), a count of
  // 4,096 in each, then a header of 0, 0, 1, 1, an ID the track does not
  // hold, where the count has ended it. So many IDs that whatever a reader
  // remembers of those it walked past cannot tell that one is not among
  // them: asked for after the walk has reached the track's end, it is not
  // found, as a walk from the start finds none.
  std::vector<Sector> sectors;
  for (int c = 0; c < 16; ++c) {
    for (int r = 0; r < 256; ++r) {
      sectors.push_back(Sector{{static_cast<std::uint8_t>(c), 0, static_cast<std::uint8_t>(r), 0}, 0, 4096});
    }
  }
  sectors.push_back(Sector{{0, 0, 1, 1}, 128, 4096, 1});
  Load(ImageBuilder().AddDisk().AddTrack(0, sectors));
  const SectorId past{0, 0, 1, 1};
  ExpectLookups(image, sectors,
                {{past, -1}, {past, -1}, {{15, 0, 255, 0}, 4095}, {past, -1}, {Numbered(5), 5}, {past, -1}});
}

// A track 0 of `junk` empty headers (48 KiB for 3,072 of them: more than
// the reader's window), of two IDs in turn, in front of 16 standard
// sectors.
std::vector<Sector> JunkInFront(int junk) {
  std::vector<Sector> sectors;
  for (int i = 0; i < junk; ++i) {
    sectors.push_back(Sector{{0xEE, 0xEE, 0xEE, static_cast<std::uint8_t>(i % 2 == 0 ? 0xEE : 0xEF)}, 0});
  }
  for (int r = 1; r <= 16; ++r) sectors.push_back(Sector{image_builder::StandardId(0, r)});
  return sectors;
}

TEST_F(D88ImageTest, ARunReadsEachHeaderOfItsTrackOnce) {
  // The track spans 14 pages: a run that walked it again for every sector
  // would read some of them again for each; read once, in order, they take
  // refills of 1, 2, 2, 4 and 4 pages after the first of the file.
  const Bytes bytes = ImageBuilder().AddDisk().AddTrack(0, JunkInFront(3072)).bytes();
  int reads = 0;
  ASSERT_TRUE(image.Open(d88test::MakeFailingSource(bytes, {}, &reads)));
  ASSERT_TRUE(image.Select(0));
  reads = 0;
  SentinelBuffer buffer(16 * 256);
  ASSERT_EQ(image.ReadSectors(0, 0, 0, 1, 1, buffer.data(), 16 * 256), 16 * 256);
  EXPECT_TRUE(buffer.Holds(Concat(Sectors(0, 1, 16)), 16 * 256));
  EXPECT_LE(reads, 5);
  // Every ID the run passed, and one the track does not hold, without a
  // read: the walk has reached the track's end, and the copies of the two
  // junk IDs take two entries.
  reads = 0;
  for (const int r : {16, 1, 9}) EXPECT_EQ(image.GetSectorDataSize(0, 0, 0, r, 1), 256) << r;
  EXPECT_EQ(image.GetSectorDataSize(0, 0xEE, 0xEE, 0xEE, 0xEF), 0);
  EXPECT_EQ(image.GetSectorDataSize(0, 0, 0, 17, 1), -1);
  EXPECT_EQ(reads, 0);
}

TEST_F(D88ImageTest, OpenAndSelectForgetTheDirectory) {
  // After Select the track is walked again from its start, and the walk
  // reaches past the pages the window holds, which are the track's last.
  const int junk = ImageWindow::kPages * ImageWindow::kPageSize / 16 + 1024;
  const Bytes bytes = ImageBuilder().AddDisk().AddTrack(0, JunkInFront(junk)).bytes();
  int reads = 0;
  ASSERT_TRUE(image.Open(d88test::MakeFailingSource(bytes, {}, &reads)));
  ASSERT_TRUE(image.Select(0));
  ASSERT_EQ(image.GetSectorDataSize(0, 0, 0, 16, 1), 256);
  ASSERT_TRUE(image.Select(0));
  reads = 0;
  EXPECT_EQ(image.GetSectorDataSize(0, 0, 0, 16, 1), 256);
  EXPECT_GE(reads, 1);

  // Another file whose track holds the same sectors in the other order:
  // what the first one's walk passed says nothing of where they lie.
  const std::vector<Sector> forward = {Sector{{0, 0, 1, 1}}, Sector{{0, 0, 2, 1}, 128}};
  const std::vector<Sector> backward = {Sector{{0, 0, 2, 1}, 128}, Sector{{0, 0, 1, 1}}};
  const Bytes second = ImageBuilder().AddDisk().AddTrack(0, backward).bytes();
  for (const int how : {0, 1, 2}) {
    SCOPED_TRACE(how);
    Load(ImageBuilder().AddDisk().AddTrack(0, forward));
    ASSERT_EQ(image.GetSectorDataSize(0, 0, 0, 2, 1), 128);
    const bool opened = how == 0   ? image.Open(Write(second).c_str())
                        : how == 1 ? image.Open(std::span<const std::uint8_t>(second))
                                   : image.Open(MakeMemorySource(second));
    ASSERT_TRUE(opened);
    ASSERT_TRUE(image.Select(0));
    SentinelBuffer buffer(256);
    EXPECT_EQ(Read(0, {0, 0, 1, 1}, buffer, 256), 256);
    EXPECT_TRUE(buffer.Holds(SectorData(0, {0, 0, 1, 1}, 256), 256));
  }
}

TEST_F(D88ImageTest, AHeaderThatCouldNotBeReadIsReadAgain) {
  // Sector 1 fills the window that Open leaves, so the header of sector 2
  // comes with the next read of the source, which fails once: delivering
  // nothing, or half of the header. The lookup that met the failure finds
  // nothing; the next one reads the header again and finds the sector, as
  // a walk from the track's start would.
  const std::vector<Sector> sectors = {Sector{{0, 0, 1, 1}, 40000}, Sector{{0, 0, 2, 1}}, Sector{{0, 0, 3, 1}}};
  const Bytes bytes = ImageBuilder().AddDisk().AddTrack(0, sectors).bytes();
  for (const std::int32_t partial : {0, 8}) {
    SCOPED_TRACE(partial);
    int reads = 0;
    D88Image counted;
    ASSERT_TRUE(counted.Open(d88test::MakeFailingSource(bytes, {}, &reads)));
    ASSERT_TRUE(counted.Select(0));
    d88test::Fault fault;
    fault.read = reads + 1;
    fault.partial = partial;
    ASSERT_TRUE(image.Open(d88test::MakeFailingSource(bytes, fault)));
    ASSERT_TRUE(image.Select(0));
    const struct {
      std::uint8_t r;
      std::int32_t result;
      std::uint32_t errors;  // the error count after the lookup
    } lookups[] = {{1, 256, 0}, {3, 0, 1}, {2, 256, 1}, {3, 256, 1}, {1, 256, 1}};
    for (const auto& lookup : lookups) {
      SCOPED_TRACE(int{lookup.r});
      SentinelBuffer buffer(256);
      EXPECT_EQ(Read(0, {0, 0, lookup.r, 1}, buffer, 256), lookup.result);
      EXPECT_EQ(image.GetFileErrorCount(), lookup.errors);
      EXPECT_TRUE(buffer.Holds(SectorData(0, {0, 0, lookup.r, 1}, 256), static_cast<std::size_t>(lookup.result)));
    }
  }
}

TEST_F(D88ImageTest, AReadThatFailsWhileWalkingAgainEndsTheLookup) {
  // More distinct IDs than the index keeps (TrackIndex::kMostIds), in
  // empty headers whose counts end no walk (0xFFFF, but 1 where a count of
  // 0xFFFF would end it), then 2,000 sectors of 128 bytes, with the ID of
  // the 150th stored again at the 1,800th and an ID of its own at the last.
  // Once the walk has gone to the last, the 150th lies among the headers walked past beyond what the
  // index keeps, which the window no longer holds: the lookup reads them
  // again, and that read fails. A walk from the track's start stops there
  // too: nothing is found, and the later copy must not be.
  constexpr int kKept = TrackIndex::kMostIds;
  std::vector<Sector> sectors;
  for (int i = 0; i < kKept; ++i) {
    const auto byte = [i](int shift) { return static_cast<std::uint8_t>(i >> shift); };
    sectors.push_back(Sector{{0xF0, byte(16), byte(8), byte(0)}, 0, i == 0xFFFE ? 1 : 0xFFFF});
  }
  std::vector<Sector> after = NumberedSectors(2000);
  for (Sector& sector : after) sector.sectorCount = 0xFFFF;
  after[1800] = Sector{Numbered(150), 128, 0xFFFF, 7};
  after[1999].id = {1, 0, 0, 0};
  sectors.insert(sectors.end(), after.begin(), after.end());
  const Bytes bytes = ImageBuilder().AddDisk().AddTrack(0, sectors).bytes();
  const SectorId last = after[1999].id;
  int reads = 0;
  D88Image counted;
  ASSERT_TRUE(counted.Open(d88test::MakeFailingSource(bytes, {}, &reads)));
  ASSERT_TRUE(counted.Select(0));
  ASSERT_EQ(counted.GetSectorDataSize(0, last.c, last.h, last.r, last.n), 128);
  d88test::Fault fault;
  fault.read = reads + 1;
  ASSERT_TRUE(image.Open(d88test::MakeFailingSource(bytes, fault)));
  ASSERT_TRUE(image.Select(0));
  ASSERT_EQ(image.GetSectorDataSize(0, last.c, last.h, last.r, last.n), 128);
  SentinelBuffer buffer(128);
  EXPECT_EQ(Read(0, Numbered(150), buffer, 128), 0);
  EXPECT_TRUE(buffer.Untouched());
  EXPECT_EQ(image.GetFileErrorCount(), 1u);
  // Read again, it is there.
  EXPECT_EQ(Read(0, Numbered(150), buffer, 128), 128);
  EXPECT_TRUE(buffer.Holds(DataOf(0, after[149]), 128));
}

TEST_F(D88ImageTest, LookupsThatGoBackOrChangeTrackFindTheirSectors) {
  // A skewed track, read back to front, then by a run from R 1 that
  // crosses to the next track and back; a track at the same offset as
  // another reads as that one does, one after the other.
  ImageBuilder builder = SkewedImage(2);
  builder.PatchTrackOffset(5, static_cast<std::uint32_t>(builder.SectorAt(1, 0)));
  Load(builder);
  for (int r = 16; r >= 1; --r) {
    SCOPED_TRACE(r);
    SentinelBuffer buffer(256);
    EXPECT_EQ(Read(0, image_builder::StandardId(0, r), buffer, 256), 256);
    EXPECT_TRUE(buffer.Holds(SectorData(0, image_builder::StandardId(0, r), 256), 256));
  }
  image.SetSectorRange(1, 16);
  for (const auto& [track, r, sectors] :
       {std::tuple{0, 3, Sectors(0, 3, 16) + Sectors(1, 1, 16)}, std::tuple{0, 1, Sectors(0, 1, 4)},
        std::tuple{1, 15, Sectors(1, 15, 16)}, std::tuple{0, 2, Sectors(0, 2, 16) + Sectors(1, 1, 2)}}) {
    SCOPED_TRACE(::testing::Message() << "run from track " << track << " R " << r);
    const auto bytes = static_cast<std::int32_t>(sectors.size() * 256);
    SentinelBuffer buffer(static_cast<std::size_t>(bytes));
    EXPECT_EQ(image.ReadSectors(track, track / 2, track % 2, r, 1, buffer.data(), bytes), bytes);
    EXPECT_TRUE(buffer.Holds(Concat(sectors), static_cast<std::size_t>(bytes)));
  }
  for (const int track : {1, 5, 5, 1, 5}) {
    SCOPED_TRACE(track);
    for (const int r : {7, 1, 16}) {
      SentinelBuffer buffer(256);
      EXPECT_EQ(Read(track, image_builder::StandardId(1, r), buffer, 256), 256);
      EXPECT_TRUE(buffer.Holds(SectorData(1, image_builder::StandardId(1, r), 256), 256));
    }
    SentinelBuffer none(256);
    EXPECT_EQ(Read(track, image_builder::StandardId(5, 1), none, 256), 0);
  }
}

}  // namespace
}  // namespace d88
