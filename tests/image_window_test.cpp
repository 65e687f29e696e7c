// ImageWindow: whatever the order of reads (in turn, skipping ahead, going
// back, far away), every byte a read returns is the file's byte at that
// offset; the end of the file is a short read, and a failed read is an
// error that stays.

#include "disk_image/image_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "disk_image/platform_file.h"
#include "image_builder/image_builder.h"
#include "tests/failing_source.h"
#include "tests/sentinel_buffer.h"
#include "tests/test_support.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/inotify.h>
#endif

namespace d88 {
namespace {

using image_builder::Bytes;

// Bytes that differ from their neighbours at every offset, so that a read
// one byte off fails at once.
Bytes Pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>((i * 7 + (i >> 8) * 13 + (i >> 16)) & 0xFF);
  return bytes;
}

class ImageWindowTest : public ::testing::Test {
 protected:
  std::string Write(const Bytes& bytes) { return dir.Write(bytes); }
  // Opens the file `path` in `file`, as D88Image::Open(path) does; false,
  // with `openError` telling why, when it cannot be opened.
  bool OpenPath(ImageWindow& file, const char* path) {
    openError.clear();
    file.Open(OpenFileSource(path, openError));
    return file.IsOpen();
  }
  // Writes `contents` to a file and opens it in `file`, as OpenPath does.
  bool OpenWritten(ImageWindow& file, const Bytes& contents) { return OpenPath(file, Write(contents).c_str()); }

  // Reads `count` at `position` and checks the result against `contents`.
  void ExpectRead(ImageWindow& file, const Bytes& contents, std::int64_t position, std::int32_t count) {
    SCOPED_TRACE(::testing::Message() << "read " << count << " at " << position);
    // One buffer for every read, refilled each time.
    static d88test::SentinelBuffer got;
    got.Reset(static_cast<std::size_t>(std::max(count, 0)));
    const std::int32_t result = file.ReadAt(position, got.data(), count);
    const std::int64_t left = std::max<std::int64_t>(0, static_cast<std::int64_t>(contents.size()) - position);
    const auto expected = static_cast<std::int32_t>(std::clamp<std::int64_t>(left, 0, std::max(count, 0)));
    ASSERT_EQ(result, expected);
    ASSERT_TRUE(got.Holds(result > 0 ? contents.data() + position : nullptr, static_cast<std::size_t>(result)));
  }

  d88test::ImageFiles dir;
  std::error_code openError;
};

TEST_F(ImageWindowTest, ReadsAtTheEdgesOfTheWindow) {
  // 32,768 is where the first window ends after the file is opened, and
  // every refill moves by up to that much.
  const Bytes contents = Pattern(100000);
  ImageWindow file;
  ASSERT_TRUE(OpenWritten(file, contents));
  const struct {
    std::int64_t position;
    std::int32_t count;
  } reads[] = {
      {0, 16},    {32752, 16},    {32760, 16}, {32767, 1},     {32768, 1},     {32767, 2},  {0, 32768},  {0, 32769},
      {1, 32768}, {32768, 32768}, {65535, 2},  {65520, 65535}, {99990, 16},    {99999, 1},  {100000, 1}, {100001, 16},
      {5, 0},     {7, -1},        {40000, 16}, {20000, 16},    {32768 * 3, 4}, {0, 100000}, {0, 200000}, {50, 16},
  };
  for (const auto& read : reads) ExpectRead(file, contents, read.position, read.count);
  EXPECT_FALSE(file.Error());
}

TEST_F(ImageWindowTest, AnyOrderOfReadsGivesTheFilesBytes) {
  const Bytes contents = Pattern(300000);
  ImageWindow file;
  ASSERT_TRUE(OpenWritten(file, contents));
  std::mt19937 random(12345);
  const auto pick = [&random](std::int64_t low, std::int64_t high) {
    return std::uniform_int_distribution<std::int64_t>(low, high)(random);
  };
  // Reads go on from where the last one ended, as a walk over a track
  // does, or skip ahead, or jump.
  std::int64_t position = 0;
  for (int step = 0; step < 20000; ++step) {
    switch (pick(0, 4)) {
      case 0:
        // Near the start of a window or anywhere, past the end included.
        position = pick(0, 1) ? pick(0, 310000) : pick(0, 10) * 32768 + pick(-20, 20);
        position = std::max<std::int64_t>(position, 0);
        break;
      case 1: position += pick(0, 1) ? pick(0, 300) : pick(0, 65535); break;
      case 2: {
        // A header's worth, as a view into the window where it can be.
        const auto count = static_cast<std::int32_t>(pick(0, 1) ? 16 : 688);
        Bytes scratch(static_cast<std::size_t>(count));
        const std::uint8_t* view = file.ViewAt(position, scratch.data(), count);
        if (position + count > 300000) {
          ASSERT_EQ(view, nullptr) << "view of " << count << " at " << position;
        } else {
          ASSERT_NE(view, nullptr) << "view of " << count << " at " << position;
          ASSERT_EQ(std::memcmp(view, contents.data() + position, static_cast<std::size_t>(count)), 0)
              << "view at " << position;
        }
        position += count;
        break;
      }
      default: {
        const auto count = static_cast<std::int32_t>(pick(0, 3) ? pick(0, 700) : pick(0, 70000));
        ExpectRead(file, contents, position, count);
        position += count;
        break;
      }
    }
  }
  EXPECT_FALSE(file.Error());
}

TEST_F(ImageWindowTest, ANegativeOffsetReadsNothing) {
  const Bytes contents = Pattern(1000);
  ImageWindow file;
  ASSERT_TRUE(OpenWritten(file, contents));
  d88test::SentinelBuffer got(16);
  for (const std::int64_t position : {std::int64_t{-1}, std::int64_t{-16}, INT64_MIN}) {
    EXPECT_EQ(file.ReadAt(position, got.data(), 16), 0);
    EXPECT_EQ(file.ViewAt(position, got.data(), 16), nullptr);
  }
  EXPECT_TRUE(got.Untouched());
  EXPECT_FALSE(file.Error());
  ExpectRead(file, contents, 10, 16);
}

TEST_F(ImageWindowTest, OpensOnlyRegularFiles) {
  ImageWindow file;
  EXPECT_FALSE(OpenPath(file, (dir / "missing").string().c_str()));
  EXPECT_EQ(openError, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(OpenPath(file, dir.path().string().c_str()));
  EXPECT_EQ(openError, std::errc::is_a_directory);
  EXPECT_FALSE(file.IsOpen());
#ifndef _WIN32
  // A FIFO with no writer: refused at once, not waited on.
  const auto fifo = dir / "fifo";
  if (mkfifo(fifo.c_str(), 0600) == 0) {
    EXPECT_FALSE(OpenPath(file, fifo.c_str()));
    EXPECT_EQ(openError, platform::NotARegularFileError());
    EXPECT_EQ(openError.message(), "not a regular file");
#ifdef __linux__
    // Nor opened at all, which would act on it (a writer waiting for a
    // reader would be let through): the system tells of every open of the
    // FIFO as it is made, and tells of none.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);
    EXPECT_FALSE(OpenPath(file, fifo.c_str()));
    char events[4096];
    EXPECT_LT(read(watch, events, sizeof events), 0);
    // As it tells of the test's own.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    EXPECT_GT(read(watch, events, sizeof events), 0);
    if (reader >= 0) close(reader);
    close(watch);
#endif
  }
#endif
  // A regular file reached through a link is a regular file.
  const Bytes contents = Pattern(100);
  const std::string target = Write(contents);
  std::error_code linkError;
  std::filesystem::create_symlink(target, dir / "link", linkError);
  if (!linkError) {
    ASSERT_TRUE(OpenPath(file, (dir / "link").string().c_str()));
    EXPECT_FALSE(file.Error());
    ExpectRead(file, contents, 0, 100);
  }
}

// The reads a window makes of its source, each as (offset, bytes asked).
class RecordingSource final : public ImageSource {
 public:
  RecordingSource(const Bytes& contents, std::vector<std::pair<std::int64_t, std::int32_t>>& log)
      : inner(MakeMemorySource(contents)), reads(log) {}
  std::int32_t Read(std::int64_t position, std::uint8_t* destination, std::int32_t count,
                    std::error_code& error) override {
    reads.emplace_back(position, count);
    return inner->Read(position, destination, count, error);
  }

 private:
  std::unique_ptr<ImageSource> inner;
  std::vector<std::pair<std::int64_t, std::int32_t>>& reads;
};

// A source that says it read more than it was asked for (and more than
// the file holds): its bytes are real, its count is not.
class OverclaimingSource final : public ImageSource {
 public:
  explicit OverclaimingSource(const Bytes& contents) : inner(MakeMemorySource(contents)) {}
  std::int32_t Read(std::int64_t position, std::uint8_t* destination, std::int32_t count,
                    std::error_code& error) override {
    inner->Read(position, destination, count, error);
    return count + 1000;
  }

 private:
  std::unique_ptr<ImageSource> inner;
};

// Believed no further than the buffer it was given: a read gives what was
// asked for, and a window no more than it holds (a read of a whole window
// just after a refill's start crosses its end).
TEST_F(ImageWindowTest, ASourceThatClaimsMoreIsBelievedNoFurtherThanTheBuffer) {
  const Bytes contents = Pattern(100000);
  for (const ReadPolicy policy : {ReadPolicy::kWindow, ReadPolicy::kDirect}) {
    SCOPED_TRACE(static_cast<int>(policy));
    ImageWindow file;
    file.Open(std::make_unique<OverclaimingSource>(contents), policy);
    ExpectRead(file, contents, 1000, 16);
    ExpectRead(file, contents, 1100, ImageWindow::kWindowSize);
    ExpectRead(file, contents, 50000, 300);
  }
}

using Reads = std::vector<std::pair<std::int64_t, std::int32_t>>;

// The pages of a refill: from its first byte to the end of its last page.
std::int64_t PagesOf(const std::pair<std::int64_t, std::int32_t>& read) {
  const std::int64_t page = ImageWindow::kPageSize;
  return (read.first + read.second + page - 1) / page - read.first / page;
}

TEST_F(ImageWindowTest, RefillsBringAPageWhileTheReadsSkipFarAndMoreInOrder) {
  // A walk over headers `stride` bytes apart, reading 16 bytes at each, as
  // a track walk does over sectors of stride - 16 data bytes: every refill
  // ends at a page's end and reads no byte another read brought; a walk
  // that skips more than a page at each step reads a page a header.
  const Bytes contents = Pattern(1 << 20);
  const struct {
    std::int64_t stride;
    bool pageEach;  // every refill a page
  } walks[] = {{272, false},  {4096 + 16, false}, {4096 + 4096 + 17, true}, {24016, true}, {32768 + 16, true},
               {33016, true}, {65551, true}};
  for (const auto& walk : walks) {
    SCOPED_TRACE(::testing::Message() << "stride " << walk.stride);
    Reads reads;
    ImageWindow file;
    file.Open(std::make_unique<RecordingSource>(contents, reads));
    std::int64_t at = 0;
    for (int header = 0; header < 240 && at + 16 <= static_cast<std::int64_t>(contents.size()); ++header) {
      ExpectRead(file, contents, at, 16);
      at += walk.stride;
    }
    std::int64_t end = 0;
    for (const auto& read : reads) {
      EXPECT_GE(read.first, end) << "a byte read twice at " << read.first;
      EXPECT_EQ((read.first + read.second) % ImageWindow::kPageSize, 0) << read.first;
      EXPECT_LE(read.second, ImageWindow::kWindowSize);
      if (walk.pageEach) {
        EXPECT_EQ(PagesOf(read), 1) << read.first;
      }
      end = read.first + read.second;
    }
    EXPECT_FALSE(file.Error());
  }
}

TEST_F(ImageWindowTest, ReadsInOrderBringMorePagesAndALookBackNone) {
  // Reads one after the other: a page, a page, then 2, 2, 4, 4 and 8 at a
  // time; a read back into pages held reads nothing, and a read of many
  // pages brings them in one refill, up to kWindowSize.
  const Bytes contents = Pattern(1 << 20);
  Reads reads;
  ImageWindow file;
  file.Open(std::make_unique<RecordingSource>(contents, reads));
  for (std::int64_t position = 0; position < 200000; position += 256) ExpectRead(file, contents, position, 256);
  const std::int64_t expectedPages[] = {1, 1, 2, 2, 4, 4, 8, 8, 8, 8};
  ASSERT_GE(reads.size(), std::size(expectedPages));
  std::int64_t at = 0;
  for (std::size_t i = 0; i < std::size(expectedPages); ++i) {
    EXPECT_EQ(reads[i].first, at) << i;
    EXPECT_EQ(PagesOf(reads[i]), expectedPages[i]) << i;
    at += PagesOf(reads[i]) * ImageWindow::kPageSize;
  }
  const std::size_t before = reads.size();
  ExpectRead(file, contents, 150000, 5000);
  EXPECT_EQ(reads.size(), before);
  // Far away, 20,000 bytes: the pages they take, in one read from the
  // first byte wanted.
  ExpectRead(file, contents, 500000 + 100, 20000);
  EXPECT_EQ(reads.back(), (std::pair<std::int64_t, std::int32_t>{500100, 127 * 4096 - 500100}));
}

// The edge of a skip: a refill kSkipDistance past the last one's end goes
// on in order, and the one after it brings two pages; one byte further
// begins anew, and the one after it brings one.
TEST_F(ImageWindowTest, AReadASkipDistancePastTheLastIsInOrder) {
  const Bytes contents = Pattern(1 << 20);
  for (const std::int64_t extra : {0, 1}) {
    SCOPED_TRACE(extra);
    Reads reads;
    ImageWindow file;
    file.Open(std::make_unique<RecordingSource>(contents, reads));
    ExpectRead(file, contents, 0, 16);
    ExpectRead(file, contents, 300000, 16);
    const std::int64_t next = 4096 * 74 + ImageWindow::kSkipDistance + extra;
    ExpectRead(file, contents, next, 16);
    ExpectRead(file, contents, next + 4096, 16);
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_EQ(reads[0], (std::pair<std::int64_t, std::int32_t>{0, 4096}));
    EXPECT_EQ(reads[1], (std::pair<std::int64_t, std::int32_t>{300000, 4096 * 74 - 300000}));
    EXPECT_EQ(reads[2].first, next);
    EXPECT_EQ(PagesOf(reads[2]), 1);
    EXPECT_EQ(PagesOf(reads[3]), extra == 0 ? 2 : 1);
  }
}

// A look back before the first byte held of a page that a refill read
// from part way down reads the bytes between and no more, into the same
// page: what a walk skipped of a sector's data and its reader wants
// after, and a read that goes on past them takes the rest from the
// cache; the walk's refills after it go on as before. Where the source
// fails there, the read is short by the bytes before the failure.
TEST_F(ImageWindowTest, ALookBackBeforeAPagesFirstByteHeldReadsTheBytesBetween) {
  const Bytes contents = Pattern(1 << 20);
  // Page 73 from 300,000 on (1,008 bytes into it); its start 299,008.
  constexpr std::int64_t kPage = 4096 * 73;
  Reads reads;
  ImageWindow file;
  file.Open(std::make_unique<RecordingSource>(contents, reads));
  ExpectRead(file, contents, 300000, 16);
  ExpectRead(file, contents, 299800, 100);
  ExpectRead(file, contents, 299100, 1200);
  ExpectRead(file, contents, 300016, 3000);
  // The walk goes on in order from where its refill ended.
  ExpectRead(file, contents, kPage + 4096, 16);
  ExpectRead(file, contents, kPage + 2 * 4096, 16);
  const Reads expected = {{300000, 4096 + kPage - 300000},
                          {299800, 200},
                          {299100, 700},
                          {kPage + 4096, 4096},
                          {kPage + 2 * 4096, 2 * 4096}};
  EXPECT_EQ(reads, expected);
  // A look back into the page before, which no refill read, is a refill
  // of its own, up to the page it holds.
  ExpectRead(file, contents, kPage - 30, 20);
  EXPECT_EQ(reads.back(), (std::pair<std::int64_t, std::int32_t>{kPage - 30, 30}));

  const std::int64_t bad[] = {299500, 299100};
  for (const std::int64_t badAt : bad) {
    SCOPED_TRACE(badAt);
    d88test::Fault fault;
    fault.badFrom = badAt;
    fault.badTo = badAt + 1;
    ImageWindow failing;
    failing.Open(d88test::MakeFailingSource(contents, fault));
    ExpectRead(failing, contents, 300000, 16);
    d88test::SentinelBuffer got(1200);
    const auto before = static_cast<std::int32_t>(badAt - 299100);
    EXPECT_EQ(failing.ReadAt(299100, got.data(), 1200), before);
    EXPECT_TRUE(got.Holds(contents.data() + 299100, static_cast<std::size_t>(before)));
    EXPECT_EQ(failing.ErrorCount(), 1u);
    // Whatever the page held and the bytes after the bad one read again.
    ExpectRead(failing, contents, 299100, before);
    ExpectRead(failing, contents, 300000, 96);
    ExpectRead(failing, contents, badAt + 1, 499);
    EXPECT_EQ(failing.ErrorCount(), 1u);
  }
}

TEST_F(ImageWindowTest, ReadFaultsAreShortAndTheFirstIsKept) {
  // A source that fails as a disk does, on every platform: a read that
  // delivers nothing (as a failed seek), one that fails part way, and bad
  // bytes that fail every read reaching them.
  const Bytes contents = Pattern(200000);
  const auto invalid = std::make_error_code(std::errc::invalid_argument);
  const auto io = std::make_error_code(std::errc::io_error);
  const struct {
    const char* name;
    d88test::Fault fault;
    std::int64_t position;  // the read after the first, which meets the fault
    std::int32_t expected;  // what it gives
  } cases[] = {
      {"second read delivers nothing", {2, 0, -1, -1, invalid}, 100000, 0},
      {"second read fails after 100 bytes", {2, 100, -1, -1, io}, 100000, 100},
      {"bad bytes ahead", {0, 0, 100010, 100020, io}, 100000, 10},
      {"bad bytes at the read", {0, 0, 100000, 100001, io}, 100000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageWindow file;
    file.Open(d88test::MakeFailingSource(contents, c.fault));
    ExpectRead(file, contents, 0, 600);
    EXPECT_FALSE(file.Error());
    d88test::SentinelBuffer got(300);
    EXPECT_EQ(file.ReadAt(c.position, got.data(), 300), c.expected);
    EXPECT_TRUE(got.Holds(contents.data() + c.position, static_cast<std::size_t>(c.expected)));
    EXPECT_EQ(file.Error(), c.fault.error);
    EXPECT_EQ(file.ErrorCount(), 1u);
    // The window still serves what it holds, and the rest of the image
    // reads again; the error stays, and a later one does not replace it.
    ExpectRead(file, contents, 10, 500);
    ExpectRead(file, contents, 150000, 300);
    EXPECT_EQ(file.ErrorCount(), 1u);
    // Bad bytes stay bad, and each failure counts, the second as the
    // first; a read that failed once reads when asked again.
    const bool bad = c.fault.badFrom >= 0;
    EXPECT_EQ(file.ViewAt(c.position + c.expected, got.data(), 16) == nullptr, bad);
    EXPECT_EQ(file.ErrorCount(), bad ? 2u : 1u);
    EXPECT_EQ(file.ReadAt(c.position + c.expected, got.data(), 16), bad ? 0 : 16);
    EXPECT_EQ(file.ErrorCount(), bad ? 3u : 1u);
    EXPECT_EQ(file.Error(), c.fault.error);
    file.Close();
    EXPECT_FALSE(file.Error());
    EXPECT_EQ(file.ErrorCount(), 0u);
    EXPECT_FALSE(file.IsOpen());
  }
}

TEST_F(ImageWindowTest, DirectReadsGoStraightToTheSource) {
  const Bytes contents = Pattern(100000);
  std::vector<std::pair<std::int64_t, std::int32_t>> reads;
  ImageWindow file;
  file.Open(std::make_unique<RecordingSource>(contents, reads), ReadPolicy::kDirect);
  ExpectRead(file, contents, 0, 16);
  ExpectRead(file, contents, 16, 16);
  ExpectRead(file, contents, 99990, 100);
  Bytes scratch(16);
  const std::uint8_t* view = file.ViewAt(32, scratch.data(), 16);
  EXPECT_EQ(view, scratch.data());
  EXPECT_EQ(reads, (std::vector<std::pair<std::int64_t, std::int32_t>>{{0, 16}, {16, 16}, {99990, 100}, {32, 16}}));
  EXPECT_EQ(file.ReadAt(-1, scratch.data(), 16), 0);
  ExpectRead(file, contents, 5, 0);
  EXPECT_EQ(reads.size(), 4u);
  // No source, or no path: nothing is open, and nothing reads.
  file.Open(std::unique_ptr<ImageSource>());
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.ReadAt(0, scratch.data(), 16), 0);
  EXPECT_FALSE(OpenPath(file, nullptr));
  EXPECT_EQ(openError, std::errc::invalid_argument);
  EXPECT_FALSE(file.IsOpen());
}

#ifdef __linux__
TEST_F(ImageWindowTest, AReadErrorIsShortAndKept) {
  // /proc/self/mem is a regular file whose bytes are this process's memory:
  // a mapped address reads its bytes, an unmapped one fails with EIO.
  if (d88test::UnderEmulator()) GTEST_SKIP() << "under qemu-user /proc/self/mem holds the emulator's memory";
  const Bytes memory = Pattern(1 << 20);
  ImageWindow file;
  if (!OpenPath(file, "/proc/self/mem")) GTEST_SKIP() << "cannot open /proc/self/mem: " << openError.message();
  const auto at = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(memory.data()));
  Bytes got(64);
  ASSERT_EQ(file.ReadAt(at + 1000, got.data(), 64), 64);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), memory.begin() + 1000));
  EXPECT_FALSE(file.Error());

  // Page 0 is never mapped.
  EXPECT_EQ(file.ReadAt(16, got.data(), 16), 0);
  EXPECT_EQ(file.Error(), std::errc::io_error);

  // The window still holds what it read; the error stays until Close.
  ASSERT_EQ(file.ReadAt(at + 2000, got.data(), 64), 64);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), memory.begin() + 2000));
  EXPECT_EQ(file.Error(), std::errc::io_error);
  file.Close();
  EXPECT_FALSE(file.Error());
}
#endif

}  // namespace
}  // namespace d88
