// progcut and d88info as the system fails under them: each run is traced
// once to learn the system calls it makes, then run again once for every
// one of those calls, with strace making just that call fail. Every such
// run must end with status 0 or 1 (never a signal), with one of the
// documented texts, and with the user's files as they were: an old "PROG"
// byte for byte unless the run succeeded, and no file left behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console/hex_text.h"
#include "image_builder/image_builder.h"
#include "image_builder/sample_images.h"
#include "tests/expected_texts.h"
#include "tests/strace_harness.h"
#include "tests/test_files.h"
#include "tests/test_support.h"

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using image_builder::Bytes;
namespace fs = std::filesystem;

using d88test::Call;
using d88test::CallsFrom;
using d88test::CallShape;
using d88test::CallsOn;
using d88test::ErrnoFor;
using d88test::OffsetOf;
using d88test::OpenOf;
using d88test::ParseTrace;
using d88test::ReadsOrSeeks;

// The bytes a read call brought in: its result where that is a count.
long long BytesRead(const Call& call) {
  if (call.name != "read" && call.name != "pread64") return 0;
  const std::size_t equals = call.line.rfind(" = ");
  return equals == std::string::npos ? 0 : std::max(0LL, std::strtoll(call.line.c_str() + equals + 3, nullptr, 10));
}

class FaultInjectionTest : public d88test::StraceTest {
 protected:
  FaultInjectionTest() : StraceTest(STRACE_PATH, PROGCUT_PATH) {}

  // For the tests that end a run with a signal at one step of the
  // replacement. TraceSignalledRun traces progcut over the standard image
  // and an old PROG of 1,000 bytes (signalledOld) once, with core files off;
  // StepAt finds in that trace the call a step begins with, and SignalAt
  // ends a run with a signal as it enters that call.
  using Step = std::vector<Call>::const_iterator;

  void TraceSignalledRun() {
    const rlimit noCore{0, 0};
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &noCore), 0);
    signalledArgv = {PROGCUT_PATH, WriteImage(image_builder::StandardImage().bytes())};
    d88test::WriteFile(work / "PROG", signalledOld);
    signalledCalls = Trace(signalledArgv);
    blockWrite = std::find_if(signalledCalls.begin(), signalledCalls.end(), [](const Call& call) {
      return call.name == "write" && call.line.find(", 16384) = 16384") != std::string::npos;
    });
    ASSERT_NE(blockWrite, signalledCalls.end());
  }

  // The first call `name` whose line holds `match`, from the write of the
  // block on where `afterWrite`; the end of the trace where there is none.
  Step StepAt(const std::string& name, const std::string& match, bool afterWrite) const {
    return std::find_if(afterWrite ? blockWrite : signalledCalls.begin(), signalledCalls.end(), [&](const Call& call) {
      return call.name == name && call.line.find(match) != std::string::npos;
    });
  }

  // A run ended by `signal` as it enters `step`: it leaves only PROG, the
  // old bytes or, where `renamed`, the new block.
  void SignalAt(Step step, int signal, bool renamed) {
    SCOPED_TRACE(step->line.substr(0, 60) + " signal " + std::to_string(signal));
    d88test::WriteFile(work / "PROG", signalledOld);
    const auto result = InjectAt(*step, "signal=" + std::to_string(signal), signalledArgv);
    EXPECT_EQ(result.signal, signal);
    EXPECT_EQ(d88test::ListDirectory(work.path()), std::vector<std::string>{"PROG"});
    EXPECT_EQ(d88test::ReadFile(work / "PROG"), renamed ? image_builder::ExpectedProg() : signalledOld);
  }

  const Bytes signalledOld = Bytes(1000, 0x42);

  std::vector<std::string> signalledArgv;
  std::vector<Call> signalledCalls;
  Step blockWrite;
};

using d88test::kCannotCreate;
using d88test::kCannotOpen;
using d88test::kCannotRead;
using d88test::kCannotWrite;
using d88test::kExtracted;

TEST_F(FaultInjectionTest, ProgcutReadsEachPageOfAStandardDiskOnce) {
  // The disk header's page, one read to learn that no second disk follows,
  // and the pages from track 2's first header to the run's 64th sector
  // (R 1 of track 6) in four reads as they go on in order (1, 1, 2 and 2
  // pages). Each byte once, and at most 1.2 times the pages the block
  // touches (0 and 2 to 6). Reads are positional, so none needs a seek.
  const std::string image = WriteImage(image_builder::StandardImage().bytes());
  const std::vector<Call> calls = ImageCalls({PROGCUT_PATH, image}, image);
  EXPECT_EQ(calls.size(), 6u);
  std::vector<std::pair<long long, long long>> read;
  long long bytes = 0;
  for (const Call& call : calls) {
    EXPECT_TRUE(call.name == "pread64" || call.name == "read") << call.line;
    const long long got = BytesRead(call);
    if (got > 0) read.emplace_back(OffsetOf(call), OffsetOf(call) + got);
    bytes += got;
  }
  std::sort(read.begin(), read.end());
  for (std::size_t i = 1; i < read.size(); ++i) EXPECT_LE(read[i - 1].second, read[i].first) << "read twice";
  EXPECT_LE(bytes, 6 * 4096 * 12 / 10);
}

TEST_F(FaultInjectionTest, ProgcutRefusesOnlyAnImageWhoseBlockItCouldNotRead) {
  // Two disks, so that the index walks more than one header; the second
  // disk's header lies beyond the first read of the file. The reads of
  // disk 0 (its header and block: at the start of the file once for the
  // index, and again for the block) are the block's; those of the second
  // header and past the end of the file are not, and a failure there leaves
  // the block whole. Reads are positional: the offset is the last argument.
  image_builder::ImageBuilder builder = image_builder::StandardImage(41, "FIRST");
  builder.AddDisk("SECOND").AddTrack(0, image_builder::StandardTrack(0));
  const auto secondDisk = static_cast<long long>(builder.DiskStart(1));
  const std::string image = WriteImage(builder.bytes());
  const std::vector<std::string> argv = {PROGCUT_PATH, image};
  const std::vector<Call> calls = ImageCalls(argv, image);
  ASSERT_GT(calls.size(), 3u);

  const Bytes old(1000, 0x42);
  int refused = 0;
  for (const Call& call : calls) {
    SCOPED_TRACE(call.line.substr(0, 100));
    d88test::WriteFile(work / "PROG", old);
    const auto result = Inject(call, argv);
    ASSERT_EQ(call.name, "pread64");
    const bool blockRead = OffsetOf(call) >= 0 && OffsetOf(call) < secondDisk;
    refused += blockRead ? 1 : 0;
    EXPECT_EQ(d88test::ListDirectory(work.path()), std::vector<std::string>{"PROG"});
    if (blockRead) {
      EXPECT_EQ(result.exitStatus, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, kCannotRead);
      EXPECT_EQ(d88test::ReadFile(work / "PROG"), old);
    } else {
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_EQ(result.out, kExtracted);
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(d88test::ReadFile(work / "PROG"), image_builder::ExpectedProg());
    }
  }
  // The first page, which the header is read from again for the block
  // without a read; then the block's pages from track 2 on, in four reads.
  EXPECT_EQ(refused, 5);
  EXPECT_GT(calls.size(), 4u);
}

// A block read that fails after another read failed (the look for a disk
// past the last, whose failure alone leaves the block whole) is still a
// failed read of the block: the file's first error came before the block,
// and the second is what counts.
TEST_F(FaultInjectionTest, ProgcutRefusesABlockReadThatFailsAfterAnotherRead) {
  image_builder::ImageBuilder builder = image_builder::StandardImage(41, "FIRST");
  builder.AddDisk("SECOND").AddTrack(0, image_builder::StandardTrack(0));
  const auto secondDisk = static_cast<long long>(builder.DiskStart(1));
  const auto fileSize = static_cast<long long>(builder.bytes().size());
  const std::string image = WriteImage(builder.bytes());
  const std::vector<std::string> argv = {PROGCUT_PATH, image};
  const std::vector<Call> calls = ImageCalls(argv, image);
  const auto past =
      std::find_if(calls.begin(), calls.end(), [&](const Call& call) { return OffsetOf(call) >= fileSize; });
  ASSERT_NE(past, calls.end()) << "the trace shows no read past the end of the file";
  const Bytes old(1000, 0x42);
  int refused = 0;
  for (auto block = past + 1; block != calls.end(); ++block) {
    if (OffsetOf(*block) < 0 || OffsetOf(*block) >= secondDisk) continue;
    SCOPED_TRACE(block->line.substr(0, 100));
    d88test::WriteFile(work / "PROG", old);
    const auto result = InjectAt(std::vector<Call>{*past, *block}, "error=EIO", argv);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, kCannotRead);
    EXPECT_EQ(d88test::ListDirectory(work.path()), std::vector<std::string>{"PROG"});
    EXPECT_EQ(d88test::ReadFile(work / "PROG"), old);
    ++refused;
  }
  // After the index, which left the header's page in the window: the
  // block's pages from track 2 on, in four reads.
  EXPECT_EQ(refused, 4);
}

// A positional read that a signal interrupted before it read anything
// (EINTR) is made again: whichever read of the image is interrupted,
// progcut cuts the same PROG and d88info prints the same listing.
TEST_F(FaultInjectionTest, AnInterruptedReadIsMadeAgain) {
  image_builder::ImageBuilder builder = image_builder::StandardImage(41, "FIRST");
  builder.AddDisk("SECOND").AddTrack(0, image_builder::StandardTrack(0));
  const std::string image = WriteImage(builder.bytes());
  const Bytes old(1000, 0x42);
  for (const char* program : {PROGCUT_PATH, D88INFO_PATH}) {
    const bool listing = program == std::string(D88INFO_PATH);
    const std::vector<std::string> argv = {program, image};
    d88test::WriteFile(work / "PROG", old);
    const auto normal = d88test::RunProgram(program, argv, d88test::InDirectory(work.path()));
    ASSERT_EQ(normal.exitStatus, 0);
    const std::vector<Call> calls = ImageCalls(argv, image);
    ASSERT_GT(calls.size(), 3u);
    for (const Call& call : calls) {
      SCOPED_TRACE(call.line.substr(0, 100));
      ASSERT_EQ(call.name, "pread64");
      d88test::WriteFile(work / "PROG", old);
      const auto result = InjectAt(call, "error=EINTR", argv);
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_EQ(result.out, normal.out);
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(d88test::ListDirectory(work.path()), std::vector<std::string>{"PROG"});
      EXPECT_EQ(d88test::ReadFile(work / "PROG"), listing ? old : image_builder::ExpectedProg());
    }
  }
}

// The same for the write of the block, before it wrote anything: to a new
// PROG, to the file that replaces an old one (without a name, and named
// where the system makes none without), and in place over a PROG of two
// links.
TEST_F(FaultInjectionTest, AnInterruptedWriteIsMadeAgain) {
  const std::string image = WriteImage(image_builder::StandardImage().bytes());
  const std::vector<std::string> argv = {PROGCUT_PATH, image};
  const Bytes old(1000, 0x42);
  const fs::path link = inputs / "link";
  const struct {
    const char* name;
    bool present;
    bool linked;
    bool named;
  } cases[] = {{"no PROG", false, false, false},
               {"no PROG, the named temporary file", false, false, true},
               {"an old PROG", true, false, false},
               {"an old PROG, the named temporary file", true, false, true},
               {"a PROG of two links", true, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wrapper = c.named ? WITHOUT_TMPFILE_PATH : "";
    const auto prepare = [&] {
      fs::remove(link);
      fs::remove(work / "PROG");
      if (c.present) d88test::WriteFile(work / "PROG", old);
      if (c.linked) fs::create_hard_link(work / "PROG", link);
    };
    prepare();
    const std::vector<Call> calls = Trace(argv);
    const auto write = std::find_if(calls.begin(), calls.end(), [](const Call& call) {
      return call.name == "write" && call.line.find(", 16384) = 16384") != std::string::npos;
    });
    ASSERT_NE(write, calls.end());
    prepare();
    restoreWork = prepare;
    const auto result = InjectAt(*write, "error=EINTR", argv);
    restoreWork = nullptr;
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, kExtracted);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(d88test::ListDirectory(work.path()), std::vector<std::string>{"PROG"});
    EXPECT_EQ(d88test::ReadFile(work / "PROG"), image_builder::ExpectedProg());
    if (c.linked) {
      EXPECT_EQ(d88test::ReadFile(link), image_builder::ExpectedProg());
    }
  }
}

// The plain reader's stream (the C library's buffer, a seek for every read
// that does not go on where the last ended), with each of its seeks failing
// in turn: the read that needed the seek reads nothing, its buffer
// untouched, and keeps the error; it never gives bytes from wherever the
// stream stood. The reads after it seek again and give the file's bytes.
TEST_F(FaultInjectionTest, APlainStreamWhoseSeekFailsReadsNothing) {
  const Bytes bytes = image_builder::StandardImage(41).bytes();
  const auto size = static_cast<long long>(bytes.size());
  const std::string image = WriteImage(bytes);
  const struct {
    long long offset;
    int count;
  } reads[] = {{0, 16}, {1000, 16}, {1016, 16}, {50000, 100}, {10, 16}, {size - 6, 16}};
  std::vector<std::string> argv = {STREAM_READS_PATH, image};
  for (const auto& read : reads) argv.push_back(std::to_string(read.offset) + ":" + std::to_string(read.count));
  // What each read gives: the file's bytes there, then the buffer's 0xA5.
  const auto line = [&](std::size_t index, bool failed, unsigned errors, const std::string& error) {
    const auto& read = reads[index];
    const long long got = failed ? 0 : std::min<long long>(read.count, size - read.offset);
    const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(read.offset);
    std::string buffer(from, from + static_cast<std::ptrdiff_t>(got));
    buffer.resize(static_cast<std::size_t>(read.count), '\xA5');
    return std::to_string(got) + " " + std::to_string(errors) + " " + console::HexBytes(buffer) + " " + error;
  };
  const std::vector<Call> trace = Trace(argv);
  const auto opened = OpenOf(trace, image);
  ASSERT_TRUE(opened.has_value()) << "the trace shows no open of " << image;
  // The read each seek serves: the one after the lines written before it.
  std::vector<std::pair<Call, std::size_t>> seeks;
  std::size_t lines = 0;
  for (std::size_t i = opened->second; i < trace.size(); ++i) {
    const Call& call = trace[i];
    if (call.name == "write" && call.fd == 1) ++lines;
    if ((call.name == "lseek" || call.name == "_llseek") && call.fd == opened->first) seeks.emplace_back(call, lines);
  }
  ASSERT_GE(seeks.size(), 4u);
  for (const auto& [seek, failing] : seeks) {
    SCOPED_TRACE(seek.line.substr(0, 100));
    const auto result = Inject(seek, argv);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    std::string expected;
    for (std::size_t i = 0; i < std::size(reads); ++i) {
      expected += (i < failing    ? line(i, false, 0, "-")
                   : i == failing ? line(i, true, 1, "Invalid argument")
                                  : line(i, false, 1, "Invalid argument")) +
                  "\n";
    }
    EXPECT_EQ(result.out, expected);
  }
}

// The same stream with each of its reads of the file failing in turn
// (EIO), reads in order among them, some across the end of the stream's
// buffer: the read the failure cut short gives what arrived before it,
// the file's bytes, and keeps the error; every other read, before it and
// after, gives all the file's bytes it asked for, wherever the failure
// left the stream. (A read the C library makes within a seek, to fill its
// buffer up to the place sought, may fail and cut nothing short: the
// library then seeks the plain way.)
TEST_F(FaultInjectionTest, APlainStreamWhoseReadFailsGivesOnlyTheFilesBytes) {
  const Bytes bytes = image_builder::StandardImage(41).bytes();
  const std::string image = WriteImage(bytes);
  const struct {
    long long offset;
    int count;
  } reads[] = {{0, 16}, {16, 16}, {32, 4096}, {4128, 16}, {4090, 16}, {4106, 4000}, {8106, 100}, {20000, 16}};
  std::vector<std::string> argv = {STREAM_READS_PATH, image};
  for (const auto& read : reads) argv.push_back(std::to_string(read.offset) + ":" + std::to_string(read.count));
  const std::vector<Call> trace = Trace(argv);
  const auto opened = OpenOf(trace, image);
  ASSERT_TRUE(opened.has_value()) << "the trace shows no open of " << image;
  std::vector<Call> fileReads;
  for (const Call& call : CallsOn(trace, opened->first, opened->second)) {
    if (call.name == "read") fileReads.push_back(call);
  }
  ASSERT_GE(fileReads.size(), 4u);
  int runsCut = 0;
  for (const Call& failing : fileReads) {
    SCOPED_TRACE(failing.line.substr(0, 100));
    const auto result = Inject(failing, argv);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    std::istringstream lines(result.out);
    int cut = 0;
    for (const auto& read : reads) {
      std::string line;
      ASSERT_TRUE(std::getline(lines, line));
      std::istringstream fields(line);
      int got = -1;
      unsigned errors = 0;
      std::string hex;
      ASSERT_TRUE(fields >> got >> errors >> hex) << line;
      ASSERT_TRUE(got >= 0 && got <= read.count) << line;
      const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(read.offset);
      const std::string given(from, from + got);
      EXPECT_EQ(hex.substr(0, 2 * static_cast<std::size_t>(got)), console::HexBytes(given)) << line;
      if (got < read.count) ++cut;
      EXPECT_EQ(errors, cut == 0 ? 0u : 1u) << line;
    }
    EXPECT_LE(cut, 1);
    runsCut += cut;
  }
  EXPECT_GT(runsCut, 0) << "no failure cut a read short";
}

TEST_F(FaultInjectionTest, D88infoNamesTheReadError) {
  // Larger than one read of 32 KiB, so that a listing needs several.
  const std::string image = WriteImage(image_builder::SampleImage("two-disks", 20)->bytes());
  const std::vector<std::string> argv = {D88INFO_PATH, image};
  const std::vector<Call> calls = ImageCalls(argv, image);
  ASSERT_GT(calls.size(), 3u);
  for (const Call& call : calls) {
    SCOPED_TRACE(call.line.substr(0, 100));
    const auto result = Inject(call, argv);
    EXPECT_EQ(result.exitStatus, 1);
    const std::string reason = ErrnoFor(call.name) == std::string("EIO") ? "Input/output error" : "Invalid argument";
    EXPECT_EQ(result.err, "d88info: cannot read " + image + ": " + reason + "\n");
    EXPECT_TRUE(d88test::ListDirectory(work.path()).empty());
  }
}

// The aligned pages of 4 KiB that hold what progcut's block needs of disk
// 0 of `bytes`, found here apart from the reader, as bench/floor.py finds
// them: the disk headers the chain of size fields reaches, and for the
// lead sector and each of the run's 64 sectors the headers walked from its
// track's first to it and 256 bytes of its data.
long long BlockFloorPages(const Bytes& bytes) {
  const auto size = static_cast<long long>(bytes.size());
  const auto le = [&](long long at, int width) {
    long long value = 0;
    for (int i = width - 1; i >= 0; --i) value = value * 256 + bytes[static_cast<std::size_t>(at + i)];
    return value;
  };
  std::set<long long> pages;
  const auto need = [&](long long from, long long to) {
    for (long long page = from / 4096; page <= (to - 1) / 4096; ++page) pages.insert(page);
  };
  for (long long at = 0, disks = 0; disks < 64 && at + 688 <= size; ++disks) {
    need(at, at + 688);
    at += le(at + 28, 4);
  }
  for (int k = -1; k < 64; ++k) {
    const int track = 2 + (k + 1) / 16;
    const std::uint8_t id[4] = {static_cast<std::uint8_t>(track / 2), static_cast<std::uint8_t>(track % 2),
                                static_cast<std::uint8_t>(k < 0 ? 0xF7 : 1 + (k + 1) % 16), 1};
    long long at = le(32 + 4 * track, 4);
    std::vector<long long> walked;
    bool found = false;
    while (at + 16 <= size && !found) {
      const long long count = le(at + 4, 2);
      if (count == 0) break;
      walked.push_back(at);
      found = std::equal(id, id + 4, bytes.begin() + static_cast<std::ptrdiff_t>(at));
      if (!found && static_cast<long long>(walked.size()) == count) break;
      if (!found) at += 16 + le(at + 14, 2);
    }
    if (!found) break;
    for (const long long header : walked) need(header, header + 16);
    need(at + 16, at + 16 + std::min(256LL, le(at + 14, 2)));
  }
  return static_cast<long long>(pages.size()) * 4096;
}

// Each page progcut needs read once, and no more than 1.2 times those pages
// in all, whatever a track holds: tracks of 1,024 distinct IDs with the
// block's sectors at their ends, last first; sectors of 24,000 bytes, each
// track's in an order of its own.
TEST_F(FaultInjectionTest, ProgcutReadsEachPageItNeedsOnceWhateverATrackHolds) {
  for (const char* kind : {"distinct-1024", "shuffled-24000"}) {
    SCOPED_TRACE(kind);
    const Bytes bytes = image_builder::SampleImage(kind, 4)->bytes();
    const std::string image = WriteImage(bytes);
    std::vector<std::pair<long long, long long>> read;
    long long total = 0;
    for (const Call& call : ImageCalls({PROGCUT_PATH, image}, image)) {
      const long long got = BytesRead(call);
      if (got > 0) read.emplace_back(OffsetOf(call), OffsetOf(call) + got);
      total += got;
    }
    std::sort(read.begin(), read.end());
    for (std::size_t i = 1; i < read.size(); ++i) EXPECT_LE(read[i - 1].second, read[i].first) << "read twice";
    const long long floor = BlockFloorPages(bytes);
    EXPECT_LE(total * 10, floor * 12) << total << " bytes read, " << floor << " in the pages needed";
    EXPECT_EQ(d88test::ReadFile(work / "PROG").value_or(Bytes()).size(), 16384u);
  }
}

// Every form of d88info walks each disk once and reads the file about
// once, the block's bytes for its digests included. On 64 standard disks,
// where the listing, the checks and the block each walking it read 2.34
// times its bytes, within 1.02 times, so that each disk's block read again
// after its walk (as progcut reads it: 27 KiB a disk, 1.08 times in all)
// is caught too. On tracks of 30,000 headers, their counts what they hold,
// within 1.1: no track is read again to be printed, nor the block's
// sectors. Where the counts claim more headers than a track stores (60,000
// and the 16 of the block, each counting 65,535), a walk runs on into the
// next track, whose own walk reads those bytes again: there within 1.16.
TEST_F(FaultInjectionTest, D88infoReadsTheFileAboutOnce) {
  const struct {
    const char* kind;
    int cylinders;
    long long hundredths;  // the most bytes read, in hundredths of the file
  } cases[] = {{"many-disks", 41, 102}, {"header-heavy", 4, 110}, {"hostile", 4, 116}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const Bytes bytes = image_builder::SampleImage(c.kind, c.cylinders)->bytes();
    const auto size = static_cast<long long>(bytes.size());
    const std::string image = WriteImage(bytes);
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{}, {"--ids"}, {"--json"}, {"-s"}}) {
      SCOPED_TRACE(::testing::PrintToString(options));
      std::vector<std::string> argv = {D88INFO_PATH};
      argv.insert(argv.end(), options.begin(), options.end());
      argv.push_back(image);
      long long read = 0;
      for (const Call& call : ImageCalls(argv, image)) read += BytesRead(call);
      EXPECT_GE(read, size);
      EXPECT_LE(100 * read, c.hundredths * size) << read << " bytes read of " << size;
    }
  }
}

// A file of the summary whose read fails is one line saying so, after the
// lines of its disks read before, and the files after it are summed up as
// ever; the run ends with status 1.
TEST_F(FaultInjectionTest, D88infoSumsUpTheOtherFilesPastOneItCannotRead) {
  const std::string first = WriteImage(image_builder::StandardImage(4).bytes());
  const std::string second = WriteImage(image_builder::SampleImage("two-disks", 20)->bytes());
  const std::string third = WriteImage(image_builder::SampleImage("worn", 4)->bytes());
  const std::vector<std::string> argv = {D88INFO_PATH, "-s", first, second, third};
  const auto normal = d88test::RunProgram(D88INFO_PATH, argv, d88test::InDirectory(work.path()));
  ASSERT_EQ(normal.exitStatus, 0) << normal.err;
  const std::string whole = d88test::Unwrapped(normal.out);
  const std::size_t secondAt = whole.find("\n" + second + " ");
  const std::size_t thirdAt = whole.find("\n" + third + " ");
  ASSERT_NE(secondAt, std::string::npos) << whole;
  ASSERT_NE(thirdAt, std::string::npos) << whole;
  const std::vector<Call> calls = ImageCalls(argv, second);
  ASSERT_GT(calls.size(), 3u);
  for (const Call& call : calls) {
    SCOPED_TRACE(call.line.substr(0, 100));
    const auto result = Inject(call, argv);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "");
    const std::string got = d88test::Unwrapped(result.out);
    // The first file's lines, the second's up to the failure, the line
    // that says why, then the third's.
    EXPECT_EQ(got.substr(0, secondAt + 1), whole.substr(0, secondAt + 1));
    const std::string failure = second + " - cannot read: Input/output error\n";
    const std::size_t failed = got.find(failure);
    ASSERT_NE(failed, std::string::npos) << got;
    EXPECT_EQ(whole.compare(secondAt + 1, failed - secondAt - 1, got, secondAt + 1, failed - secondAt - 1), 0) << got;
    EXPECT_EQ(got.substr(failed + failure.size()), whole.substr(thirdAt + 1));
  }
}

// The reads of standard input (descriptor 0) in a trace.
std::vector<Call> StandardInputReads(const std::vector<Call>& calls) {
  std::vector<Call> reads;
  for (const Call& call : calls) {
    if (call.name == "read" && call.fd == 0) reads.push_back(call);
  }
  return reads;
}

// An image from standard input ("-"), which is read to its end before
// anything else: each read of it failing in turn is the read-failure text,
// never the end of the stream, with nothing written; each interrupted
// (EINTR), or finding no bytes yet on a descriptor left non-blocking
// (EAGAIN), is made again, and the run is as it is without.
TEST_F(FaultInjectionTest, AStreamThatCannotBeReadIsAReadError) {
  const Bytes bytes = image_builder::StandardImage().bytes();
  const Bytes old(1000, 0x42);
  // A file on standard input, whose reads come the same in every run.
  input.standardInput = WriteImage(bytes);
  for (const char* program : {PROGCUT_PATH, D88INFO_PATH}) {
    SCOPED_TRACE(program);
    const bool listing = program == std::string(D88INFO_PATH);
    const std::vector<std::string> argv = {program, "-"};
    d88test::WriteFile(work / "PROG", old);
    d88test::RunOptions plain = input;
    plain.workingDirectory = work.path();
    const auto normal = d88test::RunProgram(program, argv, plain);
    ASSERT_EQ(normal.exitStatus, 0);
    const std::vector<Call> reads = StandardInputReads(Trace(argv));
    // The whole file, then the end.
    ASSERT_EQ(reads.size(), 2u);
    for (const Call& call : reads) {
      SCOPED_TRACE(call.line.substr(0, 100));
      d88test::WriteFile(work / "PROG", old);
      const auto failed = Inject(call, argv);
      EXPECT_EQ(failed.exitStatus, 1);
      EXPECT_EQ(failed.out, "");
      EXPECT_EQ(failed.err, listing ? "d88info: cannot read -: Input/output error\n" : kCannotRead);
      EXPECT_EQ(d88test::ReadFile(work / "PROG"), old);
      for (const char* again : {"error=EINTR", "error=EAGAIN"}) {
        SCOPED_TRACE(again);
        d88test::WriteFile(work / "PROG", old);
        const auto result = InjectAt(call, again, argv);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.out, normal.out);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(d88test::ReadFile(work / "PROG"), listing ? old : image_builder::ExpectedProg());
      }
    }
    EXPECT_EQ(d88test::ListDirectory(work.path()), std::vector<std::string>{"PROG"});
  }
  // Through a pipe, whose reads come as the writer fills it: the first.
  input = d88test::RunOptions();
  input.pipeInput = true;
  input.inputBytes.assign(bytes.begin(), bytes.end());
  const std::vector<std::string> argv = {PROGCUT_PATH, "-"};
  const std::vector<Call> reads = StandardInputReads(Trace(argv));
  ASSERT_FALSE(reads.empty());
  d88test::WriteFile(work / "PROG", old);
  const auto failed = Inject(reads.front(), argv);
  EXPECT_EQ(failed.exitStatus, 1);
  EXPECT_EQ(failed.err, kCannotRead);
  EXPECT_EQ(d88test::ReadFile(work / "PROG"), old);
}

// Every call of a run failing in turn, from the image's open on, or with
// the image from "-" (a file on standard input) from the first call on
// standard input: a documented text and status, the old PROG as it was
// unless the block was written, and no file left behind.
TEST_F(FaultInjectionTest, ProgcutEndsCleanlyWhateverCallFails) {
  const Bytes bytes = image_builder::StandardImage().bytes();
  const auto imageSize = static_cast<long long>(bytes.size());
  const std::string image = WriteImage(bytes);
  const Bytes old(1000, 0x42);
  const Bytes block = image_builder::ExpectedProg();
  for (const bool stream : {false, true}) {
    SCOPED_TRACE(stream ? "from -" : "from the file");
    input.standardInput = stream ? image : "";
    const std::vector<std::string> argv = {PROGCUT_PATH, stream ? "-" : image};
    d88test::WriteFile(work / "PROG", old);
    const std::vector<Call> trace = Trace(argv);
    // The image file's own reads and seeks, on the descriptor its open
    // returned, until that is closed.
    std::set<std::pair<std::string, int>> imageCalls;
    if (const auto opened = OpenOf(trace, image); opened && !stream) {
      for (const Call& call : CallsOn(trace, opened->first, opened->second)) {
        if (ReadsOrSeeks(call.name)) imageCalls.emplace(call.name, call.ordinal);
      }
    }
    ASSERT_EQ(imageCalls.empty(), stream) << "the trace shows no reads of " << image;
    // For "-", from the program's first question about standard input,
    // whether it is a terminal; the sanitizers' runtime asks none.
    const std::vector<Call> calls =
        stream
            ? CallsFrom(trace, [](const Call& call) { return call.line.find("ioctl(0, TCGETS") != std::string::npos; })
            : CallsFrom(trace, image);
    ASSERT_GT(calls.size(), 15u);
    std::map<std::string, int> injected;
    for (const Call& call : calls) {
      SCOPED_TRACE(call.line.substr(0, 100));
      d88test::WriteFile(work / "PROG", old);
      const auto result = Inject(call, argv);
      ++injected[call.name];
      ASSERT_TRUE(result.exitStatus == 0 || result.exitStatus == 1) << "signal " << result.signal;
      EXPECT_EQ(d88test::ListDirectory(work.path()), std::vector<std::string>{"PROG"});
      const auto prog = d88test::ReadFile(work / "PROG");
      ASSERT_TRUE(prog.has_value());
      if (result.exitStatus == 1) {
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(result.err == kCannotOpen || result.err == kCannotRead || result.err == kCannotCreate ||
                    result.err == kCannotWrite)
            << result.err;
        EXPECT_EQ(*prog, old);
      } else {
        // The success text itself may be what could not be written.
        EXPECT_TRUE(result.out == kExtracted || (call.name == "write" && call.fd == 1)) << result.out;
        EXPECT_EQ(result.err, "");
        ASSERT_EQ(prog->size(), block.size());
        // A stream is read whole before the block is: nothing is salvaged.
        for (std::size_t i = 0; i < block.size(); ++i) {
          ASSERT_TRUE((*prog)[i] == block[i] || (!stream && (*prog)[i] == 0)) << i;
        }
      }
      // A failed read of the block is a read failure, never a salvage; the
      // read that looks for a second disk past the end of the file is
      // outside it, and its failure leaves the block whole.
      if (imageCalls.count({call.name, call.ordinal}) != 0) {
        const bool blockRead = OffsetOf(call) >= 0 && OffsetOf(call) < imageSize;
        EXPECT_EQ(result.err, blockRead ? kCannotRead : "");
      }
    }
    if (stream) {
      EXPECT_GE(injected["read"], 2);
    }
    for (const auto& [name, count] : injected) std::printf("  %s: %d\n", name.c_str(), count);
  }
}

// The options' paths: disk 1 of two into a named file, and a block to
// standard output. The named file is replaced by PROG's rules; standard
// output holds the whole block or the run fails, and PROG is never touched.
TEST_F(FaultInjectionTest, ProgcutWithOptionsEndsCleanlyWhateverCallFails) {
  image_builder::ImageBuilder builder = image_builder::StandardImage(4, "FIRST");
  builder.AddDisk("SECOND");
  for (int track = 0; track < 8; ++track) builder.AddTrack(track, image_builder::StandardTrack(track));
  const std::string image = WriteImage(builder.bytes());
  const Bytes block = image_builder::ExpectedProg();
  const std::string asText(block.begin(), block.end());
  const std::string toStdout = "progcut: cannot write the block to standard output\n";
  const Bytes old(1000, 0x42);
  for (const bool toFile : {true, false}) {
    const std::vector<std::string> argv =
        toFile ? std::vector<std::string>{PROGCUT_PATH, "-d", "1", "-o", "out.bin", image}
               : std::vector<std::string>{PROGCUT_PATH, "--output=-", image};
    d88test::WriteFile(work / "PROG", old);
    d88test::WriteFile(work / "out.bin", old);
    const std::vector<Call> calls = CallsFrom(Trace(argv), image);
    ASSERT_GT(calls.size(), 5u);
    for (const Call& call : calls) {
      SCOPED_TRACE(call.line.substr(0, 100));
      d88test::WriteFile(work / "out.bin", old);
      const auto result = Inject(call, argv);
      ASSERT_TRUE(result.exitStatus == 0 || result.exitStatus == 1) << "signal " << result.signal;
      EXPECT_EQ(d88test::ListDirectory(work.path()), (std::vector<std::string>{"PROG", "out.bin"}));
      EXPECT_EQ(d88test::ReadFile(work / "PROG"), old);
      const auto written = d88test::ReadFile(work / "out.bin");
      if (result.exitStatus == 1) {
        const bool documented = result.err == kCannotOpen || result.err == kCannotRead || result.err == kCannotCreate ||
                                result.err == kCannotWrite || result.err == toStdout;
        EXPECT_TRUE(documented) << result.err;
        EXPECT_EQ(written, old);
        // What reached standard output is the block's start, never more.
        EXPECT_EQ(asText.compare(0, result.out.size(), result.out), 0);
      } else if (toFile) {
        EXPECT_TRUE(result.out == kExtracted || (call.name == "write" && call.fd == 1)) << result.out;
        EXPECT_EQ(written, block);
      } else {
        EXPECT_EQ(result.out, asText);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(written, old);
      }
    }
  }
}

TEST_F(FaultInjectionTest, ProgIsOnTheDiskBeforeItIsRenamed) {
  // The temporary file is synced before it is renamed; one without a name,
  // before it is given one, too.
  const std::string image = WriteImage(image_builder::StandardImage().bytes());
  for (const bool named : {true, false}) {
    SCOPED_TRACE(named ? "named" : "without a name");
    wrapper = named ? WITHOUT_TMPFILE_PATH : "";
    const std::vector<Call> calls = Trace({PROGCUT_PATH, image});
    const auto created = std::find_if(calls.begin(), calls.end(), [&](const Call& call) {
      return call.name == "openat" && call.line.find(named ? "\"PROG." : "O_TMPFILE") != std::string::npos &&
             call.line.find(" = -1 ") == std::string::npos;
    });
    ASSERT_NE(created, calls.end());
    const long fd = std::strtol(created->line.c_str() + created->line.rfind(" = ") + 3, nullptr, 10);
    const auto synced =
        std::find_if(created, calls.end(), [&](const Call& call) { return call.name == "fsync" && call.fd == fd; });
    const auto linked = std::find_if(created, calls.end(), [](const Call& call) { return call.name == "linkat"; });
    const auto renamed = std::find_if(created, calls.end(), [](const Call& call) { return call.name == "renameat"; });
    ASSERT_NE(synced, calls.end());
    ASSERT_NE(renamed, calls.end());
    EXPECT_LT(synced - calls.begin(), renamed - calls.begin());
    EXPECT_EQ(linked == calls.end(), named);
    if (!named) {
      EXPECT_LT(synced - calls.begin(), linked - calls.begin());
    }
  }
}

TEST_F(FaultInjectionTest, ASignalWhileWritingRemovesTheTemporaryFile) {
  // PROG here, and an output in another directory, whose temporary file
  // the handler removes by that directory's descriptor.
  const std::string image = WriteImage(image_builder::StandardImage().bytes());
  const Bytes old(1000, 0x42);
  const struct {
    const char* name;
    int number;
  } signals[] = {{"INT", SIGINT}, {"TERM", SIGTERM}, {"HUP", SIGHUP}, {"PIPE", SIGPIPE}, {"XFSZ", SIGXFSZ}};
  const d88test::TempDir elsewhere;
  for (const fs::path& output : {work / "PROG", elsewhere / "out.bin"}) {
    const std::vector<std::string> argv = {PROGCUT_PATH, "-o", output.string(), image};
    d88test::WriteFile(output, old);
    const std::vector<Call> calls = Trace(argv);
    const auto write = std::find_if(calls.begin(), calls.end(), [](const Call& call) {
      return call.name == "write" && call.fd != 1 && call.fd != 2;
    });
    ASSERT_NE(write, calls.end());
    for (const auto& signal : signals) {
      SCOPED_TRACE(output.string() + " " + signal.name);
      d88test::WriteFile(output, old);
      restoreWork = [&] { d88test::WriteFile(output, old); };
      const auto result = InjectAt(*write, "signal=" + std::string(signal.name), argv);
      restoreWork = nullptr;
      EXPECT_EQ(result.signal, signal.number);
      EXPECT_EQ(d88test::ListDirectory(output.parent_path()), std::vector<std::string>{output.filename().string()});
      EXPECT_EQ(d88test::ReadFile(output), old);
    }
  }
}

TEST_F(FaultInjectionTest, ASignalIgnoredWhenTheRunStartedStaysIgnored) {
  // As `nohup progcut` starts it (SIGHUP ignored), or a shell a job in the
  // background (SIGINT, SIGQUIT), and as some runners leave SIGPIPE: that
  // signal, sent while the block is written, neither ends the run nor
  // removes anything; PROG is the block. The named temporary file is the
  // one the handlers are armed for; one without a name too.
  const std::string image = WriteImage(image_builder::StandardImage().bytes());
  const std::vector<std::string> argv = {PROGCUT_PATH, image};
  const Bytes old(1000, 0x42);
  const struct {
    const char* name;
    int number;
  } signals[] = {{"HUP", SIGHUP}, {"INT", SIGINT}, {"QUIT", SIGQUIT}, {"PIPE", SIGPIPE}};
  for (const bool named : {true, false})
    for (const auto& signal : signals) {
      SCOPED_TRACE(std::string(signal.name) + (named ? ", named" : ", without a name"));
      wrapper = named ? WITHOUT_TMPFILE_PATH : "";
      input.ignoredSignals = {signal.number};
      d88test::WriteFile(work / "PROG", old);
      const std::vector<Call> calls = Trace(argv);
      const auto write = std::find_if(calls.begin(), calls.end(), [](const Call& call) {
        return call.name == "write" && call.line.find(", 16384) = 16384") != std::string::npos;
      });
      ASSERT_NE(write, calls.end());
      d88test::WriteFile(work / "PROG", old);
      const auto result = InjectAt(*write, "signal=" + std::string(signal.name), argv);
      EXPECT_EQ(result.signal, 0);
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_EQ(result.out, kExtracted);
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(d88test::ListDirectory(work.path()), std::vector<std::string>{"PROG"});
      EXPECT_EQ(d88test::ReadFile(work / "PROG"), image_builder::ExpectedProg());
    }
}

// How "PROG" stands where it was before the run: a regular file of the
// test's own user; the same with a second link to it (written in place),
// longer than the block or shorter; a file of another user's (root giving
// it back its owner); one with an ACL, a user attribute and an inode flag;
// one without an ACL in a directory whose default ACL its replacement
// would inherit.
enum class OldProg { kOwn, kLinked, kShortLinked, kOthers, kGuarded, kInheriting };

// What a run with one call failing must leave: the old "PROG" and a text,
// the new block, or (an in-place write that failed after writing) the
// block over the start of the old bytes.
enum class Outcome { kOld, kNew, kMixed };

struct ReplacementFault {
  OldProg old;
  const char* call;   // the system call made to fail: the first one of
  const char* match;  // that name whose trace line holds this text
  const char* error;
  bool afterWrite;  // only calls after the block's write count
  Outcome outcome;
  const char* text;          // standard error, for kOld and kMixed
  unsigned mode = 0640;      // the mode "PROG" ends with
  bool anotherName = false;  // the create is tried again under another name
};

// The names of the files the run's exclusive creates asked for, as the
// log of a run traced for openat holds them.
std::vector<std::string> ExclusiveCreates(const fs::path& log) {
  const auto bytes = d88test::ReadFile(log);
  std::vector<std::string> names;
  for (const Call& call : ParseTrace(bytes ? std::string(bytes->begin(), bytes->end()) : std::string())) {
    const std::size_t quote = call.line.find('"');
    if (call.name != "openat" || call.line.find("O_EXCL") == std::string::npos || quote == std::string::npos) continue;
    names.push_back(call.line.substr(quote + 1, call.line.find('"', quote + 1) - quote - 1));
  }
  return names;
}

class ReplacementFaultTest : public FaultInjectionTest {
 protected:
  ReplacementFaultTest() {
    for (std::size_t i = 0; i < old.size(); ++i) old[i] = static_cast<std::uint8_t>(i * 7 + 1);
    mixed.insert(mixed.end(), old.begin() + static_cast<std::ptrdiff_t>(block.size()), old.end());
  }

  // Makes "PROG" as `kind` says, afresh, in a directory without a default
  // ACL.
  void Prepare(OldProg kind) {
    fs::remove(link);
    fs::remove(prog);
    Shell("setfacl -k . 2>/dev/null; true");
    const Bytes& bytes = kind == OldProg::kShortLinked ? shortOld : old;
    d88test::WriteFile(prog, bytes);
    ASSERT_EQ(chmod(prog.c_str(), 0640), 0);
    if (kind == OldProg::kLinked || kind == OldProg::kShortLinked) fs::create_hard_link(prog, link);
    if (kind == OldProg::kOthers) {
      ASSERT_EQ(chown(prog.c_str(), 65534, 65534), 0);
    }
    if (kind == OldProg::kGuarded) {
      ASSERT_EQ(Shell("setfacl -m u:daemon:r PROG && setfattr -n user.origin -v disk-1 PROG && chattr +d PROG"), 0);
    }
    if (kind == OldProg::kInheriting) {
      ASSERT_EQ(Shell("setfacl -d -m u:nobody:r ."), 0);
    }
  }

  int Shell(const std::string& script) {
    return d88test::RunProgram("/bin/sh", {"sh", "-c", script}, d88test::InDirectory(work.path())).exitStatus;
  }

  // Runs each fault's run once, with that call failing, and checks what it
  // leaves: the files, the texts and the status, the mode, owner and group,
  // the attributes, and for a linked "PROG" that both names still name one
  // file.
  void RunFaults(const std::vector<ReplacementFault>& faults) {
    std::map<OldProg, std::vector<Call>> traces;
    for (const ReplacementFault& fault : faults) {
      SCOPED_TRACE(std::string(fault.call) + " " + fault.match + " " + fault.error);
      Prepare(fault.old);
      if (!traces.contains(fault.old)) traces[fault.old] = Trace(argv);
      const Call* found = Find(traces[fault.old], fault);
      ASSERT_NE(found, nullptr) << "the trace shows no such call";
      // Made again for a run made again, with what it is compared with.
      std::string attributes;
      struct stat before {};
      restoreWork = [&, kind = fault.old] {
        Prepare(kind);
        attributes = Attributes();
        EXPECT_EQ(stat(prog.c_str(), &before), 0);
      };
      restoreWork();
      const auto result = InjectAt(*found, std::string("error=") + fault.error, argv);
      restoreWork = nullptr;
      Check(fault, result, before, attributes);
    }
  }

  const Call* Find(const std::vector<Call>& calls, const ReplacementFault& fault) const {
    auto from = calls.begin();
    if (fault.afterWrite) {
      from = std::find_if(calls.begin(), calls.end(), [](const Call& call) {
        return call.name == "write" && call.line.find(", 16384) = 16384") != std::string::npos;
      });
    }
    const auto found = std::find_if(from, calls.end(), [&](const Call& call) {
      return call.name == fault.call && call.line.find(fault.match) != std::string::npos;
    });
    return found == calls.end() ? nullptr : &*found;
  }

  std::string Attributes() const { return d88test::AttributesOf(prog); }

  void Check(const ReplacementFault& fault, const d88test::RunResult& result, const struct stat& before,
             const std::string& attributes) {
    EXPECT_EQ(result.exitStatus, fault.outcome == Outcome::kNew && fault.text[0] == '\0' ? 0 : 1);
    EXPECT_EQ(result.out, result.exitStatus == 0 ? d88test::kExtracted : "");
    EXPECT_EQ(result.err, fault.text);
    EXPECT_EQ(d88test::ListDirectory(work.path()), std::vector<std::string>{"PROG"});
    const Bytes& unchanged = fault.old == OldProg::kShortLinked ? shortOld : old;
    const Bytes& expected = fault.outcome == Outcome::kOld ? unchanged : fault.outcome == Outcome::kNew ? block : mixed;
    EXPECT_EQ(d88test::ReadFile(prog), expected);
    struct stat after {};
    ASSERT_EQ(stat(prog.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, fault.mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(Attributes(), attributes);
    if (fault.old == OldProg::kLinked || fault.old == OldProg::kShortLinked) {
      // Still one file under both names.
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(d88test::ReadFile(link), expected);
    }
    if (fault.anotherName) {
      const std::vector<std::string> names = ExclusiveCreates(inputs / "inject.log");
      ASSERT_EQ(names.size(), 2u);
      EXPECT_NE(names[0], names[1]);
    }
  }

  const std::string image = WriteImage(image_builder::StandardImage().bytes());
  const std::vector<std::string> argv = {PROGCUT_PATH, image};
  // Longer than the block, so that a cut that did not happen shows; and
  // shorter, so that a reservation that grew the file shows.
  Bytes old = Bytes(20000);
  const Bytes shortOld = Bytes(1000, 0x42);
  const Bytes block = image_builder::ExpectedProg();
  Bytes mixed = block;
  const fs::path prog = work / "PROG";
  const fs::path link = inputs / "link";
  const char* create = d88test::kCannotCreate.c_str();
  const char* write = d88test::kCannotWrite.c_str();
};

TEST_F(ReplacementFaultTest, ReplacingProgFailsSafelyAtEveryCall) {
  // The named temporary file, where the system makes none without a name.
  wrapper = WITHOUT_TMPFILE_PATH;
  RunFaults({
      // The directory cannot be opened, or the name looked at.
      {OldProg::kOwn, "openat", "O_PATH", "EACCES", false, Outcome::kOld, create},
      {OldProg::kOwn, "openat", "O_PATH", "EMFILE", false, Outcome::kOld, create},
      {OldProg::kOwn, "newfstatat", "\"PROG\"", "EIO", false, Outcome::kOld, create},
      {OldProg::kOwn, "newfstatat", "AT_SYMLINK_NOFOLLOW", "EIO", false, Outcome::kOld, create},
      // No temporary file can be made: a full or read-only disk, no
      // descriptor left, a failing disk; only a directory that refuses new
      // files is a reason to write in place.
      {OldProg::kOwn, "openat", "O_EXCL", "ENOSPC", false, Outcome::kOld, create},
      {OldProg::kOwn, "openat", "O_EXCL", "EDQUOT", false, Outcome::kOld, create},
      {OldProg::kOwn, "openat", "O_EXCL", "EMFILE", false, Outcome::kOld, create},
      {OldProg::kOwn, "openat", "O_EXCL", "ENFILE", false, Outcome::kOld, create},
      {OldProg::kOwn, "openat", "O_EXCL", "EROFS", false, Outcome::kOld, create},
      {OldProg::kOwn, "openat", "O_EXCL", "EIO", false, Outcome::kOld, create},
      // A name another run took a moment before: another name is tried.
      {OldProg::kOwn, "openat", "O_EXCL", "EEXIST", false, Outcome::kNew, "", 0640, true},
      {OldProg::kOwn, "openat", "O_EXCL", "EACCES", false, Outcome::kNew, ""},
      {OldProg::kOwn, "openat", "O_EXCL", "EPERM", false, Outcome::kNew, ""},
      // The old file could not be opened or looked at.
      {OldProg::kOwn, "openat", "\"PROG\", O_WRONLY", "EACCES", false, Outcome::kOld, create},
      // Whether the directory keeps its entries, how long a name it takes,
      // the file-size limit: where the system does not say, the usual way.
      {OldProg::kOwn, "statx", "", "EIO", false, Outcome::kNew, ""},
      {OldProg::kOwn, "fstatfs", "", "EIO", false, Outcome::kNew, ""},
      {OldProg::kOwn, "prlimit64", "RLIMIT_FSIZE", "EPERM", false, Outcome::kNew, ""},
      // A file system that keeps no attributes or flags has none to copy.
      {OldProg::kOwn, "flistxattr", "", "EOPNOTSUPP", false, Outcome::kNew, ""},
      {OldProg::kOwn, "ioctl", "FS_IOC_GETFLAGS", "ENOTTY", false, Outcome::kNew, ""},
      // What the old file has cannot be learnt: in place.
      {OldProg::kOwn, "flistxattr", "", "EIO", false, Outcome::kNew, ""},
      {OldProg::kOwn, "ioctl", "FS_IOC_GETFLAGS", "EIO", false, Outcome::kNew, ""},
      // A mode that cannot be set leaves 0600, never more.
      {OldProg::kOwn, "fchmod", "", "EIO", false, Outcome::kNew, "", 0600},
      {OldProg::kOwn, "write", "16384", "ENOSPC", false, Outcome::kOld, write},
      {OldProg::kOwn, "fsync", "", "EIO", false, Outcome::kOld, write},
      {OldProg::kOwn, "close", "", "EIO", true, Outcome::kOld, write},
      // Renames that a plain write does not need: in place instead.
      {OldProg::kOwn, "renameat", "", "EPERM", false, Outcome::kNew, ""},
      {OldProg::kOwn, "renameat", "", "EBUSY", false, Outcome::kNew, ""},
      {OldProg::kOwn, "renameat", "", "EXDEV", false, Outcome::kNew, ""},
      {OldProg::kOwn, "renameat", "", "EIO", false, Outcome::kOld, write},
      {OldProg::kOwn, "renameat", "", "ENOSPC", false, Outcome::kOld, write},
      // In place: nothing changes before the space is secured, and that
      // leaves the size alone.
      {OldProg::kLinked, "fallocate", "", "ENOSPC", false, Outcome::kOld, write},
      {OldProg::kLinked, "fallocate", "", "EIO", false, Outcome::kOld, write},
      {OldProg::kLinked, "fallocate", "", "EOPNOTSUPP", false, Outcome::kNew, ""},
      {OldProg::kLinked, "write", "16384", "EIO", false, Outcome::kOld, write},
      {OldProg::kLinked, "ftruncate", "", "EIO", false, Outcome::kMixed, write},
      {OldProg::kLinked, "fsync", "", "EIO", false, Outcome::kNew, write},
      {OldProg::kLinked, "close", "", "EIO", true, Outcome::kNew, write},
      {OldProg::kShortLinked, "write", "16384", "ENOSPC", false, Outcome::kOld, write},
      {OldProg::kShortLinked, "fallocate", "", "ENOSPC", false, Outcome::kOld, write},
  });
}

TEST_F(ReplacementFaultTest, ReplacingProgWithAFileWithoutANameFailsSafely) {
  RunFaults({
      // A file system or a system without such files, or one that refuses
      // it for a reason of its own: the named temporary file, which a
      // directory that refuses new files, a full disk or a quota fails as
      // well where they are real.
      {OldProg::kOwn, "openat", "O_TMPFILE", "EOPNOTSUPP", false, Outcome::kNew, ""},
      {OldProg::kOwn, "openat", "O_TMPFILE", "EISDIR", false, Outcome::kNew, ""},
      {OldProg::kOwn, "openat", "O_TMPFILE", "ENOSPC", false, Outcome::kNew, ""},
      {OldProg::kOwn, "openat", "O_TMPFILE", "EACCES", false, Outcome::kNew, ""},
      // Its name: taken by another run a moment before (another is tried);
      // no /proc to name it by (the descriptor itself is); neither way.
      {OldProg::kOwn, "linkat", "", "EEXIST", false, Outcome::kNew, ""},
      {OldProg::kOwn, "linkat", "", "ENOENT", false, Outcome::kNew, ""},
      {OldProg::kOwn, "linkat", "", "EIO", false, Outcome::kNew, ""},
      {OldProg::kOwn, "write", "16384", "ENOSPC", false, Outcome::kOld, write},
      {OldProg::kOwn, "fsync", "", "EIO", false, Outcome::kOld, write},
      {OldProg::kOwn, "close", "", "EIO", true, Outcome::kOld, write},
      // The last look at the name before the rename, and the rename.
      {OldProg::kOwn, "newfstatat", "\"PROG\", {", "EIO", true, Outcome::kOld, write},
      {OldProg::kOwn, "renameat", "", "EIO", false, Outcome::kOld, write},
      {OldProg::kOwn, "renameat", "", "EPERM", false, Outcome::kNew, ""},
      // The project ID and the extent size hints: what the old file has
      // cannot be learnt (in place), or the file system keeps none.
      {OldProg::kOwn, "ioctl", "FS_IOC_FSGETXATTR", "EIO", false, Outcome::kNew, ""},
      {OldProg::kOwn, "ioctl", "FS_IOC_FSGETXATTR", "ENOTTY", false, Outcome::kNew, ""},
  });
}

TEST_F(FaultInjectionTest, AFileSystemWithoutFilesWithoutANameGetsTheNamedOne) {
  // The open of a file without a name refused as such a file system
  // refuses it: the named temporary file is made instead, and nothing is
  // left but PROG.
  const std::string image = WriteImage(image_builder::StandardImage().bytes());
  const std::vector<std::string> argv = {PROGCUT_PATH, image};
  for (const bool present : {true, false}) {
    SCOPED_TRACE(present ? "an old PROG" : "no PROG");
    fs::remove(work / "PROG");
    if (present) d88test::WriteFile(work / "PROG", Bytes(1000, 0x42));
    const std::vector<Call> calls = Trace(argv);
    const auto unnamed = std::find_if(calls.begin(), calls.end(), [](const Call& call) {
      return call.name == "openat" && call.line.find("O_TMPFILE") != std::string::npos;
    });
    ASSERT_NE(unnamed, calls.end());
    fs::remove(work / "PROG");
    if (present) d88test::WriteFile(work / "PROG", Bytes(1000, 0x42));
    const auto result = InjectAt(*unnamed, "error=EOPNOTSUPP", argv);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, kExtracted);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(d88test::ListDirectory(work.path()), std::vector<std::string>{"PROG"});
    EXPECT_EQ(d88test::ReadFile(work / "PROG"), image_builder::ExpectedProg());
    EXPECT_EQ(ExclusiveCreates(inputs / "inject.log").size(), 1u);
  }
}

TEST_F(FaultInjectionTest, ASignalLeavesNoFileWithoutANameBehind) {
  // Each signal sent as the run enters one step of the replacement through
  // a file without a name: before it has a name, the old PROG stays and
  // nothing is left; from its link on, the signals are held until the
  // rename, which they end the run after.
  TraceSignalledRun();
  const struct {
    Step call;
    bool renamed;
  } steps[] = {{StepAt("openat", "O_TMPFILE", false), false},
               {StepAt("fchmod", "", false), false},
               {blockWrite, false},
               {StepAt("fsync", "", true), false},
               {StepAt("linkat", "", true), true},
               {StepAt("close", "", true), true},
               {StepAt("renameat", "", true), true}};
  for (const auto& at : steps) {
    ASSERT_NE(at.call, signalledCalls.end());
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) SignalAt(at.call, signal, at.renamed);
  }
}

TEST_F(FaultInjectionTest, ASignalDuringAnInPlaceWriteLeavesTheOldBytesOrTheNewBlock) {
  // A PROG of 40,000 bytes written in place, through a second hard link and
  // through a symbolic link: a signal as the write or the cut begins is
  // held until the file is the block and no more, and ends the run then;
  // one as the space is reserved ends it before a byte changes.
  const rlimit noCore{0, 0};
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &noCore), 0);
  const std::string image = WriteImage(image_builder::StandardImage().bytes());
  const std::vector<std::string> argv = {PROGCUT_PATH, image};
  Bytes old(40000);
  for (std::size_t i = 0; i < old.size(); ++i) old[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const fs::path other = inputs / "other";
  for (const bool symbolic : {false, true}) {
    const auto prepare = [&] {
      fs::remove(work / "PROG");
      fs::remove(other);
      d88test::WriteFile(other, old);
      if (symbolic) {
        fs::create_symlink(other, work / "PROG");
      } else {
        fs::create_hard_link(other, work / "PROG");
      }
    };
    prepare();
    const std::vector<Call> calls = Trace(argv);
    const auto find = [&](const std::string& name, const std::string& match) {
      return std::find_if(calls.begin(), calls.end(), [&](const Call& call) {
        return call.name == name && call.line.find(match) != std::string::npos;
      });
    };
    const struct {
      std::vector<Call>::const_iterator call;
      bool written;
    } steps[] = {
        {find("fallocate", ""), false}, {find("write", ", 16384) = 16384"), true}, {find("ftruncate", ""), true}};
    for (const auto& at : steps) {
      ASSERT_NE(at.call, calls.end());
      for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(std::string(symbolic ? "symbolic " : "hard ") + at.call->line.substr(0, 40) + " signal " +
                     std::to_string(signal));
        prepare();
        restoreWork = prepare;
        const auto result = InjectAt(*at.call, "signal=" + std::to_string(signal), argv);
        restoreWork = nullptr;
        EXPECT_EQ(result.signal, signal);
        EXPECT_EQ(d88test::ReadFile(other), at.written ? image_builder::ExpectedProg() : old);
        EXPECT_EQ(d88test::ListDirectory(work.path()), std::vector<std::string>{"PROG"});
      }
    }
  }
}

TEST_F(ReplacementFaultTest, AFlagItsOwnerCannotSetIsNoReasonToWriteInPlace) {
  // The old PROG's inode flags as the system reports them, with data
  // journalling too ('j', FS_JOURNAL_DATA_FL), which only an administrator
  // may set: the new file keeps what it has of the flags no owner sets,
  // takes those its owner may, and replaces PROG; it is not written in
  // place for the want of a flag the run could never give it. Through the
  // named temporary file and through one without a name.
  constexpr std::uint32_t kJournalData = 0x4000;
  Prepare(OldProg::kOwn);
  const std::string attributes = Attributes();
  const std::size_t at = attributes.rfind("flags ");
  if (at == std::string::npos) GTEST_SKIP() << "the file system here reports no inode flags";
  const auto flags = static_cast<std::uint32_t>(std::stoul(attributes.substr(at + 6))) | kJournalData;
  std::string reported;
  for (int shift = 0; shift < 32; shift += 8) reported += static_cast<char>((flags >> shift) & 0xFF);
  for (const bool named : {true, false}) {
    SCOPED_TRACE(named ? "named" : "without a name");
    wrapper = named ? WITHOUT_TMPFILE_PATH : "";
    Prepare(OldProg::kOwn);
    const std::vector<Call> calls = Trace(argv);
    const auto opened = OpenOf(calls, "PROG");
    ASSERT_TRUE(opened.has_value());
    const auto read =
        std::find_if(calls.begin() + static_cast<std::ptrdiff_t>(opened->second), calls.end(), [&](const Call& call) {
          return call.name == "ioctl" && call.fd == opened->first &&
                 call.line.find("FS_IOC_GETFLAGS") != std::string::npos;
        });
    ASSERT_NE(read, calls.end());
    Prepare(OldProg::kOwn);
    struct stat before {};
    ASSERT_EQ(stat(prog.c_str(), &before), 0);
    const auto result = InjectAt(*read, "poke_exit=@arg3=" + console::HexBytes(reported), argv);
    Check({OldProg::kOwn, "ioctl", "FS_IOC_GETFLAGS", "", false, Outcome::kNew, ""}, result, before, attributes);
    struct stat after {};
    ASSERT_EQ(stat(prog.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "written in place";
  }
}

TEST_F(ReplacementFaultTest, ReplacingAnotherUsersProgFailsSafely) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give a file to another user";
  RunFaults({
      // An owner that cannot be kept: in place, so that the file stays its
      // owner's.
      {OldProg::kOthers, "fchown", "", "EPERM", false, Outcome::kNew, ""},
      {OldProg::kOthers, "fchown", "", "EIO", false, Outcome::kNew, ""},
  });
}

// A PROG with an ACL, a user attribute and an inode flag, and one whose
// replacement would inherit the directory's default ACL: the tools, and a
// file system that keeps them all.
class GuardedReplacementFaultTest : public ReplacementFaultTest {
 protected:
  void SetUp() override {
    ReplacementFaultTest::SetUp();
    if (IsSkipped()) return;
    if (Shell(": >probe && setfacl -m u:daemon:r probe && setfattr -n user.probe -v 1 probe && chattr +d probe && "
              "rm probe") != 0) {
      GTEST_SKIP() << "needs setfacl, setfattr and chattr, on a file system with ACLs, user attributes and inode "
                      "flags";
    }
  }
};

TEST_F(GuardedReplacementFaultTest, EveryCallFailingKeepsWhatGuardsProg) {
  // Every call of the run made to fail in turn: the old bytes or the new
  // block, never a temporary file, and the ACL, attributes, flags and mode
  // of the old file either way.
  for (const OldProg kind : {OldProg::kGuarded, OldProg::kInheriting}) {
    Prepare(kind);
    const std::vector<Call> calls = CallsFrom(Trace(argv), image);
    ASSERT_GT(calls.size(), 15u);
    for (const Call& call : calls) {
      SCOPED_TRACE(call.line.substr(0, 100));
      Prepare(kind);
      restoreWork = [this, kind] { Prepare(kind); };
      const std::string attributes = Attributes();
      const auto result = Inject(call, argv);
      restoreWork = nullptr;
      ASSERT_TRUE(result.exitStatus == 0 || result.exitStatus == 1) << "signal " << result.signal;
      EXPECT_EQ(d88test::ListDirectory(work.path()), std::vector<std::string>{"PROG"});
      EXPECT_EQ(d88test::ReadFile(prog), result.exitStatus == 0 ? block : old);
      EXPECT_EQ(Attributes(), attributes);
      // A mode that cannot be set leaves 0600 where no ACL set it before.
      struct stat after {};
      ASSERT_EQ(stat(prog.c_str(), &after), 0);
      EXPECT_EQ(after.st_mode & 07777, call.name == "fchmod" && kind == OldProg::kInheriting ? 0600u : 0640u);
    }
  }
}

TEST_F(GuardedReplacementFaultTest, ReplacingAGuardedProgFailsSafely) {
  RunFaults({
      // Anything of the ACL, the attributes and the flags that cannot be
      // read or given to the temporary file: in place, where they stay.
      {OldProg::kGuarded, "flistxattr", "", "EIO", false, Outcome::kNew, ""},
      {OldProg::kGuarded, "flistxattr", "\"\"", "EIO", false, Outcome::kNew, ""},
      {OldProg::kGuarded, "fgetxattr", "posix_acl_access", "EIO", false, Outcome::kNew, ""},
      {OldProg::kGuarded, "fsetxattr", "posix_acl_access", "EPERM", false, Outcome::kNew, ""},
      {OldProg::kGuarded, "fsetxattr", "user.origin", "ENOSPC", false, Outcome::kNew, ""},
      {OldProg::kGuarded, "fsetxattr", "user.origin", "EOPNOTSUPP", false, Outcome::kNew, ""},
      {OldProg::kGuarded, "ioctl", "FS_IOC_GETFLAGS", "EIO", false, Outcome::kNew, ""},
      {OldProg::kGuarded, "ioctl", "FS_IOC_SETFLAGS", "EOPNOTSUPP", false, Outcome::kNew, ""},
      {OldProg::kGuarded, "write", "16384", "ENOSPC", false, Outcome::kOld, write},
      {OldProg::kGuarded, "renameat", "", "EPERM", false, Outcome::kNew, ""},
      // The ACL inherited from the directory that cannot be taken off.
      {OldProg::kInheriting, "fremovexattr", "", "EPERM", false, Outcome::kNew, ""},
      {OldProg::kInheriting, "fremovexattr", "", "EIO", false, Outcome::kNew, ""},
      {OldProg::kInheriting, "write", "16384", "EIO", false, Outcome::kOld, write},
  });
}

// The `index`-th string (from 0) of the arguments strace shows in `line` in
// its hex form (-xx), as bytes.
std::string HexArgument(const std::string& line, int index) {
  std::size_t open = line.find('"');
  for (int skipped = 0; skipped < index && open != std::string::npos; ++skipped) {
    open = line.find('"', line.find('"', open + 1) + 1);
  }
  std::string bytes;
  for (std::size_t at = open + 1; at + 3 < line.size() && line.compare(at, 2, "\\x") == 0; at += 4) {
    bytes += static_cast<char>(std::stoi(line.substr(at + 2, 2), nullptr, 16));
  }
  return bytes;
}

TEST_F(FaultInjectionTest, TemporaryNamesFitTheFileSystem) {
  // The temporary name is the output's name and a suffix of 17 bytes, the
  // name cut short, never inside a character, so that the whole takes no
  // more than the 255 bytes a name may have.
  const std::string image = WriteImage(image_builder::StandardImage().bytes());
  std::string kana;
  for (int i = 0; i < 85; ++i) kana += "\xe3\x81\x82";
  const struct {
    const char* name;
    std::string output;
    std::size_t kept;  // bytes of the name the temporary name begins with
  } cases[] = {{"PROG", "PROG", 4},
               {"238 bytes", std::string(238, 'n'), 238},
               {"239 bytes", std::string(239, 'n'), 238},
               {"255 bytes", std::string(255, 'n'), 238},
               {"255 bytes of three-byte characters", kana, 237}};
  const auto log = inputs / "names.log";
  for (const bool named : {true, false})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (named ? ", named" : ", without a name"));
      wrapper = named ? WITHOUT_TMPFILE_PATH : "";
      const auto result =
          Traced({"-o", log.string(), "-xx", "-e", "trace=openat,linkat"}, {PROGCUT_PATH, "-o", c.output, image});
      EXPECT_EQ(result.exitStatus, 0);
      const auto bytes = d88test::ReadFile(log);
      const std::vector<Call> calls = ParseTrace(bytes ? std::string(bytes->begin(), bytes->end()) : std::string());
      // The name a file is created under, or the one a file without a name
      // is linked to.
      const auto created = std::find_if(calls.begin(), calls.end(), [&](const Call& call) {
        return named ? call.line.find("O_EXCL") != std::string::npos : call.name == "linkat";
      });
      ASSERT_NE(created, calls.end());
      const std::string temporary = HexArgument(created->line, named ? 0 : 1);
      ASSERT_EQ(temporary.size(), c.kept + 17);
      EXPECT_EQ(temporary.substr(0, c.kept), c.output.substr(0, c.kept));
      EXPECT_EQ(temporary[c.kept], '.');
      EXPECT_EQ(temporary.substr(c.kept + 13), ".tmp");
      EXPECT_EQ(d88test::ListDirectory(work.path()), std::vector<std::string>{c.output});
      fs::remove(work / c.output);
    }
}

TEST_F(FaultInjectionTest, ATemporaryFileThatCannotBeRemovedIsNamed) {
  // Two calls failing: the rename, then the removal of the temporary file.
  // It stays, and the run says where; the status is the write's: 1 where
  // the rename failed, 0 where PROG was written in place instead.
  const std::string image = WriteImage(image_builder::StandardImage().bytes());
  const Bytes old(1000, 0x42);
  const struct {
    const char* renameError;
    int status;
    bool written;
  } cases[] = {{"EIO", 1, false}, {"EPERM", 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.renameError);
    fs::remove_all(work.path());
    fs::create_directory(work.path());
    d88test::WriteFile(work / "PROG", old);
    // The first of each on the work directory.
    const auto result = Traced(
        {"-o", "/dev/null", "-P", fs::canonical(work.path()).string(), "-e",
         std::string("inject=renameat:error=") + c.renameError + ":when=1", "-e", "inject=unlinkat:error=EIO:when=1"},
        {PROGCUT_PATH, image});
    const std::vector<std::string> names = d88test::ListDirectory(work.path());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "PROG");
    const std::string& left = names[1];
    EXPECT_TRUE(std::regex_match(left, std::regex("PROG\\.[0-9a-f]{12}\\.tmp"))) << left;
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_EQ(result.out, c.written ? kExtracted : "");
    EXPECT_EQ(result.err,
              "progcut: cannot remove the unfinished file " + left + "\n" + (c.written ? "" : kCannotWrite));
    EXPECT_EQ(d88test::ReadFile(work / "PROG"), c.written ? image_builder::ExpectedProg() : old);
  }
}

TEST_F(FaultInjectionTest, AnAppendOnlyDirectoryThatDoesNotSaySo) {
  // Where statx cannot tell that the directory keeps its entries, a
  // temporary file is made, and neither renamed (the in-place write
  // follows) nor removed: it is named, and PROG is written all the same.
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to make a directory append-only";
  const auto shell = [&](const std::string& script) {
    return d88test::RunProgram("/bin/sh", {"sh", "-c", script}, d88test::InDirectory(work.path()));
  };
  d88test::WriteFile(work / "PROG", Bytes(1000, 0x42));
  const auto made = shell("chattr +a .");
  if (made.exitStatus != 0) GTEST_SKIP() << "chattr +a does not work here: " << made.err;
  const std::string image = WriteImage(image_builder::StandardImage().bytes());
  // The first statx of the work directory.
  const auto result =
      Traced({"-o", "/dev/null", "-P", fs::canonical(work.path()).string(), "-e", "inject=statx:error=ENOSYS:when=1"},
             {PROGCUT_PATH, image});
  const std::vector<std::string> names = d88test::ListDirectory(work.path());
  shell("chattr -a .");
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, kExtracted);
  EXPECT_EQ(result.err, "progcut: cannot remove the unfinished file " + names[1] + "\n");
  EXPECT_EQ(d88test::ReadFile(work / "PROG"), image_builder::ExpectedProg());
}

TEST_F(FaultInjectionTest, EverySignalThatEndsARunRemovesTheTemporaryFile) {
  // Each signal is sent as the run enters one step of the replacement:
  // the create of the temporary file (where the handlers must already be
  // in place), the setting of its mode, the write, the sync, the close and
  // the rename (after which "PROG" is the new block and nothing is left to
  // remove). The signals are chosen by what their default does (end the
  // process), the real-time ones among them; the crash signals that a
  // sanitizer catches for itself are left out. Where the system makes no
  // file without a name: only the named one has handlers to test.
  wrapper = WITHOUT_TMPFILE_PATH;
  TraceSignalledRun();
  const std::vector<Step> steps = {
      StepAt("openat", "O_EXCL", false), StepAt("fchmod", "", false), blockWrite,
      StepAt("fsync", "", false),        StepAt("close", "", true),   StepAt("renameat", "", false)};
  const std::vector<int> all = {SIGHUP,  SIGINT,    SIGQUIT, SIGTRAP,  SIGABRT,      SIGUSR1, SIGUSR2, SIGPIPE,
                                SIGALRM, SIGTERM,   SIGXCPU, SIGXFSZ,  SIGVTALRM,    SIGPROF, SIGIO,   SIGSYS,
                                SIGPWR,  SIGSTKFLT, SIGILL,  SIGRTMIN, SIGRTMIN + 5, SIGRTMAX};
  const std::vector<int> some = {SIGTERM, SIGALRM, SIGUSR1, SIGQUIT};
  for (std::size_t i = 0; i < steps.size(); ++i) {
    ASSERT_NE(steps[i], signalledCalls.end()) << "step " << i;
    const bool renamed = steps[i]->name == "renameat";
    for (const int signal : i == 0 ? all : some) SignalAt(steps[i], signal, renamed);
  }
}

// A second user who, each time `commands` brings a byte, opens every
// temporary file in `dir` it can and keeps it open, and answers on
// `answers` with the number of temporary files it saw; at the end of
// `commands`, reads every file it opened to its end (what a file held then,
// or got before the run renamed it), writes that to `answers` and ends.
[[noreturn]] void WatchAsNobody(const fs::path& dir, int commands, int answers) {
  if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
  std::vector<int> opened;
  for (char command = 0; read(commands, &command, 1) == 1;) {
    DIR* listing = opendir(dir.c_str());
    if (listing == nullptr) _exit(125);
    char seen = 0;
    while (const dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      if (name.size() < 4 || name.compare(name.size() - 4, 4, ".tmp") != 0) continue;
      ++seen;
      const int file = open((dir / name).c_str(), O_RDONLY);
      if (file >= 0) opened.push_back(file);
    }
    closedir(listing);
    if (write(answers, &seen, 1) != 1) _exit(124);
  }
  char buffer[16384];
  for (const int file : opened) {
    for (ssize_t got; (got = read(file, buffer, sizeof buffer)) > 0;) {
      if (write(answers, buffer, static_cast<std::size_t>(got)) < 0) _exit(124);
    }
  }
  _exit(0);
}

// Runs progcut over a PROG of `mode` in a directory anyone may write,
// stopped after each call on its temporary file, from its create to its
// close, while another user looks for temporary files to open.
class WatchedReplacementTest : public FaultInjectionTest {
 protected:
  void SetUp() override {
    FaultInjectionTest::SetUp();
    if (IsSkipped()) return;
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to watch as the user nobody";
    ASSERT_EQ(chmod(work.path().c_str(), 0777), 0);
    // The named temporary file, which another user could open as it
    // appears: one without a name cannot be opened before it is renamed.
    wrapper = WITHOUT_TMPFILE_PATH;
  }

  // The bytes the watcher read. An old PROG is written again, not made
  // anew. `steps`: the calls on the temporary file expected among the
  // stops, by name.
  std::string Watch(mode_t mode, const std::vector<std::string>& steps) {
    const auto prepare = [&] {
      d88test::WriteFile(prog, Bytes(1000, 0x42));
      EXPECT_EQ(chmod(prog.c_str(), mode), 0);
    };
    prepare();
    const std::vector<Call> calls = Trace(argv);
    ExpectNamedOnlyToRenameOrRemove(calls);
    const std::vector<Call> stops = TemporaryFileCalls(calls);
    for (const std::string& step : steps) {
      EXPECT_TRUE(std::any_of(stops.begin(), stops.end(), [&](const Call& call) { return call.name == step; }))
          << "no " << step << " of the temporary file";
    }
    int commands[2];
    int answers[2];
    EXPECT_EQ(pipe(commands), 0);
    EXPECT_EQ(pipe(answers), 0);
    const pid_t watcher = fork();
    if (watcher == 0) {
      close(commands[1]);
      close(answers[0]);
      WatchAsNobody(work.path(), commands[0], answers[1]);
    }
    close(commands[0]);
    close(answers[1]);
    restoreWork = prepare;
    for (const Call& stop : stops) {
      SCOPED_TRACE(stop.line.substr(0, 60));
      prepare();
      char seen = 0;
      const auto result = StopAfter(
          stop, argv, [&] { EXPECT_TRUE(write(commands[1], "l", 1) == 1 && read(answers[0], &seen, 1) == 1); });
      // The temporary file was there, and the watcher looked.
      EXPECT_EQ(seen, 1);
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_EQ(d88test::ReadFile(prog), image_builder::ExpectedProg());
    }
    restoreWork = nullptr;
    close(commands[1]);
    std::string bytes;
    char buffer[4096];
    for (ssize_t got; (got = read(answers[0], buffer, sizeof buffer)) > 0;) {
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    close(answers[0]);
    int status = 0;
    waitpid(watcher, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the watcher could not run as nobody: " << status;
    return bytes;
  }

  // The create of the temporary file and each call on its descriptor, up
  // to its close.
  static std::vector<Call> TemporaryFileCalls(const std::vector<Call>& calls) {
    const auto created = std::find_if(calls.begin(), calls.end(), [](const Call& call) {
      return call.name == "openat" && call.line.find("O_EXCL") != std::string::npos;
    });
    if (created == calls.end()) {
      ADD_FAILURE() << "the trace shows no temporary file";
      return {};
    }
    const long fd = std::strtol(created->line.c_str() + created->line.rfind(" = ") + 3, nullptr, 10);
    std::vector<Call> on = {*created};
    for (const Call& call : CallsOn(calls, fd, static_cast<std::size_t>(created - calls.begin()))) on.push_back(call);
    return on;
  }

  // Once made, the temporary file is named only to be renamed or removed:
  // its mode and owner go through the descriptor, never by a name that
  // another user could have swapped for a link.
  static void ExpectNamedOnlyToRenameOrRemove(const std::vector<Call>& calls) {
    for (const Call& call : calls) {
      if (call.line.find("\"PROG.") == std::string::npos) continue;
      SCOPED_TRACE(call.line.substr(0, 100));
      const bool created = call.name == "openat" && call.line.find("O_EXCL|O_NOFOLLOW") != std::string::npos &&
                           call.line.find(", 0600)") != std::string::npos;
      EXPECT_TRUE(created || call.name == "renameat" || call.name == "unlinkat");
    }
  }

  const std::string image = WriteImage(image_builder::StandardImage().bytes());
  const std::vector<std::string> argv = {PROGCUT_PATH, image};
  const fs::path prog = work / "PROG";
};

TEST_F(WatchedReplacementTest, NoOtherUserReadsTheNewBytesOfAPrivateProg) {
  // Stopped once it is made, after its mode is set, after its write, its
  // sync and its close.
  EXPECT_EQ(Watch(0600, {"fchmod", "write", "fsync", "close"}).size(), 0u);
}

TEST_F(WatchedReplacementTest, NorThroughTheDirectorysDefaultAcl) {
  // The directory's default ACL lets the watcher read every new file; the
  // old PROG has no ACL and is the owning group's to read. The temporary
  // file inherits that ACL: it must go before the mode that would make it
  // count (the group's bits are the ACL's mask).
  d88test::WriteFile(prog, Bytes(1000, 0x42));
  const auto acl =
      d88test::RunProgram("/bin/sh", {"sh", "-c", "setfacl -d -m u:nobody:r ."}, d88test::InDirectory(work.path()));
  if (acl.exitStatus != 0) GTEST_SKIP() << "needs setfacl on a file system with ACLs: " << acl.err;
  EXPECT_EQ(Watch(0640, {"fremovexattr", "fchmod", "write", "fsync", "close"}).size(), 0u);
}

TEST_F(FaultInjectionTest, D88infoEndsCleanlyWhateverCallFails) {
  const std::string image = WriteImage(image_builder::SampleImage("two-disks", 20)->bytes());
  const std::vector<std::string> argv = {D88INFO_PATH, image};
  const auto normal = d88test::RunProgram(D88INFO_PATH, argv, d88test::InDirectory(work.path()));
  ASSERT_EQ(normal.exitStatus, 0);
  const std::vector<Call> calls = CallsFrom(Trace(argv), image);
  ASSERT_GT(calls.size(), 5u);
  std::map<std::string, int> injected;
  for (const Call& call : calls) {
    SCOPED_TRACE(call.line.substr(0, 100));
    const auto result = Inject(call, argv);
    ++injected[call.name];
    ASSERT_TRUE(result.exitStatus == 0 || result.exitStatus == 1) << "signal " << result.signal;
    if (result.exitStatus == 0) {
      EXPECT_EQ(result.out, normal.out);
      EXPECT_EQ(result.err, "");
    } else {
      const bool documented = result.err.rfind("d88info: cannot open " + image + ": ", 0) == 0 ||
                              result.err.rfind("d88info: cannot read " + image + ": ", 0) == 0 ||
                              result.err == "d88info: cannot write the listing\n";
      EXPECT_TRUE(documented) << result.err;
      // What was printed is the start of the listing, never other text.
      EXPECT_EQ(normal.out.compare(0, result.out.size(), result.out), 0);
    }
    EXPECT_TRUE(d88test::ListDirectory(work.path()).empty());
  }
  for (const auto& [name, count] : injected) std::printf("  %s: %d\n", name.c_str(), count);
}

}  // namespace
