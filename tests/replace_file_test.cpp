// ReplaceFile on its own: what it makes of each kind of file that may stand
// where "PROG" goes, and that it never leaves a temporary file behind.

#include "file_replacement/replace_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/d88_builder.h"
#include "tests/test_files.h"
#include "tests/test_support.h"

#ifdef _WIN32
#include <windows.h>
// The system's macro for ReplaceFileW, not the function under test.
#undef ReplaceFile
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

}  // namespace
}  // namespace file_replacement
