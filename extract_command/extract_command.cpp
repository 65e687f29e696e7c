#include "extract_command/extract_command.h"

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "command_line/argument_path.h"
#include "command_line/options.h"
#include "command_line/run_tool.h"
#include "console/console_text.h"
#include "console/display_text.h"
#include "disk_image/d88_checks.h"
#include "file_replacement/replace_file.h"
#include "prog_block/prog_block.h"
#include "standard_input/standard_input.h"
#include "system_file/system_file.h"

namespace extract_command {

namespace {

using command_line::CommandLine;
using command_line::GivenOption;
using command_line::OptionSpec;
using command_line::ParseIndex;
using command_line::Tool;
using console::kCannotCreateText;
using console::kCannotOpenText;
using console::kCannotReadText;
using console::kCannotWriteInputText;
using console::kCannotWriteText;
using console::kExtractedText;
using console::kNothingToCutText;
using console::PathText;
using console::SystemText;
using console::TextFormFor;
using console::WriteAndFlush;
using console::WriteText;
using file_replacement::OutputTarget;
using file_replacement::ReplaceResult;
using prog_block::ProgBlock;
using prog_block::ReadProgBlock;
using standard_input::InputResult;
using standard_input::IsStandardInputOperand;
using standard_input::OpenOperand;

constexpr const char* kUsageFormat = "Usage: %s [d88file]\n";
constexpr const char* kProgramName = "progcut";
constexpr const char* kOutputName = "PROG";

constexpr const char* kHelpText =
    "Usage: progcut [OPTION]... d88file\n"
    "Cuts the 16,384-byte program block out of a disk image of a D88 file and\n"
    "writes it, byte for byte, to PROG in the current directory, replacing any\n"
    "file of that name: the lead sector (track 2, sector ID 1,0,F7,1) in the\n"
    "first 256 bytes, then the 63 sectors of 256 bytes from track 2, sector 2\n"
    "on (R 2 to 16 of track 2, R 1 to 16 of tracks 3 to 5).\n"
    "  -d, --disk=N       cut from disk image N of the file, counted from 0 as\n"
    "                     d88info lists them (default 0)\n"
    "  -o, --output=FILE  write the block to FILE instead of PROG, replaced in\n"
    "                     the same way (never the image itself, nor a\n"
    "                     terminal); with -o -, to standard output (never a\n"
    "                     terminal), and the success text is not printed\n"
    "  -h, --help         print this help and exit\n"
    "  -V, --version      print the version and exit\n"
    "  --                 end of options: the next argument is the file\n"
    "With d88file -, the image is read from standard input (at most 256 MiB,\n"
    "never a terminal): unzip -p games.zip disk1.d88 | progcut -\n"
    "What the disk lacks stays zero; d88info FILE tells which parts. When\n"
    "not one sector of the block is on the disk, nothing is written and\n"
    "\"nothing to cut\" is printed, in Japanese.\n"
    "Exit status 0 when the block was written, 1 otherwise.\n"
    "Every option, text and status, and how PROG is replaced: man progcut\n";

enum OptionId { kDisk, kOutput, kHelp, kVersion };

constexpr OptionSpec kOptions[] = {
    {kDisk, 'd', "disk", true},
    {kOutput, 'o', "output", true},
    {kHelp, 'h', "help", false},
    {kVersion, 'V', "version", false},
};

// What a command line asks for, once its options are read.
struct Request {
  std::filesystem::path image;
  bool fromStandardInput = false;  // the image is "-"
  std::string_view disk = "0";
  std::filesystem::path output = kOutputName;
  bool toStandardOutput = false;
};

// "holds 3 disk images, numbered 0 to 2", and the forms for one and none;
// where a size field of 0 repeats disks, how many are an earlier one's
// bytes again (each number still cuts what it names).
std::string DiskCountClause(const d88::D88Image& image) {
  const std::int32_t count = image.GetDiskCount();
  if (count == 0) return "the file holds no complete disk image";
  if (count == 1) return "the file holds 1 disk image, numbered 0";
  std::int32_t repeats = 0;
  for (std::int32_t index = 0; index < count; ++index) repeats += d88::SameDiskAs(image, index) >= 0 ? 1 : 0;
  return "the file holds " + std::to_string(count) + " disk images, numbered 0 to " + std::to_string(count - 1) +
         (repeats == 0 ? "" : ", " + std::to_string(repeats) + " of them the same bytes as an earlier one");
}

// Says that the file holds no disk `text`, with the numbers it does hold.
void ReportNoSuchDisk(std::string_view text, bool wholeNumber, const d88::D88Image& image) {
  const std::string shown = SystemText(text, TextFormFor(stderr));
  const std::string what = wholeNumber ? "no disk image " + shown : "invalid disk number '" + shown + "'";
  std::fprintf(stderr, "%s: %s: %s\n", kProgramName, what.c_str(), DiskCountClause(image).c_str());
}

// The block to standard output, unless that is the image itself.
int WriteToStandardOutput(const std::optional<d88::FileIdentity>& image, const ProgBlock& block) {
  if (image && system_file::StreamIdentity(stdout) == *image) {
    WriteText(stderr, kCannotWriteInputText);
    return 1;
  }
  const std::string_view bytes(reinterpret_cast<const char*>(block.bytes.data()), block.bytes.size());
  const bool written = system_file::SetBinaryMode(stdout) && WriteAndFlush(stdout, bytes);
  if (written) return 0;
  std::fprintf(stderr, "%s: cannot write the block to standard output\n", kProgramName);
  return 1;
}

// The status and the text of a replacement's result; the success text only
// where standard output is not the file the block went to.
int ReportReplaced(ReplaceResult result, const std::filesystem::path& output, bool quiet) {
  switch (result) {
    case ReplaceResult::kReplaced:
      if (!quiet) WriteText(stdout, kExtractedText);
      return 0;
    case ReplaceResult::kCannotCreate: WriteText(stderr, kCannotCreateText); return 1;
    case ReplaceResult::kIsInput: WriteText(stderr, kCannotWriteInputText); return 1;
    case ReplaceResult::kTerminal:
      std::fprintf(stderr, "%s: will not write the block to a terminal: %s\n", kProgramName,
                   PathText(output, stderr).c_str());
      return 1;
    case ReplaceResult::kCannotWrite: break;
  }
  WriteText(stderr, kCannotWriteText);
  return 1;
}

// The block to the file the request names, replaced, unless that is the
// image itself. Both are compared before anything is created or changed,
// as the write will reach the output: through its links; and again by the
// replacement, on what it is about to write or rename over, should a link
// to the image take the output's place meanwhile.
int WriteToFile(const std::optional<d88::FileIdentity>& image, const Request& request, const ProgBlock& block) {
  OutputTarget target;
  if (!target.Open(request.output)) {
    WriteText(stderr, kCannotCreateText);
    return 1;
  }
  d88::FileIdentity output;
  const bool exists = target.GetIdentity(output);
  if (exists && image && output == *image) {
    WriteText(stderr, kCannotWriteInputText);
    return 1;
  }
  if (image) target.NeverWrite(*image);
  // Standard output that is the output itself (-o /dev/stdout, or PROG and
  // a link to it): the text would land in the block, or in the old file.
  const bool quiet = exists && system_file::StreamIdentity(stdout) == output;
  const ReplaceResult result = target.Replace(std::span<const std::uint8_t>(block.bytes));
  if (!target.LeftBehind().empty()) {
    std::fprintf(stderr, "%s: cannot remove the unfinished file %s\n", kProgramName,
                 PathText(target.LeftBehind(), stderr).c_str());
  }
  return ReportReplaced(result, request.output, quiet);
}

int WriteBlock(const d88::D88Image& image, const Request& request, const ProgBlock& block) {
  d88::FileIdentity identity;
  std::optional<d88::FileIdentity> input;
  if (image.GetFileIdentity(identity)) input = identity;
  return request.toStandardOutput ? WriteToStandardOutput(input, block) : WriteToFile(input, request, block);
}

// The disk the request names, on the open `image`; none, with the reason
// written, when the file holds no such disk.
std::optional<std::int32_t> ChosenDisk(d88::D88Image& image, const Request& request) {
  const std::int32_t count = image.GetDiskCount();
  const std::optional<std::int32_t> disk = ParseIndex(request.disk, d88::kMaxDisks - 1);
  // A whole number on a file without disks goes on: there is nothing to cut
  // from it, which is said later.
  if (disk && (*disk < count || count == 0)) return disk;
  // A count that a read error cut short is no answer to give.
  if (image.GetFileError()) {
    WriteText(stderr, kCannotReadText);
  } else {
    ReportNoSuchDisk(request.disk, disk.has_value(), image);
  }
  return std::nullopt;
}

// Opens the image the request names: the file, or for "-" the bytes of
// standard input. False, with the reason written, when it cannot be had.
bool OpenImage(d88::D88Image& image, const Request& request) {
  std::error_code error;
  // Of standard input only the disk to cut is kept (none for a number that
  // names no disk: the count is all its message needs).
  const std::int32_t disk = ParseIndex(request.disk, d88::kMaxDisks - 1).value_or(-1);
  const InputResult opened = OpenOperand(image, request.image, request.fromStandardInput, error, disk);
  if (opened == InputResult::kTerminal) {
    std::fprintf(stderr, "%s: will not read the image from a terminal: redirect standard input, or name the file\n",
                 kProgramName);
  }
  if (opened == InputResult::kCannotRead) WriteText(stderr, kCannotReadText);
  if (opened == InputResult::kCannotOpen) WriteText(stderr, kCannotOpenText);
  return opened == InputResult::kOpened;
}

int Extract(d88::D88Image& image, const Request& request) {
  if (!OpenImage(image, request)) return 1;
  const std::optional<std::int32_t> disk = ChosenDisk(image, request);
  if (!disk) return 1;
  ProgBlock block;
  ReadProgBlock(image, *disk, block);
  // A disk that ends early is salvaged; one whose block could not be read
  // is not: its zeros would stand for bytes the disk may well hold. An
  // error elsewhere in the file (another disk's header) leaves the block
  // whole.
  if (block.readFailed) {
    WriteText(stderr, kCannotReadText);
    return 1;
  }
  // A block of nothing but zeros would pass for a cut and replace a good
  // file: a text file, an empty one, a disk without the block's tracks.
  if (block.report.NothingFound()) {
    WriteText(stderr, kNothingToCutText);
    return 1;
  }
  return WriteBlock(image, request, block);
}

// The request the options and the one operand of `line` make.
Request ReadRequest(int argc, const char* const* argv, const CommandLine& line) {
  Request request;
  for (const GivenOption& option : line.options) {
    if (option.id == kDisk) request.disk = option.value;
    if (option.id == kOutput) {
      request.toStandardOutput = option.value == "-";
      request.output = ValuePath(argc, argv, option);
    }
  }
  request.image = command_line::ArgumentPath(argc, argv, line.operands.front());
  request.fromStandardInput = IsStandardInputOperand(request.image);
  return request;
}

// The cut the command line `argv` asks for, from `image`.
class ExtractJob final : public command_line::ToolJob {
 public:
  ExtractJob(d88::D88Image& reader, int count, const char* const* arguments)
      : image(reader), argc(count), argv(arguments) {}

  int Run(const CommandLine& line) override {
    const Request request = ReadRequest(argc, argv, line);
    if (request.toStandardOutput && system_file::IsTerminal(stdout)) {
      std::fprintf(stderr, "%s: will not write the block to a terminal: redirect standard output, or use -o FILE\n",
                   kProgramName);
      return 1;
    }
    return Extract(image, request);
  }

 private:
  d88::D88Image& image;
  int argc;
  const char* const* argv;
};

}  // namespace

int RunExtractCommand(d88::D88Image& image, int argc, const char* const* argv) {
  const Tool tool{kProgramName, kUsageFormat, kHelpText, kOptions, kHelp, kVersion, 1, 1, TextFormFor};
  // The reader allocates nothing that can fail unseen; the command line's
  // lists and the file names of the output's replacement are the only
  // other allocations, which RunTool answers.
  ExtractJob job(image, argc, argv);
  return RunTool(tool, argc, argv, job);
}

}  // namespace extract_command
