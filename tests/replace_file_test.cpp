// ReplaceFile on its own: what it makes of each kind of file that may stand
// where "PROG" goes, and that it never leaves a temporary file behind.

#include "file_replacement/replace_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "file_replacement/platform_output.h"
#include "image_builder/image_builder.h"
#include "system_file/system_file.h"
#include "tests/failing_writer.h"
#include "tests/test_files.h"
#include "tests/test_support.h"

#ifdef _WIN32
#include <windows.h>
// The system's macro for ReplaceFileW, not the function under test.
#undef ReplaceFile
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace file_replacement {
namespace {

namespace fs = std::filesystem;
using image_builder::Bytes;

class ReplaceFileTest : public ::testing::Test {
 protected:
  ReplaceResult Replace() { return ReplaceFile(target, bytes); }
  std::vector<std::string> Entries() const { return d88test::ListDirectory(dir.path()); }

  d88test::TempDir dir;
  fs::path target = dir / "PROG";
  const Bytes bytes = Bytes(5000, 0x5A);
};

TEST_F(ReplaceFileTest, CreatesANewFile) {
  EXPECT_EQ(Replace(), ReplaceResult::kReplaced);
  EXPECT_EQ(d88test::ReadFile(target), bytes);
  EXPECT_EQ(Entries(), std::vector<std::string>{"PROG"});
}

TEST_F(ReplaceFileTest, ReplacesARegularFileAndKeepsItsPermissions) {
  d88test::WriteFile(target, Bytes(100000, 1));
  const auto perms = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(target, perms);
  EXPECT_EQ(Replace(), ReplaceResult::kReplaced);
  EXPECT_EQ(d88test::ReadFile(target), bytes);
  if (d88test::IsPosix()) {
    EXPECT_EQ(fs::status(target).permissions(), perms);
  }
  EXPECT_EQ(Entries(), std::vector<std::string>{"PROG"});
}

TEST_F(ReplaceFileTest, WritesThroughASymbolicLink) {
  d88test::TempDir other;
  const fs::path real = other / "real";
  d88test::WriteFile(real, Bytes(3, 3));
  std::error_code error;
  fs::create_symlink(real, target, error);
  if (error) GTEST_SKIP() << "cannot make a symbolic link here: " << error.message();
  EXPECT_EQ(Replace(), ReplaceResult::kReplaced);
  EXPECT_TRUE(fs::is_symlink(target));
  EXPECT_EQ(d88test::ReadFile(real), bytes);
  EXPECT_EQ(Entries(), std::vector<std::string>{"PROG"});
}

TEST_F(ReplaceFileTest, ANameInAnyScript) {
  // Created and then replaced by a name that is no ANSI code page's (on
  // Windows the wide name reaches the system).
  const fs::path named = dir.path() / fs::path(u8"\u30D7\u30ED\u30B0\u0424\u00E9");
  for (const Bytes& written : {bytes, Bytes(20000, 0x11)}) {
    EXPECT_EQ(ReplaceFile(named, written), ReplaceResult::kReplaced);
    EXPECT_EQ(d88test::ReadFile(named), written);
  }
  std::vector<fs::path> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<fs::path>{named.filename()});
}

TEST_F(ReplaceFileTest, ADirectoryCannotBeCreated) {
  fs::create_directory(target);
  EXPECT_EQ(Replace(), ReplaceResult::kCannotCreate);
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(Entries(), std::vector<std::string>{"PROG"});
}

TEST_F(ReplaceFileTest, ADirectoryThatIsGoneCannotBeCreated) {
  const fs::path nowhere = dir / "missing" / "PROG";
  EXPECT_EQ(ReplaceFile(nowhere, bytes), ReplaceResult::kCannotCreate);
  EXPECT_TRUE(Entries().empty());
}

#ifdef _WIN32
TEST_F(ReplaceFileTest, KeepsTheAttributesOfTheOldFile) {
  // The old file's hidden attribute stays (its ACL and creation time too,
  // which Wine does not show); the archive bit is set, as by any write.
  d88test::WriteFile(target, Bytes(100000, 1));
  constexpr DWORD kShown =
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;
  for (const fs::path& name : {target, fs::path("PROG")}) {
    SCOPED_TRACE(name.string());
    ASSERT_NE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_HIDDEN), 0);
    const fs::path here = fs::current_path();
    fs::current_path(dir.path());
    const ReplaceResult result = ReplaceFile(name, bytes);
    fs::current_path(here);
    EXPECT_EQ(result, ReplaceResult::kReplaced);
    EXPECT_EQ(d88test::ReadFile(target), bytes);
    EXPECT_EQ(GetFileAttributesW(target.c_str()) & kShown, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(Entries(), std::vector<std::string>{"PROG"});
  }
}
#endif

#ifdef _WIN32
TEST_F(ReplaceFileTest, AWindowsDeviceNameIsADevice) {
  // In any folder, in any case, alone or before an extension: a device,
  // written through its own name; a name that only looks like one is a
  // name.
  std::error_code error;
  const std::unique_ptr<platform::SystemDirectory> directory = platform::OpenOutputDirectory(dir.path(), error);
  ASSERT_NE(directory, nullptr);
  for (const char* device :
       {"NUL", "nul", "NuL.txt", "nul.tar.gz", "NUL ", "AUX", "prn.x", "COM1", "com9.bin", "LPT1", "Lpt9"}) {
    SCOPED_TRACE(device);
    EXPECT_EQ(directory->KindOf(device), EntryKind::kOther);
  }
  for (const char* console : {"CON", "con.d88", "Con ", "CONIN$", "conout$"}) {
    SCOPED_TRACE(console);
    EXPECT_EQ(directory->KindOf(console), EntryKind::kTerminal);
    EXPECT_EQ(ReplaceFile(dir.path() / console, bytes), ReplaceResult::kTerminal);
  }
  for (const char* name : {"NULL", "NUL1", "xNUL", "COM0", "COM10", "COMA", "LPT", "CONS", "CONOUT", "PROG", "N.UL"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(directory->KindOf(name), EntryKind::kMissing);
  }
  EXPECT_TRUE(Entries().empty());
}

TEST_F(ReplaceFileTest, TheNullDeviceTakesTheBytesAndNothingIsMade) {
  // As /dev/null on Linux: written, nothing made beside it, by its name
  // here, in another folder, with an extension, and through \\.\.
  const fs::path here = fs::current_path();
  fs::current_path(dir.path());
  for (const fs::path& name : {fs::path("NUL"), fs::path("nul"), dir.path() / "NUL.txt", fs::path(L"\\\\.\\NUL")}) {
    SCOPED_TRACE(name.string());
    EXPECT_EQ(ReplaceFile(name, bytes), ReplaceResult::kReplaced);
  }
  fs::current_path(here);
  EXPECT_TRUE(Entries().empty());
}
#endif

TEST_F(ReplaceFileTest, ANameWithNoFileInItCannotBeCreated) {
  for (const fs::path& name : {fs::path(), dir.path() / ""}) {
    SCOPED_TRACE(name.string());
    EXPECT_EQ(ReplaceFile(name, bytes), ReplaceResult::kCannotCreate);
  }
  EXPECT_TRUE(Entries().empty());
}

// --- Each call failing in turn, in process -----------------------------------
//
// The replacement over the system's calls, with the K-th call failing,
// for every K the replacement reaches: on every platform, Windows under Wine
// included, what strace shows on Linux alone.

// What may stand at "PROG" before a run, made in `dir`; false where this
// system cannot make it. `inPlace`: the replacement writes the file in place,
// so that a failure midway may leave new bytes over the old ones.
struct Setting {
  const char* name;
  bool inPlace;
  std::function<bool(const fs::path& dir)> make;
  fs::path written;  // where the bytes go, from `dir`
};

const Bytes kOld(20000, 0x01);
const Bytes kShortOld(1000, 0x02);

std::vector<Setting> Settings() {
  const auto old = [](const Bytes& bytes) {
    return [bytes](const fs::path& dir) {
      d88test::WriteFile(dir / "PROG", bytes);
      return true;
    };
  };
  std::vector<Setting> settings = {
      {"nothing there", false, [](const fs::path&) { return true; }, "PROG"},
      {"a longer old file", false, old(kOld), "PROG"},
      {"a shorter old file", false, old(kShortOld), "PROG"},
  };
  if (d88test::IsPosix()) {
    settings.push_back({"an old file of two links", true,
                        [](const fs::path& dir) {
                          d88test::WriteFile(dir / "PROG", kOld);
                          std::error_code error;
                          fs::create_hard_link(dir / "PROG", dir / "other", error);
                          return !error;
                        },
                        "PROG"});
    settings.push_back({"a symbolic link to an old file", true,
                        [](const fs::path& dir) {
                          d88test::WriteFile(dir / "real", kOld);
                          std::error_code error;
                          fs::create_symlink("real", dir / "PROG", error);
                          return !error;
                        },
                        "real"});
  }
  return settings;
}

// Whether the replacement has no way around the call `name` failing with
// `failure`: everything but the guards of the old file (which send the
// write in place, or are kept as well as they can be), the close of a file
// nothing was written through, the removal of a temporary file (which is
// left behind and named), and the refusal of a new file or of the rename.
bool NoWayAround(const std::string& name, int failure) {
  static const std::vector<std::string> kAlways = {"KindOf",   "Resolve",  "OpenExisting", "ReserveSpace",
                                                   "WriteAll", "Truncate", "Sync"};
  // A file without a name that cannot be made or named leaves the named
  // one to make: "CreateUnnamed" and "Name" have their way around.
  static const std::vector<std::string> kUnlessRefused = {"CreateNew", "Rename", "Replace"};
  const auto among = [&](const std::vector<std::string>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  return among(kAlways) || (failure != EPERM && among(kUnlessRefused));
}

class ReplaceFileFaultTest : public ::testing::Test {
 protected:
  // A run in a fresh directory made as `setting` says, with `calls` failing
  // as it says; none where the setting cannot be made here.
  std::optional<ReplaceResult> Run(const Setting& setting, d88test::WriterCalls& calls) {
    work = std::make_unique<d88test::TempDir>();
    before.reset();
    if (!setting.make(work->path())) return std::nullopt;
    before = d88test::ReadFile(work->path() / setting.written);
    entries = d88test::ListDirectory(work->path());
    std::error_code error;
    auto directory = std::make_unique<d88test::FailingDirectory>(
        file_replacement::platform::OpenOutputDirectory(work->path(), error), calls);
    OutputTarget target;
    const ReplaceResult result =
        target.Open(std::move(directory), "PROG") ? target.Replace(bytes) : ReplaceResult::kCannotCreate;
    leftBehind = target.LeftBehind();
    return result;
  }

  // What a failed run may leave where the bytes go: the old bytes (nothing
  // for a new file); writing in place, also the new ones over the start of
  // the old, cut to their size or not.
  void ExpectUnchangedOrPartlyWritten(const Setting& setting) const {
    const auto now = d88test::ReadFile(work->path() / setting.written);
    if (now == before || !setting.inPlace) {
      EXPECT_EQ(now, before);
      return;
    }
    ASSERT_TRUE(now.has_value() && before.has_value());
    Bytes overwritten = *before;
    if (overwritten.size() < bytes.size()) overwritten.resize(bytes.size());
    std::copy(bytes.begin(), bytes.end(), overwritten.begin());
    EXPECT_TRUE(*now == overwritten || *now == bytes);
  }

  // The names there were before the run, and the one the run says it left.
  std::vector<std::string> ExpectedEntries() const {
    std::vector<std::string> expected = entries;
    if (!leftBehind.empty()) expected.push_back(leftBehind.filename().string());
    if (std::find(expected.begin(), expected.end(), "PROG") == expected.end()) expected.push_back("PROG");
    std::sort(expected.begin(), expected.end());
    return expected;
  }

  const Bytes bytes = Bytes(5000, 0x5A);
  std::unique_ptr<d88test::TempDir> work;
  std::optional<Bytes> before;
  std::vector<std::string> entries;
  fs::path leftBehind;
  std::error_code openError;
};

TEST_F(ReplaceFileFaultTest, EachCallFailingKeepsTheOldFileOrWritesTheNewOne) {
  // With a temporary file without a name where the system makes one, and
  // with the named one where it makes none.
  for (const bool noUnnamedFiles : {false, true})
    for (const Setting& setting : Settings()) {
      SCOPED_TRACE(std::string(setting.name) + (noUnnamedFiles ? ", no file without a name" : ""));
      d88test::WriterCalls clean;
      clean.noUnnamedFiles = noUnnamedFiles;
      const std::optional<ReplaceResult> normal = Run(setting, clean);
      if (!normal) {
        std::cout << "cannot be made here, skipped: " << setting.name << "\n";
        continue;
      }
      ASSERT_EQ(*normal, ReplaceResult::kReplaced);
      ASSERT_EQ(d88test::ReadFile(work->path() / setting.written), bytes);
      ASSERT_GT(clean.names.size(), 3u);
      for (std::size_t k = 1; k <= clean.names.size(); ++k) {
        // EPERM: the refusals that send the replacement to an in-place write.
        for (const int failure : {EIO, EPERM}) {
          SCOPED_TRACE(std::to_string(k) + ": " + clean.names[k - 1] + (failure == EIO ? " EIO" : " EPERM"));
          d88test::WriterCalls calls;
          calls.failAt = static_cast<int>(k);
          calls.failure = failure;
          calls.noUnnamedFiles = noUnnamedFiles;
          const ReplaceResult result = Run(setting, calls).value();
          EXPECT_NE(result, ReplaceResult::kTerminal);
          // Bytes that may not all be on the disk are never said to be, and
          // only a refusal (EPERM) of a new file or of the rename is a reason
          // to write in place instead.
          if (NoWayAround(clean.names[k - 1], failure)) {
            EXPECT_NE(result, ReplaceResult::kReplaced);
          }
          if (result == ReplaceResult::kReplaced) {
            EXPECT_EQ(d88test::ReadFile(work->path() / setting.written), bytes);
          } else {
            ExpectUnchangedOrPartlyWritten(setting);
          }
          std::vector<std::string> now = d88test::ListDirectory(work->path());
          if (std::find(now.begin(), now.end(), "PROG") == now.end()) now.push_back("PROG");
          std::sort(now.begin(), now.end());
          EXPECT_EQ(now, ExpectedEntries());
        }
      }
    }
}

// --- The input put in the output's place ------------------------------------
//
// The replacement told which file is the input (NeverWrite), and the name
// swapped for a link to it, or for the input itself, after Open looked and
// before the call the swap comes just ahead of: what it would write, or take
// the name of, is the input, and is refused (kIsInput), the input whole and
// its names as the swap left them, nothing made beside them.

enum class SwapKind { kHardLink, kSymbolicLink, kMoved };

struct Swap {
  const char* name;
  SwapKind kind;
  // The call the swap comes just ahead of, the count-th of that name (from
  // 1); "rename": the last look before the rename (the second Resolve), or
  // the rename itself should there be no such look.
  const char* before;
  int count;
};

constexpr Swap kSwaps[] = {
    {"a hard link, as the kind is looked at", SwapKind::kHardLink, "KindOf", 1},
    {"a symbolic link, as the kind is looked at", SwapKind::kSymbolicLink, "KindOf", 1},
    {"a hard link, as the old file is opened", SwapKind::kHardLink, "OpenExisting", 1},
    {"the input moved there, as the old file is opened", SwapKind::kMoved, "OpenExisting", 1},
    {"a hard link, just before the rename", SwapKind::kHardLink, "rename", 1},
    {"a symbolic link, just before the rename", SwapKind::kSymbolicLink, "rename", 1},
    {"the input moved there, just before the rename", SwapKind::kMoved, "rename", 1},
};

// The number of names `path` has.
std::uintmax_t LinksOf(const fs::path& path) {
  std::error_code error;
  const std::uintmax_t links = fs::hard_link_count(path, error);
  return error ? 0 : links;
}

TEST_F(ReplaceFileFaultTest, TheInputPutInTheNamesPlaceIsNeverWritten) {
  Bytes input(30000);
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::uint8_t>(i * 13 + 5);
  for (const bool noUnnamedFiles : {false, true})
    for (const Setting& setting : Settings()) {
      if (setting.written != "PROG") continue;
      for (const Swap& swap : kSwaps) {
        SCOPED_TRACE(std::string(setting.name) + ", " + swap.name + (noUnnamedFiles ? ", no file without a name" : ""));
        work = std::make_unique<d88test::TempDir>();
        const fs::path dir = work->path();
        if (!setting.make(dir)) continue;
        const fs::path image = dir / "image.d88";
        d88test::WriteFile(image, input);
        std::FILE* opened = std::fopen(image.string().c_str(), "rb");
        ASSERT_NE(opened, nullptr);
        const std::optional<FileIdentity> known = system_file::StreamIdentity(opened);
        std::fclose(opened);
        ASSERT_TRUE(known.has_value());
        const FileIdentity identity = *known;
        // Where the input is after the swap, how many names it has then, and
        // what the directory holds.
        fs::path moved = image;
        std::uintmax_t links = 1;
        std::vector<std::string> swapped;
        bool made = true;
        int seen = 0;
        std::size_t swappedAt = 0;
        d88test::WriterCalls calls;
        calls.noUnnamedFiles = noUnnamedFiles;
        int resolves = 0;
        const bool atRename = std::string(swap.before) == "rename";
        calls.before = [&](const std::string& call) {
          resolves += call == "Resolve" ? 1 : 0;
          const bool reached = atRename ? (call == "Resolve" && resolves == 2) || call == "Rename" || call == "Replace"
                                        : call == swap.before;
          if (!reached || ++seen != swap.count) return;
          std::error_code error;
          fs::remove(dir / "PROG", error);
          if (swap.kind == SwapKind::kHardLink) fs::create_hard_link(image, dir / "PROG", error);
          if (swap.kind == SwapKind::kSymbolicLink) fs::create_symlink("image.d88", dir / "PROG", error);
          if (swap.kind == SwapKind::kMoved) fs::rename(image, dir / "PROG", error);
          made = !error;
          if (swap.kind == SwapKind::kMoved) moved = dir / "PROG";
          links = LinksOf(moved);
          // Without the temporary file that is to go, where there is one.
          for (const std::string& entry : d88test::ListDirectory(dir)) {
            if (entry.size() < 4 || entry.compare(entry.size() - 4, 4, ".tmp") != 0) swapped.push_back(entry);
          }
          swappedAt = calls.names.size();
        };
        auto directory =
            std::make_unique<d88test::FailingDirectory>(platform::OpenOutputDirectory(dir, openError), calls);
        OutputTarget target;
        ASSERT_TRUE(target.Open(std::move(directory), "PROG"));
        target.NeverWrite(identity);
        const ReplaceResult result = target.Replace(bytes);
        if (!made) {
          std::cout << "cannot be made here, skipped: " << swap.name << "\n";
          continue;
        }
        if (seen < swap.count) {
          // This setting never makes that call (no rename where PROG is
          // written in place): nothing was swapped.
          EXPECT_EQ(result, ReplaceResult::kReplaced);
          continue;
        }
        EXPECT_EQ(result, ReplaceResult::kIsInput);
        EXPECT_EQ(d88test::ReadFile(moved), input);
        EXPECT_EQ(LinksOf(moved), links);
        EXPECT_EQ(d88test::ListDirectory(dir), swapped);
        EXPECT_TRUE(target.LeftBehind().empty());
        // Refused as soon as the old file is open: before a temporary file is
        // made.
        if (!atRename) {
          const auto later =
              std::vector<std::string>(calls.names.begin() + static_cast<std::ptrdiff_t>(swappedAt), calls.names.end());
          EXPECT_EQ(std::count(later.begin(), later.end(), "CreateUnnamed") +
                        std::count(later.begin(), later.end(), "CreateNew"),
                    0);
        }
      }
    }
}

#ifndef _WIN32

TEST_F(ReplaceFileFaultTest, ANameAnotherRunTookIsNeverRemoved) {
  // Another run takes the temporary name a moment before this run's
  // exclusive create of it, and a signal that ends the process arrives
  // then, held until that attempt is over: the run ends by the signal,
  // and leaves the other run's file and the old PROG as they were. In a
  // child process, which the signal ends; the calls' order learnt from a
  // run over a longer old file. Only the named temporary file is created
  // exclusively: the directory makes none without a name here.
  d88test::WriterCalls clean;
  clean.noUnnamedFiles = true;
  ASSERT_EQ(Run(Settings()[1], clean), ReplaceResult::kReplaced);
  const auto create = std::find(clean.names.begin(), clean.names.end(), "CreateNew");
  ASSERT_NE(create, clean.names.end());
  const d88test::TempDir dir;
  d88test::WriteFile(dir / "PROG", kOld);
  const Bytes others(100, 0x77);
  d88test::WriterCalls calls;
  calls.noUnnamedFiles = true;
  calls.failAt = static_cast<int>(create - clean.names.begin()) + 1;
  calls.failure = EEXIST;
  calls.meanwhile = [&](const fs::path& name) {
    d88test::WriteFile(dir.path() / name, others);
    raise(SIGTERM);
  };
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Never back into the test runner, whatever happens.
    try {
      std::error_code error;
      auto directory =
          std::make_unique<d88test::FailingDirectory>(platform::OpenOutputDirectory(dir.path(), error), calls);
      OutputTarget target;
      if (target.Open(std::move(directory), "PROG")) target.Replace(bytes);
    } catch (...) {
      _exit(2);
    }
    _exit(0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    ASSERT_EQ(errno, EINTR);
  }
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  const std::vector<std::string> names = d88test::ListDirectory(dir.path());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "PROG");
  EXPECT_EQ(d88test::ReadFile(dir / "PROG"), kOld);
  EXPECT_EQ(d88test::ReadFile(dir / names[1]), others);
}

#endif

}  // namespace
}  // namespace file_replacement
