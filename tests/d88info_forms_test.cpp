// d88info's forms (the compact listing, --ids, -s and --json) on damaged
// and fuzzed images, each checked against the independent reading of the
// file in tests/d88_model.h: the JSON document, read by Python's parser, value
// by value; the text listings and the summary line by line, whole again,
// and within 80 columns.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "console/display_text.h"
#include "console/hex_text.h"
#include "image_builder/image_builder.h"
#include "image_builder/sample_images.h"
#include "info_command/listing.h"
#include "prog_block/prog_block.h"
#include "tests/d88_model.h"
#include "tests/listing_model.h"
#include "tests/test_files.h"
#include "tests/test_support.h"

namespace {

using d88test::D88Model;
using d88test::ModelBlock;
using d88test::ModelSector;
using image_builder::Bytes;
using image_builder::ImageBuilder;

// Lines in json_flatten.py's form.
class Flat {
 public:
  // Writes one line for an object or array with its count of members, not the members themselves:
  // Container(".disks", '[', 2) gives ".disks [2]". The count must equal the number of direct
  // members then written, or the document and the expectation differ on this line.
  void Container(const std::string& path, char open, std::size_t count) {
    text += path + " " + open + std::to_string(count) + (open == '{' ? "}" : "]") + "\n";
  }
  // Takes 64 bits with a sign, so that a 32-bit field with its top bit set and a negative warning
  // value both keep their value in one form.
  void Number(const std::string& path, std::int64_t value) { text += path + " = n:" + std::to_string(value) + "\n"; }
  // The value goes out in hex, so a quote, a control byte or a line break in it cannot split or
  // imitate a line: "2D" is written as s:3244.
  void String(const std::string& path, std::string_view value) {
    text += path + " = s:" + console::HexBytes(value) + "\n";
  }
  void Bool(const std::string& path, bool value) { text += path + " = b:" + (value ? "true" : "false") + "\n"; }
  void Null(const std::string& path) { text += path + " = null\n"; }
  std::string text;
};

// An empty list is the one line "path [0]".
void FlatSlots(Flat& flat, const std::string& path, const std::vector<int>& slots) {
  flat.Container(path, '[', slots.size());
  for (std::size_t i = 0; i < slots.size(); ++i) flat.Number(path + "." + std::to_string(i), slots[i]);
}

// Writes no container line: c, h, r and n are members of the object at `path` itself, so the count
// given for that object must include these four.
void FlatId(Flat& flat, const std::string& path, const d88::SectorId& id) {
  flat.Number(path + ".c", id.c);
  flat.Number(path + ".h", id.h);
  flat.Number(path + ".r", id.r);
  flat.Number(path + ".n", id.n);
}

void FlatBlock(Flat& flat, const std::string& path, const ModelBlock& block) {
  // The 12 members are written whatever the block holds. One that has no value is null, never left
  // out, so the count is fixed.
  flat.Container(path, '{', 12);
  flat.Bool(path + ".complete", block.Complete());
  flat.Bool(path + ".nothing_to_cut", block.nothingToCut);
  if (block.lead) {
    flat.Number(path + ".lead", *block.lead);
  } else {
    flat.Null(path + ".lead");
  }
  flat.Number(path + ".run", block.run);
  if (block.stop) {
    // Indexed by the number of the model's reason, so the order here must follow that enumeration,
    // and a reason added there needs its name added here.
    const char* reasons[] = {"missing", "absent", "short", "cut"};
    // Seven members: track, the four of the ID, reason and bytes.
    flat.Container(path + ".stop", '{', 7);
    flat.Number(path + ".stop.track", block.stop->track);
    FlatId(flat, path + ".stop", block.stop->id);
    flat.String(path + ".stop.reason", reasons[static_cast<int>(block.stop->reason)]);
    flat.Number(path + ".stop.bytes", block.stop->bytes);
  } else {
    flat.Null(path + ".stop");
  }
  FlatSlots(flat, path + ".data", block.data);
  FlatSlots(flat, path + ".zero", block.zero);
  FlatSlots(flat, path + ".crc", block.crc);
  FlatSlots(flat, path + ".deleted", block.deleted);
  FlatSlots(flat, path + ".status", block.status);
  // Without digests both members are null. With them, the CRC-32 is worked out by the tests' own
  // Crc32Text from the model's bytes, while the SHA-256 is the one prog_block gives.
  const std::optional<prog_block::BlockDigests> digests = block.Digests();
  if (digests) {
    flat.String(path + ".crc32", d88test::Crc32Text(block.bytes));
    flat.String(path + ".sha256", digests->Sha256Text());
  } else {
    flat.Null(path + ".crc32");
    flat.Null(path + ".sha256");
  }
}

const char* KindName(d88::WarningKind kind) {
  // In the order of d88::WarningKind, whose number is the index: a kind put in the middle there
  // must be put at the same place here.
  static const char* const kNames[] = {"disk_past_file_end",      "bytes_after_last_disk", "disks_not_indexed",
                                       "track_in_disk_header",    "track_shares_offset",   "sector_counts_disagree",
                                       "sector_count_not_walked", "duplicate_sector_id",   "data_size_not_nominal",
                                       "disk_size_zero",          "disk_size_too_large",   "next_header_doubtful",
                                       "tracks_past_disk_size",   "track_before_disk",     "sectors_after_count"};
  return kNames[static_cast<int>(kind)];
}

void FlatWarnings(Flat& flat, const std::string& path, const std::vector<d88::Warning>& warnings) {
  flat.Container(path, '[', warnings.size());
  for (std::size_t i = 0; i < warnings.size(); ++i) {
    const d88::Warning& w = warnings[i];
    const std::string at = path + "." + std::to_string(i);
    // Ten members: the four of the ID and six others. Those a kind has no use for are written too,
    // with the values the warning holds.
    flat.Container(at, '{', 10);
    flat.String(at + ".kind", KindName(w.kind));
    flat.Number(at + ".track", w.track);
    FlatId(flat, at, w.id);
    flat.Number(at + ".offset", w.offset);
    flat.Number(at + ".value", w.value);
    flat.Number(at + ".other", w.other);
    // The words come from the same WarningText the library offers, so this line checks that the
    // document carries them, not that they are well put; d88info_test compares them with literal
    // text.
    flat.String(at + ".text", info_command::WarningText(w));
  }
}

void FlatSector(Flat& flat, const std::string& at, const ModelSector& s) {
  flat.Container(at, '{', 10);
  FlatId(flat, at, {s.c, s.h, s.r, s.n});
  flat.Number(at + ".count", s.sectorCount);
  flat.Number(at + ".size", s.dataSize);
  flat.Number(at + ".stored", s.stored);
  flat.Number(at + ".density", s.density);
  flat.Number(at + ".deleted", s.deletedMark);
  flat.Number(at + ".status", s.status);
}

void FlatDisk(Flat& flat, const std::string& at, D88Model& model, std::int32_t index) {
  // The block and the warnings are worked out before Select, so that whichever disk those calls
  // leave selected, the calls below read disk `index`: Current and ListSectorRecords take no disk
  // number. The disk is then copied, so its fields do not hang on later calls to the model.
  const ModelBlock block = d88test::BlockOf(model, index);
  const std::vector<d88::Warning> warnings = model.CheckDisk(index);
  model.Select(index);
  const d88test::ModelDisk disk = *model.Current();
  flat.Container(at, '{', 11);
  flat.Number(at + ".index", index);
  flat.Number(at + ".offset", model.DiskOffset(index));
  // A negative result means that the disk repeats no earlier one, which the document says with
  // null.
  if (model.SameAs(index) >= 0) {
    flat.Number(at + ".same_as", model.SameAs(index));
  } else {
    flat.Null(at + ".same_as");
  }
  // Through 32 bits without a sign, as the header stores it: 0x80000000 is 2147483648 here, not
  // -2147483648.
  flat.Number(at + ".size", static_cast<std::uint32_t>(disk.diskSize));
  flat.Number(at + ".media", disk.mediaType);
  flat.Number(at + ".write_protect", disk.writeProtect);
  flat.String(at + ".name", console::ShiftJisToUtf8(disk.name));
  // Hex twice over: the document's value is itself hex text, and String turns that text into hex
  // again. The byte 0x41 is "41" in the document and s:3431 in the flattened line.
  flat.String(at + ".name_bytes", console::HexBytes(disk.name));
  std::vector<std::int32_t> tracks;
  // A track is in the document only where at least one sector is found on it, so a place in the
  // array is not a track number: with sectors on tracks 0 and 3 alone, .tracks.1.index is 3.
  for (std::int32_t track = 0; track < 164; ++track) {
    if (!model.ListSectorRecords(track).empty()) tracks.push_back(track);
  }
  flat.Container(at + ".tracks", '[', tracks.size());
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    const std::string trackAt = at + ".tracks." + std::to_string(t);
    const std::vector<ModelSector> sectors = model.ListSectorRecords(tracks[t]);
    flat.Container(trackAt, '{', 3);
    flat.Number(trackAt + ".index", tracks[t]);
    // An offset that reads as negative is given as stored: -16 is 4294967280.
    flat.Number(trackAt + ".offset",
                static_cast<std::uint32_t>(disk.trackOffsets[static_cast<std::size_t>(tracks[t])]));
    flat.Container(trackAt + ".sectors", '[', sectors.size());
    for (std::size_t s = 0; s < sectors.size(); ++s)
      FlatSector(flat, trackAt + ".sectors." + std::to_string(s), sectors[s]);
  }
  FlatBlock(flat, at + ".block", block);
  FlatWarnings(flat, at + ".warnings", warnings);
}

// The document d88info --json must write for `file`, flattened.
std::string ExpectedJson(const Bytes& file, const std::string& path) {
  D88Model model(file);
  Flat flat;
  // The root's path is empty, so its line begins with the space before the brace, and the paths of
  // its members begin with a dot.
  flat.Container("", '{', 4);
  flat.String(".file", path);
  flat.String(".file_bytes", console::HexBytes(path));
  flat.Container(".disks", '[', static_cast<std::size_t>(model.DiskCount()));
  for (std::int32_t index = 0; index < model.DiskCount(); ++index) {
    FlatDisk(flat, ".disks." + std::to_string(index), model, index);
  }
  // The warnings about the file as a whole, apart from those FlatDisk writes under each disk.
  FlatWarnings(flat, ".warnings", model.CheckFileEnd());
  return flat.text;
}

// Where two flattened documents first differ, line by line.
std::string FirstDifference(const std::string& got, const std::string& expected) {
  std::istringstream a(got), b(expected);
  std::string lineA, lineB;
  for (int line = 1;; ++line) {
    // Both sides are read on every turn, before either result is looked at, so that they stay on
    // the same line number.
    const bool moreA = static_cast<bool>(std::getline(a, lineA));
    const bool moreB = static_cast<bool>(std::getline(b, lineB));
    if (!moreA && !moreB) return "no difference";
    // Whether each side still had a line is compared as well as the text, since a side that has
    // ended can leave a string equal to the other's line, such as an empty one.
    if (lineA != lineB || moreA != moreB) {
      return "line " + std::to_string(line) + ": got \"" + (moreA ? lineA : "(end)") + "\", expected \"" +
             (moreB ? lineB : "(end)") + "\"";
    }
  }
}

// The images: a standard disk with one fault each, the sample kinds, the
// fuzz regression inputs, and standard and worn disks with bytes changed
// at random.
std::vector<Bytes> Images() {
  std::vector<Bytes> images;
  const std::vector<std::function<void(ImageBuilder&)>> damages = {
      [](ImageBuilder&) {},
      [](ImageBuilder& b) { b.PatchStatus(2, 3, 0xB0).PatchDeletedMark(3, 0, 0x10).PatchStatus(4, 1, 0x42); },
      [](ImageBuilder& b) { b.PatchR(2, 4, 0x55); },
      [](ImageBuilder& b) { b.PatchTrackOffset(4, 0); },
      [](ImageBuilder& b) { b.PatchDataSize(5, 15, 100); },
      [](ImageBuilder& b) { b.Truncate(b.DataAt(3, 2) + 10); },
      [](ImageBuilder& b) { b.PatchSectorCount(3, 5, 17).PatchSectorCount(4, 1, 0); },
      [](ImageBuilder& b) { b.PatchR(5, 8, 3).PatchN(7, 0, 0).PatchDensity(0, 0, 0x40); },
      [](ImageBuilder& b) {
        // Offsets count from the start of the disk and SectorAt from the start of the file, hence
        // the subtraction. Track 7 is sent into the 688-byte header, and track 6 to the first
        // sector of track 1, at 688 + 16 x 272 = 5040.
        b.PatchTrackOffset(7, 100).PatchTrackOffset(6, static_cast<std::uint32_t>(b.SectorAt(1, 0) - b.DiskStart(0)));
      },
      [](ImageBuilder& b) { b.PatchDiskSize(static_cast<std::uint32_t>(b.bytes().size() + 5)); },
      [](ImageBuilder& b) { b.PatchR(0, 0, 16).PatchR(0, 15, 1); },
      [](ImageBuilder& b) { b.AddDisk("\x95\x5c\x1b\x85\x40\xc2\x9b"); },
  };
  for (const auto& damage : damages) {
    // A new standard disk for each entry, so that one entry's faults never add to another's.
    ImageBuilder builder = image_builder::StandardImage(4);
    damage(builder);
    images.push_back(builder.bytes());
  }
  // More warnings than d88info holds while it lists a disk (1,024): 1,500
  // IDs each stored twice, and the checks run again for them.
  std::vector<image_builder::Sector> twice;
  // The ID depends on i % 1500 alone, so header 1500 repeats header 0. C takes the part above a
  // byte: i = 300 gives C 1 and R 44. 128 bytes is the nominal size for N 0, so no size warning
  // joins the repeats.
  for (int i = 0; i < 3000; ++i) {
    twice.push_back(image_builder::Sector{
        {static_cast<std::uint8_t>(i % 1500 / 256), 0, static_cast<std::uint8_t>(i % 1500), 0}, 128});
  }
  images.push_back(ImageBuilder().AddDisk("TWICE").AddTrack(0, twice).bytes());
  for (const std::string_view kind : image_builder::kSampleImageKinds) {
    if (kind == "hostile" || kind == "many-disks") continue;
    images.push_back(image_builder::SampleImage(kind, 4)->bytes());
  }
  // A directory is read in no set order, so the number a trace gives one of these images may
  // differ between machines. Each file must be readable, as its bytes are taken without a check.
  for (const auto& entry : std::filesystem::directory_iterator(D88_FUZZ_REGRESSIONS)) {
    images.push_back(*d88test::ReadFile(entry.path()));
  }
  // A fixed seed: every run changes the same bytes, and a failure can be repeated.
  std::mt19937 random(19);
  const Bytes bases[] = {image_builder::StandardImage(4).bytes(), image_builder::SampleImage("worn", 4)->bytes()};
  for (int i = 0; i < 40; ++i) {
    Bytes image = bases[i % 2];
    // Bytes of the disk header and of the first tracks' sector headers.
    const std::size_t reach = std::min<std::size_t>(image.size(), 688 + 6 * 16 * 272);
    // One to eight changes within the first 26,800 bytes, the header and six tracks. Two may fall
    // on one byte, or write the value already there, so an image may come out with fewer.
    for (std::uint32_t k = 0, changes = 1 + random() % 8; k < changes; ++k) {
      image[random() % reach] = static_cast<std::uint8_t>(random());
    }
    // About one image in four is cut, to a length from 0 to one byte less than it had: the empty
    // file is possible.
    if (random() % 4 == 0) image.resize(random() % image.size());
    images.push_back(image);
  }
  return images;
}

TEST(D88infoForms, AgreeWithTheModelOnDamagedAndFuzzedImages) {
  if (!d88test::CanReadJson()) GTEST_SKIP() << "no Python 3 here";
  d88test::TempDir dir;
  const std::vector<Bytes> images = Images();
  std::vector<std::filesystem::path> documents;
  std::vector<std::string> paths;
  std::vector<d88test::RunResult> compact, ids, summaries;
  for (std::size_t i = 0; i < images.size(); ++i) {
    const std::string path = (dir / ("image" + std::to_string(i) + ".d88")).string();
    d88test::WriteFile(path, images[i]);
    paths.push_back(path);
    // The arguments are taken by value because the program's name is put before them and the path
    // after them, leaving any option ahead of the file.
    const auto run = [&](std::vector<std::string> args) {
      args.insert(args.begin(), D88INFO_PATH);
      args.push_back(path);
      d88test::RunOptions options = d88test::InDirectory(dir.path());
      options.environment = {{"LC_ALL", "C.UTF-8"}};
      return d88test::RunProgram(D88INFO_PATH, args, options);
    };
    const d88test::RunResult json = run({"--json"});
    // Stops the test at once, as each document must stand at its image's index for the comparisons
    // below.
    ASSERT_EQ(json.exitStatus, 0) << path << json.err;
    documents.push_back(dir / ("image" + std::to_string(i) + ".json"));
    d88test::WriteFile(documents.back(), Bytes(json.out.begin(), json.out.end()));
    compact.push_back(run({}));
    ids.push_back(run({"--ids"}));
    summaries.push_back(run({"-s"}));
  }
  // All documents are flattened in one call after the runs, rather than one by one.
  const std::vector<std::string> flattened = d88test::FlattenJson(documents);
  for (std::size_t i = 0; i < images.size(); ++i) {
    SCOPED_TRACE("image " + std::to_string(i));
    const std::string expected = ExpectedJson(images[i], paths[i]);
    // Compared as a single truth value, so that a failure prints the first line that differs and
    // not two whole documents.
    EXPECT_TRUE(flattened[i] == expected) << FirstDifference(flattened[i], expected);
    D88Model model(images[i]);
    EXPECT_EQ(d88test::TrackLines(compact[i].out), d88test::ExpectedListedTrackLines(model, false));
    EXPECT_EQ(d88test::TrackLines(ids[i].out), d88test::ExpectedListedTrackLines(model, true));
    EXPECT_EQ(d88test::RepeatLines(compact[i].out), d88test::ExpectedRepeatLines(model));
    // Every line of both listings, whole again, as the model says; in
    // UTF-8, but ASCII where the program finds no UTF-8 locale (under an
    // emulator).
    const bool utf8 = !d88test::UnderEmulator();
    const console::TextForm form = utf8 ? console::TextForm::kUtf8 : console::TextForm::kAscii;
    const auto charset = utf8 ? console::TerminalCharset::kUtf8 : console::TerminalCharset::kOther;
    EXPECT_EQ(d88test::Unwrapped(compact[i].out),
              d88test::WithPlatformLineEnds(d88test::ExpectedListing(model, paths[i], false, form, charset)));
    EXPECT_EQ(d88test::Unwrapped(ids[i].out),
              d88test::WithPlatformLineEnds(d88test::ExpectedListing(model, paths[i], true, form, charset)));
    EXPECT_EQ(d88test::Unwrapped(summaries[i].out),
              d88test::WithPlatformLineEnds(d88test::ExpectedSummary(model, paths[i], form, charset)));
    // Only the summary's width is checked here; EveryLineWithin80Columns measures the listings.
    EXPECT_LE(d88test::WidestLine(summaries[i].out), 80u);
  }
}

// A disk of `cylinders` cylinders of `heads` sides, each track `sectors`
// sectors of 128 << n bytes stored in the order `order` gives (R from 1),
// with the density byte `density`.
ImageBuilder FormattedDisk(std::string_view name, std::uint8_t media, int cylinders, int heads, int sectors,
                           std::uint8_t n, const std::function<int(int)>& order, std::uint8_t density = 0) {
  ImageBuilder builder;
  builder.AddDisk(name, media);
  for (int c = 0; c < cylinders; ++c) {
    for (int h = 0; h < heads; ++h) {
      std::vector<image_builder::Sector> track;
      for (int i = 0; i < sectors; ++i) {
        image_builder::Sector sector{
            {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(order(i)), n},
            128 << n};
        // Set apart, since the initializer above gives only the ID and the data size.
        sector.density = density;
        track.push_back(sector);
      }
      // Sides alternate within a cylinder: with two heads, cylinder 3 side 1 is track 7; with one
      // head, the track is the cylinder.
      builder.AddTrack(c * heads + h, track);
    }
  }
  return builder;
}

// Every line of every text form within 80 columns, over disks of each
// kind, a set of ten, a damaged one and names that take their most
// columns, in UTF-8 and in ASCII (where a name's byte may take four); and
// the listings, their lines whole again, the model's.
TEST(D88infoForms, EveryLineWithin80Columns) {
  const auto inOrder = [](int i) { return i + 1; };
  // 26 sectors stored two apart, 1, 14, 2, 15, ...: no two R in a row.
  const auto twoApart = [](int i) { return i % 2 == 0 ? i / 2 + 1 : i / 2 + 14; };
  std::vector<std::pair<std::string, Bytes>> images = {
      {"2D", image_builder::StandardImage(40).bytes()},
      {"2DD", FormattedDisk("2DD", 0x10, 80, 2, 16, 1, inOrder).bytes()},
      {"2HD of 1,024-byte sectors", FormattedDisk("2HD", 0x20, 77, 2, 8, 3, inOrder).bytes()},
      {"2HD of 26 sectors two apart", FormattedDisk("2HD 26", 0x20, 77, 2, 26, 1, twoApart).bytes()},
      {"1D in single density", FormattedDisk("1D", 0x30, 40, 1, 16, 1, inOrder, 0x40).bytes()},
      {"worn", image_builder::SampleImage("worn")->bytes()},
  };
  ImageBuilder set;
  for (int disk = 0; disk < 10; ++disk) {
    // Sixteen bytes of Shift_JIS, or of controls: the widest names there are.
    const std::string name =
        disk % 2 == 0 ? "\x83\x51\x81\x5b\x83\x80\x83\x66\x83\x42\x83\x58\x83\x4e\x82\x50" : std::string(16, '\x1b');
    // Sixteen ESC bytes, each shown as the four characters \x1b, take 64 of the 80 columns.
    set.AddDisk(name);
    for (int track = 0; track < 8; ++track) set.AddTrack(track, image_builder::StandardTrack(track));
  }
  images.emplace_back("a set of 10 disks", set.bytes());
  d88test::TempDir dir;
  for (std::size_t i = 0; i < images.size(); ++i) {
    const std::string path = (dir / ("image" + std::to_string(i) + ".d88")).string();
    d88test::WriteFile(path, images[i].second);
    D88Model model(images[i].second);
    for (const char* locale : {"C.UTF-8", "C"}) {
      // A file or a pipe on Windows is UTF-8 whatever the locale; a program
      // under an emulator finds no UTF-8 locale.
      const bool utf8 = !d88test::UnderEmulator() && (std::string(locale) != "C" || !d88test::IsPosix());
      for (const char* option : {"", "--ids", "-s"}) {
        SCOPED_TRACE(images[i].first + " " + locale + " " + option);
        std::vector<std::string> argv = {D88INFO_PATH};
        // The empty option stands for the plain listing and is not passed on, since an empty
        // argument would count as a file name.
        if (option[0] != '\0') argv.emplace_back(option);
        argv.push_back(path);
        d88test::RunOptions options = d88test::InDirectory(dir.path());
        options.environment = {{"LC_ALL", locale}};
        const d88test::RunResult run = d88test::RunProgram(D88INFO_PATH, argv, options);
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_LE(d88test::WidestListingLine(run.out), 80u) << run.out;
        // The summary's width has been checked by now; its text is compared with the model's in
        // the test above. The comparison is of characters, not of pointers.
        if (option == std::string("-s")) continue;
        const console::TextForm form = utf8 ? console::TextForm::kUtf8 : console::TextForm::kAscii;
        const auto charset = utf8 ? console::TerminalCharset::kUtf8 : console::TerminalCharset::kOther;
        // With -s gone, an option that is not empty can only be --ids, so this test tells the
        // model which of the two listings to expect.
        EXPECT_EQ(d88test::Unwrapped(run.out), d88test::WithPlatformLineEnds(d88test::ExpectedListing(
                                                   model, path, option[0] != '\0', form, charset)));
      }
    }
  }
}

}  // namespace
