// d88info FILE...: the options, and the walk over each file that feeds the
// form asked for (listing.h, listing_walk.h): each disk's header, its
// tracks, the block progcut would cut from it and the checks' warnings, all
// from one walk of the disk. The forms themselves, the summary (-s) among
// them, are described in man/d88info.1.in. Each is printed as it is read, a
// part of a track at a time, so that memory does not grow with the image,
// however many headers a track holds.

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
#include "command_line/run_tool.h"
#include "console/console_text.h"
#include "console/display_text.h"
#include "info_command/listing.h"
#include "info_command/listing_walk.h"
#include "standard_input/standard_input.h"

namespace info_command {

namespace {

using command_line::CommandLine;
using command_line::GivenOption;
using command_line::OptionSpec;
using command_line::Tool;
using console::PathText;
using console::StreamTextForm;
using standard_input::InputResult;
using standard_input::IsStandardInputOperand;
using standard_input::OpenOperand;

constexpr const char* kProgramName = "d88info";
// What standard input that is a terminal gets, on standard error and in the
// summary, where the image was to come from.
constexpr const char* kTerminalInputText = "will not read the image from a terminal";
constexpr const char* kUsage =
    "Usage: %s [-s] [--ids|--json] FILE...\n"
    "Lists the disk images, tracks and sector IDs of D88 files, and the block\n"
    "progcut cuts from each.\n";
constexpr const char* kHelpText =
    "Usage: d88info [OPTION]... FILE...\n"
    "Lists what D88 files hold, and only reads them. For each disk image: a\n"
    "line with its index, media type, size, name and write protect; a line for\n"
    "each track that holds sectors, a compact one where C, H and N are shared,\n"
    "any other with every sector ID C:H:R:N in hex and the flags of those that\n"
    "are not ordinary; a line that tells what progcut writes to PROG when it\n"
    "cuts that disk:\n"
    "  block [complete] lead BYTES|missing run K/63 [stop ...] data SLOTS ...\n"
    "then the command that cuts it, and a warning line for each fault found.\n"
    "Several FILEs are listed in turn, each under a line \"file FILE\".\n"
    "  -s, --summary  one line a disk of every FILE, in aligned columns\n"
    "  --ids          list every sector of every track, compact tracks too\n"
    "  --json         write JSON instead (strict UTF-8), a document a FILE\n"
    "  -h, --help     print this help and exit\n"
    "  -V, --version  print the version and exit\n"
    "  --             end of options: the arguments after it are files\n"
    "FILE - reads the image from standard input: zcat game.d88.gz | d88info -\n"
    "Exit status 0 (warnings included), or 1 when a file cannot be opened or\n"
    "read, or the listing cannot be written.\n"
    "Every line, flag, warning and JSON field: man d88info\n";

enum OptionId { kHelp, kVersion, kIds, kJson, kSummary };

constexpr OptionSpec kOptions[] = {
    {kHelp, 'h', "help", false}, {kVersion, 'V', "version", false}, {kIds, 0, "ids", false},
    {kJson, 0, "json", false},   {kSummary, 's', "summary", false},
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

// Lists the file at `path`, or standard input for "-", in `form`; false
// when it cannot be opened or read, which failed(what, error) is told,
// after what was listed of it; what is null for standard input that is a
// terminal, which standard error has been told.
template <typename Form, typename Failed>
bool ListOne(const std::filesystem::path& path, Output& out, Form& form, Failed failed) {
  d88::D88Image image;
  std::error_code error;
  const InputResult opened = OpenOperand(image, path, IsStandardInputOperand(path), error);
  // Memory the reader could not have ends the whole run, as anywhere else.
  if (error == std::errc::not_enough_memory) throw std::bad_alloc();
  if (opened == InputResult::kTerminal) {
    std::fprintf(stderr, "%s: %s: redirect standard input, or name the file\n", kProgramName, kTerminalInputText);
    failed(nullptr, error);
  }
  if (opened == InputResult::kCannotRead) failed("cannot read", error);
  if (opened == InputResult::kCannotOpen) failed("cannot open", error);
  if (opened != InputResult::kOpened) return false;
  ListFile(image, out, form);
  if (const std::error_code readError = image.GetFileError()) {
    failed("cannot read", readError);
    return false;
  }
  return true;
}

// Every file in the summary, one after the other: a file that fails is a
// line of the summary, and the others go on.
bool ListSummary(const Request& request, Output& out) {
  Summary summary(out, request.files, request.json);
  bool all = true;
  for (const std::filesystem::path& path : request.files) {
    if (!out.Ok()) break;
    summary.BeginFile(path);
    const auto failed = [&summary](const char* what, const std::error_code& error) {
      summary.Failed(what == nullptr ? std::string(kTerminalInputText) : std::string(what) + ": " + error.message());
    };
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
      if (what != nullptr) PrintFailure(what, path, error);
    };
    if (request.json) {
      JsonListing form(out, path);
      all = ListOne(path, out, form, failed) && all;
    } else {
      TextListing form(out, path, request.ids, named, IsStandardInputOperand(path));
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

// The request the options and operands of `line` make.
Request ReadRequest(int argc, const char* const* argv, const CommandLine& line) {
  Request request;
  for (const GivenOption& option : line.options) {
    request.ids = request.ids || option.id == kIds;
    request.json = request.json || option.id == kJson;
    request.summary = request.summary || option.id == kSummary;
  }
  for (const int operand : line.operands) {
    request.files.push_back(command_line::ArgumentPath(argc, argv, operand));
  }
  return request;
}

// The listing the command line `argv` asks for.
class ListJob final : public command_line::ToolJob {
 public:
  ListJob(int count, const char* const* arguments) : argc(count), argv(arguments) {}
  int Run(const CommandLine& line) override { return List(ReadRequest(argc, argv, line)); }

 private:
  int argc;
  const char* const* argv;
};

}  // namespace

int RunInfoCommand(int argc, const char* const* argv) {
  const Tool tool{kProgramName, kUsage, kHelpText, kOptions, kHelp, kVersion, 1, SIZE_MAX, StreamTextForm};
  ListJob job(argc, argv);
  return RunTool(tool, argc, argv, job);
}

}  // namespace info_command
