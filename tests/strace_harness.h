// The strace harness of the fault tests: a run of a program traced once to
// learn the system calls it makes, then run again with strace making one of
// those calls fail (or be interrupted, delayed or signalled), and the
// trace's lines read back. Linux; a test built on it skips where strace is
// missing or cannot trace.

#ifndef TESTS_STRACE_HARNESS_H_
#define TESTS_STRACE_HARNESS_H_

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/test_files.h"
#include "tests/test_support.h"

namespace d88test {

// One system call of a trace (strace -y): its name, its first argument
// when that is a number (a file descriptor, for the calls looked at here),
// its line without the paths strace shows beside descriptors, those paths
// (of its arguments, in order), and the how-many-th call of that name it
// is, counting from 1, as strace's inject=...:when= counts them.
struct Call {
  std::string name;
  std::optional<long> fd;
  std::string line;
  std::vector<std::string> paths;
  int ordinal = 0;
  // The file the call is on, where its path stays the same from run to run
  // (a file of the test's folders, not a temporary file, named or without
  // a name); empty otherwise.
  // With it, strace can count only the calls on that file (-P), among
  // which the program's own are the same in every run; `subjectOrdinal` is
  // the call's count among those of its name.
  std::string subject;
  int subjectOrdinal = 0;
  // How many calls before it in its trace are the same call (CallIdentity):
  // which of them it is.
  int likeBefore = 0;
};

// The calls of a trace that strace wrote with -y, in the order made. A
// call's subject is a path under one of `stable` (the test's folders).
std::vector<Call> ParseTrace(const std::string& log, const std::vector<std::string>& stable = {});

// What a call is, the same in every run that makes it, for telling whether
// strace acted on the call meant: its shape (CallShape), the paths it is on
// and the path it names (first), each with what differs between runs (a
// temporary name's digits, a scratch folder's, a pipe's number, the inode
// by which the system names a file without a name) left out.
std::string CallIdentity(const Call& call);

// The descriptor an openat or open of `path` returned, and the index of
// that call in `calls`.
std::optional<std::pair<long, std::size_t>> OpenOf(const std::vector<Call>& calls, const std::string& path);

// The calls on `fd` from index `from` until it is closed.
std::vector<Call> CallsOn(const std::vector<Call>& calls, long fd, std::size_t from);

// The offset a positional read (pread64) reads at, its last argument; -1
// where the line shows none.
long long OffsetOf(const Call& call);

// Whether a call reads or seeks a descriptor: every form the platforms
// have (pread64 for a positional read; _llseek, the 32-bit kernels' seek).
bool ReadsOrSeeks(const std::string& name);

// The error each kind of call is made to fail with: what a failing disk, a
// full one or a refusing file system gives.
const char* ErrnoFor(const std::string& name);

// The kinds of call a run is made to fail in: reads, seeks, stats, opens,
// writes, closes, syncs, renames, links, removals, mode and owner changes, space
// reservations and cuts, extended attributes, inode flags (and the
// terminal's questions, by the same call), the file system's name length
// and the file-size limit.
bool IsInjected(const std::string& name);

// The calls that a run makes from its first one that `isFirst` picks on.
std::vector<Call> CallsFrom(const std::vector<Call>& calls, const std::function<bool(const Call&)>& isFirst);

// The calls that a run makes from its first one that names `path` on (the
// program's own, not the exec that started it).
std::vector<Call> CallsFrom(const std::vector<Call>& calls, const std::string& path);

// A call's line from a trace as the call was made, whatever it returned
// and whatever the run's addresses: its name and arguments, with its
// descriptor, strings, structures and pointers (which differ between a
// call that succeeded and one made to fail, or between runs) each as "_".
std::string CallShape(const std::string& line);

// A test that runs programs under strace, in the scratch directory `work`,
// with its images and logs in `inputs`. SetUp skips the test where strace
// is not there or cannot trace.
class StraceTest : public ::testing::Test {
 protected:
  // `strace`: the path of strace, empty where there is none. `probe`: a
  // program that, run with no arguments, ends with status 1 and its usage
  // line, as a first run under strace tells whether it can trace here.
  StraceTest(std::string strace, std::string probe) : stracePath(std::move(strace)), probeProgram(std::move(probe)) {}

  void SetUp() override;

  // Runs `argv` under strace with `options` before it, in the work
  // directory, with standard input as `input` gives it. Descriptors are
  // shown with their paths (-y).
  RunResult Traced(const std::vector<std::string>& straceOptions, const std::vector<std::string>& argv);
  // The calls of the trace strace wrote to `log`, their subjects in the
  // test's folders.
  std::vector<Call> ReadTrace(const std::filesystem::path& log) const;
  // The calls a run of `argv` makes.
  std::vector<Call> Trace(const std::vector<std::string>& argv);
  // The reads and seeks of `image` that a run of `argv` makes.
  std::vector<Call> ImageCalls(const std::vector<std::string>& argv, const std::string& image);

  // Runs `argv` with `action` (error=EIO, signal=15, delay_enter=N) done
  // to the call that `call` was in the trace. strace finds it by its count
  // among the calls of its name: on its subject alone where it has one (so
  // that no call of the runtime's, nor one on another file, counts), or
  // else among them all. Each run's own calls of that name tell which call
  // was acted on; where that was not the call meant (a call that a loaded
  // machine or a sanitized runtime adds or leaves out), the count is taken
  // again from that run's calls, and the run made again.
  RunResult InjectAt(const Call& call, const std::string& action, const std::vector<std::string>& argv);
  // The same for each of `calls`, one or two calls of one name in the
  // order of the trace, in the same run.
  RunResult InjectAt(const std::vector<Call>& calls, const std::string& action, const std::vector<std::string>& argv);
  // `call` failing with the error ErrnoFor gives it.
  RunResult Inject(const Call& call, const std::vector<std::string>& argv);
  // Runs `argv` with strace stopping the program (SIGSTOP) just after the
  // call that `call` was in the trace, as InjectAt finds it, calls
  // `whileStopped` while it stands there, then lets it go on (SIGCONT).
  // strace writes its trace to the test's end of a pipe, which the program
  // holds open too. POSIX.
  RunResult StopAfter(const Call& call, const std::vector<std::string>& argv,
                      const std::function<void()>& whileStopped);

  std::string WriteImage(const Bytes& bytes) { return inputs.Write(bytes); }

  TempDir work;
  ImageFiles inputs;
  // Standard input of the runs under strace: the null device, unless a
  // test names a file or a pipe here.
  RunOptions input;
  // Puts back what a run may have changed, before InjectAt makes a run
  // again; where it is not set, the work directory's files, their bytes
  // and modes, are put back as they were before the first run. A copy
  // cannot put back a link (a symbolic one, or a file's second name): a
  // run that needs making again from a work directory holding one fails,
  // unless this is set.
  std::function<void()> restoreWork;
  // Where set, a program that every run goes through: strace runs it with
  // the program's argument vector after its path (without_tmpfile, for a
  // system that makes no file without a name).
  std::string wrapper;

 private:
  // What InjectAt and StopAfter do, `run` making each run with the strace
  // options given (which name the log, "-o" FILE, that it leaves).
  RunResult Act(const std::vector<Call>& calls, const std::string& action,
                const std::function<RunResult(std::vector<std::string>)>& run);

  std::string stracePath;
  std::string probeProgram;
};

}  // namespace d88test

#endif  // TESTS_STRACE_HARNESS_H_
