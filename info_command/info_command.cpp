// d88info FILE: lists what a D88 file holds, read-only. For every disk image
// one line with its index, media type, size field, name and write protect;
// under it, one line for every track that holds sectors: a plain track (R
// in order, one C, H and N, ordinary sectors) in short, any other with its
// IDs in stored order and the flags of those that are not ordinary; then
// the block that progcut would cut from that image, and a line for each
// fault the checks find. Disks that are an earlier disk's bytes again (a
// size field of 0) are one line together.
//
//   disk 0 media 0x00 2D size 348848 name "SAMPLE" protect off
//     track 0  C 0 H 0 R 1-16 N 1  16 x 256
//     track 2 sectors 16 01:00:F7:01 01:00:02:01[crc-data] ...
//     block lead 256 run 63/63 data 0-63 zero - crc 1
//     cut with progcut --disk 0 FILE
//     warning track 5 sector 02:01:03:01 stored 2 times: only the first can be read
//
// --ids lists every track in full; --json writes the same walk as one JSON
// document. Both are printed as they are read, a part of a track at a
// time, so that memory does not grow with the image, however many headers
// a track holds.

#include "info_command/info_command.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "command_line/argument_path.h"
#include "command_line/options.h"
#include "console/console_text.h"
#include "console/display_text.h"
#include "d88_version.h"
#include "info_command/listing.h"

namespace progcut {

namespace {

using info::Output;
using info::Records;
using info::kListingPart;

constexpr const char* kProgramName = "d88info";
constexpr const char* kUsage =
    "Usage: %s [--ids|--json] FILE\n"
    "Lists the disk images, tracks and sector IDs of a D88 file, and the block progcut cuts from each.\n";
constexpr const char* kHelpText =
    "Usage: d88info [OPTION]... FILE\n"
    "Lists what a D88 file holds, and only reads it. For each disk image:\n"
    "  disk INDEX media 0xMM MEANING size SIZE name \"NAME\" protect off|on|0xNN\n"
    "  one line for each track that holds sectors. A plain track, whose\n"
    "  sectors run in order of R with one C, H and N, all of 128 << N bytes,\n"
    "  with ordinary flags and all their data in the file, in short (numbers\n"
    "  in decimal):\n"
    "    track INDEX  C C H H R FIRST-LAST N N  COUNT x SIZE\n"
    "  any other with every sector ID C:H:R:N in hex, in stored order, ending\n"
    "  where a read would end:\n"
    "    track INDEX sectors COUNT C:H:R:N[FLAGS] ...\n"
    "  FLAGS only where a sector is not ordinary: crc-id, crc-data (the\n"
    "  controller met a CRC error when the disk was dumped), no-address-mark,\n"
    "  no-data-mark, status-deleted, status=0xNN (another status), deleted (a\n"
    "  deleted-data mark), single-density, size=N (a data size other than\n"
    "  128 << N), stored=N (the file ends after N of its data bytes);\n"
    "  density=0xNN and deleted=0xNN for other values of those bytes.\n"
    "  and what progcut writes to PROG when it cuts that disk:\n"
    "    block [complete] lead BYTES|missing run K/63 [stop C:H:R:N track T\n"
    "      missing|absent|short N|cut N] data SLOTS zero SLOTS\n"
    "      [crc SLOTS] [deleted SLOTS] [status SLOTS]\n"
    "  lead: bytes of the lead sector in slot 0; run: sectors of the run read\n"
    "  in full into slots 1 to 63; stop: the sector the run stopped at, and\n"
    "  why (not on its track, track absent, data size N below 256, or the file\n"
    "  ends after N of its bytes); data, zero: the slots (0 to 63, 256 bytes\n"
    "  each) that hold the image's bytes and those left zero, as ranges, or -;\n"
    "  crc, deleted, status: the slots copied from a sector with a CRC error, a\n"
    "  deleted mark or another status. complete: all 64 slots whole and clean.\n"
    "  then, where the disk holds any of the block, the command that cuts it,\n"
    "  FILE quoted for a POSIX shell ($'\\xNN' for bytes the output may not carry):\n"
    "    cut with progcut --disk INDEX FILE\n"
    "  and last a line \"warning ...\" for each fault found: a size past the end\n"
    "  of the file, of 0 or of 2^31 and more, a doubtful header where the size\n"
    "  leads, tracks past the size, before the disk, inside the header or at\n"
    "  another's offset, sector counts that disagree or leave sectors out, an\n"
    "  ID stored twice, a data size other than 128 << N; after the last disk,\n"
    "  bytes or disks that are not listed. Disks that repeat an earlier one (a\n"
    "  size of 0) are one line: disks FIRST-LAST same as disk K (COUNT disks).\n"
    "  --ids          list every sector of every track, plain tracks too\n"
    "  --json         write one JSON document instead (strict UTF-8): every\n"
    "                 disk, track and sector, the block and the warnings\n"
    "  -h, --help     print this help and exit\n"
    "  -V, --version  print the version and exit\n"
    "  --             end of options: the next argument is the file\n"
    "A disk name shows in UTF-8 on a UTF-8 terminal, as its own Shift_JIS bytes\n"
    "in a file, a pipe or on a Shift_JIS terminal, and with bytes outside ASCII\n"
    "as \\xNN on any other terminal; control bytes always show as \\xNN. Exit\n"
    "status 0 (warnings included), or 1 when the file cannot be opened or\n"
    "read, or the listing cannot be written.\n"
    "More: man d88info\n";

enum OptionId { kHelp, kVersion, kIds, kJson };

constexpr OptionSpec kOptions[] = {
    {kHelp, 'h', "help", false},
    {kVersion, 'V', "version", false},
    {kIds, 0, "ids", false},
    {kJson, 0, "json", false},
};

// What the command line asks for, once help and version are out of the way.
struct Request {
  bool ids = false;
  bool json = false;
};

// The warnings of a disk, held until its tracks and its block are
// listed, which come first in every form. Bounded: the buffer is taken
// once, and past it the held warnings are dropped and the checks run
// again on their own when the warnings are due.
class HeldWarnings {
 public:
  static constexpr std::size_t kHeld = 1024;
  HeldWarnings() { held.reserve(kHeld); }
  // The sink the checks report to, which never allocates.
  void operator()(const d88::Warning& warning) {
    if (held.size() < kHeld) {
      held.push_back(warning);
    } else {
      overflowed = true;
    }
  }
  void Clear() {
    held.clear();
    overflowed = false;
  }
  // Moves the warnings held from `first` on before the others.
  void MoveToFront(std::size_t first) {
    std::rotate(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(std::min(first, held.size())), held.end());
  }
  std::size_t Count() const { return held.size(); }
  bool Overflowed() const { return overflowed; }
  const std::vector<d88::Warning>& All() const { return held; }

 private:
  std::vector<d88::Warning> held;
  bool overflowed = false;
};

// What one walk over a disk feeds besides its form: the checks and the
// block, and the buffer the form lists each track through.
struct DiskWalk {
  DiskWalk(d88::D88Image& image, std::int32_t index, Records& buffer, HeldWarnings& held)
      : records(buffer), warnings(held), checks(image, index, d88::SinkFor(held)), block(image) {}
  Records& records;
  HeldWarnings& warnings;
  d88::DiskChecks checks;
  ListedBlock block;
};

// One track, listed once through the buffer, part by part: each part goes
// to the form, the checks and the block in turn.
template <typename Form>
void WalkTrack(d88::D88Image& image, std::int32_t track, DiskWalk& walk, Form& form) {
  const bool checked = walk.checks.BeginTrack(track);
  Records& records = walk.records;
  const auto size = static_cast<std::int32_t>(records.size());
  d88::D88Image::ListingCursor cursor;
  std::int64_t count = 0;
  d88::SectorHeader last;
  for (std::int32_t got; (got = image.ListSectorRecords(track, records.data(), size, cursor)) > 0;) {
    count += got;
    last = records[static_cast<std::size_t>(got - 1)];
    if (checked) walk.checks.Sectors(records.data(), got);
    walk.block.Sectors(track, records.data(), got);
    form.TrackPart(image, track, records, got);
  }
  const std::int64_t lastStored = count > 0 ? info::LastSectorStored(image, cursor, last) : 0;
  // A count cut short by a read error is not listed: the walk stops.
  if (image.GetFileError()) return;
  if (checked) walk.checks.EndTrack(cursor);
  walk.block.EndTrack(track, lastStored);
  if (count > 0) form.EndTrack(image, track, records, count, lastStored);
}

// Disk `index`, in one walk: its tracks in index order, each feeding the
// listing, the checks and the block's report at once; then the block and
// the warnings, which every form shows after the tracks.
template <typename Form>
void ListDisk(d88::D88Image& image, std::int32_t index, std::int32_t sameAs, Records& records, HeldWarnings& held,
              Form& form) {
  const bool selected = image.Select(index);
  if (image.GetFileError()) return;
  if (selected) {
    form.Disk(image, index, sameAs);
  } else {
    form.Unreadable(index, sameAs);
  }
  held.Clear();
  DiskWalk walk(image, index, records, held);
  if (selected && !walk.checks.Ready()) throw std::bad_alloc();
  for (std::int32_t track = 0; track < d88::kTrackCount && selected && !image.GetFileError(); ++track) {
    WalkTrack(image, track, walk, form);
  }
  // A block or a warning read through a failed read would tell of damage
  // that is not there.
  if (image.GetFileError()) return;
  // The header's checks read the byte at the disk's end and the header
  // after it, which the walk has just brought in; they come first all the
  // same.
  const std::size_t before = held.Count();
  if (selected) walk.checks.CheckHeader();
  held.MoveToFront(before);
  if (image.GetFileError()) return;
  form.Block(index, walk.block.Report());
  auto warn = [&image, &form](const d88::Warning& warning) {
    if (!image.GetFileError()) form.Warning(warning);
  };
  if (held.Overflowed()) {
    d88::CheckDisk(image, index, d88::SinkFor(warn));
  } else {
    for (const d88::Warning& warning : held.All()) form.Warning(warning);
  }
  if (image.GetFileError()) return;
  form.EndDisk();
}

// The walk every form shares: every disk, then what follows the last. A
// disk indexed at the offset of an earlier one (after a size field of 0)
// is the same bytes; a form may say so and no more.
template <typename Form>
void ListFile(d88::D88Image& image, Output& out, Form& form) {
  Records records(static_cast<std::size_t>(kListingPart));
  HeldWarnings held;
  if (image.GetDiskCount() == 0 && !image.GetFileError()) form.NoDisk();
  for (std::int32_t index = 0; index < image.GetDiskCount() && out.Ok() && !image.GetFileError(); ++index) {
    const std::int32_t sameAs = d88::SameDiskAs(image, index);
    if (!form.Repeats(index, sameAs)) ListDisk(image, index, sameAs, records, held, form);
  }
  if (!out.Ok() || image.GetFileError()) return;
  auto warn = [&image, &form](const d88::Warning& warning) {
    if (!image.GetFileError()) form.Warning(warning);
  };
  d88::CheckFileEnd(image, d88::SinkFor(warn));
  if (!image.GetFileError()) form.End();
}

void PrintFailure(const char* what, const std::filesystem::path& path, const std::error_code& error) {
  std::fprintf(stderr, "%s: %s %s: %s\n", kProgramName, what, PathText(path, stderr, StreamTextForm(stderr)).c_str(),
               error.message().c_str());
}

int List(const std::filesystem::path& path, const Request& request) {
  d88::D88Image image;
  if (!image.Open(path)) {
    PrintFailure("cannot open", path, image.GetFileError());
    return 1;
  }
  Output out;
  if (request.json) {
    info::JsonListing form(out, path);
    ListFile(image, out, form);
  } else {
    info::TextListing form(out, path, request.ids);
    ListFile(image, out, form);
  }
  const bool written = out.Finish();
  if (const std::error_code error = image.GetFileError()) {
    PrintFailure("cannot read", path, error);
    return 1;
  }
  if (!written) {
    std::fprintf(stderr, "%s: cannot write the listing\n", kProgramName);
    return 1;
  }
  return 0;
}

int Usage(int argc, const char* const* argv) {
  const char* name = (argc >= 1 && argv[0] != nullptr) ? argv[0] : kProgramName;
  std::fprintf(stderr, kUsage, SystemText(name, StreamTextForm(stderr)).c_str());
  return 1;
}

// Help and version text, whose run fails when it cannot be written.
int PrintAndExit(const std::string& text) { return WriteAndFlush(stdout, text) ? 0 : 1; }

int Run(int argc, const char* const* argv) {
  const CommandLine line = ParseCommandLine(argc, argv, kOptions);
  // In order, as GNU tools act: --help before a wrong option still helps.
  Request request;
  for (const GivenOption& option : line.options) {
    if (option.id == kHelp) return PrintAndExit(kHelpText);
    if (option.id == kVersion) return PrintAndExit(std::string(kProgramName) + " " + D88_VERSION + "\n");
    request.ids = request.ids || option.id == kIds;
    request.json = request.json || option.id == kJson;
  }
  if (line.error != OptionError::kNone) {
    std::fprintf(stderr, "%s: %s\n", kProgramName, SystemText(DescribeError(line), StreamTextForm(stderr)).c_str());
    return Usage(argc, argv);
  }
  if (line.operands.size() != 1) return Usage(argc, argv);
  return List(platform::ArgumentPath(argc, argv, line.operands.front()), request);
}

}  // namespace

int RunInfoCommand(int argc, const char* const* argv) {
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: out of memory\n", kProgramName);
    return 1;
  }
}

}  // namespace progcut
