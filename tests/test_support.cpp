#include "tests/test_support.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#define D88_HAVE_ICONV 1
#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

#include "tests/test_files.h"

namespace d88test {

TempDir::TempDir() {
  std::random_device device;
  std::mt19937_64 random(device() ^
                         static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("d88test-" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate)) {
      dir = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
  std::error_code error;
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, error);
  std::filesystem::remove_all(dir, error);
}

std::string ImageFiles::Write(const std::vector<std::uint8_t>& bytes) {
  const auto file = dir / ("image" + std::to_string(count++) + ".d88");
  WriteFile(file, bytes);
  return file.string();
}

const char* WhyNoAddressSpaceLimit() {
#if defined(__SANITIZE_ADDRESS__)
  return "AddressSanitizer needs more address space than the limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return "AddressSanitizer needs more address space than the limit";
#elif __has_feature(coverage_sanitizer)
  return "the fuzzer coverage's runtime needs more address space than the limit";
#endif
#endif
  if (!d88test::IsPosix() || d88test::UnderEmulator()) return "needs RLIMIT_AS on the program itself";
  return nullptr;
}

std::string Utf8(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(reinterpret_cast<const char*>(utf8.data()), utf8.size());
}

std::string ShellWord(const std::string& path) {
  const std::string_view plain = IsPosix() ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-/"
                                           : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-/\\:";
  if (path.find_first_not_of(plain) == std::string::npos) return path;
  if (IsPosix()) throw std::logic_error("a temporary path a POSIX shell would act on: " + path);
  return "\"" + path + "\"";
}

std::string Unwrapped(std::string_view listing) {
  std::string whole;
  std::string line;  // the line being joined, without its line end
  std::string end;
  const auto flush = [&] {
    if (!end.empty()) whole += line + end;
    line.clear();
    end.clear();
  };
  for (std::size_t at = 0; at < listing.size();) {
    std::size_t next = listing.find('\n', at);
    next = next == std::string_view::npos ? listing.size() : next + 1;
    std::string_view piece = listing.substr(at, next - at);
    at = next;
    std::string pieceEnd;
    if (!piece.empty() && piece.back() == '\n') {
      const bool cr = piece.size() >= 2 && piece[piece.size() - 2] == '\r';
      pieceEnd = cr ? "\r\n" : "\n";
      piece.remove_suffix(pieceEnd.size());
    }
    const std::size_t spaces = piece.find_first_not_of(' ');
    if (spaces != std::string_view::npos && spaces >= 4 && !end.empty()) {
      const std::string_view rest = piece.substr(spaces);
      if (!line.empty() && line.back() == ',') {
        line += rest;
      } else {
        if (line.size() >= 2 && line.compare(line.size() - 2, 2, " \\") == 0) line.resize(line.size() - 2);
        line.append(" ").append(rest);
      }
      end = pieceEnd;
      continue;
    }
    flush();
    line = piece;
    end = pieceEnd;
  }
  whole += line + end;
  return whole;
}

std::size_t Columns(std::string_view line) {
  std::size_t columns = 0;
  for (std::size_t at = 0; at < line.size();) {
    const auto lead = static_cast<unsigned char>(line[at]);
    const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::uint32_t value = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t i = 1; i < length && at + i < line.size(); ++i) {
      value = (value << 6) | (static_cast<unsigned char>(line[at + i]) & 0x3Fu);
    }
    const bool wide = (value >= 0x2E80 && value <= 0x9FFF) || (value >= 0xAC00 && value <= 0xD7A3) ||
                      (value >= 0xF900 && value <= 0xFAFF) || (value >= 0xFF00 && value <= 0xFF60) ||
                      (value >= 0xFFE0 && value <= 0xFFE6);
    columns += wide ? 2 : 1;
    at += length;
  }
  return columns;
}

std::size_t WidestLine(std::string_view text) {
  std::size_t widest = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    widest = std::max(widest, Columns(line));
    at = end + 1;
  }
  return widest;
}

std::size_t WidestListingLine(std::string_view listing) {
  if (IsPosix()) return WidestLine(listing);
  std::string broken;
  for (std::size_t at = 0; at < listing.size();) {
    std::size_t end = listing.find('\n', at);
    end = end == std::string_view::npos ? listing.size() : end + 1;
    const std::string_view line = listing.substr(at, end - at);
    if (line.rfind("  cut with ", 0) != 0) broken.append(line);
    at = end;
  }
  return WidestLine(broken);
}

std::optional<std::string> ConvertWithIconv(std::string_view bytes, const char* from, const char* to) {
#ifdef D88_HAVE_ICONV
  const iconv_t converter = iconv_open(to, from);
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in(bytes), out(bytes.size() * 4 + 4, '\0');
  char* inAt = in.data();
  char* outAt = out.data();
  std::size_t inLeft = in.size(), outLeft = out.size();
  const bool ok = iconv(converter, &inAt, &inLeft, &outAt, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0;
  iconv_close(converter);
  if (!ok) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
#else
  (void)bytes, (void)from, (void)to;
  return std::nullopt;
#endif
}

std::string Crc32Text(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const std::uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1u) != 0 ? 0xEDB88320u : 0u);
  }
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(~crc));
  return text;
}

bool CanReadJson() {
#ifdef D88_PYTHON
  return IsPosix() && !UnderEmulator() && std::string(D88_PYTHON) != "";
#else
  return false;
#endif
}

std::vector<std::string> FlattenJson(const std::vector<std::filesystem::path>& files) {
#ifdef D88_PYTHON
  std::vector<std::string> argv = {D88_PYTHON, D88_JSON_FLATTEN};
  for (const auto& file : files) argv.push_back(file.string());
  const RunResult result = RunProgram(D88_PYTHON, argv, RunOptions());
  if (result.exitStatus != 0) throw std::runtime_error("json_flatten.py failed: " + result.err);
  std::vector<std::string> texts;
  for (std::size_t at = 0; at < result.out.size();) {
    const std::size_t head = result.out.find('\n', at);
    std::size_t next = result.out.find("\nfile ", head);
    next = next == std::string::npos ? result.out.size() : next + 1;
    texts.push_back(result.out.substr(head + 1, next - head - 1));
    at = next;
  }
  if (texts.size() != files.size()) throw std::runtime_error("json_flatten.py printed too few documents");
  return texts;
#else
  (void)files;
  throw std::logic_error("no Python to read JSON with");
#endif
}

std::vector<std::string> ListDirectory(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#ifdef _WIN32

// One argument of a command line, quoted so that the C runtime's parser
// gives it back unchanged.
std::wstring Quote(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t ch : arg) {
    if (ch == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(ch == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += ch;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

HANDLE Inheritable(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
  HANDLE handle = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path.string());
  return handle;
}

// A pipe for standard input: its read end, which a child inherits, and in
// `writeEnd` the end the test writes, which it does not.
HANDLE InputPipe(HANDLE& writeEnd) {
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  if (CreatePipe(&readEnd, &writeEnd, &attributes, 0) == 0 ||
      SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0) == 0) {
    throw std::runtime_error("cannot make a pipe");
  }
  return readEnd;
}

// The input of `options` to `pipe`, until the reader has gone.
void WriteInput(HANDLE pipe, const RunOptions& options) {
  const auto writeAll = [pipe](const char* bytes, std::size_t size) {
    while (size > 0) {
      DWORD wrote = 0;
      const auto piece = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 16));
      if (::WriteFile(pipe, bytes, piece, &wrote, nullptr) == 0 || wrote == 0) return false;
      bytes += wrote;
      size -= wrote;
    }
    return true;
  };
  static const char kZeros[1 << 16] = {};
  bool open = writeAll(options.inputBytes.data(), options.inputBytes.size());
  for (long long left = options.inputZeros; open && left > 0; left -= static_cast<long long>(sizeof kZeros)) {
    open = writeAll(kZeros, static_cast<std::size_t>(std::min<long long>(left, sizeof kZeros)));
  }
}

// The command line that gives a program exactly `argv`, the tests spelling
// their arguments in UTF-8 whatever the code page.
std::wstring CommandLine(const std::vector<std::string>& argv) {
  std::wstring commandLine;
  for (const std::string& arg : argv) {
    if (!commandLine.empty()) commandLine += L' ';
    const std::u8string utf8(reinterpret_cast<const char8_t*>(arg.data()), arg.size());
    commandLine += Quote(std::filesystem::path(utf8).wstring());
  }
  return commandLine;
}

// Sets the variables of `environment` in this process, for a child to
// inherit, or (`set` false) removes them again.
void SetEnvironment(const std::vector<std::pair<std::string, std::string>>& environment, bool set) {
  for (const auto& [name, value] : environment) {
    SetEnvironmentVariableW(std::filesystem::path(name).wstring().c_str(),
                            set ? std::filesystem::path(value).wstring().c_str() : nullptr);
  }
}

// Waits for `process` and closes its handles; the exit status, -1 when none
// could be had.
int WaitFor(PROCESS_INFORMATION& process) {
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  const int status = GetExitCodeProcess(process.hProcess, &code) ? static_cast<int>(code) : -1;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return status;
}

}  // namespace

bool CanLimitFileSize() { return false; }
bool CanRemoveWorkingDirectory() { return false; }
bool IsPosix() { return false; }
bool UnderEmulator() { return false; }

std::vector<RunResult> RunProgramsAtOnce(const std::filesystem::path&, const std::vector<std::vector<std::string>>&,
                                         const RunOptions&) {
  throw std::logic_error("RunProgramsAtOnce is not available on this platform");
}
std::vector<RunResult> RunsShortOfMemory(const std::filesystem::path&, const std::vector<std::string>&, RunOptions,
                                         const std::string&) {
  throw std::logic_error("RunsShortOfMemory is not available on this platform");
}
std::string WithPlatformLineEnds(std::string text) {
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) {
    text.insert(at, 1, '\r');
  }
  return text;
}

RunResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& argv,
                     const RunOptions& options) {
  if (options.fileSizeLimit != 0 || options.removeWorkingDirectory || options.asOtherUser || options.umask >= 0 ||
      options.terminalInput || options.terminal || options.addressSpaceLimit != 0 || options.pipeOutput ||
      options.openFileLimit != 0 || !options.ignoredSignals.empty()) {
    throw std::logic_error("RunOptions not available on this platform");
  }
  TempDir capture;
  const auto outPath = capture / "stdout";
  const auto errPath = capture / "stderr";
  HANDLE pipeEnd = nullptr;
  HANDLE in = options.pipeInput
                  ? InputPipe(pipeEnd)
                  : Inheritable(options.standardInput.empty() ? std::filesystem::path(L"NUL") : options.standardInput,
                                GENERIC_READ, OPEN_EXISTING);
  HANDLE out = Inheritable(options.standardOutput.empty() ? outPath : options.standardOutput, GENERIC_WRITE,
                           options.standardOutput.empty() ? CREATE_ALWAYS : OPEN_EXISTING);
  HANDLE err = Inheritable(errPath, GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  std::wstring commandLine = CommandLine(argv);
  const std::wstring directory = options.workingDirectory.wstring();
  SetEnvironment(options.environment, true);
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(program.wstring().c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      directory.empty() ? nullptr : directory.c_str(), &startup, &process);
  const DWORD startError = started ? 0 : GetLastError();
  SetEnvironment(options.environment, false);
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  // Written while the program runs, as a pipe's writer would; with no
  // program to read it, the pipe is only closed.
  std::thread writer;
  if (pipeEnd != nullptr) {
    writer = std::thread([&] {
      if (started) WriteInput(pipeEnd, options);
      CloseHandle(pipeEnd);
    });
  }
  if (!started) {
    if (writer.joinable()) writer.join();
    throw std::runtime_error("cannot start " + program.string() + ": error " + std::to_string(startError));
  }
  RunResult result;
  result.exitStatus = WaitFor(process);
  if (writer.joinable()) writer.join();
  result.out = Slurp(outPath);
  result.err = Slurp(errPath);
  return result;
}

#else

// The emulator that runs the programs under test, split into its words;
// empty where they run here themselves.
std::vector<std::string> EmulatorWords() {
  std::vector<std::string> words;
#ifdef D88_EMULATOR
  const std::string joined = D88_EMULATOR;
  for (std::size_t at = 0; at <= joined.size();) {
    const std::size_t end = std::min(joined.find('|', at), joined.size());
    if (end > at) words.push_back(joined.substr(at, end - at));
    at = end + 1;
  }
#endif
  return words;
}

// Makes standard input, output and error what `options` asks for, and
// closes every other descriptor it opened; false when one cannot be had.
bool RedirectStandardStreams(const RunOptions& options, const std::filesystem::path& outPath,
                             const std::filesystem::path& errPath, int inputEnd, int terminal, int outputPipe) {
  const int in = inputEnd >= 0
                     ? inputEnd
                     : open(options.standardInput.empty() ? "/dev/null" : options.standardInput.c_str(), O_RDONLY);
  const int out = outputPipe >= 0 ? outputPipe
                  : terminal >= 0 ? dup(terminal)
                  : !options.standardOutput.empty() ? open(options.standardOutput.c_str(), O_WRONLY)
                                                    : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err = terminal >= 0 ? dup(terminal) : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (terminal > 2) close(terminal);
  if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) return false;
  // The program gets standard input, output and error, and nothing more.
  for (const int descriptor : {in, out, err}) {
    if (descriptor > 2) close(descriptor);
  }
  return true;
}

bool SetLimit(int resource, long value) {
  const rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
  return setrlimit(resource, &limit) == 0;
}

// The limits, umask, ignored signals and user of `options`; false when one
// cannot be set.
bool ApplyLimits(const RunOptions& options) {
  if (options.fileSizeLimit != 0) {
    signal(SIGXFSZ, options.fileSizeSignal ? SIG_DFL : SIG_IGN);
    if (!SetLimit(RLIMIT_FSIZE, options.fileSizeLimit)) return false;
  }
  if (options.umask >= 0) umask(static_cast<mode_t>(options.umask));
  for (const int ignored : options.ignoredSignals) {
    if (signal(ignored, SIG_IGN) == SIG_ERR) return false;
  }
  if (options.addressSpaceLimit != 0 && !SetLimit(RLIMIT_AS, options.addressSpaceLimit)) return false;
  if (options.openFileLimit != 0) {
    // Whatever the test's own runner left open counts against the limit.
    for (int descriptor = 3; descriptor < 1024; ++descriptor) close(descriptor);
    if (!SetLimit(RLIMIT_NOFILE, options.openFileLimit)) return false;
  }
  return !(options.asOtherUser && geteuid() == 0 &&
           (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0));
}

// Runs `program` with `argv`, through the emulator when there is one and
// the program is not the host's own: its words, then qemu-user's -0, which
// gives the program the zeroth argument the test chose. Returns only when
// the program cannot be started.
void Exec(const std::filesystem::path& program, const std::vector<std::string>& argv, bool hostProgram) {
  std::vector<std::string> words = hostProgram ? std::vector<std::string>{} : EmulatorWords();
  std::filesystem::path run = program;
  if (!words.empty()) {
    run = words.front();
    words.insert(words.end(), {"-0", argv.empty() ? program.string() : argv.front(), program.string()});
    words.insert(words.end(), argv.empty() ? argv.end() : argv.begin() + 1, argv.end());
  } else {
    words = argv;
  }
  std::vector<char*> args;
  for (const std::string& arg : words) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execv(run.c_str(), args.data());
}

[[noreturn]] void RunChild(const std::filesystem::path& program, const std::vector<std::string>& argv,
                           const RunOptions& options, const std::filesystem::path& outPath,
                           const std::filesystem::path& errPath, int inputEnd, int terminal, int outputPipe) {
  for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
  if (!RedirectStandardStreams(options, outPath, errPath, inputEnd, terminal, outputPipe)) _exit(126);
  if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) _exit(126);
  if (options.removeWorkingDirectory && rmdir(options.workingDirectory.c_str()) != 0) _exit(126);
  if (!ApplyLimits(options)) _exit(126);
  Exec(program, argv, options.hostProgram);
  _exit(127);
}

// A started program: its process, the files its output goes to, the
// pseudo-terminal's side that the test reads, and the copy of the program
// that another user runs.
struct Started {
  pid_t child = -1;
  std::unique_ptr<TempDir> capture;
  int terminal = -1;
  std::unique_ptr<TempDir> programCopy;
  int output = -1;         // the read end of standard output's pipe
  pid_t writer = -1;       // the process that writes standard input's pipe
  int inputTerminal = -1;  // the test's side of standard input's terminal
};

// All of `size` bytes to `descriptor`; false when the reader has gone.
bool WriteAll(int descriptor, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t wrote = write(descriptor, bytes, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}

// A process that writes the input of `options` to `end` and ends, holding
// no other descriptor of the test's (`others`), so that the program's
// streams end when it does; -1 where there is nothing to write. A program
// that stops reading ends it by SIGPIPE, or by the error a write gets. A
// socket's end is shut for writing, which its other holders cannot do.
pid_t StartWriter(const RunOptions& options, int end, std::initializer_list<int> others) {
  if (options.inputBytes.empty() && options.inputZeros <= 0) return -1;
  const pid_t writer = fork();
  if (writer < 0) throw std::runtime_error("fork failed");
  if (writer > 0) return writer;
  for (const int other : others) {
    if (other >= 0) close(other);
  }
  static const char kZeros[1 << 16] = {};
  bool open = WriteAll(end, options.inputBytes.data(), options.inputBytes.size());
  for (long long left = options.inputZeros; open && left > 0; left -= static_cast<long long>(sizeof kZeros)) {
    open = WriteAll(end, kZeros, static_cast<std::size_t>(std::min<long long>(left, sizeof kZeros)));
  }
  shutdown(end, SHUT_WR);
  _exit(0);
}

// A copy of `program` in a fresh directory of mode 0755, for the user
// "nobody": the build may lie in a folder only its owner can enter (a
// checkout under /root, mode 0700), where that user could not start it.
std::unique_ptr<TempDir> CopyForOtherUser(const std::filesystem::path& program) {
  using std::filesystem::perms;
  constexpr perms kReadAndRun =
      perms::owner_all | perms::group_read | perms::group_exec | perms::others_read | perms::others_exec;
  auto copy = std::make_unique<TempDir>();
  std::filesystem::permissions(copy->path(), kReadAndRun);
  const std::filesystem::path target = *copy / program.filename().string();
  std::filesystem::copy_file(program, target);
  std::filesystem::permissions(target, kReadAndRun);
  return copy;
}

Started Start(const std::filesystem::path& program, const std::vector<std::string>& argv, const RunOptions& options) {
  // The captured output goes to a directory of its own, so that the
  // program's working directory holds only what the program made.
  Started started{-1, std::make_unique<TempDir>(), -1, nullptr, -1};
  const bool otherUser = options.asOtherUser && geteuid() == 0;
  if (otherUser) started.programCopy = CopyForOtherUser(program);
  const std::filesystem::path run = otherUser ? *started.programCopy / program.filename().string() : program;
  int pipeEnds[2] = {-1, -1};
  if (options.pipeInput && pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
  int outputEnds[2] = {-1, -1};
  if (options.pipeOutput && pipe(outputEnds) != 0) throw std::runtime_error("pipe failed");
  // The program's end serves as its input and output, the test's as both
  // ends of an input pipe and the read end of an output one.
  if (options.socketInputOutput) {
    int ends[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) throw std::runtime_error("socketpair failed");
    pipeEnds[0] = outputEnds[1] = ends[1];
    outputEnds[0] = ends[0];
    pipeEnds[1] = dup(ends[0]);
  }
  int programSide = -1;
  if (options.terminal) {
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&started.terminal, &programSide, nullptr, &raw, nullptr) != 0)
      throw std::runtime_error("openpty failed");
  }
  int inputEnd = pipeEnds[0];
  if (options.terminalInput) {
    // In canonical mode, as a shell leaves a terminal: the end-of-file
    // character typed at the start of a line ends a read with no byte.
    const char endOfFile = '\x04';
    if (openpty(&started.inputTerminal, &inputEnd, nullptr, nullptr, nullptr) != 0 ||
        write(started.inputTerminal, &endOfFile, 1) != 1) {
      throw std::runtime_error("openpty failed");
    }
  }
  started.child = fork();
  if (started.child < 0) throw std::runtime_error("fork failed");
  if (started.child == 0) {
    for (const int end : {pipeEnds[1], outputEnds[0], started.terminal, started.inputTerminal}) {
      if (end >= 0) close(end);
    }
    RunChild(run, argv, options, *started.capture / "stdout", *started.capture / "stderr", inputEnd, programSide,
             outputEnds[1]);
  }
  if (programSide >= 0) close(programSide);
  if (outputEnds[1] >= 0) close(outputEnds[1]);
  if (options.terminalInput) close(inputEnd);
  if (options.socketInputOutput) pipeEnds[0] = -1;  // the program's end, closed above
  started.output = outputEnds[0];
  if (pipeEnds[1] >= 0) {
    started.writer =
        StartWriter(options, pipeEnds[1], {pipeEnds[0], started.output, started.terminal, started.inputTerminal});
    if (started.writer < 0 && options.socketInputOutput) shutdown(started.output, SHUT_WR);
  }
  // The pipe has no writer but the writer's: without one the program
  // reads its end at once.
  for (const int end : pipeEnds) {
    if (end >= 0) close(end);
  }
  return started;
}

RunResult Finish(Started& started) {
  // What reached the terminal or the pipe, read until the program's side
  // is closed.
  std::string captured;
  for (const int end : {started.terminal, started.output}) {
    if (end < 0) continue;
    char chunk[4096];
    for (ssize_t got; (got = read(end, chunk, sizeof chunk)) > 0;)
      captured.append(chunk, static_cast<std::size_t>(got));
    close(end);
  }
  int status = 0;
  while (waitpid(started.child, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  int writerStatus = 0;
  while (started.writer > 0 && waitpid(started.writer, &writerStatus, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  if (started.inputTerminal >= 0) close(started.inputTerminal);
  RunResult result;
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  result.out = started.terminal >= 0 || started.output >= 0 ? captured : Slurp(*started.capture / "stdout");
  result.err = Slurp(*started.capture / "stderr");
  return result;
}

}  // namespace

bool CanLimitFileSize() { return true; }
bool CanRemoveWorkingDirectory() { return true; }
bool IsPosix() { return true; }
bool UnderEmulator() { return !EmulatorWords().empty(); }
std::string WithPlatformLineEnds(std::string text) { return text; }

RunResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& argv,
                     const RunOptions& options) {
  Started started = Start(program, argv, options);
  return Finish(started);
}

std::vector<RunResult> RunsShortOfMemory(const std::filesystem::path& program, const std::vector<std::string>& argv,
                                         RunOptions options, const std::string& whole) {
  const auto runUnder = [&](long limit) {
    options.addressSpaceLimit = limit;
    return RunProgram(program, argv, options);
  };
  constexpr long kStep = 16L << 10;
  long enough = 256L << 20, tooLittle = 0;
  const RunResult first = runUnder(enough);
  if (first.exitStatus != 0 || first.out != whole) throw std::runtime_error("no run gives the whole output");
  while (enough - tooLittle > kStep) {
    const long middle = tooLittle + (enough - tooLittle) / 2;
    const RunResult result = runUnder(middle);
    (result.exitStatus == 0 && result.out == whole ? enough : tooLittle) = middle;
  }
  std::vector<RunResult> results;
  for (long limit = enough - kStep; limit > 0 && limit > enough - 256 * kStep; limit -= kStep) {
    RunResult result = runUnder(limit);
    if (result.exitStatus == 127) break;
    if (result.err.find("without an active exception") == std::string::npos) results.push_back(std::move(result));
  }
  return results;
}

std::vector<RunResult> RunProgramsAtOnce(const std::filesystem::path& program,
                                         const std::vector<std::vector<std::string>>& argvs,
                                         const RunOptions& options) {
  std::vector<Started> running;
  for (const auto& argv : argvs) running.push_back(Start(program, argv, options));
  std::vector<RunResult> results;
  for (Started& started : running) results.push_back(Finish(started));
  return results;
}

#endif

}  // namespace d88test
