// ReplaceFile on its own: what it makes of each kind of file that may stand
// where "PROG" goes, and that it never leaves a temporary file behind.

#include "file_replacement/replace_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include "file_replacement/platform_output.h"
#include "file_replacement/replace_file_policy.h"
#include "tests/d88_builder.h"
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
using d88test::Bytes;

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
  constexpr DWORD kShown = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_READONLY;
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
    settings.push_back({"an old file of two links", true, [](const fs::path& dir) {
                          d88test::WriteFile(dir / "PROG", kOld);
                          std::error_code error;
                          fs::create_hard_link(dir / "PROG", dir / "other", error);
                          return !error;
                        }, "PROG"});
    settings.push_back({"a symbolic link to an old file", true, [](const fs::path& dir) {
                          d88test::WriteFile(dir / "real", kOld);
                          std::error_code error;
                          fs::create_symlink("real", dir / "PROG", error);
                          return !error;
                        }, "real"});
  }
  return settings;
}

// Whether the replacement has no way around the call `name` failing with
// `failure`: everything but the guards of the old file (which send the
// write in place, or are kept as well as they can be), the close of a file
// nothing was written through, the removal of a temporary file (which is
// left behind and named), and the refusal of a new file or of the rename.
bool NoWayAround(const std::string& name, int failure) {
  static const std::vector<std::string> kAlways = {"KindOf", "Resolve", "OpenExisting", "ReserveSpace",
                                                   "WriteAll", "Truncate", "Sync"};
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
    BasicOutputTarget<d88test::FailingDirectory> target;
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
};

TEST_F(ReplaceFileFaultTest, EachCallFailingKeepsTheOldFileOrWritesTheNewOne) {
  for (const Setting& setting : Settings()) {
    SCOPED_TRACE(setting.name);
    d88test::WriterCalls clean;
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

#ifndef _WIN32

TEST_F(ReplaceFileFaultTest, ANameAnotherRunTookIsNeverRemoved) {
  // Another run takes the temporary name a moment before this run's
  // exclusive create of it, and a signal that ends the process arrives
  // then, held until that attempt is over: the run ends by the signal,
  // and leaves the other run's file and the old PROG as they were. In a
  // child process, which the signal ends; the calls' order learnt from a
  // run over a longer old file.
  d88test::WriterCalls clean;
  ASSERT_EQ(Run(Settings()[1], clean), ReplaceResult::kReplaced);
  const auto create = std::find(clean.names.begin(), clean.names.end(), "CreateNew");
  ASSERT_NE(create, clean.names.end());
  const d88test::TempDir dir;
  d88test::WriteFile(dir / "PROG", kOld);
  const Bytes others(100, 0x77);
  d88test::WriterCalls calls;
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
      BasicOutputTarget<d88test::FailingDirectory> target;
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
