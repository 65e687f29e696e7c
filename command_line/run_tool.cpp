#include "command_line/run_tool.h"

#include <cstdio>
#include <new>
#include <string>

#include "command_line/standard_streams.h"
#include "console/console_text.h"
#include "console/display_text.h"
#include "d88_version.h"

namespace command_line {

namespace {

using console::SystemText;
using console::WriteAndFlush;

int PrintAndExit(const std::string& text) { return WriteAndFlush(stdout, text) ? 0 : 1; }

int Usage(const Tool& tool, int argc, const char* const* argv) {
  const char* name = (argc >= 1 && argv != nullptr && argv[0] != nullptr) ? argv[0] : tool.name;
  std::fprintf(stderr, tool.usage, SystemText(name, tool.messageForm(stderr)).c_str());
  return 1;
}

int Run(const Tool& tool, int argc, const char* const* argv, ToolJob& job) {
  const CommandLine line = ParseCommandLine(argc, argv, tool.options);
  for (const GivenOption& option : line.options) {
    if (option.id == tool.helpId) return PrintAndExit(tool.help);
    if (option.id == tool.versionId) return PrintAndExit(std::string(tool.name) + " " + D88_VERSION + "\n");
  }
  if (line.error != OptionError::kNone) {
    std::fprintf(stderr, "%s: %s\n", tool.name, SystemText(DescribeError(line), tool.messageForm(stderr)).c_str());
    return Usage(tool, argc, argv);
  }
  if (line.operands.size() < tool.minOperands || line.operands.size() > tool.maxOperands) {
    return Usage(tool, argc, argv);
  }
  return job.Run(line);
}

}  // namespace

int RunTool(const Tool& tool, int argc, const char* const* argv, ToolJob& job) {
  platform::OpenClosedStandardStreams();
  try {
    return Run(tool, argc, argv, job);
  } catch (const std::bad_alloc&) {
    // What was written before goes first, whole.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: out of memory\n", tool.name);
    return 1;
  }
}

}  // namespace command_line
