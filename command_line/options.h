// The command line of both tools, read by GNU conventions: short options
// (-d N, -dN, and flags bundled as -hV), long ones (--disk N, --disk=N),
// "--" ending the options, a lone "-" an operand (unless it is the value of
// an option), and operands anywhere among the options. It parses only: the
// caller prints what went wrong and acts on what was asked.

#ifndef COMMAND_LINE_OPTIONS_H_
#define COMMAND_LINE_OPTIONS_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace command_line {

// One option a tool knows: `shortName` 0 for none.
struct OptionSpec {
  int id;
  char shortName;
  std::string_view longName;
  bool takesValue;
};

// An option as it was given, in command-line order.
struct GivenOption {
  int id = 0;
  // Its value, when it takes one: argument `argument` of argv from byte
  // `offset` on. The bytes before `offset` are ASCII ("-o", "--output="),
  // so the same offset holds in the wide form of the argument.
  int argument = 0;
  std::size_t offset = 0;
  std::string_view value;
};

enum class OptionError {
  kNone,
  kUnknown,        // a name the table does not hold
  kMissingValue,   // an option that takes a value, last on the line
  kValueNotTaken,  // --flag=value for an option that takes none
};

struct CommandLine {
  std::vector<GivenOption> options;
  // Indices into argv of the operands, in order.
  std::vector<int> operands;
  // The first thing wrong, and the option's name without its dashes ("foo"
  // for --foo=1, "x" for the letter of a bundle), long or short. Options
  // and operands hold what came before it; the parse stops there.
  OptionError error = OptionError::kNone;
  std::string errorOption;
  bool errorIsLong = false;
};

// Parses argv[1] to argv[argc - 1] against `table`. A null argv or a null
// entry ends the line early.
CommandLine ParseCommandLine(int argc, const char* const* argv, std::span<const OptionSpec> table);

// What went wrong, as GNU tools say it after "PROGRAM: ": "unrecognized
// option '--foo'", "invalid option -- 'x'", "option requires an argument --
// 'd'", "option '--disk' requires an argument", "option '--help' doesn't
// allow an argument". Empty when nothing did.
std::string DescribeError(const CommandLine& line);

// The option's value as a path: on Windows taken from the wide command line
// (ArgumentPath), so that a file name in any script survives.
std::filesystem::path ValuePath(int argc, const char* const* argv, const GivenOption& option);

// `text` as a whole number from 0 to `max`, in decimal digits only (no
// sign, no space); none otherwise.
std::optional<std::int32_t> ParseIndex(std::string_view text, std::int32_t max);

}  // namespace command_line

#endif  // COMMAND_LINE_OPTIONS_H_
