// d88info FILE...: lists what D88 files hold, read-only, each in one walk
// over its disks (listing_walk.h). For every disk image one line with its
// index, media type, size field, name and write protect; under it, one
// line for every track that holds sectors: a track of ordinary sectors of
// one C, H and N compactly, its R values as runs in stored order, any
// other with its IDs in stored order and the flags of those that are not
// ordinary; then the block that progcut would cut from that image, and a
// line for each fault the checks find. Disks that are an earlier disk's
// bytes again (a size field of 0) are one line together. Every line is
// wrapped within 80 columns.
//
//   disk 0 media 0x00 2D size 348848 name "SAMPLE" protect off
//     track 0  C 0 H 0 R 1-16 N 1  16 x 256
//     track 2  C 1 H 0 R 247,2-16 N 1  16 x 256
//     track 3 sectors 16 01:01:01:01 01:01:02:01[crc-data] ...
//     block lead 256 run 63/63 data 0-63 zero - crc 17
//     cut with progcut --disk 0 FILE
//     warning track 5 sector 02:01:03:01 stored 2 times: only the first can
//         be read
//
// --ids lists every track in full; --json writes the same walk as one JSON
// document; -s sums each disk of every file up in one line. All are
// printed as they are read, a part of a track at a time, so that memory
// does not grow with the image, however many headers a track holds.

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
#include "info_command/listing_walk.h"

namespace progcut {

namespace {

using info::Output;
using info::Records;
using info::kListingPart;

constexpr const char* kProgramName = "d88info";
constexpr const char* kUsage =
    "Usage: %s [-s] [--ids|--json] FILE...\n"
    "Lists the disk images, tracks and sector IDs of D88 files, and the block\n"
    "progcut cuts from each.\n";
constexpr const char* kHelpText =
    "Usage: d88info [OPTION]... FILE...\n"
    "Lists what D88 files hold, and only reads them. For each disk image:\n"
    "  disk INDEX media 0xMM MEANING size SIZE name \"NAME\" protect off|on|0xNN\n"
    "  one line for each track that holds sectors. A track whose sectors have\n"
    "  one C, H and N, 128 << N bytes each, ordinary flags and all their data\n"
    "  in the file, in short, in decimal, R as runs in stored order:\n"
    "    track INDEX  C C H H R RUNS N N  COUNT x SIZE\n"
    "  (R 1-16, or R 247,2-16 where sector 247 is stored first); any other\n"
    "  with every sector ID C:H:R:N in hex, in stored order, ending where a\n"
    "  read would end:\n"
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
    "  why (not on its track, track absent, data size N below 256, or the\n"
    "  file ends after N of its bytes); data, zero: the slots (0 to 63, 256\n"
    "  bytes each) that hold the image's bytes and those left zero, as\n"
    "  ranges, or -; crc, deleted, status: the slots copied from a sector with\n"
    "  a CRC error, a deleted mark or another status. complete: all 64 slots\n"
    "  whole and clean. Then, where the disk holds any of the block, the\n"
    "  command that cuts it, FILE quoted for a POSIX shell ($'\\xNN' for bytes\n"
    "  the output may not carry):\n"
    "    cut with progcut --disk INDEX FILE\n"
    "  and last a line \"warning ...\" for each fault found: a size past the\n"
    "  end of the file, of 0 or of 2^31 and more, a doubtful header where the\n"
    "  size leads, tracks past the size, before the disk, inside the header or\n"
    "  at another's offset, sector counts that disagree or leave sectors out,\n"
    "  an ID stored twice, a data size other than 128 << N; after the last\n"
    "  disk, bytes or disks that are not listed. Disks that repeat an earlier\n"
    "  one (a size of 0) are one line: disks FIRST-LAST same as disk K (COUNT\n"
    "  disks). A line wider than 80 columns goes on on lines indented by four\n"
    "  more, after \" \\\" in a cut-with line. Several FILEs are listed in\n"
    "  turn, each after a line \"file FILE\".\n"
    "  -s, --summary  one line a disk of every FILE, in columns: the file, the\n"
    "                 disk, media, tracks, sectors, the block (complete,\n"
    "                 partial and its slots, or none), warnings and name\n"
    "  --ids          list every sector of every track, compact tracks too\n"
    "  --json         write JSON instead (strict UTF-8): a document a line for\n"
    "                 each FILE, of every disk, track and sector, the block\n"
    "                 and the warnings; with -s one document of the summary\n"
    "  -h, --help     print this help and exit\n"
    "  -V, --version  print the version and exit\n"
    "  --             end of options: the arguments after it are files\n"
    "Names and paths are written in the locale's encoding (LC_ALL, LC_CTYPE,\n"
    "LANG), to a terminal, a file or a pipe alike: in UTF-8, in Shift_JIS, or\n"
    "in ASCII with \\xNN for other bytes; control bytes always as \\xNN. A\n"
    "file that cannot be read is said, and the others are listed. Exit status\n"
    "0 (warnings included), or 1 when a file cannot be opened or read, or the\n"
    "listing cannot be written.\n"
    "More: man d88info\n";

enum OptionId { kHelp, kVersion, kIds, kJson, kSummary };

constexpr OptionSpec kOptions[] = {
    {kHelp, 'h', "help", false},
    {kVersion, 'V', "version", false},
    {kIds, 0, "ids", false},
    {kJson, 0, "json", false},
    {kSummary, 's', "summary", false},
};

// What the command line asks for, once help and version are out of the way.
struct Request {
  bool ids = false;
  bool json = false;
  bool summary = false;
  std::vector<std::filesystem::path> files;
};

void PrintFailure(const char* what, const std::filesystem::path& path, const std::error_code& error) {
  std::fprintf(stderr, "%s: %s %s: %s\n", kProgramName, what, PathText(path, stderr, StreamTextForm(stderr)).c_str(),
               error.message().c_str());
}

// Lists the file at `path` in `form`; false when it cannot be opened or
// read, which failed(what, error) is told, after what was listed of it.
template <typename Form, typename Failed>
bool ListOne(const std::filesystem::path& path, Output& out, Form& form, Failed failed) {
  d88::D88Image image;
  if (!image.Open(path)) {
    // Memory the reader could not have ends the whole run, as anywhere else.
    if (image.GetFileError() == std::errc::not_enough_memory) throw std::bad_alloc();
    failed("cannot open", image.GetFileError());
    return false;
  }
  info::ListFile(image, out, form);
  if (const std::error_code error = image.GetFileError()) {
    failed("cannot read", error);
    return false;
  }
  return true;
}

// Every file in the summary, one after the other: a file that fails is a
// line of the summary, and the others go on.
bool ListSummary(const Request& request, Output& out) {
  info::Summary summary(out, request.files, request.json);
  bool all = true;
  for (const std::filesystem::path& path : request.files) {
    if (!out.Ok()) break;
    summary.BeginFile(path);
    const auto failed = [&summary](const char* what, const std::error_code& error) { summary.Failed(what, error); };
    all = ListOne(path, out, summary, failed) && all;
    summary.EndFile();
  }
  summary.Finish();
  return all;
}

// Every file in the listing or the document asked for, one after the
// other: several listings each under a line naming the file, several
// documents each on a line of its own. A file that fails is said on
// standard error, and the others go on.
bool ListEach(const Request& request, Output& out) {
  bool all = true;
  const bool named = request.files.size() > 1;
  for (const std::filesystem::path& path : request.files) {
    if (!out.Ok()) break;
    const auto failed = [&out, &path](const char* what, const std::error_code& error) {
      out.EndLine();
      out.Flush();
      PrintFailure(what, path, error);
    };
    if (request.json) {
      info::JsonListing form(out, path);
      all = ListOne(path, out, form, failed) && all;
    } else {
      info::TextListing form(out, path, request.ids, named);
      all = ListOne(path, out, form, failed) && all;
    }
  }
  return all;
}

int List(const Request& request) {
  Output out;
  const bool all = request.summary ? ListSummary(request, out) : ListEach(request, out);
  if (!out.Finish()) {
    std::fprintf(stderr, "%s: cannot write the listing\n", kProgramName);
    return 1;
  }
  return all ? 0 : 1;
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
    request.summary = request.summary || option.id == kSummary;
  }
  if (line.error != OptionError::kNone) {
    std::fprintf(stderr, "%s: %s\n", kProgramName, SystemText(DescribeError(line), StreamTextForm(stderr)).c_str());
    return Usage(argc, argv);
  }
  if (line.operands.empty()) return Usage(argc, argv);
  for (const int operand : line.operands) request.files.push_back(platform::ArgumentPath(argc, argv, operand));
  return List(request);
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
