// progcut as a user meets it: the built program run in a scratch directory,
// its exit status, standard output and standard error compared byte for
// byte, and the "PROG" it leaves compared with the expected block.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "extract_command/extract_command.h"
#include "tests/d88_builder.h"
#include "tests/test_support.h"

namespace {

using d88test::Bytes;
using d88test::ImageBuilder;
using d88test::SectorData;
using d88test::StandardImage;

// The console texts, byte for byte (the Japanese ones in Shift_JIS).
const std::string kExtracted =
    "PROG \x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x90\xD8\x82\xE8\x8F\x6F\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x2E\x0A";
const std::string kCannotOpen =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x2E\x0A";
const std::string kCannotCreate =
    "PROG \x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x8D\xEC\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x2E\x0A";
const std::string kCannotWrite =
    "PROG \x83\x74\x83\x40\x83\x43\x83\x8B\x82\xC9\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1\x2E\x0A";

TEST(ProgcutTexts, HaveTheirExactLengths) {
  EXPECT_EQ(kCannotOpen.size(), 30u);
  EXPECT_EQ(kExtracted.size(), 31u);
  EXPECT_EQ(kCannotCreate.size(), 31u);
  EXPECT_EQ(kCannotWrite.size(), 31u);
}

class ProgcutTest : public ::testing::Test {
 protected:
  d88test::RunResult Run(const std::vector<std::string>& args, d88test::RunOptions options = {}) {
    std::vector<std::string> argv = {PROGCUT_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    if (options.workingDirectory.empty()) options.workingDirectory = work.path();
    return d88test::RunProgram(PROGCUT_PATH, argv, options);
  }
  std::string WriteImage(const Bytes& bytes) {
    const auto path = inputs / ("disk" + std::to_string(images++) + ".d88");
    d88test::WriteFile(path, bytes);
    return path.string();
  }
  std::vector<std::string> WorkFiles() const { return d88test::ListDirectory(work.path()); }
  std::optional<Bytes> Prog() const { return d88test::ReadFile(work / "PROG"); }

  // The run succeeded, said so, and left exactly one file, "PROG", holding `expected`.
  void ExpectExtracted(const d88test::RunResult& result, const Bytes& expected) {
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, d88test::ConsoleText(kExtracted));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(WorkFiles(), std::vector<std::string>{"PROG"});
    const auto prog = Prog();
    ASSERT_TRUE(prog.has_value());
    ASSERT_EQ(prog->size(), 16384u);
    for (std::size_t slot = 0; slot < 64; ++slot) {
      ASSERT_TRUE(std::equal(prog->begin() + static_cast<std::ptrdiff_t>(slot * 256),
                             prog->begin() + static_cast<std::ptrdiff_t>(slot * 256 + 256),
                             expected.begin() + static_cast<std::ptrdiff_t>(slot * 256)))
          << "slot " << slot << " differs";
    }
  }

  void ExpectFailed(const d88test::RunResult& result, const std::string& err) {
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, d88test::ConsoleText(err));
  }

  d88test::TempDir work;
  d88test::TempDir inputs;
  int images = 0;
};

TEST_F(ProgcutTest, ExtractsTheBlockFromAStandardDisk) {
  ExpectExtracted(Run({WriteImage(StandardImage().bytes())}), d88test::ExpectedProg());
}

TEST_F(ProgcutTest, ReplacesAnExistingProg) {
  d88test::WriteFile(work / "PROG", Bytes(20000, 0x11));
  ExpectExtracted(Run({WriteImage(StandardImage().bytes())}), d88test::ExpectedProg());
}

TEST_F(ProgcutTest, WrongArgumentCountPrintsUsage) {
  const std::string usage = std::string("Usage: ") + PROGCUT_PATH + " [d88file]\n";
  const std::string image = WriteImage(StandardImage().bytes());
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {image, image}, {image, "x", "y"}}) {
    SCOPED_TRACE(args.size());
    ExpectFailed(Run(args), usage);
    EXPECT_TRUE(WorkFiles().empty());
  }
}

TEST_F(ProgcutTest, UsageNamesTheProgramAsInvoked) {
  const auto result = d88test::RunProgram(PROGCUT_PATH, {"some name"}, {work.path()});
  ExpectFailed(result, "Usage: some name [d88file]\n");
}

TEST_F(ProgcutTest, MissingArgumentVectorIsUsageToo) {
  d88::D88Image image;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(progcut::RunExtractCommand(image, 0, nullptr), 1);
  // The capture is read back in text mode, so a line ends in "\n" here on
  // every platform.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Usage: progcut [d88file]\n");
}

TEST_F(ProgcutTest, ImageThatCannotBeOpened) {
  for (const std::string& path : {(inputs / "missing.d88").string(), inputs.path().string(), std::string()}) {
    SCOPED_TRACE(path);
    ExpectFailed(Run({path}), kCannotOpen);
    EXPECT_TRUE(WorkFiles().empty());
  }
}

TEST_F(ProgcutTest, ImagesWithoutADiskGiveZeros) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{687}}) {
    SCOPED_TRACE(size);
    Bytes bytes = StandardImage().bytes();
    bytes.resize(size);
    ExpectExtracted(Run({WriteImage(bytes)}), Bytes(16384, 0));
  }
}

// Damage to the standard disk and the "PROG" it still gives. Track 2 stores
// the lead sector first, then R 2 to 16, so R is also the stored position.
TEST_F(ProgcutTest, DamagedImagesAreSalvaged) {
  const Bytes good = d88test::ExpectedProg();
  auto zeroFrom = [](Bytes bytes, std::size_t from) {
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), 0);
    return bytes;
  };
  const struct {
    const char* name;
    std::function<void(ImageBuilder&)> apply;
    Bytes prog;
  } cases[] = {
      {"no lead sector", [](ImageBuilder& b) { b.PatchR(2, 0, 0xF8); },
       [&] {
         Bytes bytes = good;
         std::fill(bytes.begin(), bytes.begin() + 256, 0);
         return bytes;
       }()},
      {"sector 1, 0, 5, 1 missing", [](ImageBuilder& b) { b.PatchR(2, 4, 0x55); },
       zeroFrom(good, 4 * 256)},
      {"run sector of 128 bytes", [](ImageBuilder& b) { b.PatchDataSize(2, 4, 128); },
       zeroFrom(good, 4 * 256 + 128)},
      {"track 3 absent", [](ImageBuilder& b) { b.PatchLE32(b.TrackTableEntry(3), 0); },
       zeroFrom(good, 16 * 256)},
      {"file ends in track 4", [](ImageBuilder& b) { b.Truncate(b.DataAt(4, 5) + 50); },
       // R 1 to 5 whole, and the 50 bytes of R 6 that the file still holds.
       zeroFrom(good, 37 * 256 + 50)},
      {"negative disk size", [](ImageBuilder& b) { b.PatchDiskSize(0x80000000); }, Bytes(16384, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageBuilder builder = StandardImage(8);
    c.apply(builder);
    std::filesystem::remove(work / "PROG");
    ExpectExtracted(Run({WriteImage(builder.bytes())}), c.prog);
  }
}

TEST_F(ProgcutTest, LeadSectorLargerOrSmallerFillsOnlyItsSlot) {
  // Built with the lead sector's real length, so that the rest of the track
  // stays readable.
  for (const int size : {100, 300}) {
    SCOPED_TRACE(size);
    auto track = d88test::StandardTrack(2);
    track[0].dataSize = size;
    ImageBuilder builder;
    builder.AddDisk();
    for (int t = 0; t < 8; ++t) builder.AddTrack(t, t == 2 ? track : d88test::StandardTrack(t));
    Bytes expected = d88test::ExpectedProg();
    const Bytes lead = SectorData(2, {1, 0, 0xF7, 1}, size);
    std::fill(expected.begin(), expected.begin() + 256, 0);
    std::copy(lead.begin(), lead.begin() + std::min(size, 256), expected.begin());
    std::filesystem::remove(work / "PROG");
    ExpectExtracted(Run({WriteImage(builder.bytes())}), expected);
  }
}

TEST_F(ProgcutTest, ProgThatCannotBeCreated) {
  // The working directory is removed after the program entered it, so no
  // file can be created there, whoever runs the test.
  if (!d88test::CanRemoveWorkingDirectory()) {
    GTEST_SKIP() << "needs a working directory removed under a process, which only POSIX systems allow";
  }
  d88test::TempDir gone;
  d88test::RunOptions options{gone.path()};
  options.removeWorkingDirectory = true;
  ExpectFailed(Run({WriteImage(StandardImage().bytes())}, options), kCannotCreate);
}

TEST_F(ProgcutTest, FailedWriteLeavesTheOldProg) {
  if (!d88test::CanLimitFileSize()) GTEST_SKIP() << "needs a file-size limit (RLIMIT_FSIZE), which only POSIX systems have";
  const Bytes old(1000, 0x42);
  d88test::WriteFile(work / "PROG", old);
  d88test::RunOptions options;
  options.fileSizeLimit = 8192;
  ExpectFailed(Run({WriteImage(StandardImage().bytes())}, options), kCannotWrite);
  EXPECT_EQ(WorkFiles(), std::vector<std::string>{"PROG"});
  EXPECT_EQ(Prog(), old);
}

TEST_F(ProgcutTest, DirectoryNamedProgIsAWriteFailure) {
  std::filesystem::create_directory(work / "PROG");
  d88test::WriteFile(work / "PROG" / "inside", Bytes(3, 1));
  ExpectFailed(Run({WriteImage(StandardImage().bytes())}), kCannotWrite);
  EXPECT_EQ(WorkFiles(), std::vector<std::string>{"PROG"});
  EXPECT_TRUE(std::filesystem::is_directory(work / "PROG"));
  EXPECT_EQ(d88test::ListDirectory(work / "PROG"), std::vector<std::string>{"inside"});
}

}  // namespace
