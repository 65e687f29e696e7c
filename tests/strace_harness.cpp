#include "tests/strace_harness.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#ifndef _WIN32
#include <stdlib.h>
#include <sys/personality.h>
#endif

namespace d88test {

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

std::vector<Call> CallsOn(const std::vector<Call>& calls, long fd, std::size_t from) {
  std::vector<Call> on;
  for (std::size_t i = from + 1; i < calls.size(); ++i) {
    if (calls[i].fd != fd) continue;
    on.push_back(calls[i]);
    if (calls[i].name == "close") break;
  }
  return on;
}

long long OffsetOf(const Call& call) {
  // The result follows the closing parenthesis, after padding where the
  // call is short: ")      = 0".
  std::size_t close = call.line.rfind(" = ");
  while (close != std::string::npos && close > 0 && call.line[close] == ' ') --close;
  if (close == std::string::npos || call.line[close] != ')') return -1;
  const std::size_t comma = call.line.rfind(", ", close);
  return comma == std::string::npos ? -1LL : std::strtoll(call.line.c_str() + comma + 2, nullptr, 10);
}

bool ReadsOrSeeks(const std::string& name) {
  return name == "read" || name == "pread64" || name == "lseek" || name == "_llseek";
}

const char* ErrnoFor(const std::string& name) {
  if (name == "lseek" || name == "_llseek") return "EINVAL";
  if (name == "write") return "ENOSPC";
  if (name == "openat" || name == "open" || name == "unlink" || name == "unlinkat") return "EACCES";
  if (name == "fchmodat" || name == "chmod" || name == "fchmod") return "EPERM";
  return "EIO";
}

bool IsInjected(const std::string& name) {
  static const std::vector<std::string> kNames = {
      "read",  "pread64", "lseek",  "_llseek", "newfstatat", "fstat",    "stat",     "lstat",     "statx",
      "openat", "open",   "write",  "close",   "fsync",      "fdatasync", "rename",  "renameat",  "renameat2", "linkat",
      "unlink", "unlinkat", "fcntl", "fchmodat", "chmod",    "fchmod",    "fchown",   "fallocate", "ftruncate",
      "flistxattr", "fgetxattr", "fsetxattr", "fremovexattr", "ioctl", "fstatfs", "prlimit64"};
  return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

std::vector<Call> CallsFrom(const std::vector<Call>& calls, const std::function<bool(const Call&)>& isFirst) {
  const auto first = std::find_if(calls.begin(), calls.end(), isFirst);
  // Pipes are none of the program's: a sanitized build's runtime opens one
  // to probe whether memory can be read (for its checks of virtual calls),
  // writes to it and closes it, and waits forever should that write fail.
  // Calls on a pipe's two ends, until they are closed, are left alone.
  std::set<long> pipeEnds;
  std::vector<Call> picked;
  for (auto it = calls.begin(); it != calls.end(); ++it) {
    if (it->name == "pipe" || it->name == "pipe2") {
      const std::size_t open = it->line.find('[');
      if (open != std::string::npos) {
        char* end = nullptr;
        const long read = std::strtol(it->line.c_str() + open + 1, &end, 10);
        pipeEnds.insert(read);
        pipeEnds.insert(std::strtol(end + 1, nullptr, 10));
      }
      continue;
    }
    const bool onPipe = it->fd && pipeEnds.count(*it->fd) != 0;
    if (onPipe && it->name == "close") pipeEnds.erase(*it->fd);
    if (it - calls.begin() >= first - calls.begin() && !onPipe && IsInjected(it->name)) picked.push_back(*it);
  }
  return picked;
}

std::vector<Call> CallsFrom(const std::vector<Call>& calls, const std::string& path) {
  return CallsFrom(calls, [&](const Call& call) {
    return call.name != "execve" && call.line.find('"' + path + '"') != std::string::npos;
  });
}

std::string CallShape(const std::string& line) {
  std::size_t at = 0;
  while (at < line.size() && (std::isdigit(static_cast<unsigned char>(line[at])) || line[at] == ' ')) ++at;
  // The result follows the closing parenthesis after padding: ")   = 0".
  std::size_t end = line.rfind(" = ");
  while (end != std::string::npos && end > at && line[end] == ' ') --end;
  if (end == std::string::npos || line[end] != ')') end = line.find(" <unfinished");
  const std::string call = line.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
  std::string shape;
  // Descriptors too: a run in which an old "PROG" is open numbers the
  // temporary file's one higher than the trace did.
  std::size_t i = call.find('(');
  if (i == std::string::npos) return call;
  shape = call.substr(0, ++i);
  if (i < call.size() && std::isdigit(static_cast<unsigned char>(call[i]))) {
    while (i < call.size() && std::isdigit(static_cast<unsigned char>(call[i]))) ++i;
    shape += '_';
  }
  while (i < call.size()) {
    if (call[i] == '"') {
      for (++i; i < call.size() && call[i] != '"'; ++i) {
        if (call[i] == '\\') ++i;
      }
      ++i;
      if (call.compare(i, 3, "...") == 0) i += 3;
      shape += '_';
    } else if (call[i] == '{' || call[i] == '[') {
      int depth = 0;
      do {
        if (call[i] == '{' || call[i] == '[') ++depth;
        if (call[i] == '}' || call[i] == ']') --depth;
        ++i;
      } while (i < call.size() && depth > 0);
      shape += '_';
    } else if (call.compare(i, 2, "0x") == 0) {
      for (i += 2; i < call.size() && std::isxdigit(static_cast<unsigned char>(call[i])); ++i) {
      }
      shape += '_';
    } else {
      shape += call[i++];
    }
  }
  // A rename within one directory names its descriptor twice.
  return std::regex_replace(shape, std::regex("^(renameat2?\\(_, _, )[0-9]+"), "$1_");
}

void StraceTest::SetUp() {
  if (stracePath.empty()) GTEST_SKIP() << "strace was not found when the project was configured";
#ifndef _WIN32
  // LeakSanitizer cannot work under ptrace; a sanitized build's programs
  // run here without it (their leaks are checked by the other tests).
  const char* asan = std::getenv("ASAN_OPTIONS");
  setenv("ASAN_OPTIONS", (std::string(asan != nullptr ? asan : "") + ":detect_leaks=0").c_str(), 1);
  // The same addresses in every run: a sanitized runtime reads its memory
  // map in as many calls as the map's text needs, and that text's length
  // follows where the system placed each mapping. Without randomization
  // the programs started from here make the same calls each time, so that
  // the K-th call of a trace is the K-th call of the run it is injected in.
  personality(static_cast<unsigned long>(personality(0xffffffff)) | ADDR_NO_RANDOMIZE);
#endif
  // ptrace may be forbidden here (a container, a hardened kernel).
  const auto probe = RunProgram(stracePath, {"strace", "-o", "/dev/null", probeProgram}, InDirectory(work.path()));
  if (probe.exitStatus != 1 || probe.err.rfind("Usage: ", 0) != 0) {
    GTEST_SKIP() << "strace cannot trace here: " << probe.err;
  }
}

RunResult StraceTest::Traced(const std::vector<std::string>& straceOptions, const std::vector<std::string>& argv) {
  std::vector<std::string> command = {"strace", "-f", "-qq", "-s", "256"};
  command.insert(command.end(), straceOptions.begin(), straceOptions.end());
  if (!wrapper.empty()) command.push_back(wrapper);
  command.insert(command.end(), argv.begin(), argv.end());
  RunOptions options = input;
  options.workingDirectory = work.path();
  return RunProgram(stracePath, command, options);
}

std::vector<Call> StraceTest::Trace(const std::vector<std::string>& argv) {
  const auto log = inputs / "trace.log";
  const auto result = Traced({"-o", log.string()}, argv);
  EXPECT_TRUE(result.exitStatus == 0) << result.err;
  const auto bytes = ReadFile(log);
  return ParseTrace(bytes ? std::string(bytes->begin(), bytes->end()) : std::string());
}

std::vector<Call> StraceTest::ImageCalls(const std::vector<std::string>& argv, const std::string& image) {
  const std::vector<Call> calls = Trace(argv);
  const auto opened = OpenOf(calls, image);
  EXPECT_TRUE(opened.has_value()) << "the trace shows no open of " << image;
  if (!opened) return {};
  std::vector<Call> picked;
  for (const Call& call : CallsOn(calls, opened->first, opened->second)) {
    if (ReadsOrSeeks(call.name)) picked.push_back(call);
  }
  return picked;
}

RunResult StraceTest::InjectAt(const Call& call, const std::string& action, const std::vector<std::string>& argv) {
  return InjectAt(std::vector<Call>{call}, action, argv);
}

RunResult StraceTest::InjectAt(const std::vector<Call>& calls, const std::string& action,
                            const std::vector<std::string>& argv) {
  const Call& first = calls.front();
  const Call& second = calls.back();
  // first..last+step acts on the first and the last alone where the step
  // is the distance between them.
  std::string when = std::to_string(first.ordinal);
  if (second.ordinal != first.ordinal) {
    when += ".." + std::to_string(second.ordinal) + "+" + std::to_string(second.ordinal - first.ordinal);
  }
  const std::string rule = first.name + ":" + action + ":when=" + when;
  const auto log = inputs / "inject.log";
  constexpr int kTries = 8;
  RunResult result;
  std::string last;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    result = Traced({"-o", log.string(), "-e", "trace=" + first.name, "-e", "inject=" + rule}, argv);
    const auto bytes = ReadFile(log);
    const std::vector<Call> seen = ParseTrace(bytes ? std::string(bytes->begin(), bytes->end()) : std::string());
    const auto missed = std::find_if(calls.begin(), calls.end(), [&](const Call& call) {
      const auto hit = std::find_if(seen.begin(), seen.end(), [&](const Call& each) {
        return each.name == call.name && each.ordinal == call.ordinal;
      });
      last = hit != seen.end() ? hit->line : std::string("none");
      return hit == seen.end() || CallShape(hit->line) != CallShape(call.line);
    });
    if (missed == calls.end()) return result;
    last = "call " + std::to_string(missed->ordinal) + " meant " + missed->line + " (" + CallShape(missed->line) +
           "), but " + last + " (" + CallShape(last) + ")";
  }
  ADD_FAILURE() << "in " << kTries << " runs, the calls of " << first.name << " acted on were never the ones meant: "
                << last;
  return result;
}

RunResult StraceTest::Inject(const Call& call, const std::vector<std::string>& argv) {
  return InjectAt(call, std::string("error=") + ErrnoFor(call.name), argv);
}

}  // namespace d88test
