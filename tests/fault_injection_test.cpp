// progcut and d88info as the system fails under them: each run is traced
// once to learn the system calls it makes, then run again once for every
// one of those calls, with strace making just that call fail. Every such
// run must end with status 0 or 1 (never a signal), with one of the
// documented texts, and with the user's files as they were: an old "PROG"
// byte for byte unless the run succeeded, and no file left behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/d88_builder.h"
#include "tests/test_support.h"

#ifndef _WIN32
#include <stdlib.h>
#endif

namespace {

using d88test::Bytes;

// One system call of a trace: its name, its first argument when that is a
// number (a file descriptor, for the calls looked at here), and the
// how-many-th call of that name it is, counting from 1, as strace's
// inject=...:when= counts them.
struct Call {
  std::string name;
  std::optional<long> fd;
  std::string line;
  int ordinal = 0;
};

std::vector<Call> ParseTrace(const std::string& log) {
  std::vector<Call> calls;
  std::map<std::string, int> seen;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::size_t at = 0;
    while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at]))) ++at;
    while (at > 0 && at < line.size() && line[at] == ' ') ++at;
    const std::size_t open = line.find('(', at);
    if (open == std::string::npos || line.compare(at, 3, "+++") == 0 || line.compare(at, 3, "---") == 0) continue;
    Call call;
    call.name = line.substr(at, open - at);
    call.line = line;
    char* end = nullptr;
    const long fd = std::strtol(line.c_str() + open + 1, &end, 10);
    if (end != line.c_str() + open + 1) call.fd = fd;
    call.ordinal = ++seen[call.name];
    calls.push_back(call);
  }
  return calls;
}

// The descriptor an openat or open of `path` returned, and the index of
// that call in `calls`.
std::optional<std::pair<long, std::size_t>> OpenOf(const std::vector<Call>& calls, const std::string& path) {
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const Call& call = calls[i];
    if ((call.name != "openat" && call.name != "open") || call.line.find('"' + path + '"') == std::string::npos) continue;
    const std::size_t equals = call.line.rfind(" = ");
    if (equals == std::string::npos) continue;
    return std::make_pair(std::strtol(call.line.c_str() + equals + 3, nullptr, 10), i);
  }
  return std::nullopt;
}

// The calls on `fd` from index `from` until it is closed.
std::vector<Call> CallsOn(const std::vector<Call>& calls, long fd, std::size_t from) {
  std::vector<Call> on;
  for (std::size_t i = from + 1; i < calls.size(); ++i) {
    if (calls[i].fd != fd) continue;
    on.push_back(calls[i]);
    if (calls[i].name == "close") break;
  }
  return on;
}

const char* ErrnoFor(const std::string& name) {
  if (name == "lseek" || name == "_llseek") return "EINVAL";
  return "EIO";
}

class FaultInjectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string strace = STRACE_PATH;
    if (strace.empty()) GTEST_SKIP() << "strace was not found when the project was configured";
#ifndef _WIN32
    // LeakSanitizer cannot work under ptrace; a sanitized build's programs
    // run here without it (their leaks are checked by the other tests).
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(asan != nullptr ? asan : "") + ":detect_leaks=0").c_str(), 1);
#endif
    // ptrace may be forbidden here (a container, a hardened kernel).
    const auto probe = d88test::RunProgram(strace, {"strace", "-o", "/dev/null", PROGCUT_PATH}, d88test::InDirectory(work.path()));
    if (probe.exitStatus != 1 || probe.err.rfind("Usage: ", 0) != 0) {
      GTEST_SKIP() << "strace cannot trace here: " << probe.err;
    }
  }

  // Runs `argv` under strace with `options` before it, in the work
  // directory.
  d88test::RunResult Traced(const std::vector<std::string>& straceOptions, const std::vector<std::string>& argv) {
    std::vector<std::string> command = {"strace", "-f", "-qq", "-s", "256"};
    command.insert(command.end(), straceOptions.begin(), straceOptions.end());
    command.insert(command.end(), argv.begin(), argv.end());
    return d88test::RunProgram(STRACE_PATH, command, d88test::InDirectory(work.path()));
  }

  std::vector<Call> Trace(const std::vector<std::string>& argv) {
    const auto log = inputs / "trace.log";
    const auto result = Traced({"-o", log.string()}, argv);
    EXPECT_TRUE(result.exitStatus == 0) << result.err;
    const auto bytes = d88test::ReadFile(log);
    return ParseTrace(bytes ? std::string(bytes->begin(), bytes->end()) : std::string());
  }

  // The reads and seeks of `image` that a run of `argv` makes.
  std::vector<Call> ImageCalls(const std::vector<std::string>& argv, const std::string& image) {
    const std::vector<Call> calls = Trace(argv);
    const auto opened = OpenOf(calls, image);
    EXPECT_TRUE(opened.has_value()) << "the trace shows no open of " << image;
    if (!opened) return {};
    std::vector<Call> picked;
    for (const Call& call : CallsOn(calls, opened->first, opened->second)) {
      if (call.name == "read" || call.name == "pread64" || call.name == "lseek" || call.name == "_llseek") {
        picked.push_back(call);
      }
    }
    return picked;
  }

  d88test::RunResult Inject(const Call& call, const std::vector<std::string>& argv) {
    const std::string rule = call.name + ":error=" + ErrnoFor(call.name) + ":when=" + std::to_string(call.ordinal);
    return Traced({"-o", "/dev/null", "-e", "trace=" + call.name, "-e", "inject=" + rule}, argv);
  }

  std::string WriteImage(const Bytes& bytes) {
    const auto path = inputs / "disk.d88";
    d88test::WriteFile(path, bytes);
    return path.string();
  }

  d88test::TempDir work;
  d88test::TempDir inputs;
};

// "ファイルを読み込めません.\n" in Shift_JIS.
const std::string kCannotRead =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x93\xC7\x82\xDD\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1\x2E\x0A";

TEST_F(FaultInjectionTest, ProgcutReadsAStandardDiskInThreeCalls) {
  // The block and the header lie in the image's first 32 KiB: one read
  // there, and a seek and a read to learn that no second disk follows.
  const std::string image = WriteImage(d88test::StandardImage().bytes());
  EXPECT_EQ(ImageCalls({PROGCUT_PATH, image}, image).size(), 3u);
}

TEST_F(FaultInjectionTest, ProgcutRefusesAnImageItCouldNotRead) {
  // Two disks, so that the index walks more than one header; the second
  // disk's header lies beyond the first read of the file.
  d88test::ImageBuilder builder = d88test::StandardImage(41, "FIRST");
  builder.AddDisk("SECOND").AddTrack(0, d88test::StandardTrack(0));
  const std::string image = WriteImage(builder.bytes());
  const std::vector<std::string> argv = {PROGCUT_PATH, image};
  const std::vector<Call> calls = ImageCalls(argv, image);
  ASSERT_GT(calls.size(), 3u);

  const Bytes old(1000, 0x42);
  for (const Call& call : calls) {
    SCOPED_TRACE(call.line.substr(0, 100));
    d88test::WriteFile(work / "PROG", old);
    const auto result = Inject(call, argv);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, kCannotRead);
    EXPECT_EQ(d88test::ListDirectory(work.path()), std::vector<std::string>{"PROG"});
    EXPECT_EQ(d88test::ReadFile(work / "PROG"), old);
  }
}

TEST_F(FaultInjectionTest, D88infoNamesTheReadError) {
  // Larger than one read of 32 KiB, so that a listing needs several.
  const std::string image = WriteImage(d88test::SampleImage("two-disks", 20)->bytes());
  const std::vector<std::string> argv = {D88INFO_PATH, image};
  const std::vector<Call> calls = ImageCalls(argv, image);
  ASSERT_GT(calls.size(), 3u);
  for (const Call& call : calls) {
    SCOPED_TRACE(call.line.substr(0, 100));
    const auto result = Inject(call, argv);
    EXPECT_EQ(result.exitStatus, 1);
    const std::string reason = ErrnoFor(call.name) == std::string("EIO") ? "Input/output error" : "Invalid argument";
    EXPECT_EQ(result.err, "d88info: cannot read " + image + ": " + reason + "\n");
    EXPECT_TRUE(d88test::ListDirectory(work.path()).empty());
  }
}

}  // namespace
