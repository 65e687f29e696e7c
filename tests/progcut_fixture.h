// The fixture of progcut's end-to-end tests: the built program run in a
// scratch directory, and what a successful or a failed run must leave.
// PROGCUT_PATH names the program.

#ifndef TESTS_PROGCUT_FIXTURE_H_
#define TESTS_PROGCUT_FIXTURE_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tests/expected_texts.h"
#include "tests/test_files.h"
#include "tests/test_support.h"

namespace d88test {

class ProgcutTest : public ::testing::Test {
 protected:
  RunResult Run(const std::vector<std::string>& args, RunOptions options = {}) {
    std::vector<std::string> argv = {PROGCUT_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    if (options.workingDirectory.empty()) options.workingDirectory = work.path();
    return RunProgram(PROGCUT_PATH, argv, options);
  }
  std::string WriteImage(const Bytes& bytes) { return inputs.Write(bytes); }
  std::vector<std::string> WorkFiles() const { return ListDirectory(work.path()); }
  std::optional<Bytes> Prog() const { return ReadFile(work / "PROG"); }

  // The run succeeded, said so, and left exactly one file, "PROG", holding `expected`.
  void ExpectExtracted(const RunResult& result, const Bytes& expected) {
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, WithPlatformLineEnds(kExtracted));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(WorkFiles(), std::vector<std::string>{"PROG"});
    const auto prog = Prog();
    ASSERT_TRUE(prog.has_value());
    ASSERT_EQ(prog->size(), 16384u);
    for (std::size_t slot = 0; slot < 64; ++slot) {
      ASSERT_TRUE(std::equal(prog->begin() + static_cast<std::ptrdiff_t>(slot * 256),
                             prog->begin() + static_cast<std::ptrdiff_t>(slot * 256 + 256),
                             expected.begin() + static_cast<std::ptrdiff_t>(slot * 256)))
          << "slot " << slot << " differs";
    }
  }

  void ExpectFailed(const RunResult& result, const std::string& err) {
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, WithPlatformLineEnds(err));
  }

  TempDir work;
  ImageFiles inputs;
};

}  // namespace d88test

#endif  // TESTS_PROGCUT_FIXTURE_H_
