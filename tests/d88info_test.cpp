// d88info as a user meets it: the built program on images made here, its
// output compared byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "console/hex_text.h"
#include "d88_version.h"
#include "digest/digest.h"
#include "image_builder/image_builder.h"
#include "image_builder/sample_images.h"
#include "tests/damaged_images.h"
#include "tests/option_checks.h"
#include "tests/test_files.h"
#include "tests/test_support.h"

namespace {

using image_builder::ImageBuilder;
using image_builder::Sector;

// The block line of an image without track 2.
const std::string kNoBlock = "  block lead missing run 0/63 stop 01:00:02:01 track 2 absent data - zero 0-63\n";

// The two lines after "Usage: " of a wrong command line.
const std::string kUsageTail =
    " [-s] [--ids|--json] FILE...\nLists the disk images, tracks and sector IDs of D88 files, and the block\n"
    "progcut cuts from each.\n";

// Whether d88info, run with LC_ALL=C.UTF-8 as Run runs it, writes UTF-8:
// a program under qemu-user finds no locale of its own, and writes ASCII;
// on Windows a file or a pipe is UTF-8 whatever the locale.
bool ListsInUtf8() { return !d88test::UnderEmulator(); }

// `bytes` with every byte outside printable ASCII as \xNN, as d88info
// writes a path, or between quotes (`quoted`: with \\ and \" too) a disk
// name, where the locale's character set is ASCII.
std::string AsciiForm(std::string_view bytes, bool quoted = false) {
  std::string out;
  for (const char ch : bytes) {
    const auto byte = static_cast<unsigned char>(ch);
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\x%02x", byte);
    if (quoted && (ch == '\\' || ch == '"')) out += '\\';
    out += byte >= 0x20 && byte < 0x7F ? std::string(1, ch) : std::string(escape);
  }
  return out;
}

// A set of two disks: one of no tracks, then a standard disk of 4
// cylinders, whose block only disk 1's cut-with line cuts.
image_builder::Bytes AnEmptyDiskThenAStandardOne() {
  image_builder::Bytes image = ImageBuilder().AddDisk("EMPTY").bytes();
  const image_builder::Bytes standard = image_builder::StandardImage(4).bytes();
  image.insert(image.end(), standard.begin(), standard.end());
  return image;
}

class D88infoTest : public ::testing::Test {
 protected:
  d88test::RunResult Run(const std::vector<std::string>& args) { return Run(args, Options()); }
  d88test::RunResult Run(const std::vector<std::string>& args, const d88test::RunOptions& options) {
    std::vector<std::string> argv = {D88INFO_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return d88test::RunProgram(D88INFO_PATH, argv, options);
  }
  // The run's options: in the test's directory, in a UTF-8 locale, so that
  // what is listed does not hang on the locale of whoever runs the tests.
  d88test::RunOptions Options() const {
    d88test::RunOptions options = d88test::InDirectory(dir.path());
    options.environment = {{"LC_ALL", "C.UTF-8"}};
    return options;
  }
  // Standard input a pipe through which `bytes` come.
  d88test::RunOptions Piped(const image_builder::Bytes& bytes) const {
    d88test::RunOptions options = Options();
    options.pipeInput = true;
    options.inputBytes.assign(bytes.begin(), bytes.end());
    return options;
  }
  std::string Write(const ImageBuilder& builder) { return dir.Write(builder.bytes()); }
  void ExpectListing(const ImageBuilder& builder, const std::string& listing,
                     const std::vector<std::string>& options = {}) {
    ExpectListing(Write(builder), listing, options);
  }
  void ExpectListing(const std::string& path, const std::string& listing,
                     const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = options;
    args.push_back(path);
    const auto result = Run(args);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(d88test::Unwrapped(result.out), d88test::WithPlatformLineEnds(listing));
    EXPECT_LE(d88test::WidestListingLine(result.out), 80u) << result.out;
    EXPECT_EQ(result.err, "");
  }

  d88test::ImageFiles dir;
};

TEST_F(D88infoTest, ListsEveryDiskAndTrackInStoredOrder) {
  ImageBuilder builder;
  builder.AddDisk("FIRST")
      .AddTrack(0, {Sector{{0, 0, 1, 1}}, Sector{{0, 0, 2, 1}}})
      .AddTrack(3, {Sector{{1, 1, 0xF7, 1}, 128}, Sector{{1, 1, 3, 1}}, Sector{{1, 1, 2, 1}}});
  builder
      .AddDisk("SECOND", 0x20)
      // The header with a sector count of 0 ends the track's listing.
      .AddTrack(163, {Sector{{0x51, 1, 0x10, 3}, 1024}, Sector{{0x51, 1, 0x11, 3}, 1024, 0},
                      Sector{{0x51, 1, 0x12, 3}, 1024}});
  const auto second = builder.DiskStart(1);
  const std::string firstDisk = "disk 0 media 0x00 2D size " + std::to_string(second) + " name \"FIRST\" protect off\n";
  const std::string track3 = "  track 3 sectors 3 01:01:F7:01[size=128] 01:01:03:01 01:01:02:01\n" + kNoBlock +
                             "  warning track 3 1 sector with a data size other than 128 << N, the first 01:01:F7:01"
                             " with 128 bytes\n";
  const std::string secondDisk = "disk 1 media 0x20 2HD size " + std::to_string(builder.bytes().size() - second) +
                                 " name \"SECOND\" protect off\n";
  const std::string track163End = kNoBlock + "  warning track 163 sector count 3 but 1 sector found\n";
  // Every ID of every track.
  ExpectListing(builder,
                firstDisk + "  track 0 sectors 2 00:00:01:01 00:00:02:01\n" + track3 + secondDisk +
                    "  track 163 sectors 1 51:01:10:03\n" + track163End,
                {"--ids"});
  // In short where a track is plain: R in order, one C, H and N, data of
  // 128 << N bytes; track 3, out of order, in full.
  ExpectListing(builder, firstDisk + "  track 0  C 0 H 0 R 1-2 N 1  2 x 256\n" + track3 + secondDisk +
                             "  track 163  C 81 H 1 R 16 N 3  1 x 1024\n" + track163End);
}

TEST_F(D88infoTest, NamesMediaTypesAndShowsSizeAsStored) {
  ImageBuilder builder;
  for (const int media : {0x00, 0x10, 0x20, 0x30, 0x40, 0x05, 0xFF}) {
    builder.AddDisk("", static_cast<std::uint8_t>(media));
  }
  // 2^31: shown as stored, and said to be more than the reader takes; the
  // walk ends there.
  builder.PatchDiskSize(0x80000000);
  ExpectListing(
      builder, "disk 0 media 0x00 2D size 688 name \"\" protect off\n" + kNoBlock +
                   "disk 1 media 0x10 2DD size 688 name \"\" protect off\n" + kNoBlock +
                   "disk 2 media 0x20 2HD size 688 name \"\" protect off\n" + kNoBlock +
                   "disk 3 media 0x30 1D size 688 name \"\" protect off\n" + kNoBlock +
                   "disk 4 media 0x40 1DD size 688 name \"\" protect off\n" + kNoBlock +
                   "disk 5 media 0x05 - size 688 name \"\" protect off\n" + kNoBlock +
                   "  warning disk 6's header, at offset 4128 where this disk's size leads, is doubtful: media 0xFF and"
                   " a size past the end of the file\n"
                   "disk 6 media 0xFF - size 2147483648 name \"\" protect off\n" +
                   kNoBlock + "  warning size 2147483648 is more than the reader accepts (2147483647)\n");
}

TEST_F(D88infoTest, NameCannotActOnTheTerminal) {
  // Every byte a terminal may act on is shown as \xNN; a Shift_JIS name is
  // shown in UTF-8, a byte or a pair that does not convert as \xNN.
  const struct {
    const char* name;
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"C0, DEL, backslash, quote", "\x1b[2J\a\x7f\\\"", "\\x1b[2J\\x07\\x7f\\\\\\\""},
      {"Shift_JIS", "\x83\x74\x83\x40\x83\x43\x83\x8B", "\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab"},
      {"Shift_JIS with half-width katakana", "\xB1\x83\x41\xDF", "\xef\xbd\xb1\xe3\x82\xa2\xef\xbe\x9f"},
      {"Shift_JIS pair with a second byte of 0x80 to 0x9F", "\xE0\x9B", "\xe7\x87\xac"},
      {"CSI in UTF-8, a half-width katakana and a lead byte",
       "\xC2\x9B"
       "2J",
       "\xef\xbe\x82\\x9b"
       "2J"},
      {"raw CSI",
       "\x9B"
       "2J",
       "\\x9b"
       "2J"},
      {"raw C1 at the end", "AB\x85", "AB\\x85"},
      {"a pair that does not convert, then one that does", "\x81\xC2\x9B@", "\\x81\\xc2\xe5\xa5\xb8"},
      {"lead byte before a control", "\x83\x1b", "\\x83\\x1b"},
  };
  // Where the C library has no Shift_JIS table, or the program no UTF-8
  // locale, every byte outside ASCII is \xNN.
  const bool converts =
      ListsInUtf8() && (!d88test::IsPosix() || d88test::ConvertWithIconv("\x83\x74", "CP932", "UTF-8"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectListing(ImageBuilder().AddDisk(c.bytes), "disk 0 media 0x00 2D size 688 name \"" +
                                                       (converts ? c.shown : AsciiForm(c.bytes, true)) +
                                                       "\" protect off\n" + kNoBlock);
  }
}

// The block line of each damaged disk, and the command that cuts it where
// the disk holds any of the block; progcut_test runs the same table for the
// bytes it writes.
TEST_F(D88infoTest, BlockLineSaysWhatProgcutWrites) {
  for (const d88test::DamagedImage& c : d88test::DamagedImages()) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.image);
    const auto result = Run({path});
    EXPECT_EQ(result.exitStatus, 0);
    const std::string out = d88test::Unwrapped(result.out);
    const auto at = out.find("  block ");
    ASSERT_NE(at, std::string::npos) << out;
    const auto end = out.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    // Its CRC-32 last, that of the block progcut writes, where it writes one.
    const std::string crc = c.prog ? " crc32 " + d88test::Crc32Text(*c.prog) : "";
    EXPECT_EQ(out.substr(at + 2, end - at - 1), d88test::WithPlatformLineEnds(c.blockLine + crc + "\n"));
    // After it, the command that cuts it, or none.
    const std::string cut =
        d88test::WithPlatformLineEnds("  cut with progcut --disk 0 " + d88test::ShellWord(path) + "\n");
    if (c.prog) {
      EXPECT_EQ(out.substr(end + 1, cut.size()), cut);
    } else {
      EXPECT_EQ(out.find("cut with"), std::string::npos);
    }
  }
}

// The values of `key` in a JSON text, in order: each string after
// "KEY":, or "null".
std::vector<std::string> JsonValues(std::string_view text, const std::string& key) {
  std::vector<std::string> values;
  const std::string head = "\"" + key + "\":";
  for (std::size_t at = text.find(head); at != std::string_view::npos; at = text.find(head, at + 1)) {
    const std::size_t from = at + head.size();
    if (text.compare(from, 4, "null") == 0) {
      values.emplace_back("null");
    } else if (text.compare(from, 1, "\"") == 0) {
      values.emplace_back(text.substr(from + 1, text.find('"', from + 1) - from - 1));
    }
  }
  return values;
}

// The digests d88info gives of each damaged disk, in every form, are those
// of the PROG that progcut writes of it: its CRC-32 (computed here bit by
// bit) on the block line, in the summary's column and in both JSON forms,
// its SHA-256 in both JSON forms, as sha256sum gives it where there is one;
// none where progcut writes nothing. One run of d88info a form over all
// of them.
TEST_F(D88infoTest, DigestsAreThoseOfTheProgProgcutWrites) {
  std::vector<std::string> files, crc32s, sha256s;
  d88test::TempDir work;
  const std::filesystem::path sha256sum = "/usr/bin/sha256sum";
  // The tests start every program through the emulator where there is one.
  const bool haveSha256sum = d88test::IsPosix() && !d88test::UnderEmulator() && std::filesystem::exists(sha256sum);
  for (const d88test::DamagedImage& c : d88test::DamagedImages()) {
    SCOPED_TRACE(c.name);
    files.push_back(std::filesystem::path(Write(c.image)).filename().string());
    std::filesystem::remove(work / "PROG");
    const auto cut = d88test::RunProgram(PROGCUT_PATH, {PROGCUT_PATH, (dir.path() / files.back()).string()},
                                         d88test::InDirectory(work.path()));
    const std::optional<image_builder::Bytes> prog = d88test::ReadFile(work / "PROG");
    ASSERT_EQ(prog.has_value(), c.prog.has_value()) << cut.err;
    if (!prog) {
      crc32s.emplace_back("null");
      sha256s.emplace_back("null");
      continue;
    }
    crc32s.push_back(d88test::Crc32Text(*prog));
    digest::Sha256Digest sha256{};
    ASSERT_TRUE(digest::Sha256(*prog, sha256));
    sha256s.push_back(console::HexBytes(std::string_view(reinterpret_cast<const char*>(sha256.data()), sha256.size())));
    if (haveSha256sum) {
      const auto summed = d88test::RunProgram(sha256sum, {"sha256sum", "PROG"}, d88test::InDirectory(work.path()));
      EXPECT_EQ(summed.out, sha256s.back() + "  PROG\n");
    }
  }
  const auto run = [this, &files](std::vector<std::string> options) {
    options.insert(options.end(), files.begin(), files.end());
    const auto result = Run(options);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    return result.out;
  };
  // The block lines, whole again, and the summary's rows of disks.
  std::vector<std::string> lines, columns;
  const std::string listing = d88test::Unwrapped(run({}));
  for (std::size_t at = listing.find("\n  block "); at != std::string::npos; at = listing.find("\n  block ", at + 1)) {
    const std::string line = listing.substr(at + 1, listing.find('\n', at + 1) - at - 1);
    const std::size_t crc = line.find(" crc32 ");
    lines.push_back(crc == std::string::npos ? "null" : line.substr(crc + 7, 8));
  }
  EXPECT_EQ(lines, crc32s);
  std::istringstream summary(d88test::Unwrapped(run({"-s"})));
  for (std::string file, disk, media, tracks, sectors, crc, rest; summary >> file >> disk;) {
    std::getline(summary, rest);
    if (file == "FILE" || disk != "0") continue;
    std::istringstream(rest) >> media >> tracks >> sectors >> crc;
    columns.push_back(crc == "-" ? "null" : crc);
  }
  EXPECT_EQ(columns, crc32s);
  const std::string documents = run({"--json"});
  EXPECT_EQ(JsonValues(documents, "crc32"), crc32s);
  EXPECT_EQ(JsonValues(documents, "sha256"), sha256s);
  const std::string summed = run({"-s", "--json"});
  EXPECT_EQ(JsonValues(summed, "crc32"), crc32s);
  EXPECT_EQ(JsonValues(summed, "sha256"), sha256s);
}

// The cut-with line is a command the system's shell runs as it reads (a
// POSIX shell; the Command Prompt on Windows): the file quoted where the
// shell would act on it, so that it is no option where it begins with
// '-'; and no line for a disk that holds nothing of the block.
TEST_F(D88infoTest, CutLineIsACommandForAShell) {
  const image_builder::Bytes image = image_builder::StandardImage(4).bytes();
  struct Case {
    std::string name;
    std::string posix, windows;
  };
  std::vector<Case> cases = {
      {"plain_name-1.2+x.d88", "plain_name-1.2+x.d88", "plain_name-1.2+x.d88"},
      {"a,b=c@d%e.d88", "a,b=c@d%e.d88", "\"a,b=c@d\"%\"e.d88\""},
      {"my disk.d88", "'my disk.d88'", "\"my disk.d88\""},
      {"it's.d88", "'it'\\''s.d88'", "\"it's.d88\""},
      {"-x.d88", "-- -x.d88", ".\\-x.d88"},
      {"-x y.d88", "-- '-x y.d88'", "\".\\-x y.d88\""},
      {"100%PATH%&(1)^!.d88", "'100%PATH%&(1)^!.d88'", "\"100\"%\"PATH\"%\"&(1)^!.d88\""},
  };
  // Bytes no Windows file name may hold.
  if (d88test::IsPosix()) cases.push_back({"$HOME;*:\"|.d88", "'$HOME;*:\"|.d88'", ""});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    d88test::WriteFile(dir / c.name, image);
    const auto result = Run({"--", c.name});
    EXPECT_EQ(result.exitStatus, 0);
    const std::string shown = d88test::IsPosix() ? c.posix : c.windows;
    const std::string tail =
        d88test::WithPlatformLineEnds("zero - crc32 " + d88test::Crc32Text(image_builder::ExpectedProg()) +
                                      "\n  cut with progcut --disk 0 " + shown + "\n");
    ASSERT_GE(result.out.size(), tail.size());
    EXPECT_EQ(result.out.substr(result.out.size() - tail.size()), tail);
  }
  // A disk without track 2 has nothing to cut.
  const auto none = Run({Write(ImageBuilder().AddDisk("NONE"))});
  EXPECT_EQ(none.out.find("cut with"), std::string::npos);
}

// Whether the shell at `shell` reads $'...' (POSIX.1-2024), which dash
// 0.5.12 takes as a dollar sign and a quoted word.
bool KnowsDollarQuotes(const std::string& shell) {
  const auto result = d88test::RunProgram(shell, {shell, "-c", "printf %s $'\\x41'"}, d88test::RunOptions());
  return result.exitStatus == 0 && result.out == "A";
}

// The cut-with line, to a terminal and through a pipe, in the C locale and
// a UTF-8 one, is a command that dash and bash, given it as printed, run
// to cut that disk of that file: the same PROG for every file name. The
// line holds only what the stream carries: ASCII in the C locale, UTF-8 in
// a UTF-8 one, no control byte in either.
TEST_F(D88infoTest, CutLineCutsThatDiskThroughAShell) {
  if (!d88test::IsPosix() || d88test::UnderEmulator()) {
    GTEST_SKIP() << "needs POSIX shells, a pseudo-terminal and the programs run natively";
  }
  std::vector<std::string> shells;
  for (const char* shell : {"/bin/dash", "/bin/bash"}) {
    if (std::filesystem::exists(shell)) shells.emplace_back(shell);
  }
  if (shells.empty()) GTEST_SKIP() << "neither dash nor bash here";
  // Disk 0 holds nothing of the block: only disk 1's line cuts.
  const image_builder::Bytes image = AnEmptyDiskThenAStandardOne();
  const std::string names[] = {
      "my disk.d88",
      "it's \"so\".d88",
      "two\nlines.d88",
      "tab\there.d88",
      "esc\x1b[2J.d88",
      "del\x7f.d88",
      "-x.d88",
      "-x y.d88",
      "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88.d88",
      "\xff\xfe.d88",
      "\x83\x74\x83\x40.d88",
      // So long that the line breaks before it, after " \".
      "a name of a disk long enough that the cut-with line breaks before it's said.d88",
  };
  const std::string programs = std::filesystem::path(PROGCUT_PATH).parent_path().string();
  int dashRuns = 0;
  for (const std::string& name : names) {
    d88test::WriteFile(dir / name, image);
    for (const char* locale : {"C", "C.UTF-8"}) {
      for (const bool terminal : {true, false}) {
        SCOPED_TRACE(::testing::PrintToString(name) + " " + locale + (terminal ? " terminal" : " pipe"));
        d88test::RunOptions options = d88test::InDirectory(dir.path());
        options.terminal = terminal;
        options.pipeOutput = !terminal;
        options.environment = {{"LC_ALL", locale}};
        const auto listed = d88test::RunProgram(D88INFO_PATH, {D88INFO_PATH, "--", name}, options);
        ASSERT_EQ(listed.exitStatus, 0);
        const std::string head = "\n  cut with ";
        const std::size_t at = listed.out.find(head);
        ASSERT_NE(at, std::string::npos) << listed.out;
        // The command as printed, on one line or on two after " \", and
        // the same whole again.
        std::size_t end = listed.out.find('\n', at + 1);
        while (end != std::string::npos && listed.out.compare(end + 1, 6, "      ") == 0)
          end = listed.out.find('\n', end + 1);
        const std::string printed = listed.out.substr(at + head.size(), end - at - head.size());
        const std::string command = d88test::Unwrapped(printed);
        ASSERT_EQ(command.rfind("progcut --disk 1 ", 0), 0u) << command;
        EXPECT_EQ(printed != command, name.size() > 60) << printed;
        for (const char ch : command) {
          const auto byte = static_cast<unsigned char>(ch);
          EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << ::testing::PrintToString(command);
          if (std::string(locale) == "C") {
            EXPECT_LT(byte, 0x80) << ::testing::PrintToString(command);
          }
        }
        EXPECT_TRUE(d88test::ConvertWithIconv(command, "UTF-8", "UTF-16LE").has_value())
            << ::testing::PrintToString(command);
        for (const std::string& shell : shells) {
          if (command.find("$'") != std::string::npos && !KnowsDollarQuotes(shell)) continue;
          SCOPED_TRACE(shell);
          std::filesystem::remove(dir / "PROG");
          d88test::RunOptions run = d88test::InDirectory(dir.path());
          run.environment = {{"LC_ALL", locale}, {"PATH", programs + ":/usr/bin:/bin"}};
          const auto cut = d88test::RunProgram(shell, {shell, "-c", printed}, run);
          EXPECT_EQ(cut.exitStatus, 0) << cut.err;
          EXPECT_EQ(d88test::ReadFile(dir / "PROG"), image_builder::ExpectedProg());
          dashRuns += shell.find("dash") != std::string::npos ? 1 : 0;
        }
      }
    }
  }
  // The names whose words need no $'...' ran through dash too.
  if (shells.front().find("dash") != std::string::npos) {
    EXPECT_GE(dashRuns, 12);
  }
}

// The cut-with line, as d88info writes it to a file, typed into the
// Command Prompt (through its standard input, in the code page it reads
// that in), runs progcut on that disk of that file: the same PROG for
// names with spaces, quotes, the Command Prompt's own characters, the %
// of variables that are defined, a leading '-' and letters outside ASCII.
// Only characters its code page holds can be typed so.
TEST_F(D88infoTest, CutLineCutsThatDiskThroughTheCommandPrompt) {
#ifndef _WIN32
  GTEST_SKIP() << "the Command Prompt is Windows'";
#else
  const wchar_t* const shell = _wgetenv(L"ComSpec");
  if (shell == nullptr || !std::filesystem::exists(shell)) GTEST_SKIP() << "no Command Prompt (ComSpec) here";
  // The Command Prompt finds progcut in its current folder first.
  std::filesystem::copy_file(PROGCUT_PATH, dir.path() / "progcut.exe");
  const image_builder::Bytes image = AnEmptyDiskThenAStandardOne();
  const std::string names[] = {
      "my disk.d88",
      "it's & (so) ^ !.d88",
      "100%PATH%.d88",
      "%OS%%PATH%.d88",
      "a;b,c=d.d88",
      "-x y.d88",
      "caf\xc3\xa9 \xc3\xa0 5%.d88",
      "a name of a disk long enough that the cut-with line would pass eighty columns.d88",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    d88test::WriteFile(dir.path() / std::filesystem::path(std::u8string(name.begin(), name.end())), image);
    const auto listed = Run({"--", name});
    ASSERT_EQ(listed.exitStatus, 0);
    const std::string head = "\r\n  cut with ";
    const std::size_t at = listed.out.find(head);
    ASSERT_NE(at, std::string::npos) << listed.out;
    const std::size_t end = listed.out.find("\r\n", at + head.size());
    const std::string line = listed.out.substr(at + head.size(), end - at - head.size());
    ASSERT_EQ(line.rfind("progcut --disk 1 ", 0), 0u) << line;
    // The line in the code page the Command Prompt reads its input in.
    const std::wstring wide = std::filesystem::path(std::u8string(line.begin(), line.end())).wstring();
    BOOL lacked = FALSE;
    const UINT codePage = GetConsoleCP() != 0 ? GetConsoleCP() : GetOEMCP();
    const int size =
        WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, &lacked);
    std::string typed(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), typed.data(), size, nullptr, &lacked);
    ASSERT_FALSE(lacked) << "code page " << codePage << " cannot type " << line;
    std::filesystem::remove(dir / "PROG");
    d88test::RunOptions options = d88test::InDirectory(dir.path());
    options.pipeInput = true;
    options.inputBytes = typed + "\r\nexit\r\n";
    const auto cut = d88test::RunProgram(shell, {"cmd", "/d", "/q"}, options);
    EXPECT_EQ(cut.exitStatus, 0) << cut.out << cut.err;
    EXPECT_EQ(d88test::ReadFile(dir / "PROG"), image_builder::ExpectedProg()) << line << "\n" << cut.out << cut.err;
  }
#endif
}

TEST_F(D88infoTest, ATrackOfThousandsOfHeadersIsListedWhole) {
  // Headers of no data, more than one part of a listing holds (16,384):
  // far more, and one more, its last a sector of 256 bytes of which the
  // file ends 100 bytes in.
  const struct {
    int headers;
    bool cut;
  } cases[] = {{40000, false}, {16385, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers);
    std::vector<Sector> many;
    std::string ids;
    for (int i = 0; i < c.headers; ++i) {
      const bool last = c.cut && i == c.headers - 1;
      const d88::SectorId id{static_cast<std::uint8_t>(i >> 8), 0, static_cast<std::uint8_t>(i), 1};
      many.push_back(Sector{id, last ? 256 : 0});
      char entry[32];
      std::snprintf(entry, sizeof entry, " %02X:00:%02X:01[%s]", id.c, id.r, last ? "stored=100" : "size=0");
      ids += entry;
    }
    ImageBuilder builder = ImageBuilder().AddDisk("MANY").AddTrack(7, many);
    const int odd = c.cut ? c.headers - 1 : c.headers;
    const std::size_t size = 688 + static_cast<std::size_t>(c.headers) * 16 + (c.cut ? 256 : 0);
    if (c.cut) builder.Truncate(size - 156);
    ExpectListing(builder, "disk 0 media 0x00 2D size " + std::to_string(size) +
                               " name \"MANY\" protect off\n"
                               "  track 7 sectors " +
                               std::to_string(c.headers) + ids + "\n" + kNoBlock +
                               (c.cut ? "  warning size runs past the end of the file: 156 bytes missing\n" : "") +
                               "  warning track 7 " + std::to_string(odd) +
                               " sectors with a data size other than 128 << N, the first 00:00:00:01 with 0 bytes\n");
  }
}

TEST_F(D88infoTest, MemoryDoesNotGrowWithTheImage) {
  if (const char* why = d88test::WhyNoAddressSpaceLimit()) GTEST_SKIP() << why;
  // Every track of the image is the same run of 30,000 headers: a listing
  // of 59 MB, printed under a limit of 32 MiB of address space, where the
  // program itself takes about 6.
  constexpr int kHeaders = 30000;
  std::vector<Sector> many(kHeaders, Sector{{1, 2, 3, 1}, 0, 0xFFFF});
  ImageBuilder builder = ImageBuilder().AddDisk("LONG").AddTrack(0, many);
  for (int track = 1; track < d88::kTrackCount; ++track) {
    builder.PatchTrackOffset(track, static_cast<std::uint32_t>(builder.SectorAt(0, 0)));
  }
  d88test::RunOptions options = d88test::InDirectory(dir.path());
  options.addressSpaceLimit = 32L << 20;
  const auto result = d88test::RunProgram(D88INFO_PATH, {D88INFO_PATH, Write(builder)}, options);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // Every track line whole: its head, then 30,000 IDs.
  const std::string out = d88test::Unwrapped(result.out);
  std::size_t tracks = 0;
  for (std::size_t at = out.find("  track "); at != std::string::npos; at = out.find("  track ", at + 1)) {
    const std::string head = "  track " + std::to_string(tracks) + " sectors " + std::to_string(kHeaders);
    ASSERT_EQ(out.compare(at, head.size(), head), 0) << "track " << tracks;
    const std::size_t end = out.find('\n', at);
    // " 01:02:03:01[size=0]" each.
    ASSERT_EQ(end - at - head.size(), static_cast<std::size_t>(kHeaders) * 20) << "track " << tracks;
    ++tracks;
  }
  EXPECT_EQ(tracks, static_cast<std::size_t>(d88::kTrackCount));
}

TEST_F(D88infoTest, JsonMemoryDoesNotGrowWithTheImage) {
  if (const char* why = d88test::WhyNoAddressSpaceLimit()) GTEST_SKIP() << why;
  // Twelve tracks share one run of 30,000 headers: a document of about 30
  // MB, written under a limit of 32 MiB of address space.
  constexpr int kHeaders = 30000;
  constexpr int kTracks = 12;
  std::vector<Sector> many(kHeaders, Sector{{1, 2, 3, 1}, 0, 0xFFFF});
  ImageBuilder builder = ImageBuilder().AddDisk("LONG").AddTrack(0, many);
  for (int track = 1; track < kTracks; ++track) {
    builder.PatchTrackOffset(track, static_cast<std::uint32_t>(builder.SectorAt(0, 0)));
  }
  d88test::RunOptions options = d88test::InDirectory(dir.path());
  options.addressSpaceLimit = 32L << 20;
  const auto result = d88test::RunProgram(D88INFO_PATH, {D88INFO_PATH, "--json", Write(builder)}, options);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::string sector =
      "{\"c\":1,\"h\":2,\"r\":3,\"n\":1,\"count\":65535,\"size\":0,\"stored\":0,"
      "\"density\":0,\"deleted\":0,\"status\":0}";
  std::size_t sectors = 0;
  for (std::size_t at = result.out.find(sector); at != std::string::npos; at = result.out.find(sector, at + 1))
    ++sectors;
  EXPECT_EQ(sectors, static_cast<std::size_t>(kHeaders) * kTracks);
  EXPECT_GT(result.out.size(), sectors * sector.size());
  EXPECT_EQ(result.out.substr(result.out.size() - 3), "]}\n");
}

// Short of memory, d88info says so and exits 1, never ending by a signal.
TEST_F(D88infoTest, OutOfMemoryIsSaidNeverASignal) {
  if (const char* why = d88test::WhyNoAddressSpaceLimit()) GTEST_SKIP() << why;
  const std::string path = Write(image_builder::StandardImage(4));
  const std::string whole = Run({path}).out;
  int outOfMemory = 0;
  for (const auto& result :
       d88test::RunsShortOfMemory(D88INFO_PATH, {D88INFO_PATH, path}, d88test::InDirectory(dir.path()), whole)) {
    ASSERT_EQ(result.signal, 0) << result.err;
    if (result.exitStatus == 0) {
      EXPECT_EQ(result.out, whole);
      continue;
    }
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "d88info: out of memory\n");
    ++outOfMemory;
  }
  EXPECT_GT(outOfMemory, 0) << "no limit between the loader's and the listing's ran out of memory";
}

TEST_F(D88infoTest, JsonDocumentByteForByte) {
  ImageBuilder builder =
      ImageBuilder().AddDisk("A\x95\x5c").AddTrack(0, {Sector{{0, 0, 1, 1}, 256, -1, 0, 0, 0, 0xB0}});
  builder.PatchWriteProtect(0x10);
  image_builder::Bytes bytes = builder.bytes();
  bytes.resize(bytes.size() + 5, 0);
  const auto path = dir / "one.d88";
  d88test::WriteFile(path, bytes);
  std::string file;
  for (const char ch : path.string()) file += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
  std::string zero;
  for (int slot = 0; slot < 64; ++slot) zero += (slot == 0 ? "" : ",") + std::to_string(slot);
  const auto result = Run({"--json", path.string()});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  // Where the C library has no Shift_JIS table (a cross-built C library
  // without its conversion modules), each byte of the pair it does not
  // convert is U+FFFD.
  const bool converts = !d88test::IsPosix() || d88test::ConvertWithIconv("\x95\x5c", "CP932", "UTF-8").has_value();
  const std::string name = converts ? "A\xe8\xa1\xa8" : "A\xef\xbf\xbd\xef\xbf\xbd";
  // The name as text (表, whose second byte is the backslash) and as its
  // bytes; the status as the number stored; the block, and the warning of
  // the file with the same words as the listing.
  EXPECT_EQ(result.out,
            d88test::WithPlatformLineEnds(
                "{\"file\":\"" + file + "\",\"file_bytes\":\"" + console::HexBytes(d88test::Utf8(path)) +
                "\",\"disks\":[{\"index\":0,\"offset\":0,\"same_as\":null,\"size\":960,\"media\":0,"
                "\"write_protect\":16,\"name\":\"" +
                name +
                "\",\"name_bytes\":\"41955c\",\"tracks\":[{\"index\":0,"
                "\"offset\":688,\"sectors\":[{\"c\":0,\"h\":0,\"r\":1,\"n\":1,\"count\":1,\"size\":256,\"stored\":256,"
                "\"density\":0,"
                "\"deleted\":0,\"status\":176}]}],\"block\":{\"complete\":false,\"nothing_to_cut\":true,\"lead\":null,"
                "\"run\":0,\"stop\":{\"track\":2,\"c\":1,\"h\":0,\"r\":2,\"n\":1,\"reason\":\"absent\",\"bytes\":0},"
                "\"data\":[],\"zero\":[" +
                zero +
                "],\"crc\":[],\"deleted\":[],\"status\":[],\"crc32\":null,\"sha256\":null},\"warnings\":[]}],"
                "\"warnings\":[{\"kind\":\"bytes_after_last_disk\",\"track\":-1,\"c\":0,\"h\":0,\"r\":0,\"n\":0,"
                "\"offset\":960,\"value\":5,\"other\":0,\"text\":\"5 bytes at offset 960 after the last disk hold no"
                " complete disk image\"}]}\n"));
  // A file without a disk is a document without one.
  d88test::WriteFile(dir / "empty.d88", {});
  const auto empty = Run({"--json", "empty.d88"});
  EXPECT_EQ(empty.exitStatus, 0);
  EXPECT_EQ(empty.out, d88test::WithPlatformLineEnds("{\"file\":\"empty.d88\",\"file_bytes\":\"656d7074792e643838\","
                                                     "\"disks\":[],\"warnings\":[]}\n"));
}

// A disk name and a file name in the locale's encoding, whatever the
// stream reaches: in UTF-8 under a UTF-8 locale, on a terminal and through
// a pipe alike, in ASCII under the C locale; control bytes escaped in both.
TEST_F(D88infoTest, NamesAsEachStreamShowsThem) {
  if (!d88test::IsPosix() || d88test::UnderEmulator())
    GTEST_SKIP() << "needs a pseudo-terminal, a pipe and a UTF-8 locale";
  if (!d88test::ConvertWithIconv("\x95\x5c", "CP932", "UTF-8")) GTEST_SKIP() << "no Shift_JIS table here";
  // 表 (95 5C), フ (83 74), ESC.
  const std::string path = Write(ImageBuilder().AddDisk("\x95\x5c\x83\x74\x1b"));
  const std::string missing = (dir / "\xc3\xa9\xff.d88").string();
  const std::string utf8 = "\xe8\xa1\xa8\xe3\x83\x95\\x1b", ascii = "\\x95\\\\\\x83t\\x1b";
  const struct {
    const char* name;
    bool terminal;
    const char* locale;
    std::string shown;
    std::string missingShown;
  } cases[] = {
      {"UTF-8 pipe", false, "C.UTF-8", utf8, "\xc3\xa9\\xff"},
      {"UTF-8 terminal", true, "C.UTF-8", utf8, "\xc3\xa9\\xff"},
      {"C pipe", false, "C", ascii, "\\xc3\\xa9\\xff"},
      {"C terminal", true, "C", ascii, "\\xc3\\xa9\\xff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    d88test::RunOptions options = d88test::InDirectory(dir.path());
    options.terminal = c.terminal;
    options.pipeOutput = !c.terminal;
    options.environment = {{"LC_ALL", c.locale}};
    const auto listed = d88test::RunProgram(D88INFO_PATH, {D88INFO_PATH, path}, options);
    EXPECT_EQ(listed.exitStatus, 0);
    EXPECT_EQ(listed.out, "disk 0 media 0x00 2D size 688 name \"" + c.shown + "\" protect off\n" + kNoBlock);
    // The terminal holds standard error too.
    const auto failed = d88test::RunProgram(D88INFO_PATH, {D88INFO_PATH, missing}, options);
    EXPECT_EQ(failed.exitStatus, 1);
    const std::string message =
        "d88info: cannot open " + (dir.path().string() + "/") + c.missingShown + ".d88: No such file or directory\n";
    EXPECT_EQ(c.terminal ? failed.out : failed.err, message);
  }
}

// The environment of a Shift_JIS locale: the system's ja_JP.SJIS, or one
// that localedef builds in `dir` from the system's sources where it has
// none; empty, with `why` said, where neither can be had.
std::vector<std::pair<std::string, std::string>> ShiftJisLocale(const std::filesystem::path& dir, std::string& why) {
  const auto charmap = [](const std::vector<std::pair<std::string, std::string>>& environment) {
    d88test::RunOptions options;
    options.environment = environment;
    return d88test::RunProgram("/usr/bin/locale", {"locale", "charmap"}, options);
  };
  const std::vector<std::pair<std::string, std::string>> system = {{"LC_ALL", "ja_JP.SJIS"}};
  if (charmap(system).out == "SHIFT_JIS\n") return system;
  if (!std::filesystem::exists("/usr/bin/localedef")) {
    why = "no ja_JP.SJIS locale here, and no localedef to build one";
    return {};
  }
  // localedef says that Shift_JIS is not ASCII throughout, and builds the
  // locale all the same.
  d88test::RunProgram("/usr/bin/localedef",
                      {"localedef", "-c", "-f", "SHIFT_JIS", "-i", "ja_JP", (dir / "ja_JP.SJIS").string()},
                      d88test::RunOptions());
  const std::vector<std::pair<std::string, std::string>> built = {{"LOCPATH", dir.string()}, {"LC_ALL", "ja_JP.SJIS"}};
  if (charmap(built).out == "SHIFT_JIS\n") return built;
  why = "no ja_JP.SJIS locale here, and localedef could not build one (no ja_JP source or SHIFT_JIS charmap)";
  return {};
}

// A locale to run a program in: its name and its environment.
struct Locale {
  const char* name;
  std::vector<std::pair<std::string, std::string>> environment;
};

// C, C.UTF-8 and, where ShiftJisLocale has one (built in `dir`), ja_JP.SJIS;
// `why` says why not where it has none.
std::vector<Locale> EachLocale(const std::filesystem::path& dir, std::string& why) {
  std::vector<Locale> locales = {{"C", {{"LC_ALL", "C"}}}, {"C.UTF-8", {{"LC_ALL", "C.UTF-8"}}}};
  const auto sjis = ShiftJisLocale(dir, why);
  if (!sjis.empty()) locales.push_back({"ja_JP.SJIS", sjis});
  return locales;
}

// Whether every byte of `text` outside ASCII is part of a Shift_JIS
// character by the shape of its bytes: a half-width katakana, or a lead
// byte and the byte after it that a pair may end with. A Shift_JIS stream
// carries such bytes as they are, whatever character set they came from.
bool IsShiftJisShaped(std::string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80 || (byte >= 0xA1 && byte <= 0xDF)) continue;
    const bool lead = (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    if (!lead || at + 1 == text.size()) return false;
    const auto trail = static_cast<unsigned char>(text[++at]);
    if (trail < 0x40 || trail == 0x7F || trail > 0xFC) return false;
  }
  return true;
}

// One encoding for each output, the locale's, whatever the bytes it shows
// come from: the disk's name (Shift_JIS), the file's (the file system's)
// and a message's. Under C every byte is ASCII; under C.UTF-8 the name is
// UTF-8 and so is a UTF-8 path, and a path that is not UTF-8 is escaped;
// under ja_JP.SJIS the name is its own bytes and so is a Shift_JIS path,
// and a UTF-8 path is escaped where its bytes are no Shift_JIS; the
// Shift_JIS output converts whole where its bytes do. Listing, summary
// and message alike.
TEST_F(D88infoTest, EachOutputInTheEncodingOfTheLocale) {
  if (!d88test::IsPosix() || d88test::UnderEmulator())
    GTEST_SKIP() << "needs the locales of the system the programs run on";
  if (!d88test::ConvertWithIconv("\x83\x51", "CP932", "UTF-8")) GTEST_SKIP() << "no Shift_JIS table here";
  const std::string game = "\x83\x51\x81\x5b\x83\x80";  // ゲーム in Shift_JIS
  const std::string gameUtf8 = "\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0";
  const std::string utf8Path = "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88.d88";  // テスト.d88 in UTF-8
  const std::string sjisPath = "\x83\x65\x83\x58\x83\x67.d88";              // the same in Shift_JIS
  d88test::WriteFile(dir / utf8Path, image_builder::StandardImage(4, game).bytes());
  d88test::WriteFile(dir / sjisPath, image_builder::StandardImage(4, game).bytes());
  d88test::TempDir locales;
  std::string why;
  const std::vector<Locale> cases = EachLocale(locales.path(), why);
  for (const Locale& locale : cases) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {utf8Path}, {sjisPath}, {"-s", utf8Path, sjisPath, "missing-" + utf8Path}, {"missing-" + sjisPath}}) {
      SCOPED_TRACE(std::string(locale.name) + " " + ::testing::PrintToString(args));
      d88test::RunOptions options = d88test::InDirectory(dir.path());
      options.environment = locale.environment;
      std::vector<std::string> argv = {D88INFO_PATH};
      argv.insert(argv.end(), args.begin(), args.end());
      const auto result = d88test::RunProgram(D88INFO_PATH, argv, options);
      const std::string all = result.out + result.err;
      ASSERT_FALSE(all.empty());
      const std::string name(locale.name);
      if (name == "C") {
        EXPECT_TRUE(std::all_of(all.begin(), all.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; }))
            << ::testing::PrintToString(all);
      } else if (name == "C.UTF-8") {
        EXPECT_TRUE(d88test::ConvertWithIconv(all, "UTF-8", "UTF-16LE").has_value()) << ::testing::PrintToString(all);
        EXPECT_EQ(all.find(game), std::string::npos);
        EXPECT_EQ(all.find(sjisPath), std::string::npos);
      } else {
        EXPECT_TRUE(IsShiftJisShaped(all)) << ::testing::PrintToString(all);
        EXPECT_EQ(all.find(gameUtf8), std::string::npos);
        EXPECT_EQ(all.find(utf8Path), std::string::npos);
      }
      // The name, and the path of its own encoding, as themselves.
      if (args.front() != "-s" && args.front().rfind("missing-", 0) != 0) {
        const std::string shown = name == "C" ? "\\x83Q\\x81[\\x83\\x80" : name == "C.UTF-8" ? gameUtf8 : game;
        EXPECT_NE(result.out.find("name \"" + shown + "\""), std::string::npos) << result.out;
      }
      const std::string ownPath = name == "C.UTF-8" ? utf8Path : name == "C" ? "" : sjisPath;
      if (!ownPath.empty() && std::find(args.begin(), args.end(), ownPath) != args.end()) {
        EXPECT_NE(result.out.find(ownPath), std::string::npos) << result.out;
      }
      if (name == "ja_JP.SJIS" && args == std::vector<std::string>{sjisPath}) {
        EXPECT_TRUE(d88test::ConvertWithIconv(all, "CP932", "UTF-8").has_value()) << ::testing::PrintToString(all);
      }
    }
  }
  if (!why.empty()) GTEST_SKIP() << why << "; C and C.UTF-8 were checked";
}

// The bytes a reader gets back from d88info's output by the rules of its
// manual, the output first in UTF-8 (or ASCII): \xNN is the byte NN, and
// each run of other text goes back to bytes by `back`, in the character
// set its bytes came from.
using RunBack = std::function<std::optional<std::string>(const std::string&)>;

int HexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

bool IsEscapeAt(std::string_view text, std::size_t at) {
  return text.compare(at, 2, "\\x") == 0 && at + 3 < text.size() && HexValue(text[at + 2]) >= 0 &&
         HexValue(text[at + 3]) >= 0;
}

char EscapedByte(std::string_view text, std::size_t at) {
  return static_cast<char>(HexValue(text[at + 2]) * 16 + HexValue(text[at + 3]));
}

// Reads escapes and runs into bytes: Add a run's text, an escaped byte, or
// a byte as it is; none once a run does not go back.
class BytesBack {
 public:
  explicit BytesBack(const RunBack& runBack) : back(runBack) {}
  void Text(char ch) { run += ch; }
  void Byte(char ch) {
    Flush();
    bytes += ch;
  }
  std::optional<std::string> Done() {
    Flush();
    if (!ok) return std::nullopt;
    return bytes;
  }

 private:
  void Flush() {
    if (run.empty()) return;
    const std::optional<std::string> got = back(run);
    run.clear();
    if (got) {
      bytes += *got;
    } else {
      ok = false;
    }
  }
  const RunBack& back;
  std::string bytes, run;
  bool ok = true;
};

// A disk name from just after its opening quote at `at` to its closing
// one, which `at` is left after: \xNN, \\ and \" are escapes.
std::optional<std::string> ReadQuotedName(std::string_view text, std::size_t& at, const RunBack& back) {
  BytesBack bytes(back);
  for (; at < text.size() && text[at] != '"'; ++at) {
    if (IsEscapeAt(text, at)) {
      bytes.Byte(EscapedByte(text, at));
      at += 3;
    } else if (text[at] == '\\' && at + 1 < text.size() && (text[at + 1] == '\\' || text[at + 1] == '"')) {
      bytes.Byte(text[++at]);
    } else if (text[at] == '\\') {
      return std::nullopt;
    } else {
      bytes.Text(text[at]);
    }
  }
  if (at++ >= text.size()) return std::nullopt;
  return bytes.Done();
}

// A file name in a message: \xNN is an escape, any other backslash is
// itself.
std::optional<std::string> ReadMessagePath(std::string_view text, const RunBack& back) {
  BytesBack bytes(back);
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (IsEscapeAt(text, at)) {
      bytes.Byte(EscapedByte(text, at));
      at += 3;
    } else {
      bytes.Text(text[at]);
    }
  }
  return bytes.Done();
}

// A shell word from `at` to the first space outside quotes: bare bytes,
// '...', \' and $'\xNN...'.
std::optional<std::string> ReadShellWord(std::string_view text, std::size_t& at, const RunBack& back) {
  BytesBack bytes(back);
  while (at < text.size() && text[at] != ' ') {
    if (text.compare(at, 2, "\\'") == 0) {
      bytes.Byte('\'');
      at += 2;
    } else if (text.compare(at, 2, "$'") == 0) {
      for (at += 2; IsEscapeAt(text, at); at += 4) bytes.Byte(EscapedByte(text, at));
      if (at >= text.size() || text[at++] != '\'') return std::nullopt;
    } else if (text[at] == '\'') {
      const std::size_t end = text.find('\'', at + 1);
      if (end == std::string_view::npos) return std::nullopt;
      for (++at; at < end; ++at) bytes.Text(text[at]);
      ++at;
    } else {
      bytes.Text(text[at++]);
    }
  }
  return bytes.Done();
}

// What each byte becomes alone and beside every other byte: names of one
// byte each, and names of five pairs of bytes each, a space after each
// pair, so that no pair runs into the next (a space ends no pair), for
// every pair of bytes but those with `left` in them.
std::vector<std::string> EveryByteAndPair(std::string_view left) {
  std::vector<std::string> names;
  const auto kept = [left](int value) { return left.find(static_cast<char>(value)) == std::string_view::npos; };
  for (int value = 0; value < 256; ++value) {
    if (kept(value)) names.emplace_back(1, static_cast<char>(value));
  }
  std::string name;
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      if (!kept(first) || !kept(second)) continue;
      name.append(1, static_cast<char>(first)).append(1, static_cast<char>(second)).append(" ");
      if (name.size() == 15) {
        names.push_back(name);
        name.clear();
      }
    }
  }
  if (!name.empty()) names.push_back(name);
  return names;
}

// The names read back, each the one made, in order; the first that is
// not, where one is not.
void ExpectSameNames(const std::vector<std::string>& got, const std::vector<std::string>& made) {
  EXPECT_EQ(got.size(), made.size());
  const auto differ = std::mismatch(got.begin(), got.end(), made.begin(), made.end());
  if (differ.first != got.end() && differ.second != made.end()) {
    ADD_FAILURE() << "read back " << ::testing::PrintToString(*differ.first) << " for "
                  << ::testing::PrintToString(*differ.second);
  }
}

// Under each locale, every byte alone and in every pair as disk names
// (listed, and summed up under ja_JP.SJIS) and as file names (in the
// messages that cannot open them, and in the summary's file column): what
// is written converts whole with iconv, as CP932 under ja_JP.SJIS and as
// UTF-8 under C.UTF-8, is ASCII under C, and reads back to those bytes by
// the manual's rules. A few runs over many names: 64 disks a file.
TEST_F(D88infoTest, EveryByteAndPairReadsBackUnderEachLocale) {
  if (!d88test::IsPosix() || d88test::UnderEmulator())
    GTEST_SKIP() << "needs the locales of the system the programs run on";
  if (!d88test::ConvertWithIconv("\x83\x51", "CP932", "UTF-8")) GTEST_SKIP() << "no Shift_JIS table here";
  // A NUL ends a disk name, as the header stores it.
  const std::vector<std::string> diskNames = EveryByteAndPair(std::string_view("\0", 1));
  std::vector<std::string> images;
  for (std::size_t first = 0; first < diskNames.size(); first += 64) {
    ImageBuilder builder;
    for (std::size_t i = first; i < std::min(first + 64, diskNames.size()); ++i) builder.AddDisk(diskNames[i]);
    images.push_back(Write(builder));
  }
  // A file name holds no NUL and no '/'; "nx" before each, no such file.
  std::vector<std::string> fileNames;
  for (const std::string& name : EveryByteAndPair(std::string_view("\0/", 2))) fileNames.push_back("nx" + name);
  d88test::TempDir locales;
  std::string why;
  const std::vector<Locale> cases = EachLocale(locales.path(), why);
  for (const Locale& locale : cases) {
    SCOPED_TRACE(locale.name);
    const std::string name(locale.name);
    // The output in UTF-8 or ASCII, as a reader gets it: a Shift_JIS
    // output through iconv, which must take all of it.
    const auto readable = [&name](const std::string& output) -> std::optional<std::string> {
      if (name == "ja_JP.SJIS") return d88test::ConvertWithIconv(output, "CP932", "UTF-8");
      if (name == "C.UTF-8") return d88test::ConvertWithIconv(output, "UTF-8", "UTF-8");
      if (std::all_of(output.begin(), output.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; })) {
        return output;
      }
      return std::nullopt;
    };
    // A disk name's text goes back to Shift_JIS; a file name's to the
    // file system's bytes: UTF-8 as it is, Shift_JIS back from UTF-8.
    const RunBack diskBack = [&name](const std::string& run) -> std::optional<std::string> {
      return name == "C" ? std::optional<std::string>(run) : d88test::ConvertWithIconv(run, "UTF-8", "CP932");
    };
    const RunBack fileBack = [&name](const std::string& run) -> std::optional<std::string> {
      return name == "ja_JP.SJIS" ? d88test::ConvertWithIconv(run, "UTF-8", "CP932") : std::optional<std::string>(run);
    };
    d88test::RunOptions options = d88test::InDirectory(dir.path());
    options.environment = locale.environment;
    const auto run = [&](const std::vector<std::string>& args) {
      std::vector<std::string> argv = {D88INFO_PATH};
      argv.insert(argv.end(), args.begin(), args.end());
      return d88test::RunProgram(D88INFO_PATH, argv, options);
    };
    // The disk names, many thousands of disks a run, in the listing of
    // each form that converts them, and in the summary under Shift_JIS;
    // the C locale's ASCII is display_text_test's.
    for (const bool summary : {false, true}) {
      if (name == "C" || (summary && name != "ja_JP.SJIS")) continue;
      SCOPED_TRACE(summary ? "summary" : "listing");
      std::vector<std::string> args = images;
      if (summary) args.insert(args.begin(), "-s");
      const auto result = run(args);
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_EQ(result.err, "");
      const std::optional<std::string> text = readable(result.out);
      ASSERT_TRUE(text.has_value()) << "the output does not convert";
      std::vector<std::string> names;
      const std::string whole = d88test::Unwrapped(*text);
      for (std::size_t at = 0; at < whole.size();) {
        const std::size_t end = std::min(whole.find('\n', at), whole.size());
        const std::string_view line = std::string_view(whole).substr(at, end - at);
        at = end + 1;
        const std::size_t quote = summary ? line.find('"') : line.find(" name \"");
        const bool diskLine = summary ? line.substr(0, 5) != "FILE " : line.substr(0, 5) == "disk ";
        if (!diskLine || quote == std::string_view::npos) continue;
        std::size_t from = quote + (summary ? 1 : 7);
        const std::optional<std::string> back = ReadQuotedName(line, from, diskBack);
        ASSERT_TRUE(back.has_value()) << line;
        names.push_back(*back);
      }
      ExpectSameNames(names, diskNames);
    }
    for (const bool summary : {false, true}) {
      SCOPED_TRACE(summary ? "summary of missing files" : "messages of missing files");
      std::vector<std::string> args = fileNames;
      if (summary) args.insert(args.begin(), "-s");
      const auto result = run(args);
      EXPECT_EQ(result.exitStatus, 1);
      const std::optional<std::string> text = readable(summary ? result.out : result.err);
      ASSERT_TRUE(text.has_value()) << "the output does not convert";
      std::vector<std::string> names;
      const std::string whole = d88test::Unwrapped(*text);
      const std::string_view head = "d88info: cannot open ", tail = ": No such file or directory";
      for (std::size_t at = 0; at < whole.size();) {
        const std::size_t end = std::min(whole.find('\n', at), whole.size());
        const std::string_view line = std::string_view(whole).substr(at, end - at);
        at = end + 1;
        std::optional<std::string> back;
        if (summary) {
          if (line.substr(0, 5) == "FILE ") continue;
          std::size_t from = 0;
          back = ReadShellWord(line, from, fileBack);
          EXPECT_EQ(line.substr(line.find_first_not_of(' ', from)), "- cannot open: No such file or directory");
        } else {
          ASSERT_EQ(line.substr(0, head.size()), head);
          ASSERT_EQ(line.substr(line.size() - tail.size()), tail);
          back = ReadMessagePath(line.substr(head.size(), line.size() - head.size() - tail.size()), fileBack);
        }
        ASSERT_TRUE(back.has_value()) << line;
        names.push_back(*back);
      }
      ExpectSameNames(names, fileNames);
    }
  }
  if (!why.empty()) GTEST_SKIP() << why << "; C and C.UTF-8 were checked";
}

// Names as a PC-98 writes them, on a UTF-8 terminal: a pair that converts
// but reads back as another pair is escaped whole, and the next character
// starts after it, never on its second byte.
TEST_F(D88infoTest, APairThatDoesNotReadBackIsEscapedWhole) {
  if (!d88test::IsPosix() || d88test::UnderEmulator()) GTEST_SKIP() << "needs a pseudo-terminal";
  if (!d88test::ConvertWithIconv("\x8b\xb4", "CP932", "UTF-8")) GTEST_SKIP() << "no Shift_JIS table here";
  ImageBuilder builder;
  builder.AddDisk("\xee\xe0\x8b\xb4").AddDisk("\x87\x90\x88\xea");
  d88test::RunOptions options = d88test::InDirectory(dir.path());
  options.terminal = true;
  options.environment = {{"LC_ALL", "C.UTF-8"}};
  const auto result = d88test::RunProgram(D88INFO_PATH, {D88INFO_PATH, Write(builder)}, options);
  EXPECT_EQ(result.exitStatus, 0);
  // 橋 (8B B4) and 一 (88 EA).
  EXPECT_EQ(result.out, "disk 0 media 0x00 2D size 688 name \"\\xee\\xe0\xe6\xa9\x8b\" protect off\n" + kNoBlock +
                            "disk 1 media 0x00 2D size 688 name \"\\x87\\x90\xe4\xb8\x80\" protect off\n" + kNoBlock);
}

// A file name that is not UTF-8: its text in the document with U+FFFD for
// each such byte, and its bytes as they are in hex.
TEST_F(D88infoTest, JsonGivesTheBytesOfAFileName) {
  if (!d88test::IsPosix()) GTEST_SKIP() << "a Windows file name is UTF-16";
  d88test::WriteFile(dir / "\xff\xfe.d88", ImageBuilder().AddDisk("A").bytes());
  const auto result = Run({"--json", "\xff\xfe.d88"});
  EXPECT_EQ(result.exitStatus, 0);
  const std::string head = "{\"file\":\"\xef\xbf\xbd\xef\xbf\xbd.d88\",\"file_bytes\":\"fffe2e643838\",\"disks\":[";
  EXPECT_EQ(result.out.substr(0, head.size()), head);
}

TEST_F(D88infoTest, UnknownOptionShowsItsControlBytesEscaped) {
  const auto result = Run({"--no\x1b[2Jpe", "x.d88"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            d88test::WithPlatformLineEnds(std::string("d88info: unrecognized option '--no\\x1b[2Jpe'\nUsage: ") +
                                          D88INFO_PATH + kUsageTail));
}

TEST_F(D88infoTest, AListingThatCannotBeWritten) {
  if (!d88test::IsPosix()) GTEST_SKIP() << "needs /dev/full";
  d88test::RunOptions options = d88test::InDirectory(dir.path());
  options.standardOutput = "/dev/full";
  const std::string path = Write(image_builder::StandardImage());
  // Each form, the document too: a script must not take a cut document
  // for a whole one.
  for (const char* form : {"--ids", "--json", "--"}) {
    SCOPED_TRACE(form);
    const auto result = d88test::RunProgram(D88INFO_PATH, {D88INFO_PATH, form, path}, options);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "d88info: cannot write the listing\n");
  }
}

TEST_F(D88infoTest, APlain2DDiskFitsAScreen) {
  // 80 tracks of R 1 to 16 in order, as a blank 2D disk holds them: fewer
  // than 90 lines, none wider than 80 columns; the cut-with line on two
  // where the file's name is long on POSIX systems, whole on Windows.
  ImageBuilder plain = image_builder::StandardImage(40, "PLAIN");
  plain.PatchR(2, 0, 1);
  const auto result = Run({Write(plain)});
  EXPECT_EQ(result.exitStatus, 0);
  const std::string whole = d88test::Unwrapped(result.out);
  EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), 1 + 80 + 2);
  EXPECT_LE(std::count(result.out.begin(), result.out.end(), '\n'), 1 + 80 + 3);
  EXPECT_LE(d88test::WidestListingLine(result.out), 80u) << result.out;
  EXPECT_NE(result.out.find("\n  track 79  C 39 H 1 R 1-16 N 1  16 x 256"), std::string::npos);
}

// A flattened JSON string value, as json_flatten.py prints it.
std::string JsonString(std::string_view text) { return "s:" + console::HexBytes(text); }

// A line of the summary as its columns lay it out: the file in 17
// columns, then DISK in 4 to the right, MEDIA in 5, TRACKS in 6 and
// SECTORS in 7 to the right, CRC32 in 8, BLOCK in 12, WARN in 4 to the
// right and the name; or, for a line that says something else, its text
// after DISK.
std::string SummaryLine(const std::string& file, const std::string& disk, const std::string& rest) {
  char head[64];
  std::snprintf(head, sizeof head, "%-17s %4s ", file.c_str(), disk.c_str());
  return head + rest + "\n";
}
std::string SummaryLine(const std::string& file, int disk, const char* media, int tracks, int sectors,
                        const std::string& crc, const char* block, int warnings, const std::string& name) {
  char fields[112];
  std::snprintf(fields, sizeof fields, "%-5s %6d %7d %-8s %-12s %4d ", media, tracks, sectors, crc.c_str(), block,
                warnings);
  return SummaryLine(file, std::to_string(disk), fields + name);
}

// The summary of many files: a line a disk, one for the disks that repeat
// an earlier one, one for a file that holds no disk or cannot be opened,
// one for the warnings of a file as a whole; a file name too wide for its
// column on a line of its own, the columns of its disks on the next where
// the others have them; status 1, as a file could not be read.
TEST_F(D88infoTest, SummaryOfManyFilesOneOfWhichCannotBeOpened) {
  d88test::WriteFile(dir / "game.d88", image_builder::StandardImage(4).bytes());
  ImageBuilder set = image_builder::StandardImage(4, "FIRST");
  set.AddDisk("SECOND", 0x20).AddTrack(0, image_builder::StandardTrack(0));
  d88test::WriteFile(dir / "set.d88", set.bytes());
  d88test::WriteFile(dir / "worn.d88", image_builder::SampleImage("worn", 4)->bytes());
  d88test::WriteFile(dir / "zero.d88", image_builder::SampleImage("size-zero")->bytes());
  d88test::WriteFile(dir / "empty.d88", {});
  d88test::WriteFile(dir / "a long name of a file.d88", image_builder::StandardImage(4, "LONG").bytes());
  ImageBuilder odd = image_builder::StandardImage(4, "ODD");
  odd.PatchByte(27, 0x05);
  d88test::WriteFile(dir / "odd.d88", odd.bytes());
  const std::vector<std::string> files = {
      "game.d88", "set.d88", "worn.d88", "zero.d88", "empty.d88", "missing.d88", "a long name of a file.d88",
      "odd.d88"};
  std::vector<std::string> args = {"-s"};
  args.insert(args.end(), files.begin(), files.end());
  const auto result = Run(args);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "");
  const std::string longName = d88test::IsPosix() ? "'a long name of a file.d88'" : "\"a long name of a file.d88\"";
  // The CRC-32 of the standard block, and of what progcut cuts of the worn
  // disk.
  const std::string standardCrc = d88test::Crc32Text(image_builder::ExpectedProg());
  const auto worn = d88test::RunProgram(PROGCUT_PATH, {PROGCUT_PATH, "-o", "-", "worn.d88"}, Options());
  ASSERT_EQ(worn.exitStatus, 0);
  const std::string wornCrc = d88test::Crc32Text(image_builder::Bytes(worn.out.begin(), worn.out.end()));
  const std::string longRow = SummaryLine("", 0, "2D", 8, 128, standardCrc, "complete", 0, "\"LONG\"");
  const std::string expected = "FILE              DISK MEDIA TRACKS SECTORS CRC32    BLOCK        WARN NAME\n" +
                               SummaryLine("game.d88", 0, "2D", 8, 128, standardCrc, "complete", 0, "\"STANDARD\"") +
                               SummaryLine("set.d88", 0, "2D", 8, 128, standardCrc, "complete", 0, "\"FIRST\"") +
                               SummaryLine("set.d88", 1, "2HD", 1, 16, "-", "none", 0, "\"SECOND\"") +
                               SummaryLine("worn.d88", 0, "2D", 9, 144, wornCrc, "partial 0-55", 3, "\"WORN\"") +
                               SummaryLine("worn.d88", "-", "after the last disk: 1 warning") +
                               SummaryLine("zero.d88", 0, "2D", 0, 0, "-", "none", 1, "\"ZERO\"") +
                               SummaryLine("zero.d88", "1-63", "same as disk 0") +
                               SummaryLine("empty.d88", "-", "no complete disk image") +
                               SummaryLine("missing.d88", "-", "cannot open: No such file or directory") + longName +
                               " " + longRow.substr(longRow.find_first_not_of(' ')) +
                               SummaryLine("odd.d88", 0, "0x05", 8, 128, standardCrc, "complete", 0, "\"ODD\"");
  EXPECT_EQ(d88test::Unwrapped(result.out), d88test::WithPlatformLineEnds(expected));
  EXPECT_LE(d88test::WidestLine(result.out), 80u) << result.out;
  // The long name alone, and its disk's columns under the others'.
  const std::string below = d88test::WithPlatformLineEnds(longName + "\n" + longRow);
  EXPECT_NE(result.out.find(below), std::string::npos) << result.out;
  // One file alone, whole: status 0.
  const auto one = Run({"--summary", "game.d88"});
  EXPECT_EQ(one.exitStatus, 0);
  EXPECT_EQ(one.out,
            d88test::WithPlatformLineEnds("FILE     DISK MEDIA TRACKS SECTORS CRC32    BLOCK        WARN NAME\n"
                                          "game.d88    0 2D         8     128 " +
                                          standardCrc + " complete        0 \"STANDARD\"\n"));
  // A name of wide characters: its column as wide as the name shows, 10
  // columns for the 12 bytes of '日本.d88'.
  if (ListsInUtf8()) {
    const std::filesystem::path path = dir.path() / std::u8string(u8"\u65e5\u672c.d88");
    d88test::WriteFile(path, image_builder::StandardImage(4).bytes());
    const std::string wide = d88test::Utf8(path.filename());
    const auto named = Run({"--summary", wide});
    EXPECT_EQ(named.exitStatus, 0);
    // Quoted as the shell of the system quotes it, as longName is.
    const std::string quote = d88test::IsPosix() ? "'" : "\"";
    EXPECT_EQ(named.out,
              d88test::WithPlatformLineEnds("FILE       DISK MEDIA TRACKS SECTORS CRC32    BLOCK        WARN NAME\n" +
                                            quote + wide + quote + "    0 2D         8     128 " + standardCrc +
                                            " complete        0 \"STANDARD\"\n"));
  }

  // The same in one JSON document.
  args.insert(args.begin(), "--json");
  const auto json = Run(args);
  EXPECT_EQ(json.exitStatus, 1);
  EXPECT_EQ(json.err, "");
  if (!d88test::CanReadJson()) GTEST_SKIP() << "no Python 3 here to read the document";
  d88test::WriteFile(dir / "summary.json", image_builder::Bytes(json.out.begin(), json.out.end()));
  const std::string flat = d88test::FlattenJson({dir / "summary.json"}).front();
  for (const std::string& line :
       std::vector<std::string>{".files [8]",
                                ".files.0.file = " + JsonString("game.d88"),
                                ".files.0.disks.0.block = " + JsonString("complete"),
                                ".files.0.disks.0.slots [64]",
                                ".files.0.disks.0.tracks = n:8",
                                ".files.0.disks.0.sectors = n:128",
                                ".files.0.error = null",
                                ".files.0.disks.0.crc32 = " + JsonString(standardCrc),
                                ".files.1.disks.1.block = " + JsonString("nothing_to_cut"),
                                ".files.1.disks.1.media = n:32",
                                ".files.1.disks.1.slots [0]",
                                ".files.1.disks.1.crc32 = null",
                                ".files.1.disks.1.sha256 = null",
                                ".files.2.disks.0.block = " + JsonString("partial"),
                                ".files.2.disks.0.crc32 = " + JsonString(wornCrc),
                                ".files.2.disks.0.slots [56]",
                                ".files.2.disks.0.warnings = n:3",
                                ".files.2.warnings = n:1",
                                ".files.3.disks [64]",
                                ".files.3.disks.0.warnings = n:1",
                                ".files.3.disks.63.same_as = n:0",
                                ".files.4.disks [0]",
                                ".files.5.error = " + JsonString("cannot open: No such file or directory"),
                                ".files.5.disks [0]",
                                ".files.6.disks.0.name = " + JsonString("LONG"),
                                ".files.7.disks.0.name_bytes = " + JsonString("4f4444")}) {
    EXPECT_NE(flat.find("\n" + line + "\n"), std::string::npos) << line << " not in\n" << flat;
  }
}

// Several files without -s: each listing after a line naming its file, a
// file that cannot be opened said on standard error, and the others
// listed; as JSON, a document a line.
TEST_F(D88infoTest, SeveralFilesEachUnderALineNamingIt) {
  d88test::WriteFile(dir / "one.d88", ImageBuilder().AddDisk("ONE").bytes());
  d88test::WriteFile(dir / "two 2.d88", ImageBuilder().AddDisk("TWO").bytes());
  const auto result = Run({"one.d88", "missing.d88", "two 2.d88"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out,
            d88test::WithPlatformLineEnds("file one.d88\ndisk 0 media 0x00 2D size 688 name \"ONE\" protect off\n" +
                                          kNoBlock + "file " + (d88test::IsPosix() ? "'two 2.d88'" : "\"two 2.d88\"") +
                                          "\n"
                                          "disk 0 media 0x00 2D size 688 name \"TWO\" protect off\n" +
                                          kNoBlock));
  EXPECT_EQ(result.err, d88test::WithPlatformLineEnds("d88info: cannot open missing.d88: No such file or directory\n"));
  const auto json = Run({"--json", "one.d88", "two 2.d88"});
  EXPECT_EQ(json.exitStatus, 0);
  const std::string first = Run({"--json", "one.d88"}).out;
  const std::string second = Run({"--json", "two 2.d88"}).out;
  EXPECT_EQ(json.out, first + second);
  EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 2);
}

TEST_F(D88infoTest, HelpAndVersion) {
  d88test::ExpectHelpAndVersion([this](const std::vector<std::string>& args) { return Run(args); },
                                "Usage: d88info [OPTION]... FILE...\n", "man d88info", "d88info " D88_VERSION "\n");
  // A file called --help, reached by its path or after --.
  d88test::WriteFile(dir / "--help", image_builder::Bytes(10, 0));
  ExpectListing("./--help", "no complete disk image\n");
  const auto ended = Run({"--", "--help"});
  EXPECT_EQ(ended.exitStatus, 0);
  EXPECT_EQ(ended.out, d88test::WithPlatformLineEnds("no complete disk image\n"));
  // -help is -h, and -x no option of d88info's.
  EXPECT_EQ(Run({"-help"}).out, Run({"--help"}).out);
  const auto unknown = Run({"-x", "a"});
  EXPECT_EQ(unknown.exitStatus, 1);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err, d88test::WithPlatformLineEnds(std::string("d88info: invalid option -- 'x'\nUsage: ") +
                                                       D88INFO_PATH + kUsageTail));
}

TEST_F(D88infoTest, FileNamedInAnyScript) {
  // Japanese and accented Latin letters, which no single ANSI code page of
  // Windows holds; the name in an error line is shown in UTF-8 here.
  const auto path = dir.path() / std::u8string(u8"\u30b2\u30fc\u30e0-\u00e9.d88");
  d88test::WriteFile(path, image_builder::StandardImage(4).bytes());
  const auto listed = Run({d88test::Utf8(path)});
  EXPECT_EQ(listed.exitStatus, 0);
  EXPECT_EQ(listed.err, "");
  EXPECT_NE(listed.out.find("block complete"), std::string::npos);
  const auto missing = dir.path() / std::u8string(u8"\u30b2\u30fc\u30e0-\u00e9-2.d88");
  const auto result = Run({d88test::Utf8(missing)});
  EXPECT_EQ(result.exitStatus, 1);
  const std::string shown = ListsInUtf8() ? d88test::Utf8(missing) : AsciiForm(d88test::Utf8(missing));
  EXPECT_EQ(result.err.rfind(d88test::WithPlatformLineEnds("d88info: cannot open " + shown + ": "), 0), 0u)
      << result.err;
}

TEST_F(D88infoTest, FileWithoutADiskSaysSo) {
  ExpectListing(ImageBuilder().AddBytes(image_builder::Bytes(687, 0)), "no complete disk image\n");
}

TEST_F(D88infoTest, NoFilePrintsUsage) {
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"-s"}, {"--json", "--"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const auto result = Run(args);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, d88test::WithPlatformLineEnds(std::string("Usage: ") + D88INFO_PATH + kUsageTail));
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
    EXPECT_EQ(result.err, d88test::WithPlatformLineEnds("d88info: cannot open " + shown + ": " + c.reason + "\n"));
  }
}

TEST_F(D88infoTest, ADamagedDiskListsItsFlagsAndWarnings) {
  // Every flag word, the write protect, a repeated ID, a short sector, a
  // track at another's offset and bytes after the disk, each once.
  std::vector<Sector> sectors = {
      Sector{{0, 0, 1, 1}, 256, -1, 0, 0x00, 0x00, 0xB0},
      Sector{{0, 0, 2, 1}, 256, -1, 0, 0x00, 0x00, 0xA0},
      Sector{{0, 0, 3, 1}, 256, -1, 0, 0x00, 0x10, 0x10},
      Sector{{0, 0, 4, 1}, 256, -1, 0, 0x40, 0x00, 0x00},
      Sector{{0, 0, 5, 1}, 256, -1, 0, 0x00, 0x00, 0xE0},
      Sector{{0, 0, 6, 1}, 256, -1, 0, 0x00, 0x00, 0xF0},
      Sector{{0, 0, 7, 1}, 256, -1, 0, 0x01, 0x05, 0x42},
      Sector{{0, 0, 8, 1}, 128},
      Sector{{0, 0, 8, 1}, 256, -1, 1},
      Sector{{0, 0, 9, 0}, 128},
  };
  ImageBuilder builder = ImageBuilder().AddDisk("WORN").AddTrack(0, sectors);
  builder.PatchWriteProtect(0x10).PatchTrackOffset(1, 688);
  image_builder::Bytes bytes = builder.bytes();
  const std::string size = std::to_string(bytes.size());
  bytes.resize(bytes.size() + 10, 0);
  const std::string track =
      " sectors 10 00:00:01:01[crc-data] 00:00:02:01[crc-id] 00:00:03:01[deleted,status-deleted]"
      " 00:00:04:01[single-density] 00:00:05:01[no-address-mark] 00:00:06:01[no-data-mark]"
      " 00:00:07:01[density=0x01,deleted=0x05,status=0x42] 00:00:08:01[size=128] 00:00:08:01 00:00:09:00\n";
  const auto path = dir / "worn.d88";
  d88test::WriteFile(path, bytes);
  ExpectListing(
      path.string(),
      "disk 0 media 0x00 2D size " + size +
          " name \"WORN\" protect on\n"
          "  track 0" +
          track + "  track 1" + track + kNoBlock +
          "  warning track 0 sector 00:00:08:01 stored 2 times: only the first can be read\n"
          "  warning track 0 1 sector with a data size other than 128 << N, the first 00:00:08:01 with 128 bytes\n"
          "  warning track 1 begins at the offset of track 0 (688): the same sectors\n"
          "warning 10 bytes at offset " +
          size + " after the last disk hold no complete disk image\n");
}

TEST_F(D88infoTest, WriteProtectAsStored) {
  const struct {
    std::uint8_t value;
    const char* shown;
  } cases[] = {{0x00, "off"}, {0x10, "on"}, {0x07, "0x07"}, {0xFF, "0xFF"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    ImageBuilder builder = ImageBuilder().AddDisk("P");
    builder.PatchWriteProtect(c.value);
    ExpectListing(builder,
                  std::string("disk 0 media 0x00 2D size 688 name \"P\" protect ") + c.shown + "\n" + kNoBlock);
  }
}

TEST_F(D88infoTest, EachWarningInWords) {
  const auto standard = image_builder::StandardImage(4);
  const std::string size = std::to_string(standard.bytes().size());
  const struct {
    const char* name;
    std::function<void(ImageBuilder&)> damage;
    std::string warnings;
  } cases[] = {
      {"clean", [](ImageBuilder&) {}, ""},
      {"size past the end", [&](ImageBuilder& b) { b.PatchDiskSize(static_cast<std::uint32_t>(b.bytes().size() + 1)); },
       "  warning size runs past the end of the file: 1 byte missing\n"},
      {"a track in the header", [](ImageBuilder& b) { b.PatchTrackOffset(7, 100); },
       "  warning track 7 begins inside the disk header, at offset 100\n"},
      {"counts disagree", [](ImageBuilder& b) { b.PatchSectorCount(3, 5, 17); },
       "  warning track 3 headers disagree on the sector count: 16 in the first, 17 in 01:01:06:01\n"},
      {"count not walked", [](ImageBuilder& b) { b.PatchSectorCount(4, 1, 0); },
       "  warning track 4 sector count 16 but 1 sector found\n"},
      {"sizes not nominal", [](ImageBuilder& b) { b.PatchN(7, 0, 0).PatchN(7, 1, 0); },
       "  warning track 7 2 sectors with a data size other than 128 << N, the first 03:01:01:00 with 256 bytes\n"},
      {"disks past the 64th",
       [](ImageBuilder& b) {
         for (int disk = 0; disk < 64; ++disk) b.AddDisk();
       },
       "warning disks after the 64th are not listed: the next begins at offset " +
           std::to_string(standard.bytes().size() + 63 * 688) + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageBuilder builder = image_builder::StandardImage(4);
    c.damage(builder);
    const auto result = Run({Write(builder)});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    const std::string out = d88test::Unwrapped(result.out);
    std::string warnings;
    for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string line = out.substr(at, end - at + 1);
      if (line.find("warning ") != std::string::npos) warnings += line;
    }
    EXPECT_EQ(warnings, d88test::WithPlatformLineEnds(c.warnings));
  }
}

// The listing, its lines whole again, without the compact lines of tracks
// ("  track 3  C 1 H 1 R 1-16 N 1  16 x 256"), which d88info_forms_test
// checks against the model; every other line as it is.
std::vector<std::string> ListingLines(const std::string& wrapped) {
  const std::string listing = d88test::Unwrapped(wrapped);
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = listing.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = listing.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t index = line.find_first_not_of("0123456789", 8);
    if (line.rfind("  track ", 0) == 0 && index != std::string::npos && line.compare(index, 3, "  C") == 0) continue;
    lines.push_back(line);
  }
  return lines;
}

const std::string kNoBlockLine = kNoBlock.substr(0, kNoBlock.size() - 1);

// A damaged image with what d88info must say of it: the lines of its
// listing (all but the plain tracks' short lines; only the first ones
// where `whole` is false, when the bytes after them are sector data read
// as a disk), "CUT" standing for its cut-with line, and values of its JSON
// document.
struct DamagedCase {
  const char* name;
  image_builder::Bytes bytes;
  std::vector<std::string> lines;
  std::vector<std::string> json;
  bool whole = true;
};

// Each damaged image d88info is asked to tell of.
std::vector<DamagedCase> DamagedCases() {
  const ImageBuilder standard = image_builder::StandardImage(4);
  const auto with = [&](const std::function<void(ImageBuilder&)>& damage) {
    ImageBuilder builder = standard;
    damage(builder);
    return builder.bytes();
  };
  const auto withBytes = [](image_builder::Bytes bytes, const image_builder::Bytes& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
  };
  // A size field that ends the disk a byte before track 5 of a whole 2D
  // disk; the "header" there is track 4's last byte and track 5's first
  // sector.
  ImageBuilder short2d = image_builder::StandardImage(40);
  short2d.PatchDiskSize(22447);
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", short2d.bytes()[22447 + 27]);
  const std::string media = hex;
  // Every header of track 3 says 8.
  ImageBuilder eight = standard;
  for (int position = 0; position < 16; ++position) eight.PatchSectorCount(3, position, 8);
  ImageBuilder before;
  before.AddDisk("A").AddTrack(0, {Sector{{0, 0, 1, 1}, 0}});
  before.AddDisk("B").PatchTrackOffset(0, static_cast<std::uint32_t>(-16));
  ImageBuilder cut =
      ImageBuilder().AddDisk("CUT").AddTrack(10, {Sector{{5, 0, 1, 1}}, Sector{{5, 0, 2, 1}}, Sector{{5, 0, 3, 1}}});
  cut.Truncate(cut.DataAt(10, 2) + 34);
  ImageBuilder cutShort = ImageBuilder().AddDisk("CUT").AddTrack(10, {Sector{{5, 0, 1, 1}}, Sector{{5, 0, 2, 1}, 128}});
  cutShort.Truncate(cutShort.DataAt(10, 1));
  const std::string sameZero = "  warning size 0: the disks after it begin at the same offset and are the same bytes";
  // A size that reads as -688 leads back to disk 0: disks 0 and 1 again
  // and again, each repeat of its own.
  ImageBuilder back;
  back.AddDisk("A").AddDisk("B").PatchDiskSize(static_cast<std::uint32_t>(-688));
  std::vector<std::string> backLines = {"disk 0 media 0x00 2D size 688 name \"A\" protect off", kNoBlockLine,
                                        "disk 1 media 0x00 2D size 4294966608 name \"B\" protect off", kNoBlockLine,
                                        "  warning size 4294966608 is more than the reader accepts (2147483647)"};
  for (int disk = 2; disk < 64; ++disk) {
    backLines.push_back("disk " + std::to_string(disk) + " same as disk " + std::to_string(disk % 2));
  }
  const std::string standardDisk = "disk 0 media 0x00 2D size 35504 name \"STANDARD\" protect off";
  // The block's CRC-32 last on its line: that of the standard block, its
  // slots from `zeroFrom` on zero.
  const auto crc = [](int zeroFrom) {
    image_builder::Bytes prog = image_builder::ExpectedProg();
    std::fill(prog.begin() + zeroFrom * 256, prog.end(), 0);
    return " crc32 " + d88test::Crc32Text(prog);
  };
  const std::string complete = "  block complete lead 256 run 63/63 data 0-63 zero -" + crc(64);
  return {
      {"one header of size 0",
       image_builder::SampleImage("size-zero")->bytes(),
       {"disk 0 media 0x00 2D size 0 name \"ZERO\" protect off", kNoBlockLine, sameZero,
        "disks 1-63 same as disk 0 (63 disks)"},
       {".disks [64]", ".disks.0.same_as = null", ".disks.1.same_as = n:0", ".disks.63.same_as = n:0",
        ".disks.63.offset = n:0", ".disks.0.warnings.0.kind = " + JsonString("disk_size_zero"),
        ".disks.0.warnings.0.value = n:63", ".disks.1.warnings [0]", ".warnings [0]"}},
      {"a disk and 700 zero bytes",
       withBytes(standard.bytes(), image_builder::Bytes(700, 0)),
       {standardDisk, complete, "CUT", "disk 1 media 0x00 2D size 0 name \"\" protect off", kNoBlockLine, sameZero,
        "disks 2-63 same as disk 1 (62 disks)",
        "warning 700 bytes at offset 35504 after the last disk of nonzero size begin with a disk header of size 0:"
        " nothing after that header is read"},
       {".disks [64]", ".disks.1.offset = n:35504", ".disks.1.same_as = null", ".disks.2.same_as = n:1",
        ".disks.63.same_as = n:1", ".warnings.0.kind = " + JsonString("bytes_after_last_disk"),
        ".warnings.0.offset = n:35504", ".warnings.0.value = n:700", ".warnings.0.other = n:1"}},
      {"a size field inside the tracks",
       short2d.bytes(),
       {"disk 0 media 0x00 2D size 22447 name \"STANDARD\" protect off",
        "  block lead 256 run 47/63 stop 02:01:01:01 track 5 absent data 0-47 zero 48-63" + crc(48), "CUT",
        "  warning disk 1's header, at offset 22447 where this disk's size leads, is doubtful: media 0x" + media +
            " and a size past the end of the file",
        "  warning tracks 5-79 begin past the disk's size (22447): treated as absent"},
       {".disks.0.size = n:22447", ".disks.0.warnings.0.kind = " + JsonString("next_header_doubtful"),
        ".disks.0.warnings.0.offset = n:22447", ".disks.0.warnings.0.value = n:1",
        ".disks.0.warnings.1.kind = " + JsonString("tracks_past_disk_size"), ".disks.0.warnings.1.track = n:5",
        ".disks.0.warnings.1.value = n:79", ".disks.0.warnings.1.offset = n:22447", ".disks.1.offset = n:22447"},
       false},
      {"a size field of 2^31",
       with([](ImageBuilder& b) { b.PatchDiskSize(0x80000000u); }),
       {"disk 0 media 0x00 2D size 2147483648 name \"STANDARD\" protect off", kNoBlockLine,
        "  warning size 2147483648 is more than the reader accepts (2147483647): 8 tracks treated as absent"},
       {".disks.0.size = n:2147483648", ".disks.0.tracks [0]", ".disks.0.warnings [1]",
        ".disks.0.warnings.0.kind = " + JsonString("disk_size_too_large"), ".disks.0.warnings.0.value = n:2147483648",
        ".disks.0.warnings.0.other = n:8"}},
      {"a sector the file holds in part",
       cut.bytes(),
       {"disk 0 media 0x00 2D size 1504 name \"CUT\" protect off",
        "  track 10 sectors 3 05:00:01:01 05:00:02:01 05:00:03:01[stored=34]", kNoBlockLine,
        "  warning size runs past the end of the file: 222 bytes missing"},
       {".disks.0.tracks.0.sectors.0.stored = n:256", ".disks.0.tracks.0.sectors.1.stored = n:256",
        ".disks.0.tracks.0.sectors.2.stored = n:34", ".disks.0.tracks.0.sectors.2.size = n:256"}},
      {"a short sector the file holds none of",
       cutShort.bytes(),
       {"disk 0 media 0x00 2D size 1104 name \"CUT\" protect off",
        "  track 10 sectors 2 05:00:01:01 05:00:02:01[size=128,stored=0]", kNoBlockLine,
        "  warning size runs past the end of the file: 128 bytes missing",
        "  warning track 10 1 sector with a data size other than 128 << N, the first 05:00:02:01 with 128 bytes"},
       {".disks.0.tracks.0.sectors.1.stored = n:0", ".disks.0.tracks.0.sectors.1.size = n:128"}},
      {"sectors after the count",
       eight.bytes(),
       {standardDisk, "  block lead 256 run 23/63 stop 01:01:09:01 track 3 missing data 0-23 zero 24-63" + crc(24),
        "CUT",
        "  warning track 3 sector count 8 but 8 more sectors of the track follow, the first 01:01:09:01 at file "
        "offset " +
            std::to_string(eight.SectorAt(3, 8)) + ": no read reaches them"},
       {".disks.0.warnings.0.kind = " + JsonString("sectors_after_count"), ".disks.0.warnings.0.track = n:3",
        ".disks.0.warnings.0.value = n:8", ".disks.0.warnings.0.other = n:8",
        ".disks.0.warnings.0.offset = n:" + std::to_string(eight.SectorAt(3, 8)), ".disks.0.warnings.0.r = n:9"}},
      {"a track before the start of the file",
       with([](ImageBuilder& b) { b.PatchTrackOffset(7, 0xFFFFFFF0u); }),
       {standardDisk, complete, "CUT",
        "  warning track 7 begins before the disk: offset 4294967280 is read as -16 and the track is treated as "
        "absent"},
       {".disks.0.tracks [7]", ".disks.0.warnings.0.kind = " + JsonString("track_before_disk"),
        ".disks.0.warnings.0.offset = n:4294967280", ".disks.0.warnings.0.value = n:-16",
        ".disks.0.warnings.0.other = n:1"}},
      {"a track in the disk before",
       before.bytes(),
       {"disk 0 media 0x00 2D size 704 name \"A\" protect off", "  track 0 sectors 1 00:00:01:01[size=0]", kNoBlockLine,
        "  warning track 0 1 sector with a data size other than 128 << N, the first 00:00:01:01 with 0 bytes",
        "disk 1 media 0x00 2D size 688 name \"B\" protect off", "  track 0 sectors 1 00:00:01:01[size=0]", kNoBlockLine,
        "  warning track 0 begins before the disk: offset 4294967280 is read as -16",
        "  warning track 0 1 sector with a data size other than 128 << N, the first 00:00:01:01 with 0 bytes"},
       {".disks.1.tracks.0.offset = n:4294967280", ".disks.1.warnings.0.other = n:0"}},
      {"a size field that leads back",
       back.bytes(),
       backLines,
       {".disks [64]", ".disks.2.same_as = n:0", ".disks.3.same_as = n:1", ".disks.63.offset = n:688",
        ".disks.1.size = n:4294966608", ".warnings [0]"}},
      // Plain in every way but N: listed in full.
      {"two sizes of sector",
       ImageBuilder().AddDisk("N").AddTrack(0, {Sector{{0, 0, 1, 1}, 256}, Sector{{0, 0, 2, 2}, 512}}).bytes(),
       {"disk 0 media 0x00 2D size 1488 name \"N\" protect off", "  track 0 sectors 2 00:00:01:01 00:00:02:02",
        kNoBlockLine},
       {}},
  };
}

// Each of DamagedCases listed, in text and as a document.
TEST_F(D88infoTest, SaysWhatTheBytesSay) {
  const std::vector<DamagedCase> cases = DamagedCases();
  std::vector<std::filesystem::path> documents;
  std::vector<std::vector<std::string>> wanted;
  for (const DamagedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write(c.bytes);
    std::vector<std::string> lines = c.lines;
    for (std::string& line : lines) {
      if (line == "CUT") line = "  cut with progcut --disk 0 " + d88test::ShellWord(path);
    }
    const auto result = Run({path});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    std::vector<std::string> listed = ListingLines(result.out);
    if (!c.whole && listed.size() > lines.size()) listed.resize(lines.size());
    EXPECT_EQ(listed, lines);
    const auto json = Run({"--json", path});
    EXPECT_EQ(json.exitStatus, 0);
    documents.push_back(dir / (std::string("document") + std::to_string(documents.size()) + ".json"));
    d88test::WriteFile(documents.back(), image_builder::Bytes(json.out.begin(), json.out.end()));
    wanted.push_back(c.json);
  }
  if (!d88test::CanReadJson()) GTEST_SKIP() << "no Python 3 here to read the documents";
  const std::vector<std::string> flattened = d88test::FlattenJson(documents);
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    for (const std::string& line : wanted[i]) {
      EXPECT_NE(flattened[i].find("\n" + line + "\n"), std::string::npos) << line;
    }
  }
}

// --- An image from standard input -------------------------------------------------

// `listing` of a file as the same bytes from standard input list: each
// cut-with line a hint to save the image first, the rest as it is.
std::string AsFromStandardInput(const std::string& listing) {
  const std::string cut = "  cut with progcut --disk ";
  std::string result;
  for (std::size_t at = 0; at < listing.size();) {
    const std::size_t end = std::min(listing.find('\n', at), listing.size() - 1) + 1;
    std::string line = listing.substr(at, end - at);
    if (line.rfind(cut, 0) == 0) {
      const std::string index = line.substr(cut.size(), line.find(' ', cut.size()) - cut.size());
      line = "  to cut it, save the image as FILE first: progcut --disk " + index + " FILE" +
             (line.size() > 1 && line[line.size() - 2] == '\r' ? "\r\n" : "\n");
    }
    result += line;
    at = end;
  }
  return result;
}

// The same bytes through a pipe and as a file: the same listing, in each
// form, but for the file's name, which is "-", and the cut-with lines.
TEST_F(D88infoTest, StandardInputListsAsItsFile) {
  std::vector<std::pair<std::string, image_builder::Bytes>> images;
  for (const d88test::DamagedImage& c : d88test::DamagedImages()) images.emplace_back(c.name, c.image.bytes());
  for (const char* kind : {"two-disks", "size-zero", "worn"}) {
    images.emplace_back(kind, image_builder::SampleImage(kind, 4)->bytes());
  }
  std::vector<std::filesystem::path> documents;
  for (const auto& [name, bytes] : images) {
    SCOPED_TRACE(name);
    const std::string path = dir.Write(bytes);
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--ids"}}) {
      std::vector<std::string> args = options;
      args.push_back(path);
      const auto file = Run(args);
      args.back() = "-";
      const auto stream = Run(args, Piped(bytes));
      EXPECT_EQ(stream.exitStatus, 0);
      EXPECT_EQ(stream.err, "");
      // Read whole: a long path (a Windows temporary one) breaks the file's
      // cut-with line, and the hint in its place is one line.
      EXPECT_EQ(d88test::Unwrapped(stream.out), AsFromStandardInput(d88test::Unwrapped(file.out)));
    }
    const auto file = Run({"--json", path});
    const auto stream = Run({"--json", "-"}, Piped(bytes));
    EXPECT_EQ(stream.exitStatus, 0);
    const std::string head = "{\"file\":\"-\",\"file_bytes\":\"2d\",";
    const std::size_t rest = file.out.find("\"disks\":");
    ASSERT_NE(rest, std::string::npos);
    EXPECT_EQ(stream.out, head + file.out.substr(rest));
    documents.push_back(dir / (std::string("stream") + std::to_string(documents.size()) + ".json"));
    d88test::WriteFile(documents.back(), image_builder::Bytes(stream.out.begin(), stream.out.end()));
  }
  if (!d88test::CanReadJson()) GTEST_SKIP() << "no Python 3 here to read the documents";
  for (const std::string& flattened : d88test::FlattenJson(documents)) {
    EXPECT_NE(flattened.find("\n.file = s:" + console::HexBytes("-") + "\n"), std::string::npos) << flattened;
  }
}

TEST_F(D88infoTest, AnEmptyStreamHoldsNoDisk) {
  const auto listed = Run({"-"}, Piped({}));
  EXPECT_EQ(listed.exitStatus, 0);
  EXPECT_EQ(listed.out, d88test::WithPlatformLineEnds("no complete disk image\n"));
  EXPECT_EQ(listed.err, "");
  EXPECT_EQ(Run({"--json", "-"}, Piped({})).out,
            d88test::WithPlatformLineEnds("{\"file\":\"-\",\"file_bytes\":\"2d\",\"disks\":[],\"warnings\":[]}\n"));
}

TEST_F(D88infoTest, AStreamPastTheBoundCannotBeRead) {
  // One byte past 256 MiB, under a limit of address space 32 MiB above it
  // where one can be set: nothing is listed.
  d88test::RunOptions options = Piped(image_builder::StandardImage().bytes());
  options.inputZeros = (256LL << 20) - static_cast<long long>(options.inputBytes.size()) + 1;
  if (d88test::WhyNoAddressSpaceLimit() == nullptr) options.addressSpaceLimit = static_cast<long>((256LL + 32) << 20);
  for (const char* form : {"--ids", "--json"}) {
    SCOPED_TRACE(form);
    const auto result = Run({form, "-"}, options);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, d88test::WithPlatformLineEnds("d88info: cannot read -: File too large\n"));
  }
}

TEST_F(D88infoTest, ATerminalIsNeverReadAsAnImage) {
  if (!d88test::IsPosix()) GTEST_SKIP() << "needs a pseudo-terminal";
  d88test::RunOptions options = d88test::InDirectory(dir.path());
  options.terminalInput = true;
  const auto result = Run({"-"}, options);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "d88info: will not read the image from a terminal: redirect standard input, or name the file\n");
}

// The summary takes "-" among its files: standard input's disks are lines
// of a file named "-", as those of a file of the same bytes; standard
// input that is a terminal is one line saying so, the other files go on,
// and the status is 1.
TEST_F(D88infoTest, TheSummaryTakesStandardInputAmongItsFiles) {
  d88test::WriteFile(dir / "game.d88", image_builder::StandardImage(4).bytes());
  const image_builder::Bytes worn = image_builder::SampleImage("worn", 4)->bytes();
  d88test::WriteFile(dir / "w", worn);
  const auto file = Run({"-s", "game.d88", "w"});
  const auto stream = Run({"-s", "game.d88", "-"}, Piped(worn));
  EXPECT_EQ(stream.exitStatus, 0);
  EXPECT_EQ(stream.err, "");
  std::string expected = file.out;
  for (std::size_t at = 0; (at = expected.find("\nw ", at)) != std::string::npos;) expected[++at] = '-';
  EXPECT_EQ(stream.out, expected);
  const auto cut = d88test::RunProgram(PROGCUT_PATH, {PROGCUT_PATH, "-o", "-", "w"}, Options());
  ASSERT_EQ(cut.exitStatus, 0);
  const std::string wornCrc = d88test::Crc32Text(image_builder::Bytes(cut.out.begin(), cut.out.end()));
  EXPECT_NE(stream.out.find("\n-           0 2D         9     144 " + wornCrc + " partial 0-55    3 \"WORN\""),
            std::string::npos)
      << stream.out;

  // So is the listing of several files: "-" named as given, and the hint
  // in place of its cut-with line.
  const auto listing = Run({"game.d88", "-"}, Piped(worn));
  EXPECT_EQ(listing.exitStatus, 0);
  const std::string whole = d88test::Unwrapped(listing.out);
  EXPECT_NE(whole.find(d88test::WithPlatformLineEnds("\nfile -\ndisk 0 ")), std::string::npos) << whole;
  EXPECT_NE(whole.find("\n  to cut it, save the image as FILE first: progcut --disk 0 FILE"), std::string::npos)
      << whole;
  EXPECT_EQ(whole.find("--disk 0 -"), std::string::npos) << whole;

  const auto json = Run({"-s", "--json", "-"}, Piped(worn));
  EXPECT_EQ(json.exitStatus, 0);
  EXPECT_EQ(json.out.rfind("{\"files\":[{\"file\":\"-\",\"file_bytes\":\"2d\",\"disks\":[{\"index\":0,", 0), 0u)
      << json.out;

  if (!d88test::IsPosix()) GTEST_SKIP() << "needs a pseudo-terminal";
  d88test::RunOptions options = Options();
  options.terminalInput = true;
  const auto terminal = Run({"-s", "-", "game.d88"}, options);
  EXPECT_EQ(terminal.exitStatus, 1);
  EXPECT_EQ(terminal.err,
            "d88info: will not read the image from a terminal: redirect standard input, or name the file\n");
  EXPECT_EQ(terminal.out,
            "FILE     DISK MEDIA TRACKS SECTORS CRC32    BLOCK        WARN NAME\n"
            "-           - will not read the image from a terminal\n"
            "game.d88    0 2D         8     128 " +
                d88test::Crc32Text(image_builder::ExpectedProg()) + " complete        0 \"STANDARD\"\n");
}

TEST_F(D88infoTest, AFileNamedDashIsGivenAsDotSlashDash) {
  d88test::WriteFile(dir / "-", image_builder::StandardImage(4).bytes());
  const auto named = Run({"./-"}, Piped({}));
  EXPECT_EQ(named.exitStatus, 0);
  EXPECT_NE(named.out.find(d88test::WithPlatformLineEnds("\n  cut with progcut --disk 0 ./-\n")), std::string::npos)
      << named.out;
  // "-" alone, after -- too, is standard input, here an empty pipe.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-"}, {"--", "-"}}) {
    EXPECT_EQ(Run(args, Piped({})).out, d88test::WithPlatformLineEnds("no complete disk image\n"));
  }
}

}  // namespace
