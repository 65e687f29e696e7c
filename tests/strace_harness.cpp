#include "tests/strace_harness.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/personality.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>
#endif

namespace d88test {

namespace {

// `line` without the paths that strace -y shows after descriptors
// ("3</tmp/x>"), outside quoted strings; those of the arguments are added
// to `paths` in order, not the result's. The quoted strings of the
// arguments go to `strings`, as strace wrote them.
std::string WithoutPaths(const std::string& line, std::vector<std::string>& paths, std::vector<std::string>& strings) {
  std::string bare;
  int depth = 0;
  bool arguments = true;  // until the parenthesis of the arguments closes
  for (std::size_t i = 0; i < line.size();) {
    const char c = line[i];
    if (c == '"') {
      std::size_t end = i + 1;
      for (; end < line.size() && line[end] != '"'; ++end) {
        if (line[end] == '\\') ++end;
      }
      end = std::min(end + 1, line.size());
      if (arguments) strings.push_back(line.substr(i + 1, end - i - 2));
      bare.append(line, i, end - i);
      i = end;
      continue;
    }
    if (c == '<' && i > 0 && std::isdigit(static_cast<unsigned char>(line[i - 1]))) {
      const std::size_t close = line.find('>', i);
      if (close != std::string::npos) {
        if (arguments) paths.push_back(line.substr(i + 1, close - i - 1));
        i = close + 1;
        continue;
      }
    }
    if (c == '(' || c == '{' || c == '[') ++depth;
    if (c == ')' || c == '}' || c == ']') {
      if (--depth == 0 && c == ')') arguments = false;
    }
    bare += c;
    ++i;
  }
  return bare;
}

// The calls whose quoted arguments are paths, or names of attributes,
// given to the system; the first string alone of those whose later ones
// are what the system wrote back.
bool NamesAPath(const std::string& name) {
  static const std::set<std::string> kNames = {
      "open",      "openat",     "openat2",   "stat",         "lstat",    "newfstatat", "statx",     "access",
      "faccessat", "faccessat2", "unlink",    "unlinkat",     "rename",   "renameat",   "renameat2", "chmod",
      "fchmodat",  "chown",      "fchownat",  "lchown",       "mkdir",    "mkdirat",    "rmdir",     "truncate",
      "utimensat", "execve",     "fsetxattr", "fremovexattr", "readlink", "readlinkat", "fgetxattr"};
  return kNames.count(name) != 0;
}
bool FirstStringOnly(const std::string& name) {
  return name == "readlink" || name == "readlinkat" || name == "fgetxattr";
}

// Whether `path` holds at `at` a temporary name's suffix: a dot, twelve
// hex digits, ".tmp".
bool TemporarySuffixAt(const std::string& path, std::size_t at) {
  if (at + 17 > path.size() || path[at] != '.' || path.compare(at + 13, 4, ".tmp") != 0) return false;
  return std::all_of(path.begin() + static_cast<std::ptrdiff_t>(at + 1),
                     path.begin() + static_cast<std::ptrdiff_t>(at + 13), [](char c) {
                       return std::isxdigit(static_cast<unsigned char>(c)) &&
                              !std::isupper(static_cast<unsigned char>(c));
                     });
}

// Whether `path` ends at `at` in the name the system gives a file without
// a name (O_TMPFILE): "/#" and its inode's number after the directory's
// path, which strace -y shows with "(deleted)" after it. A new inode in
// every run.
bool UnnamedSuffixAt(const std::string& path, std::size_t at) {
  return path.compare(at, 2, "/#") == 0 && at + 2 < path.size() &&
         std::all_of(path.begin() + static_cast<std::ptrdiff_t>(at + 2), path.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// What differs between two runs of one program in a path, each as N: a
// temporary name's twelve digits, the inode of a file without a name, the
// number of a scratch folder, of a process (/proc/N/) and of a pipe or
// socket (":[N]").
std::string Steady(const std::string& path) {
  std::string steady;
  for (std::size_t at = 0; at < path.size();) {
    if (TemporarySuffixAt(path, at)) {
      steady += ".N.tmp";
      at += 17;
      continue;
    }
    if (UnnamedSuffixAt(path, at)) {
      steady += "/#N";
      break;
    }
    std::size_t digits = std::string::npos;
    for (const char* before : {"d88test-", "/proc/", ":["}) {
      if (path.compare(at, std::strlen(before), before) == 0) digits = at + std::strlen(before);
    }
    if (digits != std::string::npos && digits < path.size() && std::isdigit(static_cast<unsigned char>(path[digits]))) {
      steady.append(path, at, digits - at).append("N");
      for (at = digits; at < path.size() && std::isdigit(static_cast<unsigned char>(path[at])); ++at) {
      }
      continue;
    }
    steady += path[at++];
  }
  return steady;
}

// A path that is the same in every run: a file of the test's folders,
// other than a temporary file, named or without a name.
bool IsSteady(const std::string& path, const std::vector<std::string>& stable) {
  if (path.size() >= 17 && TemporarySuffixAt(path, path.size() - 17)) return false;
  const std::size_t last = path.rfind('/');
  if (last != std::string::npos && UnnamedSuffixAt(path, last)) return false;
  return std::any_of(stable.begin(), stable.end(), [&](const std::string& root) {
    return path == root ||
           (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
  });
}

// Whether `call` is on `path`, as strace -P tells: a descriptor of its
// arguments open on it, or a path of them that is it.
bool IsOn(const Call& call, const std::vector<std::string>& strings, const std::string& path) {
  return std::find(call.paths.begin(), call.paths.end(), path) != call.paths.end() ||
         (NamesAPath(call.name) && std::find(strings.begin(), strings.end(), path) != strings.end());
}

// Whether a copy of `dir` puts it back as it was: it holds no symbolic
// link and no file of more than one link, whose other name, or the file
// a link names, is outside it or made a second file by the copy.
bool CopiesWhole(const std::filesystem::path& dir) {
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_symlink(error) || (it->is_regular_file(error) && it->hard_link_count(error) > 1)) return false;
  }
  return !error;
}

}  // namespace

std::vector<Call> ParseTrace(const std::string& log, const std::vector<std::string>& stable) {
  std::vector<Call> calls;
  std::vector<std::vector<std::string>> callStrings;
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
    std::vector<std::string> strings;
    call.line = WithoutPaths(line, call.paths, strings);
    char* end = nullptr;
    const long fd = std::strtol(call.line.c_str() + open + 1, &end, 10);
    if (end != call.line.c_str() + open + 1) call.fd = fd;
    call.ordinal = ++seen[call.name];
    for (const std::string& path : call.paths) {
      if (IsSteady(path, stable)) {
        call.subject = path;
        break;
      }
    }
    if (call.subject.empty() && NamesAPath(call.name)) {
      for (const std::string& path : strings) {
        if (IsSteady(path, stable)) {
          call.subject = path;
          break;
        }
      }
    }
    if (!call.subject.empty()) {
      call.subjectOrdinal = 1;
      for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].name == call.name && IsOn(calls[i], callStrings[i], call.subject)) ++call.subjectOrdinal;
      }
    }
    calls.push_back(call);
    callStrings.push_back(strings);
  }
  std::map<std::string, int> like;
  for (Call& call : calls) call.likeBefore = like[CallIdentity(call)]++;
  return calls;
}

std::string CallIdentity(const Call& call) {
  std::string identity = CallShape(call.line);
  for (const std::string& path : call.paths) identity += " <" + Steady(path) + ">";
  if (NamesAPath(call.name)) {
    std::vector<std::string> paths;
    std::vector<std::string> strings;
    WithoutPaths(call.line, paths, strings);
    if (FirstStringOnly(call.name) && strings.size() > 1) strings.resize(1);
    for (const std::string& string : strings) identity += " \"" + Steady(string) + "\"";
  }
  return identity;
}

std::optional<std::pair<long, std::size_t>> OpenOf(const std::vector<Call>& calls, const std::string& path) {
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const Call& call = calls[i];
    if ((call.name != "openat" && call.name != "open") || call.line.find('"' + path + '"') == std::string::npos)
      continue;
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
      "read",       "pread64",   "lseek",     "_llseek",      "newfstatat", "fstat",     "stat",
      "lstat",      "statx",     "openat",    "open",         "write",      "close",     "fsync",
      "fdatasync",  "rename",    "renameat",  "renameat2",    "linkat",     "unlink",    "unlinkat",
      "fcntl",      "fchmodat",  "chmod",     "fchmod",       "fchown",     "fallocate", "ftruncate",
      "flistxattr", "fgetxattr", "fsetxattr", "fremovexattr", "ioctl",      "fstatfs",   "prlimit64"};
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
  for (const std::string rename : {"renameat(_, _, ", "renameat2(_, _, "}) {
    if (shape.compare(0, rename.size(), rename) != 0) continue;
    std::size_t digits = rename.size();
    while (digits < shape.size() && std::isdigit(static_cast<unsigned char>(shape[digits]))) ++digits;
    if (digits > rename.size()) shape.replace(rename.size(), digits - rename.size(), "_");
  }
  return shape;
}

void StraceTest::SetUp() {
  if (stracePath.empty()) GTEST_SKIP() << "strace was not found when the project was configured";
#ifndef _WIN32
  // LeakSanitizer cannot work under ptrace; a sanitized build's programs
  // run here without it (their leaks are checked by the other tests). And
  // unsymbolized, unless the developer's own options say otherwise: a
  // count that lands on one of the runtime's own calls (its probe of
  // memory through a pipe) fails a check there, whose report would start
  // the symbolizer, whose writes strace fails too, and the runtime would
  // wait for its answer forever; unsymbolized, the report ends the run.
  static const bool sanitizerOptionsSet = [] {
    for (const char* variable : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
      const char* options = std::getenv(variable);
      std::string set = "symbolize=0:" + std::string(options != nullptr ? options : "");
      if (variable == std::string("ASAN_OPTIONS")) set += ":detect_leaks=0";
      setenv(variable, set.c_str(), 1);
    }
    return true;
  }();
  (void)sanitizerOptionsSet;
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
  std::vector<std::string> command = {"strace", "-f", "-qq", "-y", "-s", "256"};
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
  return ReadTrace(log);
}

std::vector<Call> StraceTest::ReadTrace(const std::filesystem::path& log) const {
  const auto bytes = ReadFile(log);
  std::vector<std::string> stable;
  for (const auto* dir : {&work.path(), &inputs.path()})
    stable.push_back(std::filesystem::weakly_canonical(*dir).string());
  return ParseTrace(bytes ? std::string(bytes->begin(), bytes->end()) : std::string(), stable);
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
  return Act(calls, action, [&](const std::vector<std::string>& options) { return Traced(options, argv); });
}

RunResult StraceTest::StopAfter(const Call& call, const std::vector<std::string>& argv,
                                const std::function<void()>& whileStopped) {
#ifdef _WIN32
  (void)call, (void)argv, (void)whileStopped;
  throw std::logic_error("StopAfter is not available on this platform");
#else
  return Act({call}, "signal=SIGSTOP", [&](std::vector<std::string> options) {
    // The trace comes through a pipe, line by line as strace writes it; its
    // log is the file Act reads, written once the run has ended.
    const auto log = std::find(options.begin(), options.end(), "-o") + 1;
    const std::filesystem::path logPath = *log;
    int ends[2];
    if (pipe2(ends, 0) != 0) throw std::runtime_error("pipe failed");
    fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    *log = "/dev/fd/" + std::to_string(ends[1]);
    RunResult result;
    // The run's end closes the test's write end too, so that the trace
    // ends there whether or not strace ever started.
    std::thread run([&] {
      try {
        result = Traced(options, argv);
      } catch (...) {
        result = RunResult();
      }
      close(ends[1]);
    });
    std::string trace;
    bool stopped = false;
    char chunk[4096];
    for (ssize_t got; (got = read(ends[0], chunk, sizeof chunk)) != 0;) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) break;
      trace.append(chunk, static_cast<std::size_t>(got));
      const std::size_t stop = trace.find("--- stopped by SIGSTOP ---");
      if (stopped || stop == std::string::npos) continue;
      // The line names the stopped process: strace -f begins each line
      // with it.
      stopped = true;
      const std::size_t line = trace.rfind('\n', stop);
      const long pid = std::strtol(trace.c_str() + (line == std::string::npos ? 0 : line + 1), nullptr, 10);
      whileStopped();
      if (pid > 0) kill(static_cast<pid_t>(pid), SIGCONT);
    }
    run.join();
    close(ends[0]);
    WriteFile(logPath, Bytes(trace.begin(), trace.end()));
    return result;
  });
#endif
}

RunResult StraceTest::Act(const std::vector<Call>& calls, const std::string& action,
                          const std::function<RunResult(std::vector<std::string>)>& run) {
  const std::string& name = calls.front().name;
  std::string subject = calls.front().subject;
  for (const Call& call : calls) {
    if (call.subject != subject) subject.clear();
  }
  // Each call's count as strace counts them, first to last.
  std::vector<int> counts;
  for (const Call& call : calls) counts.push_back(subject.empty() ? call.ordinal : call.subjectOrdinal);
  const auto log = inputs / "inject.log";
  constexpr int kTries = 16;
  RunResult result;
  std::string last;
  std::optional<TempDir> kept;
  std::string unkept;  // why there is no copy to put back
  int runs = 0;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    std::error_code copyError;
    if (attempt > 0 && restoreWork) {
      restoreWork();
    } else if (attempt > 0) {
      // Where the work directory could not be kept whole, there is no
      // second run to make.
      if (!kept) {
        last += "; no second run, since the work directory " + unkept;
        break;
      }
      for (const auto& entry : std::filesystem::directory_iterator(work.path())) std::filesystem::remove_all(entry);
      std::filesystem::copy(kept->path(), work.path(), std::filesystem::copy_options::recursive, copyError);
      if (copyError) break;
    } else if (!restoreWork && !CopiesWhole(work.path())) {
      unkept = "holds a link (symbolic, or a file's second name) that a copy cannot put back: restoreWork can";
    } else if (!restoreWork) {
      kept.emplace();
      std::filesystem::copy(work.path(), kept->path(), std::filesystem::copy_options::recursive, copyError);
      if (copyError) kept.reset();
      if (copyError) unkept = "could not be copied: " + copyError.message();
    }
    // first..last+step acts on the first and the last alone where the step
    // is the distance between them.
    std::string when = std::to_string(counts.front());
    if (counts.back() != counts.front()) {
      when += ".." + std::to_string(counts.back()) + "+" + std::to_string(counts.back() - counts.front());
    }
    std::vector<std::string> options = {
        "-o", log.string(), "-e", "trace=" + name, "-e", "inject=" + name + ":" + action + ":when=" + when};
    if (!subject.empty()) options.insert(options.end(), {"-P", subject});
    result = run(options);
    ++runs;
    // The calls strace counted, in order: the k-th is the one it counted k.
    const std::vector<Call> seen = ReadTrace(log);
    bool all = true;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const Call& meant = calls[i];
      const std::string identity = CallIdentity(meant);
      const auto at = static_cast<std::size_t>(counts[i]);
      const Call* acted = at <= seen.size() ? &seen[at - 1] : nullptr;
      if (acted != nullptr && CallIdentity(*acted) == identity && acted->likeBefore == meant.likeBefore) continue;
      all = false;
      last = "call " + std::to_string(counts[i]) + " meant " + meant.line + ", but " +
             (acted != nullptr ? acted->line : std::string("none"));
      // Where this run made the call meant before the one acted on, its
      // count here; where it has not made it yet, a later count.
      const auto here = std::find_if(
          seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(std::min(at, seen.size())),
          [&](const Call& call) { return call.likeBefore == meant.likeBefore && CallIdentity(call) == identity; });
      counts[i] = here != seen.begin() + static_cast<std::ptrdiff_t>(std::min(at, seen.size()))
                      ? static_cast<int>(here - seen.begin()) + 1
                      : counts[i] + 1;
    }
    if (all) return result;
    if (counts.size() == 2 && counts.back() <= counts.front()) break;
  }
  ADD_FAILURE() << "in " << runs << " runs, the calls of " << name << " acted on were never the ones meant: " << last;
  return result;
}

RunResult StraceTest::Inject(const Call& call, const std::vector<std::string>& argv) {
  return InjectAt(call, std::string("error=") + ErrnoFor(call.name), argv);
}

}  // namespace d88test
