// d88info FILE: the options, and the walk over the file that feeds the form
// asked for (listing.h): each disk's header, its tracks, the block progcut
// would cut from it and the checks' warnings, in that order. The forms
// themselves are described in man/d88info.1.in. Each is printed as it is
// read, a part of a track at a time, so that memory does not grow with the
// image, however many headers a track holds.

#include "info_command/info_command.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>

#include "command_line/argument_path.h"
#include "command_line/options.h"
#include "console/console_text.h"
#include "console/display_text.h"
#include "d88_version.h"
#include "info_command/listing.h"
#include "standard_input/standard_input.h"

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
    "Lists what a D88 file holds, and only reads it. For each disk image: a\n"
    "line with its index, media type, size, name and write protect; a line for\n"
    "each track that holds sectors, a plain one in short, any other with every\n"
    "sector ID C:H:R:N in hex and the flags of those that are not ordinary; a\n"
    "line that tells what progcut writes to PROG when it cuts that disk:\n"
    "  block [complete] lead BYTES|missing run K/63 [stop ...] data SLOTS zero SLOTS\n"
    "then the command that cuts it, and a warning line for each fault found.\n"
    "  --ids          list every sector of every track, plain tracks too\n"
    "  --json         write one JSON document instead (strict UTF-8)\n"
    "  -h, --help     print this help and exit\n"
    "  -V, --version  print the version and exit\n"
    "  --             end of options: the next argument is the file\n"
    "FILE - reads the image from standard input: zcat game.d88.gz | d88info -\n"
    "Exit status 0 (warnings included), or 1 when the file cannot be opened or\n"
    "read, or the listing cannot be written.\n"
    "Every line, flag, warning and JSON field: man d88info\n";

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

// Disk `index`: the block is read first, while the disk's first bytes are
// what the reader holds, and shown after the tracks; then the checks.
template <typename Form>
void ListDisk(d88::D88Image& image, std::int32_t index, std::int32_t sameAs, Records& records, Form& form) {
  ProgBlock block;
  ReadProgBlock(image, index, block);
  ReadBlockFlags(image, block.report);
  const bool selected = image.Select(index);
  if (image.GetFileError()) return;
  if (selected) {
    form.Disk(image, index, sameAs);
    for (std::int32_t track = 0; track < d88::kTrackCount && !image.GetFileError(); ++track) {
      form.Track(image, track, records);
    }
  } else {
    form.Unreadable(index, sameAs);
  }
  // A block read through a failed read would tell of damage that is not
  // there; so would the warnings, which stop at one too.
  if (image.GetFileError()) return;
  form.Block(index, block.report);
  auto warn = [&image, &form](const d88::Warning& warning) {
    if (!image.GetFileError()) form.Warning(warning);
  };
  if (selected) d88::CheckDisk(image, index, d88::SinkFor(warn));
  form.EndDisk();
}

// The walk both forms share: every disk, then what follows the last. A
// disk indexed at the offset of an earlier one (after a size field of 0)
// is the same bytes; a form may say so and no more.
template <typename Form>
void ListFile(d88::D88Image& image, Output& out, Form& form) {
  Records records(static_cast<std::size_t>(kListingPart));
  if (image.GetDiskCount() == 0 && !image.GetFileError()) form.NoDisk();
  for (std::int32_t index = 0; index < image.GetDiskCount() && out.Ok() && !image.GetFileError(); ++index) {
    const std::int32_t sameAs = d88::SameDiskAs(image, index);
    if (!form.Repeats(index, sameAs)) ListDisk(image, index, sameAs, records, form);
  }
  if (!out.Ok() || image.GetFileError()) return;
  auto warn = [&image, &form](const d88::Warning& warning) {
    if (!image.GetFileError()) form.Warning(warning);
  };
  d88::CheckFileEnd(image, d88::SinkFor(warn));
  if (!image.GetFileError()) form.End();
}

void PrintFailure(const char* what, const std::filesystem::path& path, const std::error_code& error) {
  std::fprintf(stderr, "%s: %s %s: %s\n", kProgramName, what, PathText(path, stderr).c_str(),
               error.message().c_str());
}

// Opens `path`, or for "-" (`stream`) the bytes of standard input; false,
// with the reason written, when it cannot be had.
bool OpenInput(d88::D88Image& image, const std::filesystem::path& path, bool stream) {
  std::error_code error;
  const InputResult opened = OpenOperand(image, path, stream, kProgramName, error);
  if (opened == InputResult::kCannotRead) PrintFailure("cannot read", path, error);
  if (opened == InputResult::kCannotOpen) PrintFailure("cannot open", path, error);
  return opened == InputResult::kOpened;
}

int List(const std::filesystem::path& path, bool stream, const Request& request) {
  d88::D88Image image;
  if (!OpenInput(image, path, stream)) return 1;
  Output out;
  if (request.json) {
    info::JsonListing form(out, path);
    ListFile(image, out, form);
  } else {
    info::TextListing form(out, path, request.ids, stream);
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
  std::fprintf(stderr, kUsage, SystemText(name, TextFormFor(stderr)).c_str());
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
    std::fprintf(stderr, "%s: %s\n", kProgramName, SystemText(DescribeError(line), TextFormFor(stderr)).c_str());
    return Usage(argc, argv);
  }
  if (line.operands.size() != 1) return Usage(argc, argv);
  const int operand = line.operands.front();
  return List(platform::ArgumentPath(argc, argv, operand), argv[operand] == kStandardInputOperand, request);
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
