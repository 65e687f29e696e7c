// progcut as a user meets it: the built program run in a scratch directory,
// its exit status, standard output and standard error compared byte for
// byte, and the "PROG" it leaves compared with the expected block.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "d88_version.h"
#include "extract_command/extract_command.h"
#include "image_builder/image_builder.h"
#include "image_builder/sample_images.h"
#include "tests/damaged_images.h"
#include "tests/expected_texts.h"
#include "tests/option_checks.h"
#include "tests/progcut_fixture.h"
#include "tests/test_files.h"
#include "tests/test_support.h"

namespace {

using d88test::kCannotCreate;
using d88test::kCannotOpen;
using d88test::kCannotWrite;
using d88test::kExtracted;
using d88test::kNothingToCut;
using d88test::ProgcutTest;
using image_builder::Bytes;
using image_builder::ImageBuilder;
using image_builder::SectorData;
using image_builder::StandardImage;

TEST_F(ProgcutTest, ExtractsTheBlockFromAStandardDisk) {
  ExpectExtracted(Run({WriteImage(StandardImage().bytes())}), image_builder::ExpectedProg());
}

TEST_F(ProgcutTest, ReplacesAnExistingProg) {
  d88test::WriteFile(work / "PROG", Bytes(20000, 0x11));
  ExpectExtracted(Run({WriteImage(StandardImage().bytes())}), image_builder::ExpectedProg());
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
  // Bytes a terminal would act on, a C1 control and a byte that begins no
  // character, shown escaped, as every byte of the command line is.
  const struct {
    std::string name, shown;
  } cases[] = {
      {"some name", "some name"},
      {"bad\x1b[2Jname", "bad\\x1b[2Jname"},
#ifndef _WIN32
      // Bytes that no UTF-8 text holds: a Windows command line cannot.
      {"c1\x9b"
       "1m",
       "c1\\x9b1m"},
      {"\x85\x07", "\\x85\\x07"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    const auto result = d88test::RunProgram(PROGCUT_PATH, {c.name}, d88test::InDirectory(work.path()));
    ExpectFailed(result, "Usage: " + c.shown + " [d88file]\n");
  }
}

TEST_F(ProgcutTest, MissingArgumentVectorIsUsageToo) {
  d88::D88Image image;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(extract_command::RunExtractCommand(image, 0, nullptr), 1);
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

// Files and disks that hold not one sector of the block: the run fails and
// leaves the user's file as it was, whichever output it was to go to.
TEST_F(ProgcutTest, NothingToCutLeavesTheOldProg) {
  Bytes random(5000);
  std::mt19937 generator(17);
  for (std::uint8_t& byte : random) byte = static_cast<std::uint8_t>(generator());
  const std::string text = "notes about my disks\nline two\n";
  auto standard = [](const std::function<void(ImageBuilder&)>& damage) {
    ImageBuilder builder = StandardImage(8);
    damage(builder);
    return builder.bytes();
  };
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"empty file", {}},
      {"1 byte", Bytes(1, 0)},
      {"687 bytes of a disk",
       [] {
         Bytes bytes = StandardImage().bytes();
         bytes.resize(687);
         return bytes;
       }()},
      {"text file", Bytes(text.begin(), text.end())},
      {"random bytes", random},
      {"disk with no tracks", ImageBuilder().AddDisk("EMPTY").bytes()},
      {"block tracks absent", standard([](ImageBuilder& b) {
         for (int track = 2; track <= 5; ++track) b.PatchTrackOffset(track, 0);
       })},
      {"track 2 without the lead sector and R 2",
       standard([](ImageBuilder& b) { b.PatchR(2, 0, 0xF8).PatchR(2, 1, 0x55); })},
      {"negative disk size", standard([](ImageBuilder& b) { b.PatchDiskSize(0x80000000); })},
  };
  const Bytes old(1000, 0x42);
  for (const auto& c : cases) {
    const std::string image = WriteImage(c.bytes);
    for (const auto& options : std::vector<std::vector<std::string>>{{}, {"-o", "out.bin"}, {"-o", "-"}, {"-d", "5"}}) {
      SCOPED_TRACE(std::string(c.name) + (options.empty() ? "" : " " + options[0] + " " + options[1]));
      d88test::WriteFile(work / "PROG", old);
      std::vector<std::string> args = options;
      args.push_back(image);
      const auto result = Run(args);
      if (options.size() == 2 && options[0] == "-d" && c.bytes.size() >= 688) {
        // A file with one disk has no disk 5.
        ExpectFailed(result, "progcut: no disk image 5: the file holds 1 disk image, numbered 0\n");
      } else {
        ExpectFailed(result, d88test::kNothingToCut);
      }
      EXPECT_EQ(WorkFiles(), std::vector<std::string>{"PROG"});
      EXPECT_EQ(Prog(), old);
    }
  }
}

// A size field of 0 indexes the same disk again up to the 64th: each number
// cuts what it names, and the count of disks says how many are repeats.
TEST_F(ProgcutTest, RepeatedDisksAreSaidToBeRepeats) {
  const std::string zero = WriteImage(image_builder::SampleImage("size-zero")->bytes());
  Bytes trailing = StandardImage(4).bytes();
  trailing.resize(trailing.size() + 700, 0);
  const std::string zeros = WriteImage(trailing);
  ExpectFailed(Run({"-d", "64", zero}),
               "progcut: invalid disk number '64': the file holds 64 disk images, numbered"
               " 0 to 63, 63 of them the same bytes as an earlier one\n");
  ExpectFailed(Run({"-d", "63", zero}), d88test::kNothingToCut);
  ExpectFailed(Run({"-d", "99", zeros}),
               "progcut: invalid disk number '99': the file holds 64 disk images, numbered"
               " 0 to 63, 62 of them the same bytes as an earlier one\n");
  ExpectFailed(Run({"-d", "1", zeros}), d88test::kNothingToCut);
  ExpectFailed(Run({"-d", "63", zeros}), d88test::kNothingToCut);
  ExpectExtracted(Run({"-d", "0", zeros}), image_builder::ExpectedProg());
}

// Damage to the standard disk and the "PROG" it still gives, or the refusal
// where the disk holds nothing of the block; d88info_test runs the same
// table for the line it shows.
TEST_F(ProgcutTest, DamagedImagesAreSalvaged) {
  for (const d88test::DamagedImage& c : d88test::DamagedImages()) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(work / "PROG");
    const auto result = Run({WriteImage(c.image.bytes())});
    if (c.prog) {
      ExpectExtracted(result, *c.prog);
    } else {
      ExpectFailed(result, kNothingToCut);
      EXPECT_EQ(WorkFiles(), std::vector<std::string>{});
    }
  }
}

TEST_F(ProgcutTest, LeadSectorLargerOrSmallerFillsOnlyItsSlot) {
  // Built with the lead sector's real length, so that the rest of the track
  // stays readable.
  for (const int size : {100, 300}) {
    SCOPED_TRACE(size);
    auto track = image_builder::StandardTrack(2);
    track[0].dataSize = size;
    ImageBuilder builder;
    builder.AddDisk();
    for (int t = 0; t < 8; ++t) builder.AddTrack(t, t == 2 ? track : image_builder::StandardTrack(t));
    Bytes expected = image_builder::ExpectedProg();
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
  d88test::RunOptions options = d88test::InDirectory(gone.path());
  options.removeWorkingDirectory = true;
  ExpectFailed(Run({WriteImage(StandardImage().bytes())}, options), kCannotCreate);
}

TEST_F(ProgcutTest, FailedWriteLeavesTheOldProg) {
  if (!d88test::CanLimitFileSize())
    GTEST_SKIP() << "needs a file-size limit (RLIMIT_FSIZE), which only POSIX systems have";
  const Bytes old(1000, 0x42);
  d88test::WriteFile(work / "PROG", old);
  d88test::RunOptions options;
  options.fileSizeLimit = 8192;
  ExpectFailed(Run({WriteImage(StandardImage().bytes())}, options), kCannotWrite);
  EXPECT_EQ(WorkFiles(), std::vector<std::string>{"PROG"});
  EXPECT_EQ(Prog(), old);
}

TEST_F(ProgcutTest, DirectoryNamedProgCannotBeCreated) {
  std::filesystem::create_directory(work / "PROG");
  d88test::WriteFile(work / "PROG" / "inside", Bytes(3, 1));
  ExpectFailed(Run({WriteImage(StandardImage().bytes())}), kCannotCreate);
  EXPECT_EQ(WorkFiles(), std::vector<std::string>{"PROG"});
  EXPECT_TRUE(std::filesystem::is_directory(work / "PROG"));
  EXPECT_EQ(d88test::ListDirectory(work / "PROG"), std::vector<std::string>{"inside"});
}

// --- Options ------------------------------------------------------------------

// Track `track` of a standard disk, its data salted by `salt` so that the
// disks of a set differ; the lead sector's R is `leadR`.
std::vector<image_builder::Sector> SaltedTrack(int track, int salt, std::uint8_t leadR = 0xF7) {
  std::vector<image_builder::Sector> sectors = image_builder::StandardTrack(track);
  for (image_builder::Sector& sector : sectors) {
    sector.salt = salt;
    if (sector.id.r == 0xF7) sector.id.r = leadR;
  }
  return sectors;
}

// The block of a standard disk salted by `salt`, written out from the
// layout: the lead sector, R 2 to 16 of track 2, R 1 to 16 of tracks 3 to 5.
Bytes SaltedBlock(int salt) {
  Bytes block = SectorData(2, {1, 0, 0xF7, 1}, 256, salt);
  for (int track = 2; track <= 5; ++track) {
    for (int r = track == 2 ? 2 : 1; r <= 16; ++r) {
      const Bytes data = SectorData(track, image_builder::StandardId(track, r), 256, salt);
      block.insert(block.end(), data.begin(), data.end());
    }
  }
  return block;
}

// Three disks, each with a block of its own: disk 0 whole, disk 1 without
// its lead sector, disk 2 without track 4; and what each gives.
struct DiskSet {
  Bytes bytes;
  Bytes blocks[3];
  std::string blockLines[3];
};

DiskSet ThreeDisks() {
  ImageBuilder builder;
  for (int disk = 0; disk < 3; ++disk) {
    builder.AddDisk("DISK" + std::to_string(disk));
    for (int track = 0; track < 8; ++track) {
      if (disk == 2 && track == 4) continue;
      builder.AddTrack(track, SaltedTrack(track, disk + 1, disk == 1 ? 0xF8 : 0xF7));
    }
  }
  DiskSet set;
  set.bytes = builder.bytes();
  for (int disk = 0; disk < 3; ++disk) set.blocks[disk] = SaltedBlock(disk + 1);
  std::fill(set.blocks[1].begin(), set.blocks[1].begin() + 256, 0);
  std::fill(set.blocks[2].begin() + 32 * 256, set.blocks[2].end(), 0);
  set.blockLines[0] = "block complete lead 256 run 63/63 data 0-63 zero -";
  set.blockLines[1] = "block lead missing run 63/63 data 1-63 zero 0";
  set.blockLines[2] = "block lead 256 run 31/63 stop 02:00:01:01 track 4 absent data 0-31 zero 32-63";
  return set;
}

// A row of the options table: the arguments, IMG standing for the
// three-disk file and EMPTY for an empty one; the status, standard output
// and error byte for byte (kHelp for the help text, whose first line is
// checked); the files the run leaves besides the old PROG and -disk.d88
// (PROG as it was unless the row names it).
struct OptionCase {
  std::vector<std::string> args;
  int status;
  std::string out, err;
  std::map<std::string, Bytes> files;
};

const std::string kHelp = "HELP";

// Every form of every option, on the three-disk file `set`.
std::vector<OptionCase> OptionCases(const DiskSet& set) {
  const std::string usage = std::string("Usage: ") + PROGCUT_PATH + " [d88file]\n";
  const std::string version = "progcut " D88_VERSION "\n";
  const std::string help = kHelp;
  const std::string three = ": the file holds 3 disk images, numbered 0 to 2\n";
  const std::string noDisk = ": the file holds no complete disk image\n";
  const Bytes& b0 = set.blocks[0];
  const Bytes& b1 = set.blocks[1];
  const Bytes& b2 = set.blocks[2];
  const std::string asText0(b0.begin(), b0.end());
  const std::string asText1(b1.begin(), b1.end());
  return {
      {{"IMG"}, 0, kExtracted, "", {{"PROG", b0}}},
      {{"-d", "0", "IMG"}, 0, kExtracted, "", {{"PROG", b0}}},
      {{"-d", "1", "IMG"}, 0, kExtracted, "", {{"PROG", b1}}},
      {{"-d2", "IMG"}, 0, kExtracted, "", {{"PROG", b2}}},
      {{"--disk", "2", "IMG"}, 0, kExtracted, "", {{"PROG", b2}}},
      {{"--disk=1", "IMG"}, 0, kExtracted, "", {{"PROG", b1}}},
      {{"-d", "02", "IMG"}, 0, kExtracted, "", {{"PROG", b2}}},
      {{"IMG", "-d", "1"}, 0, kExtracted, "", {{"PROG", b1}}},
      {{"-d", "2", "-d", "1", "IMG"}, 0, kExtracted, "", {{"PROG", b1}}},
      {{"-o", "out.bin", "IMG"}, 0, kExtracted, "", {{"out.bin", b0}}},
      {{"-oout.bin", "-d1", "IMG"}, 0, kExtracted, "", {{"out.bin", b1}}},
      {{"--output", "out.bin", "IMG"}, 0, kExtracted, "", {{"out.bin", b0}}},
      {{"--output=out.bin", "--disk=2", "IMG"}, 0, kExtracted, "", {{"out.bin", b2}}},
      {{"-o", "sub/x.prog", "IMG"}, 0, kExtracted, "", {{"sub/x.prog", b0}}},
      {{"-o", "PROG", "-d", "1", "IMG"}, 0, kExtracted, "", {{"PROG", b1}}},
      {{"-o", "missing/x.prog", "IMG"}, 1, "", kCannotCreate, {}},
      {{"-o", "sub", "IMG"}, 1, "", kCannotCreate, {}},
      {{"-o", "", "IMG"}, 1, "", kCannotCreate, {}},
      {{"-o", "-", "IMG"}, 0, asText0, "", {}},
      {{"-o-", "--disk", "1", "IMG"}, 0, asText1, "", {}},
      {{"--output=-", "IMG"}, 0, asText0, "", {}},
      {{"-o", "-", "-o", "out.bin", "IMG"}, 0, kExtracted, "", {{"out.bin", b0}}},
      {{"--", "-disk.d88"}, 0, kExtracted, "", {{"PROG", b0}}},
      {{"./-disk.d88"}, 0, kExtracted, "", {{"PROG", b0}}},
      {{"-d", "1", "--", "-disk.d88"}, 0, kExtracted, "", {{"PROG", b1}}},
      // -d with "isk.d88" as its value, and no file.
      {{"-disk.d88"}, 1, "", usage, {}},
      {{"--"}, 1, "", usage, {}},
      // Standard input, the null device here: nothing to cut.
      {{"-"}, 1, "", kNothingToCut, {}},
      {{"-d", "1"}, 1, "", usage, {}},
      {{"IMG", "IMG", "-d", "1"}, 1, "", usage, {}},
      {{"-d", "3", "IMG"}, 1, "", "progcut: no disk image 3" + three, {}},
      {{"-d", "63", "IMG"}, 1, "", "progcut: no disk image 63" + three, {}},
      {{"-d", "64", "IMG"}, 1, "", "progcut: invalid disk number '64'" + three, {}},
      {{"-d", "-1", "IMG"}, 1, "", "progcut: invalid disk number '-1'" + three, {}},
      {{"--disk=", "IMG"}, 1, "", "progcut: invalid disk number ''" + three, {}},
      {{"--disk=x1", "IMG"}, 1, "", "progcut: invalid disk number 'x1'" + three, {}},
      {{"-d", "1.0", "IMG"}, 1, "", "progcut: invalid disk number '1.0'" + three, {}},
      {{"-d", "+1", "IMG"}, 1, "", "progcut: invalid disk number '+1'" + three, {}},
      {{"-d", "99999999999999999999", "IMG"}, 1, "", "progcut: invalid disk number '99999999999999999999'" + three, {}},
      // 2^64, which a count kept in 64 bits would wrap to disk 0.
      {{"-d", "18446744073709551616", "IMG"}, 1, "", "progcut: invalid disk number '18446744073709551616'" + three, {}},
      // The number's bytes a terminal would act on (ESC, a C1 control, a
      // byte that begins a pair the next does not end, DEL) shown escaped;
      // in a file other bytes pass as they are.
      {{"-d", "1\x1b[31mX\x7f", "IMG"}, 1, "", "progcut: invalid disk number '1\\x1b[31mX\\x7f'" + three, {}},
#ifndef _WIN32
      // Bytes that no UTF-8 text holds: a Windows command line cannot.
      {{"-d", "1\x1b[31mX\x9b", "IMG"}, 1, "", "progcut: invalid disk number '1\\x1b[31mX\\x9b'" + three, {}},
      {{"--disk=\xff\x85\x7f", "IMG"}, 1, "", "progcut: invalid disk number '\\xff\\x85\\x7f'" + three, {}},
#endif
      {{"-d", "x", "EMPTY"}, 1, "", "progcut: invalid disk number 'x'" + noDisk, {}},
      {{"-d", "5", "EMPTY"}, 1, "", kNothingToCut, {}},
      {{"-d", "1", "missing.d88"}, 1, "", kCannotOpen, {}},
      {{"IMG", "-d"}, 1, "", "progcut: option requires an argument -- 'd'\n" + usage, {}},
      {{"IMG", "--disk"}, 1, "", "progcut: option '--disk' requires an argument\n" + usage, {}},
      {{"IMG", "-o"}, 1, "", "progcut: option requires an argument -- 'o'\n" + usage, {}},
      {{"IMG", "--output"}, 1, "", "progcut: option '--output' requires an argument\n" + usage, {}},
      {{"-x", "IMG"}, 1, "", "progcut: invalid option -- 'x'\n" + usage, {}},
      {{"-1", "IMG"}, 1, "", "progcut: invalid option -- '1'\n" + usage, {}},
      {{"--frobnicate", "IMG"}, 1, "", "progcut: unrecognized option '--frobnicate'\n" + usage, {}},
      {{"--disk2", "IMG"}, 1, "", "progcut: unrecognized option '--disk2'\n" + usage, {}},
      // An option's bytes a terminal would act on, shown escaped.
      {{"--a\x1b[2J\x7f", "IMG"}, 1, "", "progcut: unrecognized option '--a\\x1b[2J\\x7f'\n" + usage, {}},
      {{"--version=1", "IMG"}, 1, "", "progcut: option '--version' doesn't allow an argument\n" + usage, {}},
      {{"--frobnicate", "--help"}, 1, "", "progcut: unrecognized option '--frobnicate'\n" + usage, {}},
      {{"-V"}, 0, version, "", {}},
      {{"--version", "IMG", "IMG"}, 0, version, "", {}},
      {{"-Vh"}, 0, version, "", {}},
      {{"-h"}, 0, help, "", {}},
      {{"--help", "--frobnicate"}, 0, help, "", {}},
      {{"IMG", "-hV"}, 0, help, "", {}},
  };
}

// The files under `root`, but for folders, are those of `expected`, with
// its bytes.
void ExpectFilesLeft(const std::filesystem::path& root, const std::map<std::string, Bytes>& expected) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_directory()) continue;
    const std::string name = std::filesystem::relative(entry.path(), root).generic_string();
    names.push_back(name);
    const auto want = expected.find(name);
    if (want == expected.end()) continue;
    EXPECT_EQ(d88test::ReadFile(entry.path()), want->second) << name;
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> wanted;
  for (const auto& [name, bytes] : expected) wanted.push_back(name);
  EXPECT_EQ(names, wanted);
}

// Each row of OptionCases, run in a working directory that holds an old
// PROG, a file named -disk.d88 (the three-disk file) and a folder "sub".
TEST_F(ProgcutTest, OptionsTable) {
  const DiskSet set = ThreeDisks();
  const std::string image = WriteImage(set.bytes);
  const std::string empty = WriteImage({});
  const Bytes old(1000, 0x42);
  for (const OptionCase& c : OptionCases(set)) {
    std::string trace;
    std::vector<std::string> args;
    for (const std::string& arg : c.args) {
      args.push_back(arg == "IMG" ? image : arg == "EMPTY" ? empty : arg);
      trace += " [" + arg + "]";
    }
    SCOPED_TRACE(trace);
    std::filesystem::remove_all(work.path());
    std::filesystem::create_directories(work / "sub");
    d88test::WriteFile(work / "PROG", old);
    d88test::WriteFile(work / "-disk.d88", set.bytes);
    const auto result = Run(args);
    EXPECT_EQ(result.exitStatus, c.status);
    if (c.out == kHelp) {
      EXPECT_EQ(result.out.rfind(d88test::WithPlatformLineEnds("Usage: progcut [OPTION]... d88file\n"), 0), 0u);
    } else {
      EXPECT_EQ(result.out, c.out.size() == 16384 ? c.out : d88test::WithPlatformLineEnds(c.out));
    }
    EXPECT_EQ(result.err, d88test::WithPlatformLineEnds(c.err));
    std::map<std::string, Bytes> expected = c.files;
    expected.emplace("PROG", old);
    expected.emplace("-disk.d88", set.bytes);
    ExpectFilesLeft(work.path(), expected);
  }
}

// What d88info says of each disk of a set is what progcut cuts from it, by
// the command d88info names.
TEST_F(ProgcutTest, EachDiskOfASetAsD88infoTellsIt) {
  const DiskSet set = ThreeDisks();
  const std::string image = WriteImage(set.bytes);
  const auto listing = d88test::RunProgram(D88INFO_PATH, {D88INFO_PATH, image}, d88test::InDirectory(work.path()));
  ASSERT_EQ(listing.exitStatus, 0);
  // Its lines whole again: a long path breaks the cut-with line in two.
  const std::string out = d88test::Unwrapped(listing.out);
  for (int disk = 0; disk < 3; ++disk) {
    SCOPED_TRACE(disk);
    const std::string head = "disk " + std::to_string(disk) + " ";
    const std::size_t at = out.find(head);
    ASSERT_NE(at, std::string::npos);
    const std::size_t block = out.find("  block ", at);
    ASSERT_NE(block, std::string::npos);
    // Each line with its end, which is CR LF on Windows.
    const std::size_t blockEnd = out.find('\n', block);
    ASSERT_NE(blockEnd, std::string::npos);
    EXPECT_EQ(
        out.substr(block + 2, blockEnd + 1 - block - 2),
        d88test::WithPlatformLineEnds(set.blockLines[disk] + " crc32 " + d88test::Crc32Text(set.blocks[disk]) + "\n"));
    const std::string cutLine = d88test::WithPlatformLineEnds("  cut with progcut --disk " + std::to_string(disk) +
                                                              " " + d88test::ShellWord(image) + "\n");
    EXPECT_EQ(out.substr(blockEnd + 1, cutLine.size()), cutLine);
    // The command it names, word by word.
    std::filesystem::remove(work / "PROG");
    ExpectExtracted(Run({"--disk", std::to_string(disk), image}), set.blocks[disk]);
  }
}

#ifndef _WIN32
TEST_F(ProgcutTest, BlockToStandardOutput) {
  const DiskSet set = ThreeDisks();
  const std::string image = WriteImage(set.bytes);
  const Bytes old(1000, 0x42);
  const std::string refused =
      "progcut: will not write the block to a terminal: redirect standard output, or use -o FILE\n";
  const struct {
    const char* name;
    bool pipe, terminal;
    const char* file;
    int status;
    std::string out, err;
  } cases[] = {
      {"a pipe", true, false, nullptr, 0, std::string(set.blocks[2].begin(), set.blocks[2].end()), ""},
      // The terminal holds both streams.
      {"a terminal", false, true, nullptr, 1, refused, ""},
      {"a full device", false, false, "/dev/full", 1, "", "progcut: cannot write the block to standard output\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    d88test::WriteFile(work / "PROG", old);
    d88test::RunOptions options;
    options.pipeOutput = c.pipe;
    options.terminal = c.terminal;
    if (c.file != nullptr) options.standardOutput = c.file;
    const auto result = Run({"-o", "-", "-d", "2", image}, options);
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(WorkFiles(), std::vector<std::string>{"PROG"});
    EXPECT_EQ(Prog(), old);
  }
}

TEST_F(ProgcutTest, HelpThatCannotBeWrittenFails) {
  for (const char* program : {PROGCUT_PATH, D88INFO_PATH}) {
    for (const char* option : {"--help", "-V"}) {
      SCOPED_TRACE(std::string(program) + " " + option);
      d88test::RunOptions options = d88test::InDirectory(work.path());
      options.standardOutput = "/dev/full";
      EXPECT_EQ(d88test::RunProgram(program, {program, option}, options).exitStatus, 1);
      options.standardOutput = "/dev/null";
      EXPECT_EQ(d88test::RunProgram(program, {program, option}, options).exitStatus, 0);
    }
  }
}
#endif

#ifdef _WIN32
TEST_F(ProgcutTest, AWindowsDeviceIsWrittenDirectly) {
  // The null device by each of its names takes the block, as /dev/null
  // does on Linux, with nothing made beside it and no text naming a file;
  // the console by its names is a terminal, refused before a byte.
  const std::string image = WriteImage(StandardImage().bytes());
  for (const char* device : {"NUL", "nul", "NUL.txt", "\\\\.\\NUL"}) {
    SCOPED_TRACE(device);
    const auto result = Run({"-o", device, image});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, d88test::WithPlatformLineEnds(kExtracted));
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(WorkFiles().empty());
  }
  for (const char* console : {"CON", "con.d88", "CONOUT$"}) {
    SCOPED_TRACE(console);
    ExpectFailed(Run({"-o", console, image}),
                 std::string("progcut: will not write the block to a terminal: ") + console + "\n");
    EXPECT_TRUE(WorkFiles().empty());
  }
}
#endif

TEST_F(ProgcutTest, TheImageIsNeverItsOwnOutput) {
  // However the output reaches the image (its name, a link of either kind,
  // /dev/stdin, the descriptor it is open on, standard output for -o -), it
  // is refused before anything is made, and the image stays byte for byte.
  const DiskSet set = ThreeDisks();
  const std::string image = WriteImage(set.bytes);
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* input;   // standard input, when not the null device
    const char* output;  // standard output, when not captured
    bool inWork;         // the image is copied to "PROG" in the work directory
  } cases[] = {
      {"by its name", {"-o", "IMG", "IMG"}, nullptr, nullptr, false},
      {"an image named PROG, cut to PROG", {"PROG"}, nullptr, nullptr, true},
      {"-o - with standard output the image", {"-o", "-", "IMG"}, nullptr, "IMG", false},
      {"the image from standard input, -", {"-o", "IMG", "-"}, "IMG", nullptr, false},
      {"-o - and -, standard input and output the image", {"-o", "-", "-"}, "IMG", "IMG", false},
#ifndef _WIN32
      {"through a symbolic link", {"-o", "link", "IMG"}, nullptr, nullptr, false},
      {"by a hard link", {"--output=hard", "-d", "1", "IMG"}, nullptr, nullptr, false},
      {"/dev/stdin, the image from standard input", {"-o", "/dev/stdin", "/dev/stdin"}, "IMG", nullptr, false},
      {"a descriptor open on it, by /proc/self/fd", {"-o", "/proc/self/fd/0", "IMG"}, "IMG", nullptr, false},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(work.path());
    std::filesystem::create_directory(work.path());
    std::vector<std::string> names;
    if (c.inWork) {
      d88test::WriteFile(work / "PROG", set.bytes);
      names.push_back("PROG");
    }
#ifndef _WIN32
    std::filesystem::create_symlink(image, work / "link");
    std::filesystem::create_hard_link(image, work / "hard");
    names.insert(names.end(), {"hard", "link"});
#endif
    const std::filesystem::path original = c.inWork ? work / "PROG" : std::filesystem::path(image);
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(arg == "IMG" ? image : arg);
    d88test::RunOptions options = d88test::InDirectory(work.path());
    if (c.input != nullptr) options.standardInput = image;
    if (c.output != nullptr) options.standardOutput = image;
    const auto result = Run(args, options);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, d88test::WithPlatformLineEnds(d88test::kCannotWriteInput));
    if (c.output == nullptr) {
      EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(d88test::ReadFile(original), set.bytes);
    EXPECT_EQ(WorkFiles(), names);
  }
}

// --- Texts, help and version ----------------------------------------------------

TEST_F(ProgcutTest, TextsOnATerminalFollowItsCharacterSet) {
  if (!d88test::IsPosix()) GTEST_SKIP() << "needs a pseudo-terminal";
  const std::string image = WriteImage(StandardImage().bytes());
  const std::string missing = (inputs / "missing.d88").string();
  // "PROG ファイルを切り出しました.\n" and "ファイルをオープンできません.\n" in UTF-8.
  const std::string extractedUtf8 =
      "PROG \xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab\xe3\x82\x92\xe5\x88\x87\xe3\x82\x8a\xe5\x87"
      "\xba\xe3\x81\x97\xe3\x81\xbe\xe3\x81\x97\xe3\x81\x9f.\n";
  const std::string cannotOpenUtf8 =
      "\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab\xe3\x82\x92\xe3\x82\xaa\xe3\x83\xbc\xe3\x83\x97"
      "\xe3\x83\xb3\xe3\x81\xa7\xe3\x81\x8d\xe3\x81\xbe\xe3\x81\x9b\xe3\x82\x93.\n";
  // "切り出すデータがありません.\n" in UTF-8.
  const std::string nothingUtf8 =
      "\xe5\x88\x87\xe3\x82\x8a\xe5\x87\xba\xe3\x81\x99\xe3\x83\x87\xe3\x83\xbc\xe3\x82\xbf\xe3\x81\x8c"
      "\xe3\x81\x82\xe3\x82\x8a\xe3\x81\xbe\xe3\x81\x9b\xe3\x82\x93.\n";
  const std::string empty = WriteImage({});
  const struct {
    const char* name;
    bool terminal;
    const char* locale;
    std::string extracted, cannotOpen, nothingToCut;
  } cases[] = {
      {"terminal, UTF-8", true, "C.UTF-8", extractedUtf8, cannotOpenUtf8, nothingUtf8},
      {"terminal, C", true, "C", kExtracted, kCannotOpen, kNothingToCut},
      {"pipe, UTF-8", false, "C.UTF-8", kExtracted, kCannotOpen, kNothingToCut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.terminal && c.extracted != kExtracted && d88test::UnderEmulator()) {
      // The locale files are the host's, compiled for its byte order.
      std::printf("skipped \"%s\": a program under qemu-user finds no UTF-8 locale of its own\n", c.name);
      continue;
    }
    d88test::RunOptions options = d88test::InDirectory(work.path());
    options.terminal = c.terminal;
    options.environment = {{"LC_ALL", c.locale}};
    const auto done = Run({image}, options);
    EXPECT_EQ(done.exitStatus, 0);
    EXPECT_EQ(done.out, c.extracted);
    EXPECT_EQ(Prog(), image_builder::ExpectedProg());
    const auto failed = Run({missing}, options);
    EXPECT_EQ(failed.exitStatus, 1);
    EXPECT_EQ(c.terminal ? failed.out : failed.err, c.cannotOpen);
    const auto nothing = Run({empty}, options);
    EXPECT_EQ(nothing.exitStatus, 1);
    EXPECT_EQ(c.terminal ? nothing.out : nothing.err, c.nothingToCut);
    // The usage line is ASCII either way.
    const auto usage = Run({}, options);
    EXPECT_EQ(c.terminal ? usage.out : usage.err, std::string("Usage: ") + PROGCUT_PATH + " [d88file]\n");
  }
}

TEST_F(ProgcutTest, HelpAndVersion) {
  d88test::ExpectHelpAndVersion([this](const std::vector<std::string>& args) { return Run(args); },
                                "Usage: progcut [OPTION]... d88file\n", "man progcut", "progcut " D88_VERSION "\n");
  EXPECT_TRUE(WorkFiles().empty());
  // A file named --help is reached by its path; another spelling is no
  // option.
  d88test::WriteFile(inputs / "--help", StandardImage().bytes());
  ExpectExtracted(Run({(inputs / "--help").string()}), image_builder::ExpectedProg());
  ExpectFailed(Run({"--HELP"}), "progcut: unrecognized option '--HELP'\nUsage: " PROGCUT_PATH " [d88file]\n");
}

TEST_F(ProgcutTest, ImageNamedInAnyScript) {
  // Japanese and accented Latin letters: no single ANSI code page of
  // Windows holds both.
  const auto path = inputs.path() / std::u8string(u8"\u30b2\u30fc\u30e0-\u00e9.d88");
  d88test::WriteFile(path, StandardImage().bytes());
  ExpectExtracted(Run({d88test::Utf8(path)}), image_builder::ExpectedProg());
}

// The output named in any script, by each form of -o: the name starts at a
// different byte of its argument in each, in the wide form as in the narrow.
TEST_F(ProgcutTest, OutputNamedInAnyScript) {
  const std::string image = WriteImage(StandardImage().bytes());
  const std::filesystem::path name = std::u8string(u8"\u30d7\u30ed\u30b0-\u00e9.prog");
  const std::string utf8 = d88test::Utf8(name);
  const std::vector<std::vector<std::string>> forms = {
      {"-o", utf8}, {"-o" + utf8}, {"--output=" + utf8}, {"--output", utf8}};
  for (const auto& form : forms) {
    SCOPED_TRACE(form.front());
    std::vector<std::string> args = form;
    args.push_back(image);
    const auto result = Run(args);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, d88test::WithPlatformLineEnds(kExtracted));
    EXPECT_EQ(result.err, "");
    std::vector<std::filesystem::path> left;
    for (const auto& entry : std::filesystem::directory_iterator(work.path())) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::filesystem::path>{name});
    EXPECT_EQ(d88test::ReadFile(work.path() / name), image_builder::ExpectedProg());
    std::filesystem::remove(work.path() / name);
  }
}

// --- An image must be a file ---------------------------------------------------

TEST_F(ProgcutTest, AnImageMustBeARegularFile) {
  d88test::RunOptions pipe = d88test::InDirectory(work.path());
  pipe.pipeInput = true;
  struct Case {
    const char* name;
    std::string path;
    d88test::RunOptions options;
  };
  std::vector<Case> cases = {
      {"a directory", inputs.path().string(), d88test::InDirectory(work.path())},
  };
#ifndef _WIN32
  const auto fifo = inputs / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  cases.push_back({"a FIFO with no writer", fifo.string(), d88test::InDirectory(work.path())});
  const auto socketPath = inputs / "socket";
  const int socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
  ASSERT_EQ(bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  cases.push_back({"a socket", socketPath.string(), d88test::InDirectory(work.path())});
  // A pipe, as `cat disk.d88 | progcut /dev/stdin` gives it.
  cases.push_back({"standard input from a pipe", "/dev/stdin", pipe});
  // The null device, as RunProgram gives it.
  cases.push_back({"standard input from a device", "/dev/stdin", d88test::InDirectory(work.path())});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectFailed(Run({c.path}, c.options), kCannotOpen);
    EXPECT_TRUE(WorkFiles().empty());
  }
#ifndef _WIN32
  close(socketFd);
#endif
}

TEST_F(ProgcutTest, StandardInputFromAFileIsAnImage) {
  if (!d88test::IsPosix()) GTEST_SKIP() << "/dev/stdin is a POSIX name";
  d88test::RunOptions options = d88test::InDirectory(work.path());
  options.standardInput = WriteImage(StandardImage().bytes());
  ExpectExtracted(Run({"/dev/stdin"}, options), image_builder::ExpectedProg());
}

// --- An image from standard input -----------------------------------------------

// Standard input for "-": a pipe through which `bytes` come.
d88test::RunOptions Piped(const std::filesystem::path& dir, const Bytes& bytes) {
  d88test::RunOptions options = d88test::InDirectory(dir);
  options.pipeInput = true;
  options.inputBytes.assign(bytes.begin(), bytes.end());
  return options;
}

TEST_F(ProgcutTest, AnImageFromStandardInputCutsAsItsFile) {
  // Every disk of a set, through a pipe and from the file redirected, with
  // -- before the - as GNU tools take it; and the block to standard output.
  const DiskSet set = ThreeDisks();
  d88test::RunOptions fromFile = d88test::InDirectory(work.path());
  fromFile.standardInput = WriteImage(set.bytes);
  const d88test::RunOptions fromPipe = Piped(work.path(), set.bytes);
  for (int disk = 0; disk < 3; ++disk) {
    for (const auto& [name, args, options] : {std::tuple("a pipe", std::vector<std::string>{"-"}, fromPipe),
                                              std::tuple("a file", std::vector<std::string>{"-"}, fromFile),
                                              std::tuple("after --", std::vector<std::string>{"--", "-"}, fromPipe)}) {
      SCOPED_TRACE(std::string(name) + ", disk " + std::to_string(disk));
      std::filesystem::remove(work / "PROG");
      std::vector<std::string> line = {"-d", std::to_string(disk)};
      line.insert(line.end(), args.begin(), args.end());
      ExpectExtracted(Run(line, options), set.blocks[disk]);
    }
  }
  std::filesystem::remove(work / "PROG");
  const auto out = Run({"-o", "-", "-d", "2", "-"}, fromPipe);
  EXPECT_EQ(out.exitStatus, 0);
  EXPECT_EQ(out.out, std::string(set.blocks[2].begin(), set.blocks[2].end()));
  EXPECT_EQ(out.err, "");
  EXPECT_TRUE(WorkFiles().empty());
}

TEST_F(ProgcutTest, OneSocketForInputAndOutputTakesTheBlock) {
  // As a program run for a network connection has them (inetd, socat): a
  // stream holds no bytes that a write would replace, so standard output
  // that is standard input itself is no image to guard, as a regular file
  // on standard input is.
  if (!d88test::IsPosix()) GTEST_SKIP() << "needs a socket for standard input and output";
  const DiskSet set = ThreeDisks();
  d88test::RunOptions options = Piped(work.path(), set.bytes);
  options.pipeInput = false;
  options.socketInputOutput = true;
  const auto result = Run({"-o", "-", "-d", "1", "-"}, options);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, std::string(set.blocks[1].begin(), set.blocks[1].end()));
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(WorkFiles().empty());
}

TEST_F(ProgcutTest, AStreamIsReadByteForByte) {
  // What a stream in text mode would change on Windows: CR LF read as LF,
  // and 0x1A taken as the end, here in the disk's name (the first bytes of
  // the stream), the lead sector and a sector of track 3 (slot 20).
  const std::uint8_t kText[] = {0x0D, 0x0A, 0x1A, 0x0A, 0x0D, 0x0D, 0x0A, 0x1A};
  ImageBuilder builder = StandardImage();
  Bytes expected = image_builder::ExpectedProg();
  for (std::size_t i = 0; i < std::size(kText); ++i) {
    builder.PatchByte(i, kText[i]).PatchByte(builder.DataAt(2, 0) + i, kText[i]);
    builder.PatchByte(builder.DataAt(3, 4) + i, kText[i]);
    expected[i] = expected[20 * 256 + i] = kText[i];
  }
  d88test::RunOptions fromFile = d88test::InDirectory(work.path());
  fromFile.standardInput = WriteImage(builder.bytes());
  for (const d88test::RunOptions& options : {Piped(work.path(), builder.bytes()), fromFile}) {
    SCOPED_TRACE(options.pipeInput ? "a pipe" : "a file");
    std::filesystem::remove(work / "PROG");
    ExpectExtracted(Run({"-"}, options), expected);
    std::filesystem::remove(work / "PROG");
    EXPECT_EQ(Run({"-o", "-", "-"}, options).out, std::string(expected.begin(), expected.end()));
  }
}

TEST_F(ProgcutTest, AnEmptyStreamHasNothingToCut) {
  const Bytes old(1000, 0x42);
  for (const d88test::RunOptions& options : {Piped(work.path(), {}), d88test::InDirectory(work.path())}) {
    SCOPED_TRACE(options.pipeInput ? "an empty pipe" : "the null device");
    d88test::WriteFile(work / "PROG", old);
    ExpectFailed(Run({"-"}, options), kNothingToCut);
    EXPECT_EQ(WorkFiles(), std::vector<std::string>{"PROG"});
    EXPECT_EQ(Prog(), old);
  }
}

TEST_F(ProgcutTest, AStreamPastTheBoundIsRefusedInBoundedMemory) {
  // 256 MiB: an image padded with zeros to the bound is cut, one byte more
  // is refused with the read-failure text and nothing written. Under a
  // limit of address space 32 MiB above the bound, where one can be set:
  // the bytes are held once, never copied to grow.
  constexpr long long kBound = 256LL << 20;
  const Bytes image = StandardImage().bytes();
  const Bytes old(1000, 0x42);
  const char* unlimited = d88test::WhyNoAddressSpaceLimit();
  if (unlimited != nullptr) std::printf("run without a limit of address space: %s\n", unlimited);
  for (const long long past : {0LL, 1LL}) {
    SCOPED_TRACE(past);
    d88test::WriteFile(work / "PROG", old);
    d88test::RunOptions options = Piped(work.path(), image);
    options.inputZeros = kBound - static_cast<long long>(image.size()) + past;
    if (unlimited == nullptr) options.addressSpaceLimit = static_cast<long>(kBound + (32LL << 20));
    const auto result = Run({"-"}, options);
    if (past == 0) {
      ExpectExtracted(result, image_builder::ExpectedProg());
      continue;
    }
    ExpectFailed(result, d88test::kCannotRead);
    EXPECT_EQ(Prog(), old);
  }
}

TEST_F(ProgcutTest, AStreamIsKeptNoLongerThanTheDiskItCuts) {
  // 64 disks of 357,552 bytes through a pipe: progcut keeps the one it
  // cuts and no more than 1 MiB besides, where d88info, which keeps the
  // stream whole, cannot run. The limit of address space is what cutting
  // the same disk from a file of it alone takes (found to 64 KiB), the
  // disk, and 1 MiB.
  if (const char* why = d88test::WhyNoAddressSpaceLimit()) GTEST_SKIP() << why;
  const Bytes disk = StandardImage().bytes();
  const Bytes set = image_builder::SampleImage("many-disks")->bytes();
  const std::string single = WriteImage(disk);
  long low = 1L << 20, high = 256L << 20;  // a run fails under `low`, succeeds under `high`
  while (high - low > (64L << 10)) {
    const long middle = low + (high - low) / 2;
    d88test::RunOptions options;
    options.addressSpaceLimit = middle;
    (Run({single}, options).exitStatus == 0 ? high : low) = middle;
  }
  std::filesystem::remove(work / "PROG");
  const long limit = high + static_cast<long>(disk.size()) + (1L << 20);
  for (const char* chosen : {"0", "63"}) {
    SCOPED_TRACE(chosen);
    d88test::RunOptions options = Piped(work.path(), set);
    options.addressSpaceLimit = limit;
    ExpectExtracted(Run({"-d", chosen, "-"}, options), image_builder::ExpectedProg());
    std::filesystem::remove(work / "PROG");
  }
  d88test::RunOptions options = Piped(work.path(), set);
  options.addressSpaceLimit = limit;
  const auto listing = d88test::RunProgram(D88INFO_PATH, {D88INFO_PATH, "-s", "-"}, options);
  EXPECT_EQ(listing.exitStatus, 1);
  EXPECT_EQ(listing.err, "d88info: out of memory\n");
}

TEST_F(ProgcutTest, ATerminalIsNeverReadAsAnImage) {
  if (!d88test::IsPosix()) GTEST_SKIP() << "needs a pseudo-terminal";
  const Bytes old(1000, 0x42);
  d88test::RunOptions options = d88test::InDirectory(work.path());
  options.terminalInput = true;
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-"}, {"-o", "-", "-"}}) {
    SCOPED_TRACE(args.size());
    d88test::WriteFile(work / "PROG", old);
    ExpectFailed(Run(args, options),
                 "progcut: will not read the image from a terminal: redirect standard input, or name the file\n");
    EXPECT_EQ(Prog(), old);
  }
}

TEST_F(ProgcutTest, AFileNamedDashIsGivenAsDotSlashDash) {
  // Only "-" itself reads standard input (here an empty pipe, so that
  // reading it has nothing to cut).
  d88test::WriteFile(work / "-", StandardImage().bytes());
  const auto named = Run({"./-"}, Piped(work.path(), {}));
  EXPECT_EQ(named.exitStatus, 0);
  EXPECT_EQ(named.out, d88test::WithPlatformLineEnds(kExtracted));
  EXPECT_EQ(WorkFiles(), (std::vector<std::string>{"-", "PROG"}));
  EXPECT_EQ(Prog(), image_builder::ExpectedProg());
  std::filesystem::remove(work / "PROG");
  ExpectFailed(Run({"-"}, Piped(work.path(), {})), kNothingToCut);
  EXPECT_EQ(WorkFiles(), std::vector<std::string>{"-"});
}

#ifndef _WIN32
TEST_F(ProgcutTest, ADeviceIsNotAnImage) {
  const auto device = inputs / "null";
  if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "cannot make a device node here (needs CAP_MKNOD): " << std::strerror(errno);
  }
  ExpectFailed(Run({device.string()}), kCannotOpen);
  EXPECT_TRUE(WorkFiles().empty());
}

TEST_F(ProgcutTest, AFileWhoseReportedSizeIsSmallerIsReadWhole) {
  // /proc/PID/environ reports a size of 0 and reads as the process's
  // environment: the strings with a NUL after each. A process whose
  // environment is the image split at its NUL bytes makes it hold the image
  // and one more NUL.
  const Bytes image = StandardImage(4).bytes();
  std::vector<std::string> environment(1);
  for (const std::uint8_t byte : image) {
    if (byte == 0) {
      environment.emplace_back();
    } else {
      environment.back() += static_cast<char>(byte);
    }
  }
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // cat, with the test's pipes as its standard input and output: what it
  // echoes tells that it runs, its exec done and its environment in place;
  // it ends when the test closes its input.
  int input[2];
  int echo[2];
  ASSERT_EQ(pipe(input), 0);
  ASSERT_EQ(pipe(echo), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    dup2(input[0], 0);
    dup2(echo[1], 1);
    for (const int end : {input[0], input[1], echo[0], echo[1]}) close(end);
    char* const argv[] = {const_cast<char*>("cat"), nullptr};
    execve("/bin/cat", argv, envp.data());
    _exit(127);
  }
  close(input[0]);
  close(echo[1]);
  // A cat that could not start has closed its input: the write fails then,
  // without a signal.
  char byte = 'x';
  const auto pipeAction = signal(SIGPIPE, SIG_IGN);
  const bool running = write(input[1], &byte, 1) == 1 && read(echo[0], &byte, 1) == 1;
  signal(SIGPIPE, pipeAction);
  const std::string environ = "/proc/" + std::to_string(holder) + "/environ";
  std::error_code error;
  const auto reported = std::filesystem::file_size(environ, error);
  const auto contents = d88test::ReadFile(environ);
  const auto result = Run({environ});
  close(input[1]);
  waitpid(holder, nullptr, 0);
  close(echo[0]);
  if (!running) GTEST_SKIP() << "cannot run /bin/cat here";
  if (!contents || contents->size() != image.size() + 1) GTEST_SKIP() << "cannot read " << environ << " here";
  EXPECT_EQ(reported, 0u) << "the file system reports its real size here";
  Bytes copy = image;
  copy.push_back(0);
  d88test::TempDir other;
  d88test::WriteFile(other / "copy.d88", copy);
  const auto fromCopy = d88test::RunProgram(PROGCUT_PATH, {PROGCUT_PATH, (other / "copy.d88").string()},
                                            d88test::InDirectory(other.path()));
  ASSERT_EQ(fromCopy.exitStatus, 0);
  ExpectExtracted(result, *d88test::ReadFile(other / "PROG"));
  EXPECT_EQ(*Prog(), image_builder::ExpectedProg());
}
#endif

#ifndef _WIN32

// --- The output is never the image, nor a terminal --------------------------------

TEST_F(ProgcutTest, StandardOutputThatIsTheOutputGetsTheBlockAlone) {
  // Standard output is the output: named as /dev/stdout or its descriptor,
  // or standard output redirected to PROG, to a second name of it or to
  // the file a link named PROG leads to. The file holds the block and
  // nothing else: no success text over its start or after it.
  const std::string image = WriteImage(StandardImage().bytes());
  const Bytes block = image_builder::ExpectedProg();
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* link;  // "hard" or "symbolic": PROG a link to "out"
    const char* out;   // the file standard output goes to
  } cases[] = {
      {"-o /dev/stdout", {"-o", "/dev/stdout", "IMG"}, nullptr, "out"},
      {"-o /proc/self/fd/1", {"--output=/proc/self/fd/1", "IMG"}, nullptr, "out"},
      {"PROG a hard link of standard output", {"IMG"}, "hard", "out"},
      {"PROG a symbolic link to standard output", {"IMG"}, "symbolic", "out"},
      {"standard output PROG itself", {"IMG"}, nullptr, "PROG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(work.path());
    std::filesystem::create_directory(work.path());
    d88test::WriteFile(work / c.out, Bytes(20000, 0x42));
    if (c.link != nullptr && std::string(c.link) == "hard")
      std::filesystem::create_hard_link(work / "out", work / "PROG");
    if (c.link != nullptr && std::string(c.link) == "symbolic") std::filesystem::create_symlink("out", work / "PROG");
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(arg == "IMG" ? image : arg);
    d88test::RunOptions options = d88test::InDirectory(work.path());
    options.standardOutput = work / c.out;
    const auto result = Run(args, options);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(d88test::ReadFile(work / c.out), block);
    if (c.link != nullptr) {
      EXPECT_EQ(Prog(), block);
    }
  }
  // Standard output a pipe, named as the output: the pipe gets the block.
  d88test::RunOptions pipe = d88test::InDirectory(work.path());
  pipe.pipeOutput = true;
  const auto piped = Run({"-o", "/dev/stdout", image}, pipe);
  EXPECT_EQ(piped.exitStatus, 0);
  EXPECT_EQ(piped.out, std::string(block.begin(), block.end()));
  EXPECT_EQ(piped.err, "");
}

TEST_F(ProgcutTest, ATerminalIsNeverAnOutput) {
  // As -o - refuses a terminal, so does every name that reaches one,
  // before a byte is written; the name is shown as the terminal's locale
  // allows (ESC escaped).
  const std::string image = WriteImage(StandardImage().bytes());
  std::filesystem::create_symlink("/dev/stderr", inputs / "t\x1b[1mty");
  const struct {
    std::string output, shown;
  } cases[] = {{"/dev/stdout", "/dev/stdout"},
               {"/proc/self/fd/2", "/proc/self/fd/2"},
               {(inputs / "t\x1b[1mty").string(), (inputs / "t\\x1b[1mty").string()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    d88test::RunOptions options = d88test::InDirectory(work.path());
    options.terminal = true;
    options.environment = {{"LC_ALL", "C"}};
    const auto result = Run({"-o", c.output, image}, options);
    EXPECT_EQ(result.exitStatus, 1);
    // Both streams are the terminal.
    EXPECT_EQ(result.out, "progcut: will not write the block to a terminal: " + c.shown + "\n");
    EXPECT_TRUE(WorkFiles().empty());
  }
}

TEST_F(ProgcutTest, AClosedStandardDescriptorIsTakenByNoFile) {
  // Started with standard input, output or error closed (`>&-`): no file
  // the tools open takes its number, so that the image is never taken for
  // standard output, and a text to a closed stream fails as it would. The
  // block written, the status is 0 whether or not the success text could
  // be.
  if (d88test::UnderEmulator()) {
    GTEST_SKIP() << "the shell that closes the stream would start the program without its emulator";
  }
  const std::string image = WriteImage(StandardImage().bytes());
  const Bytes block = image_builder::ExpectedProg();
  const struct {
    const char* name;
    const char* program;
    const char* redirect;
    std::vector<std::string> args;
    int status;
    std::string out, err;
    bool written;
  } cases[] = {
      {"-o - to a closed standard output",
       PROGCUT_PATH,
       ">&-",
       {"-o", "-", "IMG"},
       1,
       "",
       "progcut: cannot write the block to standard output\n",
       false},
      {"the success text to a closed standard output", PROGCUT_PATH, ">&-", {"IMG"}, 0, "", "", true},
      {"closed standard error", PROGCUT_PATH, "2>&-", {"IMG"}, 0, kExtracted, "", true},
      {"- with standard input closed", PROGCUT_PATH, "<&-", {"-"}, 1, "", d88test::kCannotRead, false},
      {"an image with standard input closed", PROGCUT_PATH, "<&-", {"IMG"}, 0, kExtracted, "", true},
      {"a listing to a closed standard output",
       D88INFO_PATH,
       ">&-",
       {"IMG"},
       1,
       "",
       "d88info: cannot write the listing\n",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(work / "PROG");
    std::vector<std::string> argv = {"sh", "-c", std::string("exec \"$0\" \"$@\" ") + c.redirect, c.program};
    for (const std::string& arg : c.args) argv.push_back(arg == "IMG" ? image : arg);
    const auto result = d88test::RunProgram("/bin/sh", argv, d88test::InDirectory(work.path()));
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(Prog(), c.written ? std::optional<Bytes>(block) : std::nullopt);
    EXPECT_EQ(d88test::ReadFile(image), StandardImage().bytes());
  }
}

TEST_F(ProgcutTest, CommandLineBytesOnATerminalAreEscapedForItsLocale) {
  // On a UTF-8 terminal a UTF-8 character shows as itself; a byte that
  // begins none, a C1 control in UTF-8 and ESC show as \xNN. In the C
  // locale every byte outside printable ASCII does.
  if (d88test::UnderEmulator()) GTEST_SKIP() << "a program under qemu-user finds no UTF-8 locale of its own";
  const std::string image = WriteImage(ThreeDisks().bytes);
  const std::string number = "\xc3\xa9\xe9\xc2\x9b\x1b";
  const struct {
    const char* locale;
    std::string shown;
  } cases[] = {{"C.UTF-8", "\xc3\xa9\\xe9\\xc2\\x9b\\x1b"}, {"C", "\\xc3\\xa9\\xe9\\xc2\\x9b\\x1b"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    d88test::RunOptions options = d88test::InDirectory(work.path());
    options.terminal = true;
    options.environment = {{"LC_ALL", c.locale}};
    const auto result = Run({"-d", number, image}, options);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out,
              "progcut: invalid disk number '" + c.shown + "': the file holds 3 disk images, numbered 0 to 2\n");
  }
}
#endif

}  // namespace
