// What both commands promise of --help and --version (and -h and -V): each
// prints to standard output and exits with status 0.

#ifndef TESTS_OPTION_CHECKS_H_
#define TESTS_OPTION_CHECKS_H_

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace d88test {

// `run` runs the command with the arguments it is given. `help` must start
// with the usage line, hold `helpHolds` and fit a terminal: 25 lines of 80
// columns at most, a summary that leaves the rest to the manual page;
// `version` is the whole version line.
inline void ExpectHelpAndVersion(const std::function<RunResult(const std::vector<std::string>&)>& run,
                                 const std::string& usage, const std::string& helpHolds, const std::string& version) {
  const RunResult help = run({"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind(WithPlatformLineEnds(usage), 0), 0u) << help.out;
  EXPECT_NE(help.out.find(helpHolds), std::string::npos) << help.out;
  // Plain text for a terminal: none of the marks of Markdown, which a
  // terminal shows as they are.
  for (const std::string mark : {"`", "**", "](", "\n#"}) {
    EXPECT_EQ(help.out.find(mark), std::string::npos) << "'" << mark << "' in:\n" << help.out;
  }
  const std::string lineEnd = WithPlatformLineEnds("\n");
  std::size_t lines = 0;
  for (std::size_t at = 0, end; (end = help.out.find(lineEnd, at)) != std::string::npos; at = end + lineEnd.size()) {
    ++lines;
    EXPECT_LE(end - at, 80u) << help.out.substr(at, end - at);
  }
  EXPECT_LE(lines, 25u) << help.out;
  const RunResult line = run({"--version"});
  EXPECT_EQ(line.exitStatus, 0);
  EXPECT_EQ(line.err, "");
  EXPECT_EQ(line.out, WithPlatformLineEnds(version));
  // The short forms, and the first of the two wins, as GNU tools act on
  // options in order.
  EXPECT_EQ(run({"-h"}).out, help.out);
  EXPECT_EQ(run({"-V"}).out, line.out);
  const RunResult both = run({"--help", "--version"});
  EXPECT_EQ(both.exitStatus, 0);
  EXPECT_EQ(both.out, help.out);
  EXPECT_EQ(run({"--version", "--help"}).out, line.out);
}

}  // namespace d88test

#endif  // TESTS_OPTION_CHECKS_H_
