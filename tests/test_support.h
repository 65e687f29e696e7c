// Helpers shared by the tests: scratch directories and files, and running
// a built program as a user would, with its output captured.

#ifndef TESTS_TEST_SUPPORT_H_
#define TESTS_TEST_SUPPORT_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace d88test {

// A new, empty directory under the system's temporary directory, removed
// with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return dir; }
  std::filesystem::path operator/(const std::string& name) const { return dir / name; }

 private:
  std::filesystem::path dir;
};

// A scratch directory of input files, each Write a new one (image0.d88,
// image1.d88, ...), so that no run reads the bytes of another.
class ImageFiles {
 public:
  // Writes `bytes` to the next file and returns its path.
  std::string Write(const std::vector<std::uint8_t>& bytes);
  const std::filesystem::path& path() const { return dir.path(); }
  std::filesystem::path operator/(const std::string& name) const { return dir / name; }

 private:
  TempDir dir;
  int count = 0;
};

struct RunResult {
  int exitStatus = -1;  // -1 when the program did not exit normally
  int signal = 0;       // the signal that ended it, if one did
  std::string out;
  std::string err;
};

struct RunOptions {
  std::filesystem::path workingDirectory;
  // When not 0, the program runs with this file-size limit (RLIMIT_FSIZE),
  // and with SIGXFSZ ignored unless fileSizeSignal, so that a write past it
  // fails with an error (or, with the signal, ends the program).
  long fileSizeLimit = 0;
  bool fileSizeSignal = false;
  // Removes the (empty) working directory after the program entered it and
  // before it starts, so that nothing can be created there.
  bool removeWorkingDirectory = false;
  // Standard input: the null device, unless a file is named here, or
  // pipeInput makes it a pipe, through which inputBytes and then
  // inputZeros zero bytes are written while the program runs (an empty
  // pipe when there are none), its end closed after them. A program that
  // stops reading early ends the writing (POSIX and Windows).
  std::filesystem::path standardInput;
  bool pipeInput = false;
  std::string inputBytes;
  long long inputZeros = 0;
  // POSIX: standard input is a new pseudo-terminal, on which nothing is
  // typed but the end of input (a program that reads it reads no byte).
  bool terminalInput = false;
  // POSIX: run as the user "nobody" (65534) when the test runs as root, so
  // that file permissions apply, from a copy of the program that user can
  // reach wherever the build lies; otherwise as the test's own user.
  bool asOtherUser = false;
  // POSIX: the umask the program starts with; -1 leaves the test's own.
  int umask = -1;
  // POSIX: signals the program starts with ignored, as `nohup` starts it
  // (SIGHUP) or a shell its jobs in the background (SIGINT, SIGQUIT).
  std::vector<int> ignoredSignals;
  // POSIX: when not 0, the most address space the program may take
  // (RLIMIT_AS), in bytes.
  long addressSpaceLimit = 0;
  // POSIX: when not 0, the program runs with no descriptor open but the
  // standard three and with at most this many (RLIMIT_NOFILE), as after
  // `ulimit -n`.
  long openFileLimit = 0;
  // Standard output to this file (the null device, /dev/full) instead of
  // being captured.
  std::filesystem::path standardOutput;
  // POSIX: standard output is a pipe, which the test reads into
  // RunResult::out.
  bool pipeOutput = false;
  // POSIX: standard input and output are one socket, as a program run for
  // a network connection has them: inputBytes and inputZeros are written
  // to the test's end of it and that end shut for writing, and what the
  // program writes is read into RunResult::out.
  bool socketInputOutput = false;
  // POSIX: standard output and error both go to a new pseudo-terminal, in
  // raw mode (no line-feed translation), and RunResult::out holds what
  // reached it.
  bool terminal = false;
  // Environment variables set for the program.
  std::vector<std::pair<std::string, std::string>> environment;
  // POSIX: the program is the host's own (a shell, a system tool), run as
  // it is where the programs under test run under an emulator.
  bool hostProgram = false;
};

// Options that only name the working directory.
inline RunOptions InDirectory(const std::filesystem::path& dir) {
  RunOptions options;
  options.workingDirectory = dir;
  return options;
}

// Runs `program` with exactly `argv` as its argument vector (argv[0]
// included), standard input the null device, and waits for it. On Windows
// the arguments are taken as UTF-8 and passed as the wide command line.
RunResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& argv,
                     const RunOptions& options);

// Starts several programs at once, each with its argument vector, and waits
// for them all (POSIX only).
std::vector<RunResult> RunProgramsAtOnce(const std::filesystem::path& program,
                                         const std::vector<std::vector<std::string>>& argvs, const RunOptions& options);

// The runs of `argv` under ever smaller limits of address space, those
// that started: from the least limit, to 16 KiB, under which a run gives
// `whole` on standard output and status 0, down in steps of 16 KiB until
// the program no longer starts (the loader's status 127) or 256 steps are
// taken. A run the C++ runtime ended before main (its abort "without an
// active exception", which no program can catch) is left out. POSIX, with
// `options` as for RunProgram but for its address-space limit.
std::vector<RunResult> RunsShortOfMemory(const std::filesystem::path& program, const std::vector<std::string>& argv,
                                         RunOptions options, const std::string& whole);

// Whether RunOptions::fileSizeLimit, removeWorkingDirectory, asOtherUser,
// umask, ignoredSignals, openFileLimit and terminal, and RunProgramsAtOnce,
// work on this platform (POSIX only).
bool CanLimitFileSize();
bool CanRemoveWorkingDirectory();
bool IsPosix();

// Why a program cannot run here under a limit of its address space
// (RunOptions::addressSpaceLimit); null where it can.
const char* WhyNoAddressSpaceLimit();

// Whether the programs under test run through an emulator (qemu-user).
bool UnderEmulator();

// `text` as a program writes it to a text-mode stream here: as it is on
// POSIX systems, with every line feed preceded by a carriage return on
// Windows.
std::string WithPlatformLineEnds(std::string text);

// A text listing of d88info with every wrapped line whole again: a line
// that starts with four or more spaces goes on the line before it, after
// nothing where that one ends in a comma, after one space where it ends
// in " \" (which is dropped) and after one space otherwise, its own
// spaces dropped. Line ends as they are (LF, or CR LF).
std::string Unwrapped(std::string_view listing);

// The columns of a terminal a line of UTF-8 text takes, counted here on
// its own: 2 for each character of the CJK blocks, kana, Hangul and the
// full-width forms, 1 for any other character or byte.
std::size_t Columns(std::string_view line);

// The widest line of `text` in Columns, its line ends not counted.
std::size_t WidestLine(std::string_view text);

// The same for a listing of d88info, but for its cut-with lines on
// Windows, which never break there.
std::size_t WidestListingLine(std::string_view listing);

// `path` as UTF-8 bytes, the form RunProgram takes arguments in.
std::string Utf8(const std::filesystem::path& path);

// A path of the tests' own temporary directory as d88info writes it in a
// command line: as it is where it holds only letters, digits and . _ - /
// (and \ : on Windows), as it does on POSIX systems; otherwise in double
// quotes on Windows (it holds no %), for the Command Prompt.
std::string ShellWord(const std::string& path);

// Whether Python 3 is at hand here to read JSON documents with (not where
// the programs under test run through an emulator, nor on Windows).
bool CanReadJson();

// Each of `files` read as one JSON document by Python's own parser and
// printed by tests/json_flatten.py: a line for every value with its path
// ("PATH {COUNT}", "PATH [COUNT]", "PATH = s:HEX", "PATH = n:NUMBER",
// "PATH = b:true", "PATH = null"), or "error ..." for a file that is not
// strict UTF-8 JSON. One text for each file, in order.
std::vector<std::string> FlattenJson(const std::vector<std::filesystem::path>& files);

// `bytes` converted from the character set `from` to `to` by the C
// library's iconv, where there is one (not on Windows); none where it
// cannot convert them all.
std::optional<std::string> ConvertWithIconv(std::string_view bytes, const char* from, const char* to);

// The CRC-32 of `bytes` (zlib's, gzip's, the crc32 tool's) in 8 lower-case
// hex digits, as the tools print it: computed bit by bit here, apart from
// the library that d88info takes it from.
std::string Crc32Text(const std::vector<std::uint8_t>& bytes);

// The names of the entries of `dir`, sorted.
std::vector<std::string> ListDirectory(const std::filesystem::path& dir);

}  // namespace d88test

#endif  // TESTS_TEST_SUPPORT_H_
