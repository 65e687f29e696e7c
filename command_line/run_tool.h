// What every tool of the project does before and around its job, written
// once: the command line read against the tool's table, --help and
// --version, a wrong option or a wrong number of operands answered with
// the usage line, and a run that runs out of memory ended with a message.
// Each tool gives its table, its texts and its job.

#ifndef COMMAND_LINE_RUN_TOOL_H_
#define COMMAND_LINE_RUN_TOOL_H_

#include <cstddef>
#include <cstdio>
#include <span>

#include "command_line/options.h"
#include "console/display_text.h"

namespace command_line {

struct Tool {
  // The program's own name, "progcut": what its messages start with, and
  // what its usage line names where the argument vector names nothing.
  const char* name;
  // The usage line (and what follows it), a printf format whose one %s is
  // the program as it was invoked.
  const char* usage;
  // What --help prints.
  const char* help;
  std::span<const OptionSpec> options;
  // The ids in `options` of --help and of --version.
  int helpId;
  int versionId;
  // How many operands the job takes; other counts are a usage error.
  std::size_t minOperands;
  std::size_t maxOperands;
  // The form in which the tool shows the system's texts in its messages on
  // a stream (TextFormFor, StreamTextForm).
  console::TextForm (*messageForm)(std::FILE* stream);
};

// A tool's job: given the command line, returns the exit status.
class ToolJob {
 public:
  virtual ~ToolJob() = default;
  virtual int Run(const CommandLine& line) = 0;
};

// First opens the null device on each standard descriptor the program
// was started without (platform::OpenClosedStandardStreams), so that no
// file the job opens is taken for one. Then reads argv against
// tool.options and acts on it, as GNU tools do, in order: the first of --help and --version prints the help, or "NAME
// VERSION", to standard output, with status 0, or 1 when it cannot be
// written (--help before a wrong option still helps); otherwise a wrong
// option prints "NAME: what went wrong" (DescribeError) and then the usage
// line to standard error, as a wrong number of operands prints the usage
// line alone, with status 1; otherwise the status is job.Run(line)'s. Where
// memory runs out (std::bad_alloc, from the parse or the job), standard
// output is flushed and "NAME: out of memory" written to standard error,
// with status 1. Every text of the system's (the program's name as
// invoked, an option) is shown as SystemText shows it, in the tool's
// messageForm for standard error.
int RunTool(const Tool& tool, int argc, const char* const* argv, ToolJob& job);

}  // namespace command_line

#endif  // COMMAND_LINE_RUN_TOOL_H_
