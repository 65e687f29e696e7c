// StreamBytes and its source: a stream read to its end in blocks, bounded,
// its failures kept, and read back as a file of the same bytes would be.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "disk_image/d88_image.h"
#include "image_builder/image_builder.h"
#include "prog_block/prog_block.h"
#include "standard_input/standard_input.h"
#include "tests/sentinel_buffer.h"
#include "tests/test_files.h"

namespace {

using standard_input::StreamBytes;
using standard_input::StreamResult;

// Bytes that differ from their neighbours, so that a copy one byte off, or
// from the wrong block, fails.
image_builder::Bytes Pattern(std::size_t size) {
  image_builder::Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

// A stream of `bytes` that gives at most `piece` bytes a read (the pieces
// a pipe gives), and keeps how far into the stream a read has asked to
// reach; the read numbered `failAt` (from 1) fails instead.
struct FakeStream final : standard_input::InputStream {
  FakeStream(const image_builder::Bytes& contents, std::size_t pieceSize = 1 << 20, int failing = 0)
      : bytes(contents), piece(pieceSize), failAt(failing) {}

  bool Read(std::uint8_t* destination, std::size_t count, std::size_t& got, std::error_code& error) override {
    reach = std::max(reach, at + count);
    if (++reads >= failAt && failAt > 0) {
      error = std::make_error_code(std::errc::io_error);
      return false;
    }
    got = std::min({count, piece, bytes.size() - at});
    if (got > 0) std::memcpy(destination, bytes.data() + at, got);
    at += got;
    return true;
  }

  const image_builder::Bytes& bytes;
  std::size_t piece;
  int failAt;
  std::size_t at = 0;
  int reads = 0;
  std::size_t reach = 0;
};

// Every byte of `stored` read back through CopyAt, at every offset with
// counts that cross the blocks of `blockSize`, and nothing written past
// what it returns.
void ExpectHolds(const StreamBytes& stored, const image_builder::Bytes& bytes, std::size_t blockSize) {
  const auto size = static_cast<std::int64_t>(bytes.size());
  ASSERT_EQ(stored.Size(), size);
  d88test::SentinelBuffer got;
  for (std::int64_t position = 0; position <= size; ++position) {
    const auto block = static_cast<std::int32_t>(blockSize);
    for (const std::int32_t count : {1, 3, block + 2, static_cast<std::int32_t>(size) + 5}) {
      got.Reset(static_cast<std::size_t>(count));
      const std::int32_t copied = stored.CopyAt(position, got.data(), count);
      const std::int64_t expected = std::clamp<std::int64_t>(size - position, 0, count);
      ASSERT_EQ(copied, expected) << "at " << position << " count " << count;
      ASSERT_TRUE(got.Holds(bytes.data() + position, static_cast<std::size_t>(copied))) << "at " << position;
    }
  }
}

TEST(StreamBytesReadAll, HoldsEveryByteWhateverThePieces) {
  constexpr std::size_t kBlock = 16;
  for (const std::size_t length : {std::size_t{0}, std::size_t{1}, kBlock - 1, kBlock, kBlock + 1, 3 * kBlock + 5}) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
      SCOPED_TRACE(std::to_string(length) + " bytes in pieces of " + std::to_string(piece));
      const image_builder::Bytes bytes = Pattern(length);
      FakeStream stream{bytes, piece};
      StreamBytes stored(kBlock);
      std::error_code error;
      EXPECT_EQ(stored.ReadAll(stream, 1000, error), StreamResult::kComplete);
      EXPECT_FALSE(error);
      ExpectHolds(stored, bytes, kBlock);
      // The blocks the bytes fill, and at most one more that the end found
      // empty.
      EXPECT_GE(stored.Capacity(), length);
      EXPECT_LE(stored.Capacity(), length + kBlock);
    }
  }
}

// At the limit the stream must end; one byte more is too large, learnt by
// asking for that one byte alone, and the memory held never passes the
// blocks that the limit fills.
TEST(StreamBytesReadAll, StopsOneBytePastTheLimit) {
  constexpr std::size_t kBlock = 16;
  constexpr std::int64_t kLimit = 100;
  const struct {
    const char* name;
    std::size_t length;
    StreamResult result;
  } cases[] = {
      {"one byte below", kLimit - 1, StreamResult::kComplete},
      {"exactly the limit", kLimit, StreamResult::kComplete},
      {"one byte past", kLimit + 1, StreamResult::kTooLarge},
      {"far past", 100 * kLimit, StreamResult::kTooLarge},
  };
  for (const auto& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{1} << 20}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      const image_builder::Bytes bytes = Pattern(c.length);
      FakeStream stream{bytes, piece};
      StreamBytes stored(kBlock);
      std::error_code error;
      EXPECT_EQ(stored.ReadAll(stream, kLimit, error), c.result);
      EXPECT_FALSE(error);
      EXPECT_LE(stream.reach, static_cast<std::size_t>(kLimit) + 1);
      EXPECT_LE(stored.Capacity(), (kLimit + kBlock - 1) / kBlock * kBlock);
      if (c.result == StreamResult::kComplete) ExpectHolds(stored, bytes, kBlock);
    }
  }
  // A limit of 0 asks for one byte and holds none.
  const image_builder::Bytes one = Pattern(1);
  FakeStream stream{one};
  StreamBytes stored(kBlock);
  std::error_code error;
  EXPECT_EQ(stored.ReadAll(stream, 0, error), StreamResult::kTooLarge);
  EXPECT_EQ(stream.reach, 1u);
  EXPECT_EQ(stored.Capacity(), 0u);
}

// A failed read is a failure wherever it comes, never the end of the
// stream: on the first read, in the middle, and at the look past the limit.
TEST(StreamBytesReadAll, AFailedReadIsNeverTheEnd) {
  const image_builder::Bytes bytes = Pattern(64);
  const struct {
    const char* name;
    int failAt;
    std::int64_t limit;
  } cases[] = {
      {"the first read", 1, 1000},
      {"a read in the middle", 3, 1000},
      {"the read that would find the end", 65, 1000},
      {"the look past the limit", 65, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeStream stream{bytes, 1, c.failAt};
    StreamBytes stored(16);
    std::error_code error;
    EXPECT_EQ(stored.ReadAll(stream, c.limit, error), StreamResult::kFailed);
    EXPECT_EQ(error, std::errc::io_error);
    EXPECT_EQ(stream.reads, c.failAt);
  }
}

TEST(StreamBytesCopyAt, OutsideTheBytesCopiesNothing) {
  const image_builder::Bytes bytes = Pattern(40);
  FakeStream stream{bytes};
  StreamBytes stored(16);
  std::error_code error;
  ASSERT_EQ(stored.ReadAll(stream, 1000, error), StreamResult::kComplete);
  const struct {
    std::int64_t position;
    std::int32_t count;
  } cases[] = {
      {-1, 4}, {std::numeric_limits<std::int64_t>::min(), 4}, {40, 4},
      {41, 1}, {std::numeric_limits<std::int64_t>::max(), 1}, {0, 0},
      {0, -1}, {0, std::numeric_limits<std::int32_t>::min()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.position) + " " + std::to_string(c.count));
    d88test::SentinelBuffer got(8);
    EXPECT_EQ(stored.CopyAt(c.position, got.data(), c.count), 0);
    EXPECT_TRUE(got.Holds(nullptr, 0));
  }
  // An empty stream holds nothing and copies nothing.
  EXPECT_EQ(StreamBytes().CopyAt(0, nullptr, 4), 0);
}

// An image opened on a stream's bytes, in blocks small enough that the
// block's sectors cross them, gives what the same bytes in memory give,
// and tells the identity it was given.
TEST(StreamSource, ReadsAsTheSameBytesInMemory) {
  const image_builder::Bytes image = image_builder::StandardImage().bytes();
  for (const std::size_t block : {std::size_t{251}, std::size_t{4096}, StreamBytes::kBlockSize}) {
    SCOPED_TRACE(block);
    FakeStream stream{image, 4093};
    StreamBytes stored(block);
    std::error_code error;
    ASSERT_EQ(stored.ReadAll(stream, standard_input::kStandardInputLimit, error), StreamResult::kComplete);
    d88::D88Image fromStream;
    ASSERT_TRUE(fromStream.Open(standard_input::MakeStreamSource(std::move(stored), d88::FileIdentity{7, 9})));
    d88::FileIdentity identity;
    ASSERT_TRUE(fromStream.GetFileIdentity(identity));
    EXPECT_EQ(identity, (d88::FileIdentity{7, 9}));
    prog_block::ProgBlock block0;
    prog_block::ReadProgBlock(fromStream, 0, block0);
    EXPECT_FALSE(block0.readFailed);
    const image_builder::Bytes expected = image_builder::ExpectedProg();
    EXPECT_TRUE(std::equal(block0.bytes.begin(), block0.bytes.end(), expected.begin()));
  }
  // Without an identity, none is told.
  FakeStream stream{image};
  StreamBytes stored;
  std::error_code error;
  ASSERT_EQ(stored.ReadAll(stream, standard_input::kStandardInputLimit, error), StreamResult::kComplete);
  d88::D88Image fromStream;
  ASSERT_TRUE(fromStream.Open(standard_input::MakeStreamSource(std::move(stored), std::nullopt)));
  d88::FileIdentity identity{1, 2};
  EXPECT_FALSE(fromStream.GetFileIdentity(identity));
  EXPECT_EQ(identity, (d88::FileIdentity{1, 2}));
  EXPECT_EQ(fromStream.GetDiskCount(), 1);
}

// A stream kept for one disk: the disk count and every disk's offset as a
// file of the same bytes gives them, that disk's block and report as the
// file's, and nothing of the other disks but their headers; on sets of
// three disks, one of them repeated by a size field of 0 (the chain going
// back over the header just read), and cut inside the last, through pieces
// from a byte to a whole buffer.
TEST(DiskKeeper, KeepsTheDiskItCutsAndTheHeadersOfTheOthers) {
  image_builder::ImageBuilder three = image_builder::StandardImage(4, "FIRST");
  three.AddDisk("SECOND");
  for (int track = 0; track < 8; ++track) three.AddTrack(track, image_builder::StandardTrack(7 - track));
  three.AddDisk("THIRD");
  for (int track = 0; track < 8; ++track) three.AddTrack(track, image_builder::StandardTrack(track));
  image_builder::ImageBuilder repeated = three;
  repeated.PatchLE32(repeated.DiskStart(1) + image_builder::layout::kDiskSizeAt, 0);
  image_builder::ImageBuilder cut = three;
  cut.Truncate(cut.SectorAt(5, 3) + 100);
  const struct {
    const char* name;
    image_builder::Bytes bytes;
  } sets[] = {
      {"three disks", three.bytes()}, {"the second of size 0", repeated.bytes()}, {"cut in the third", cut.bytes()}};
  for (const auto& set : sets) {
    d88::D88Image file;
    ASSERT_TRUE(file.Open(std::span<const std::uint8_t>(set.bytes)));
    for (std::int32_t disk = 0; disk <= file.GetDiskCount(); ++disk) {
      for (const std::size_t piece :
           {std::size_t{1}, std::size_t{700}, std::size_t{65536}, standard_input::DiskKeeper::kBufferSize}) {
        SCOPED_TRACE(::testing::Message() << set.name << ", disk " << disk << ", pieces of " << piece);
        FakeStream stream{set.bytes, piece};
        standard_input::DiskKeeper keeper(disk);
        std::error_code error;
        ASSERT_EQ(keeper.ReadAll(stream, standard_input::kStandardInputLimit, error), StreamResult::kComplete);
        d88::D88Image kept;
        ASSERT_TRUE(kept.Open(keeper.MakeSource(std::nullopt)));
        ASSERT_EQ(kept.GetDiskCount(), file.GetDiskCount());
        for (std::int32_t index = 0; index < file.GetDiskCount(); ++index) {
          EXPECT_EQ(kept.GetDiskOffset(index), file.GetDiskOffset(index)) << index;
        }
        prog_block::ProgBlock fromFile, fromStream;
        prog_block::ReadProgBlock(file, disk, fromFile);
        prog_block::ReadProgBlock(kept, disk, fromStream);
        EXPECT_EQ(fromStream.bytes, fromFile.bytes);
        EXPECT_TRUE(fromStream.report == fromFile.report);
        EXPECT_FALSE(fromStream.readFailed);
        // A sector of another disk: not kept.
        const std::int32_t other = disk == 0 ? 1 : 0;
        if (other < file.GetDiskCount() && file.GetDiskOffset(other) != file.GetDiskOffset(disk) &&
            kept.Select(other)) {
          std::uint8_t sector[256];
          EXPECT_EQ(kept.ReadSector(0, 0, 0, 1, 1, sector, 256), 0);
        }
      }
    }
  }
}

}  // namespace
