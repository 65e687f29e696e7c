// The option parser both tools share: a table of command lines and what
// each parses to, option by option, with the place of every value in argv.

#include "command_line/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "command_line/argument_path.h"
#include "command_line/run_tool.h"
#include "d88_version.h"

namespace command_line {

using console::TextFormFor;
namespace {

enum { kDisk, kOutput, kHelp, kVersion };

// Each entry gives the id, the letter, the long name and whether a value must follow. The cases
// below depend on having both kinds, for bundles such as -hd5.
constexpr OptionSpec kSpecs[] = {
    {kDisk, 'd', "disk", true},
    {kOutput, 'o', "output", true},
    {kHelp, 'h', "help", false},
    {kVersion, 'V', "version", false},
};

// An option as the table writes it: id, value, and where the value lies.
struct Expected {
  int id;
  std::string value;
  // The place in argv, where the tool's name is 0, so the first argument is 1.
  int argument;
  // Where the value begins within that argument: 0 when it stands alone, 2 after "-d", 7 after
  // "--disk=". A flag has an empty value at offset 0.
  std::size_t offset;
};

// The strings and the pointer array are static so that they outlive the call. The next call
// overwrites them, so whatever points into them holds only until then.
CommandLine Parse(const std::vector<std::string>& args) {
  static std::vector<std::string> kept;
  kept = args;
  kept.insert(kept.begin(), "tool");
  static std::vector<const char*> argv;
  argv.clear();
  // Pointers are taken only once `kept` is complete, because inserting the tool's name moves the
  // strings.
  for (const std::string& arg : kept) argv.push_back(arg.c_str());
  // Ends the array with a null as main's argv does; the count passed on leaves it out.
  argv.push_back(nullptr);
  return ParseCommandLine(static_cast<int>(kept.size()), argv.data(), kSpecs);
}

// Operands are given as places in argv, not as texts: in {"a", "-d", "1", "b"} they are 1 and 4,
// and the value of -d is at 3. In the rows with an error, the options and operands listed are
// those read before it, since the parse keeps them and stops there.
TEST(Options, ParsesEveryForm) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<Expected> options;
    std::vector<int> operands;
    std::string error;
  } cases[] = {
      {"operand alone", {"a.d88"}, {}, {1}, ""},
      {"-d N", {"-d", "2", "a"}, {{kDisk, "2", 2, 0}}, {3}, ""},
      {"-dN", {"-d12", "a"}, {{kDisk, "12", 1, 2}}, {2}, ""},
      {"--disk N", {"--disk", "3", "a"}, {{kDisk, "3", 2, 0}}, {3}, ""},
      {"--disk=N", {"--disk=3", "a"}, {{kDisk, "3", 1, 7}}, {2}, ""},
      {"--disk= empty", {"--disk=", "a"}, {{kDisk, "", 1, 7}}, {2}, ""},
      {"--output=FILE keeps '='", {"--output=x=y", "a"}, {{kOutput, "x=y", 1, 9}}, {2}, ""},
      {"-o - is a value", {"-o", "-", "a"}, {{kOutput, "-", 2, 0}}, {3}, ""},
      {"-o- is a value", {"-o-", "a"}, {{kOutput, "-", 1, 2}}, {2}, ""},
      {"a value may start with a dash", {"-d", "-1", "a"}, {{kDisk, "-1", 2, 0}}, {3}, ""},
      {"a value may be --", {"--output", "--", "a"}, {{kOutput, "--", 2, 0}}, {3}, ""},
      {"lone - is an operand", {"-"}, {}, {1}, ""},
      {"empty operand", {""}, {}, {1}, ""},
      {"options after operands", {"a", "-d", "1", "b"}, {{kDisk, "1", 3, 0}}, {1, 4}, ""},
      {"-- ends options", {"--", "-d", "--help"}, {}, {2, 3}, ""},
      {"only the first -- ends them", {"-d", "1", "--", "--", "a"}, {{kDisk, "1", 2, 0}}, {4, 5}, ""},
      {"bundled flags", {"-hV"}, {{kHelp, "", 1, 0}, {kVersion, "", 1, 0}}, {}, ""},
      {"a flag, then a value in the bundle", {"-hd5", "a"}, {{kHelp, "", 1, 0}, {kDisk, "5", 1, 3}}, {2}, ""},
      {"a value takes the bundle's rest", {"-dh"}, {{kDisk, "h", 1, 2}}, {}, ""},
      {"a repeated option twice", {"-d1", "--disk", "2"}, {{kDisk, "1", 1, 2}, {kDisk, "2", 3, 0}}, {}, ""},
      {"unknown long", {"a", "--frob", "-d", "1"}, {}, {1}, "unrecognized option '--frob'"},
      {"unknown long with a value", {"--frob=1"}, {}, {}, "unrecognized option '--frob'"},
      {"a prefix is not the option", {"--dis", "1"}, {}, {}, "unrecognized option '--dis'"},
      {"long names are exact", {"--HELP"}, {}, {}, "unrecognized option '--HELP'"},
      {"unknown letter", {"-x"}, {}, {}, "invalid option -- 'x'"},
      {"unknown letter in a bundle", {"-hx"}, {{kHelp, "", 1, 0}}, {}, "invalid option -- 'x'"},
      {"missing short value", {"a", "-d"}, {}, {1}, "option requires an argument -- 'd'"},
      {"missing long value", {"a", "--output"}, {}, {1}, "option '--output' requires an argument"},
      {"a flag with a value", {"--help=yes"}, {}, {}, "option '--help' doesn't allow an argument"},
      {"the parse stops at the error", {"-h", "--x", "-V", "a"}, {{kHelp, "", 1, 0}}, {}, "unrecognized option '--x'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandLine line = Parse(c.args);
    // Asserted, not just expected, because the loop below indexes both lists by the expected size.
    ASSERT_EQ(line.options.size(), c.options.size());
    for (std::size_t i = 0; i < c.options.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(line.options[i].id, c.options[i].id);
      EXPECT_EQ(line.options[i].value, c.options[i].value);
      EXPECT_EQ(line.options[i].argument, c.options[i].argument);
      EXPECT_EQ(line.options[i].offset, c.options[i].offset);
    }
    EXPECT_EQ(line.operands, c.operands);
    EXPECT_EQ(DescribeError(line), c.error);
    // Ties the error code to its text: there must be a message exactly when there is an error.
    EXPECT_EQ(line.error == OptionError::kNone, c.error.empty());
  }
}

// Four ways to write the same value must give the same path, although it lies at offset 0, 2 or 9
// of its argument.
TEST(Options, ValuePathIsTheValue) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"-o", "dir/out.bin"}, {"-odir/out.bin"}, {"--output=dir/out.bin"}, {"--output", "dir/out.bin"}}) {
    SCOPED_TRACE(args.front());
    const CommandLine line = Parse(args);
    ASSERT_EQ(line.options.size(), 1u);
    // Built again here because ValuePath is given the argument vector along with the option; its
    // entries must stand in the same places as those Parse used.
    std::vector<const char*> argv = {"tool"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    EXPECT_EQ(ValuePath(static_cast<int>(argv.size()), argv.data(), line.options[0]),
              std::filesystem::path("dir/out.bin"));
  }
  // The value starts at offset 9, the very end of "--output=", and must come out as an empty path.
  const CommandLine empty = Parse({"--output="});
  const char* const argv[] = {"tool", "--output="};
  EXPECT_EQ(ValuePath(2, argv, empty.options.at(0)), std::filesystem::path());
}

// A vector the program builds (to run a command in-process) is taken as it
// is, at every length: one of them has as many entries as the test's own
// command line, which on Windows is the wide one the system holds.
TEST(Options, ABuiltVectorIsItsOwnArguments) {
  std::vector<std::string> args = {"tool"};
  for (int count = 2; count <= 12; ++count) {
    args.push_back("arg" + std::to_string(count - 1) + ".d88");
    // Made anew for each count, since adding to `args` may move the strings that earlier pointers
    // referred to.
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    for (int index = 1; index < count; ++index) {
      SCOPED_TRACE(std::to_string(count) + " " + std::to_string(index));
      EXPECT_EQ(command_line::ArgumentPath(count, argv.data(), index),
                std::filesystem::path(args[static_cast<std::size_t>(index)]));
    }
    // An index equal to the count must give an empty path. This vector has no closing null, so the
    // count alone has to stop the lookup.
    EXPECT_EQ(command_line::ArgumentPath(count, argv.data(), count), std::filesystem::path());
  }
}

TEST(Options, IndexIsAWholeNumberWithinItsLimit) {
  const struct {
    // A std::string, not a char pointer, so that the case of "1" followed by a null byte keeps
    // both of its characters.
    std::string text;
    std::optional<std::int32_t> index;
  } cases[] = {
      {"0", 0},
      {"63", 63},
      {"007", 7},
      {"64", std::nullopt},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1.0", std::nullopt},
      {"0x1", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"4294967296", std::nullopt},
      {std::string("1\0", 2), std::nullopt},
      // Besides 2^32 above, values that wrap into range in 32 or 64 bits:
      // 2^32 + 1, 2^64, 2^64 + 1 and 10^70 (0 modulo 2^64). Zeros before a
      // number, however many, are no part of its value.
      {"4294967297", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"18446744073709551617", std::nullopt},
      {"1" + std::string(70, '0'), std::nullopt},
      {std::string(70, '0') + "1", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The limit itself is allowed: with 63, "63" parses and "64" doesn't.
    EXPECT_EQ(ParseIndex(c.text, 63), c.index);
  }
  // The largest limit a 32-bit index can have; one more must be refused, not wrapped to a negative
  // number.
  EXPECT_EQ(ParseIndex("2147483647", 2147483647), 2147483647);
  EXPECT_EQ(ParseIndex("2147483648", 2147483647), std::nullopt);
  // 2^64 + 2^31 - 1, which wraps to the largest value allowed.
  EXPECT_EQ(ParseIndex("18446744075857035263", 2147483647), std::nullopt);
}

// The count says 4, but the null at place 2 ends the line, so -d is left without a value and "a"
// is not taken for one. A null argv gives no operands, whatever the count.
TEST(Options, NullEntriesEndTheLine) {
  const char* const argv[] = {"tool", "-d", nullptr, "a"};
  const CommandLine line = ParseCommandLine(4, argv, kSpecs);
  EXPECT_EQ(line.error, OptionError::kMissingValue);
  EXPECT_TRUE(ParseCommandLine(3, nullptr, kSpecs).operands.empty());
}

// --- The run around every tool's job -------------------------------------------

// A run of RunTool with a tool of the table above, its status and what it
// wrote; the job returns 7, or with `throwing` writes and runs out of memory.
struct ToolRun {
  int status = 0;
  std::string out;
  std::string err;
  // How often the job ran, which tells a job's status from one that RunTool returned by itself.
  int jobs = 0;
};

// A job that counts its runs and returns 7, or with `throwing` writes and
// runs out of memory.
class CountedJob final : public ToolJob {
 public:
  // Keeps a reference to the counter, so the ToolRun that holds it must outlive the job.
  CountedJob(int& count, bool throws) : runs(count), throwing(throws) {}
  int Run(const CommandLine& line) override {
    ++runs;
    // The tool below takes exactly one operand, so a job that sees another number was started
    // without that check.
    EXPECT_EQ(line.operands.size(), 1u);
    if (throwing) {
      // Written before the throw so that the test can see that earlier output survives the
      // failure.
      std::fputs("listed so far\n", stdout);
      throw std::bad_alloc();
    }
    return 7;
  }

 private:
  int& runs;
  bool throwing;
};

// Takes a raw argc and argv so that a test can pass a null name or no vector at all; the overload
// below serves ordinary argument lists.
ToolRun RunWithTool(int argc, const char* const* argv, bool throwing = false) {
  static constexpr char kHelpText[] = "Usage: tool [OPTION]... FILE\nhelp\n";
  // The two 1s are the fewest and the most operands, so both {} and {"A", "B"} give the usage
  // line. Its %s is filled with the name the program was run by.
  const Tool tool{"tool", "Usage: %s FILE\n", kHelpText, kSpecs, kHelp, kVersion, 1, 1, TextFormFor};
  ToolRun run;
  // Both captures start before RunTool and are both fetched before the return, so one run's output
  // can't mix with the next one's.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  CountedJob job(run.jobs, throwing);
  run.status = RunTool(tool, argc, argv, job);
  // A Windows stream in text mode ends its lines in CR LF; the end-to-end
  // tests check those, these the texts.
  const auto lines = [](std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
  };
  run.out = lines(testing::internal::GetCapturedStdout());
  run.err = lines(testing::internal::GetCapturedStderr());
  return run;
}

ToolRun RunWithTool(const std::vector<std::string>& args, bool throwing = false) {
  // Deliberately not the tool's own name: usage lines must show "./tool", while messages begin
  // with "tool:".
  std::vector<const char*> argv = {"./tool"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  return RunWithTool(static_cast<int>(argv.size() - 1), argv.data(), throwing);
}

// Options act in order: -h ahead of --bogus prints the help, while --bogus ahead of --help is an
// error. An unusable option is named above the usage line; a wrong number of operands gives the
// usage line alone. Status 7 is the job's own and must be passed through unchanged.
TEST(RunTool, HelpVersionUsageAndTheJob) {
  const std::string version = std::string("tool ") + D88_VERSION + "\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{"--help"}, 0, "Usage: tool [OPTION]... FILE\nhelp\n", ""},
      {{"FILE", "-h", "--bogus"}, 0, "Usage: tool [OPTION]... FILE\nhelp\n", ""},
      {{"-V", "--help"}, 0, version, ""},
      {{"--version"}, 0, version, ""},
      {{"--bogus", "--help"}, 1, "", "tool: unrecognized option '--bogus'\nUsage: ./tool FILE\n"},
      {{"-d"}, 1, "", "tool: option requires an argument -- 'd'\nUsage: ./tool FILE\n"},
      {{}, 1, "", "Usage: ./tool FILE\n"},
      {{"A", "B"}, 1, "", "Usage: ./tool FILE\n"},
      {{"-d", "3", "A"}, 7, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ToolRun run = RunWithTool(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    // The job must run once in the case that ends in 7, and not at all after help, version or an
    // error.
    EXPECT_EQ(run.jobs, c.status == 7 ? 1 : 0);
  }
}

// Covers a null first entry and an empty vector with a null pointer; in both the usage line falls
// back to the name in Tool.
TEST(RunTool, NoProgramNameIsTheToolsOwn) {
  const char* const noName[] = {nullptr};
  EXPECT_EQ(RunWithTool(1, noName).err, "Usage: tool FILE\n");
  EXPECT_EQ(RunWithTool(0, nullptr).err, "Usage: tool FILE\n");
}

// The exception must not leave RunTool: it becomes status 1 and a message, and the text the job
// had already printed is still there.
TEST(RunTool, OutOfMemoryIsSaidAfterWhatWasWritten) {
  const ToolRun run = RunWithTool({"A"}, true);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "listed so far\n");
  EXPECT_EQ(run.err, "tool: out of memory\n");
}

}  // namespace
}  // namespace command_line
