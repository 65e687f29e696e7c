// How progcut puts "PROG" in place, as a user meets it (the replacement's
// own tests, in process, are replace_file_test.cpp's): the built program run
// in a scratch directory over each kind of file that may stand at "PROG",
// as another user, on a full or bind-mounted file system, under a file-size
// limit and few descriptors, with any name, keeping what guards the file.
// POSIX: these need its users, permissions, links and mounts.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/xattr.h>
#endif

#include "image_builder/image_builder.h"
#include "tests/expected_texts.h"
#include "tests/progcut_fixture.h"
#include "tests/test_files.h"
#include "tests/test_support.h"

namespace {

using d88test::kCannotCreate;
using d88test::kCannotWrite;
using d88test::kExtracted;
using d88test::ProgcutTest;
using image_builder::Bytes;
using image_builder::StandardImage;

#ifndef _WIN32

// --- Replacing "PROG" --------------------------------------------------------

mode_t ModeOf(const std::filesystem::path& path) {
  struct stat status {};
  lstat(path.c_str(), &status);
  return status.st_mode;
}

TEST_F(ProgcutTest, ProgThisUserMayNotWriteIsLeftAlone) {
  // Run as another user where the test runs as root, who may write anything.
  const Bytes old(1000, 0x42);
  d88test::WriteFile(work / "PROG", old);
  std::filesystem::permissions(work / "PROG", std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                                  std::filesystem::perms::others_read);
  std::filesystem::permissions(work.path(), std::filesystem::perms::all);
  d88test::RunOptions options = d88test::InDirectory(work.path());
  options.asOtherUser = true;
  ExpectFailed(Run({WriteImage(StandardImage().bytes())}, options), kCannotCreate);
  EXPECT_EQ(WorkFiles(), std::vector<std::string>{"PROG"});
  EXPECT_EQ(Prog(), old);
  EXPECT_EQ(ModeOf(work / "PROG") & 0777, 0444u);
}

TEST_F(ProgcutTest, ReplacedProgKeepsItsPermissionBits) {
  const std::string image = WriteImage(StandardImage().bytes());
  for (const mode_t mode : {0600u, 0640u, 0755u, 0444u}) {
    SCOPED_TRACE(mode);
    d88test::WriteFile(work / "PROG", Bytes(10, 1));
    ASSERT_EQ(chmod((work / "PROG").c_str(), mode), 0);
    d88test::RunOptions options = d88test::InDirectory(work.path());
    // 0444 can be replaced by its owner only where the owner is root.
    options.asOtherUser = false;
    const auto result = Run({image}, options);
    if (mode == 0444u && geteuid() != 0) {
      ExpectFailed(result, kCannotCreate);
      continue;
    }
    ExpectExtracted(result, image_builder::ExpectedProg());
    EXPECT_EQ(ModeOf(work / "PROG") & 07777, mode);
  }
  // A new one: the usual 0666 less the umask.
  for (const int mask : {022, 027, 0}) {
    SCOPED_TRACE(mask);
    std::filesystem::remove(work / "PROG");
    d88test::RunOptions options = d88test::InDirectory(work.path());
    options.umask = mask;
    ExpectExtracted(Run({image}, options), image_builder::ExpectedProg());
    EXPECT_EQ(ModeOf(work / "PROG") & 07777, 0666u & ~static_cast<mode_t>(mask));
  }
}

TEST_F(ProgcutTest, SymbolicLinkIsWrittenThrough) {
  const std::string image = WriteImage(StandardImage().bytes());
  for (const bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "dangling" : "to a file");
    const auto target = inputs / (dangling ? "new.bin" : "old.bin");
    if (!dangling) d88test::WriteFile(target, Bytes(20000, 0x33));
    std::filesystem::remove(work / "PROG");
    std::filesystem::create_symlink(target, work / "PROG");
    ExpectExtracted(Run({image}), image_builder::ExpectedProg());
    EXPECT_TRUE(std::filesystem::is_symlink(work / "PROG"));
    EXPECT_EQ(std::filesystem::read_symlink(work / "PROG"), target);
    EXPECT_EQ(d88test::ReadFile(target), image_builder::ExpectedProg());
  }
}

TEST_F(ProgcutTest, HardLinkSeesTheNewBytes) {
  // Written in place, as a plain write would: every name of the file sees
  // the block, a longer old file is cut to it, a shorter one grows.
  for (const std::size_t oldSize : {1000u, 20000u}) {
    SCOPED_TRACE(oldSize);
    d88test::WriteFile(work / "PROG", Bytes(oldSize, 0x42));
    std::filesystem::create_hard_link(work / "PROG", inputs / "other");
    ExpectExtracted(Run({WriteImage(StandardImage().bytes())}), image_builder::ExpectedProg());
    EXPECT_EQ(d88test::ReadFile(inputs / "other"), image_builder::ExpectedProg());
    std::filesystem::remove(inputs / "other");
  }
}

TEST_F(ProgcutTest, DeviceNamedProgStaysADevice) {
  // The null device takes the block; the full device refuses it.
  if (mknod((work / "PROG").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "cannot make a device node here (needs CAP_MKNOD): " << std::strerror(errno);
  }
  const std::string image = WriteImage(StandardImage().bytes());
  const auto result = Run({image});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, kExtracted);
  EXPECT_TRUE(S_ISCHR(ModeOf(work / "PROG")));
  std::filesystem::remove(work / "PROG");
  ASSERT_EQ(mknod((work / "PROG").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
  ExpectFailed(Run({image}), kCannotWrite);
  EXPECT_TRUE(S_ISCHR(ModeOf(work / "PROG")));
  EXPECT_EQ(WorkFiles(), std::vector<std::string>{"PROG"});
}

TEST_F(ProgcutTest, FifoNamedProgIsWrittenThrough) {
  ASSERT_EQ(mkfifo((work / "PROG").c_str(), 0600), 0);
  Bytes received;
  std::thread reader([&] {
    const int fd = open((work / "PROG").c_str(), O_RDONLY);
    std::uint8_t chunk[4096];
    for (ssize_t got; fd >= 0 && (got = read(fd, chunk, sizeof chunk)) > 0;)
      received.insert(received.end(), chunk, chunk + got);
    if (fd >= 0) close(fd);
  });
  const auto result = Run({WriteImage(StandardImage().bytes())});
  // Should progcut not have opened the FIFO, the reader still waits for a
  // writer: one that writes nothing lets it go.
  const int release = open((work / "PROG").c_str(), O_WRONLY | O_NONBLOCK);
  if (release >= 0) close(release);
  reader.join();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, kExtracted);
  EXPECT_EQ(received, image_builder::ExpectedProg());
  EXPECT_TRUE(S_ISFIFO(ModeOf(work / "PROG")));
}

TEST_F(ProgcutTest, RunsAtOnceNeverShareATemporaryFile) {
  const std::string image = WriteImage(StandardImage().bytes());
  const std::vector<std::vector<std::string>> runs(4, {PROGCUT_PATH, image});
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    for (const auto& result : d88test::RunProgramsAtOnce(PROGCUT_PATH, runs, d88test::InDirectory(work.path()))) {
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_EQ(result.out, kExtracted);
      EXPECT_EQ(result.err, "");
    }
    EXPECT_EQ(WorkFiles(), std::vector<std::string>{"PROG"});
    EXPECT_EQ(Prog(), image_builder::ExpectedProg());
  }
}

// The owner, group and mode of `path`, and which file it is.
struct FileIdentity {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  ino_t inode = 0;
};

FileIdentity IdentityOf(const std::filesystem::path& path) {
  struct stat status {};
  lstat(path.c_str(), &status);
  return {status.st_uid, status.st_gid, status.st_mode & 07777, status.st_ino};
}

// Runs as root, to give files to other users and to run progcut as the
// user nobody.
class ProgcutAsAnotherUserTest : public ProgcutTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as the user nobody and to give files away";
    ASSERT_EQ(chmod(inputs.path().c_str(), 0755), 0);
  }

  d88test::RunResult RunAsNobody(const std::string& image) {
    d88test::RunOptions options;
    options.asOtherUser = true;
    return Run({image}, options);
  }
};

TEST_F(ProgcutAsAnotherUserTest, RootKeepsTheOwnerOfAnotherUsersProg) {
  // Replaced through a temporary file, which gets the old owner, group and
  // mode before it takes the name: the owner and the group each alone, or
  // both, another's.
  const std::string image = WriteImage(StandardImage().bytes());
  const struct {
    uid_t owner;
    gid_t group;
  } cases[] = {{65534, 65534}, {0, 65534}, {65534, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.owner) + ":" + std::to_string(c.group));
    d88test::WriteFile(work / "PROG", Bytes(1000, 0x42));
    ASSERT_EQ(chown((work / "PROG").c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod((work / "PROG").c_str(), 0640), 0);
    const FileIdentity before = IdentityOf(work / "PROG");
    ExpectExtracted(Run({image}), image_builder::ExpectedProg());
    const FileIdentity after = IdentityOf(work / "PROG");
    EXPECT_EQ(after.owner, c.owner);
    EXPECT_EQ(after.group, c.group);
    EXPECT_EQ(after.mode, 0640u);
    EXPECT_NE(after.inode, before.inode) << "not replaced through a temporary file";
  }
}

TEST_F(ProgcutAsAnotherUserTest, GroupWritableProgOfAnotherUserStaysTheirs) {
  // A member of the file's group may write it but not give a new file its
  // owner: written in place, in a sticky directory (where the rename would
  // be refused too) and in a plain one alike.
  const std::string image = WriteImage(StandardImage().bytes());
  for (const mode_t directoryMode : {01777u, 0777u}) {
    SCOPED_TRACE(directoryMode);
    ASSERT_EQ(chmod(work.path().c_str(), directoryMode), 0);
    d88test::WriteFile(work / "PROG", Bytes(20000, 0x42));
    ASSERT_EQ(chown((work / "PROG").c_str(), 1234, 65534), 0);
    ASSERT_EQ(chmod((work / "PROG").c_str(), 0664), 0);
    const FileIdentity before = IdentityOf(work / "PROG");
    ExpectExtracted(RunAsNobody(image), image_builder::ExpectedProg());
    const FileIdentity after = IdentityOf(work / "PROG");
    EXPECT_EQ(after.owner, 1234u);
    EXPECT_EQ(after.group, 65534u);
    EXPECT_EQ(after.mode, 0664u);
    EXPECT_EQ(after.inode, before.inode);
  }
}

TEST_F(ProgcutAsAnotherUserTest, ADirectoryThatRefusesNewFilesGetsAnInPlaceWrite) {
  // "nobody" may write PROG but not the directory: the plain write is the
  // only way, and it works.
  d88test::WriteFile(work / "PROG", Bytes(20000, 0x42));
  ASSERT_EQ(chown((work / "PROG").c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(work.path().c_str(), 0755), 0);
  const FileIdentity before = IdentityOf(work / "PROG");
  ExpectExtracted(RunAsNobody(WriteImage(StandardImage().bytes())), image_builder::ExpectedProg());
  EXPECT_EQ(IdentityOf(work / "PROG").inode, before.inode);
  // With no PROG there is nothing to write in place.
  std::filesystem::remove(work / "PROG");
  ExpectFailed(RunAsNobody(WriteImage(StandardImage().bytes())), kCannotCreate);
  EXPECT_TRUE(WorkFiles().empty());
}

TEST_F(ProgcutAsAnotherUserTest, ADirectoryThatCannotBeListedIsWrittenAsAPlainWriteWould) {
  // "nobody" may enter and write the directory but not list it: a plain
  // write makes and replaces PROG there, and so does progcut.
  ASSERT_EQ(chown(work.path().c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(work.path().c_str(), 0300), 0);
  const std::string image = WriteImage(StandardImage().bytes());
  for (const char* round : {"new", "replaced"}) {
    SCOPED_TRACE(round);
    const auto result = RunAsNobody(image);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, kExtracted);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(Prog(), image_builder::ExpectedProg());
    EXPECT_EQ(WorkFiles(), std::vector<std::string>{"PROG"});
  }
}

TEST_F(ProgcutTest, FewFileDescriptorsFailBeforeAnythingChanges) {
  // As `(ulimit -n N; progcut disk.d88)` runs it. Three are taken by the
  // standard streams (and fewer than four leave none for loading the
  // program); the image takes one, the directory of PROG one, the old PROG
  // one and the temporary file one.
  if (d88test::UnderEmulator()) GTEST_SKIP() << "the emulator needs descriptors of its own";
  const std::string image = WriteImage(StandardImage().bytes());
  const Bytes old(1000, 0x42);
  const struct {
    int limit;
    const std::string* text;
  } cases[] = {{4, &kCannotCreate}, {5, &kCannotCreate}, {6, &kCannotCreate}, {7, nullptr}};
  for (const auto& limit : cases) {
    SCOPED_TRACE(limit.limit);
    d88test::WriteFile(work / "PROG", old);
    d88test::RunOptions options = d88test::InDirectory(work.path());
    options.openFileLimit = limit.limit;
    const auto result = Run({image}, options);
    if (limit.text == nullptr) {
      ExpectExtracted(result, image_builder::ExpectedProg());
      continue;
    }
    ExpectFailed(result, *limit.text);
    EXPECT_EQ(WorkFiles(), std::vector<std::string>{"PROG"});
    EXPECT_EQ(Prog(), old);
  }
}

// Runs `script` with /bin/sh in a mount namespace of its own, so that what
// it mounts is seen by it and its children only and is gone when it ends.
// Skips where such a namespace cannot be made (no root, a container that
// forbids it).
class ProgcutMountTest : public ProgcutTest {
 protected:
  void SetUp() override {
    if (std::string(UNSHARE_PATH).empty()) GTEST_SKIP() << "unshare was not found when the project was configured";
    if (d88test::UnderEmulator()) GTEST_SKIP() << "mounts are not tried under an emulator";
    const auto probe = Unshared("mount -t tmpfs tmpfs \"$1\"", {});
    if (probe.exitStatus != 0) GTEST_SKIP() << "cannot mount in a mount namespace of its own here: " << probe.err;
  }

  // The script's $1 is the mount point, $2 the folder for what it reports,
  // $3 progcut, $4 the image; then `args`.
  d88test::RunResult Unshared(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"unshare",
                                     "-m",
                                     "--propagation",
                                     "private",
                                     "/bin/sh",
                                     "-c",
                                     script,
                                     "sh",
                                     mountPoint.path().string(),
                                     report.path().string(),
                                     PROGCUT_PATH,
                                     inputs.path().string() + "/disk.d88"};
    argv.insert(argv.end(), args.begin(), args.end());
    return d88test::RunProgram(UNSHARE_PATH, argv, d88test::InDirectory(work.path()));
  }

  // Runs progcut in the mount point as the script left it, and reports its
  // status, texts, the PROG it left (or the file $5 names) and the names
  // in the directory.
  static std::string RunAndReport(const std::string& setup, const std::string& kept = "PROG") {
    return "set -e; " + setup +
           "; cd \"$1\"; set +e; \"$3\" \"$4\" >\"$2/out\" 2>\"$2/err\"; echo $? >\"$2/status\"; "
           "cat " +
           kept + " >\"$2/PROG\"; ls -A >\"$2/names\"";
  }

  std::string Reported(const std::string& name) const {
    const auto bytes = d88test::ReadFile(report / name);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("(missing)");
  }

  d88test::TempDir mountPoint;
  d88test::TempDir report;
};

TEST_F(ProgcutMountTest, AFullFileSystemLeavesTheOldProg) {
  // A tmpfs of three pages and two inodes (its root and PROG), with PROG
  // taking one page: no temporary file can be made; with inodes to spare,
  // the write of the temporary file runs out of space; with a second link,
  // the space for the write in place cannot be reserved.
  d88test::WriteFile(inputs / "disk.d88", StandardImage().bytes());
  const struct {
    const char* name;
    const char* options;
    const char* extra;
    const std::string* text;
  } cases[] = {{"no inode", "size=12k,nr_inodes=2", "true", &kCannotCreate},
               {"no space", "size=12k", "true", &kCannotWrite},
               {"no space, linked", "size=12k", "ln PROG backup", &kCannotWrite}};
  for (const auto& full : cases) {
    SCOPED_TRACE(full.name);
    const std::string setup = std::string("mount -t tmpfs -o ") + full.options +
                              " tmpfs \"$1\"; printf old >\"$1/PROG\"; cd \"$1\"; " + full.extra;
    const auto result = Unshared(RunAndReport(setup), {});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(Reported("status"), "1\n");
    EXPECT_EQ(Reported("out"), "");
    EXPECT_EQ(Reported("err"), *full.text);
    EXPECT_EQ(Reported("PROG"), "old");
    EXPECT_EQ(Reported("names"), std::string(full.extra[0] == 'l' ? "PROG\nbackup\n" : "PROG\n"));
  }
}

TEST_F(ProgcutMountTest, ABindMountedProgIsWrittenInPlace) {
  // As a container's volume: PROG is a mount point, which no rename may
  // replace (EBUSY); the file mounted there gets the block.
  d88test::WriteFile(inputs / "disk.d88", StandardImage().bytes());
  d88test::WriteFile(inputs / "volume", Bytes(20000, 0x42));
  const std::string setup = "mount -t tmpfs tmpfs \"$1\"; : >\"$1/PROG\"; mount --bind \"$5\" \"$1/PROG\"";
  const auto result = Unshared(RunAndReport(setup), {(inputs / "volume").string()});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(Reported("status"), "0\n");
  EXPECT_EQ(Reported("out"), kExtracted);
  EXPECT_EQ(Reported("err"), "");
  EXPECT_EQ(Reported("names"), "PROG\n");
  EXPECT_EQ(d88test::ReadFile(inputs / "volume"), image_builder::ExpectedProg());
}

TEST_F(ProgcutMountTest, AnXfsProjectIdAndExtentSizeHintAreKept) {
  // On XFS, made in a file and mounted through a loop device: PROG with a
  // project ID (chattr -p) and an extent size hint, replaced by progcut and,
  // beside it, PLAIN by `cat > PLAIN`: both keep them, and PROG is still
  // replaced through a temporary file (a new inode). Skipped where xfsprogs
  // or a loop device is missing.
  d88test::WriteFile(inputs / "disk.d88", StandardImage().bytes());
  d88test::WriteFile(inputs / "block", image_builder::ExpectedProg());
  const std::string script =
      "command -v mkfs.xfs >/dev/null && command -v xfs_io >/dev/null || { echo no xfsprogs >\"$2/skip\"; exit 0; }; "
      "truncate -s 300M \"$2/xfs.img\" && mkfs.xfs -q \"$2/xfs.img\" && mount -o loop \"$2/xfs.img\" \"$1\" "
      "2>\"$2/skip\" || exit 0; rm -f \"$2/skip\"; cd \"$1\"; set -e; "
      "for f in PROG PLAIN; do : >$f; xfs_io -c 'extsize 1m' $f; printf old >>$f; chattr -p 42 $f; done; "
      "stat -c %i PROG >\"$2/inode\"; set +e; "
      "\"$3\" \"$4\" >\"$2/out\" 2>\"$2/err\"; echo $? >\"$2/status\"; cat \"$5\" >PLAIN; "
      "for f in PROG PLAIN; do lsattr -p $f | awk '{print $1}'; xfs_io -r -c stat $f | grep -e extsize -e projid; "
      "done >\"$2/guards\"; stat -c %i PROG >>\"$2/inode\"; cat PROG >\"$2/PROG\"; ls -A >\"$2/names\"";
  const auto result = Unshared(script, {(inputs / "block").string()});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  if (Reported("skip") != "(missing)") GTEST_SKIP() << "cannot make an XFS file system here: " << Reported("skip");
  EXPECT_EQ(Reported("status"), "0\n");
  EXPECT_EQ(Reported("out"), kExtracted);
  EXPECT_EQ(Reported("err"), "");
  const Bytes block = image_builder::ExpectedProg();
  EXPECT_EQ(Reported("PROG"), std::string(block.begin(), block.end()));
  EXPECT_EQ(Reported("names"), "PLAIN\nPROG\n");
  const std::string kept = "42\nfsxattr.projid = 42\nfsxattr.extsize = 1048576\nfsxattr.cowextsize = 0\n";
  EXPECT_EQ(Reported("guards"), kept + kept);
  const std::string inodes = Reported("inode");
  const std::size_t split = inodes.find('\n');
  ASSERT_NE(split, std::string::npos);
  EXPECT_NE(inodes.substr(0, split + 1), inodes.substr(split + 1)) << "not replaced through a temporary file";
}

TEST_F(ProgcutMountTest, AnOutputOnAnotherFileSystemIsNotTheImageForItsInodeNumber) {
  // The image and PROG each the first file of a fresh tmpfs, which gives
  // both the same inode number on their two devices: PROG is another file,
  // and is replaced.
  d88test::WriteFile(inputs / "disk.d88", StandardImage().bytes());
  const std::string script =
      "set -e; mount -t tmpfs tmpfs \"$1\"; mkdir \"$1/image\" \"$1/out\"; mount -t tmpfs tmpfs \"$1/image\"; "
      "mount -t tmpfs tmpfs \"$1/out\"; cp \"$4\" \"$1/image/disk.d88\"; printf old >\"$1/out/PROG\"; "
      "stat -c %i \"$1/image/disk.d88\" \"$1/out/PROG\" >\"$2/inodes\"; cd \"$1/out\"; set +e; "
      "\"$3\" \"$1/image/disk.d88\" >\"$2/out\" 2>\"$2/err\"; echo $? >\"$2/status\"; cat PROG >\"$2/PROG\"; "
      "ls -A >\"$2/names\"";
  const auto result = Unshared(script, {});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const std::string inodes = Reported("inodes");
  const std::size_t end = inodes.find('\n');
  if (end == std::string::npos || inodes.compare(end + 1, std::string::npos, inodes, 0, end + 1) != 0) {
    GTEST_SKIP() << "the two file systems numbered their first files differently: " << inodes;
  }
  EXPECT_EQ(Reported("status"), "0\n");
  EXPECT_EQ(Reported("out"), kExtracted);
  EXPECT_EQ(Reported("err"), "");
  EXPECT_EQ(Reported("names"), "PROG\n");
  const Bytes block = image_builder::ExpectedProg();
  EXPECT_EQ(Reported("PROG"), std::string(block.begin(), block.end()));
}

TEST_F(ProgcutTest, AFileSizeLimitTooSmallIsKnownBeforeAByteChanges) {
  // As `(ulimit -f 8; progcut disk.d88)` runs it, with SIGXFSZ left to end
  // the run and with it ignored: the 16,384 bytes cannot fit, which is
  // known before anything is made or written, whether or not there is a
  // PROG yet. A PROG with a second link is written in place, where a write
  // cut short by the limit would leave 8,192 new bytes over the old ones
  // in both names. At 16,384 bytes the block fits.
  Bytes old(20000);
  for (std::size_t i = 0; i < old.size(); ++i) old[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const std::string image = WriteImage(StandardImage().bytes());
  const struct {
    long limit;
    bool signal, linked, present;
  } cases[] = {{8192, true, true, true},   {8192, false, true, true},  {8192, true, false, true},
               {8192, true, false, false}, {16383, true, true, true},  {16383, false, false, false},
               {16384, true, true, true},  {16384, true, false, true}, {16384, true, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.limit) + (c.signal ? " signal" : "") + (c.linked ? " linked" : "") +
                 (c.present ? "" : " no PROG"));
    std::filesystem::remove(inputs / "link");
    std::filesystem::remove(work / "PROG");
    if (c.present) d88test::WriteFile(work / "PROG", old);
    if (c.linked) std::filesystem::create_hard_link(work / "PROG", inputs / "link");
    d88test::RunOptions options = d88test::InDirectory(work.path());
    options.fileSizeLimit = c.limit;
    options.fileSizeSignal = c.signal;
    const auto result = Run({image}, options);
    if (c.limit >= 16384) {
      ExpectExtracted(result, image_builder::ExpectedProg());
      if (c.linked) {
        EXPECT_EQ(d88test::ReadFile(inputs / "link"), image_builder::ExpectedProg());
      }
      continue;
    }
    ExpectFailed(result, kCannotWrite);
    EXPECT_EQ(WorkFiles(), c.present ? std::vector<std::string>{"PROG"} : std::vector<std::string>{});
    if (c.present) {
      EXPECT_EQ(Prog(), old);
    }
    if (c.linked) {
      EXPECT_EQ(d88test::ReadFile(inputs / "link"), old);
    }
  }
}

// --- Names ---------------------------------------------------------------------

TEST_F(ProgcutTest, AnyNameAPlainWriteTakesIsTaken) {
  // Names as long as the file system takes, whose temporary file must be
  // named shorter, and a path as long as an open takes: each written as a
  // plain write would write it, and nothing else left. A name longer than
  // that fails as a plain write does.
  const std::string image = WriteImage(StandardImage().bytes());
  std::string kana;
  for (int i = 0; i < 85; ++i) kana += "\xe3\x81\x82";
  // A path of 4,095 bytes, the most an open takes.
  const d88test::TempDir far;
  std::filesystem::path deep = far.path();
  while (deep.native().size() < 4095 - 256) deep /= std::string(200, 'd');
  const std::string last(4095 - deep.native().size() - 1, 'p');
  std::filesystem::create_directories(deep);
  const struct {
    const char* name;
    std::filesystem::path output;
    bool fits;
  } cases[] = {
      {"255 bytes", work / std::string(255, 'n'), true},  {"254 bytes", work / std::string(254, 'n'), true},
      {"255 bytes of UTF-8", work / kana, true},          {"a path of 4,095 bytes", deep / last, true},
      {"256 bytes", work / std::string(256, 'n'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path dir = c.output.parent_path();
    const auto result = Run({"-o", c.output.string(), image});
    if (!c.fits) {
      ExpectFailed(result, kCannotCreate);
      continue;
    }
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, kExtracted);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(d88test::ReadFile(c.output), image_builder::ExpectedProg());
    EXPECT_EQ(d88test::ListDirectory(dir), std::vector<std::string>{c.output.filename().string()});
    std::filesystem::remove(c.output);
  }
}

// --- What guards PROG ------------------------------------------------------------

// Runs `script` with the host's /bin/sh in `dir`.
d88test::RunResult Shell(const std::string& script, const std::filesystem::path& dir) {
  d88test::RunOptions options = d88test::InDirectory(dir);
  options.hostProgram = true;
  return d88test::RunProgram("/bin/sh", {"sh", "-c", script}, options);
}

#ifdef __linux__
TEST_F(ProgcutAsAnotherUserTest, TheAttributesThisRunCanSeeAreKept) {
  // Beside a plain `cat > PLAIN` of the same file: a trusted.* attribute,
  // which only root may list, is kept when root runs progcut, as the plain
  // write keeps it, and lost when the file's own user does (a replacement
  // cannot copy what it cannot see); file capabilities go, as a write
  // drops them.
  const std::string image = WriteImage(StandardImage().bytes());
  d88test::WriteFile(inputs / "block", image_builder::ExpectedProg());
  // A version 2 capability set: CAP_NET_BIND_SERVICE permitted.
  const unsigned char capability[20] = {0, 0, 0, 2, 0, 4};
  const struct {
    const char* name;
    const char* attribute;
    const void* value;
    std::size_t size;
    bool asNobody;
    bool kept;
  } cases[] = {
      {"trusted.*, root runs it", "trusted.origin", "disk-1", 6, false, true},
      {"trusted.*, the file's user runs it", "trusted.origin", "disk-1", 6, true, false},
      {"file capabilities", "security.capability", capability, sizeof capability, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(chmod(work.path().c_str(), 0777), 0);
    for (const char* name : {"PROG", "PLAIN"}) {
      const std::filesystem::path path = work / name;
      std::filesystem::remove(path);
      d88test::WriteFile(path, Bytes(1000, 0x42));
      if (c.asNobody) {
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
      }
      if (setxattr(path.c_str(), c.attribute, c.value, c.size, 0) != 0) {
        GTEST_SKIP() << "cannot set " << c.attribute << " here: " << std::strerror(errno);
      }
    }
    const std::string before = d88test::AttributesOf(work / "PROG");
    d88test::RunOptions options = d88test::InDirectory(work.path());
    options.asOtherUser = c.asNobody;
    const auto result = Run({image}, options);
    ASSERT_EQ(Shell("cat '" + (inputs / "block").string() + "' >PLAIN", work.path()).exitStatus, 0);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, kExtracted);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(Prog(), image_builder::ExpectedProg());
    const std::string after = d88test::AttributesOf(work / "PROG");
    EXPECT_EQ(after.find(c.attribute) != std::string::npos, c.kept) << after;
    if (c.kept) {
      EXPECT_EQ(after, before);
    }
    if (std::string(c.attribute) == "security.capability") {
      EXPECT_EQ(after, d88test::AttributesOf(work / "PLAIN"));
    }
  }
}
#endif

#ifdef __linux__
// What guards a file besides its bytes, as one text: its mode, owner,
// group and link count, every extended attribute with its value (the ACL
// among them) and its inode flags.
std::string GuardsOf(const std::filesystem::path& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return "missing";
  return "mode " + std::to_string(status.st_mode & 07777) + " owner " + std::to_string(status.st_uid) + " group " +
         std::to_string(status.st_gid) + " links " + std::to_string(status.st_nlink) + " " +
         d88test::AttributesOf(path);
}

// Needs setfacl, setfattr and chattr, and a file system under the
// temporary directory that keeps ACLs, user attributes and inode flags.
class ProgcutGuardsTest : public ProgcutTest {
 protected:
  void SetUp() override {
    const auto probe =
        Shell(": >f && setfacl -m u:daemon:r f && setfattr -n user.probe -v 1 f && chattr +d f", probes.path());
    if (probe.exitStatus != 0) {
      GTEST_SKIP() << "needs setfacl, setfattr and chattr, on a file system with ACLs, user attributes and "
                      "inode flags: "
                   << probe.err;
    }
  }

  d88test::TempDir probes;
};

TEST_F(ProgcutGuardsTest, WhatAPlainWriteKeepsIsKept) {
  // Each setting is made twice, and PROG written in one by progcut and in
  // the other by a plain `cat > PROG`: the two must come out alike, their
  // bytes, mode, owner, group, ACL, attributes and flags.
  const std::string image = WriteImage(StandardImage().bytes());
  d88test::WriteFile(inputs / "block", image_builder::ExpectedProg());
  const struct {
    const char* name;
    const char* setup;
  } cases[] = {
      {"an ACL narrower than its mode shows", "printf old >PROG; chmod 640 PROG; setfacl -m u:daemon:r,g::-,o::- PROG"},
      {"an entry that denies a user", "printf old >PROG; chmod 644 PROG; setfacl -m u:nobody:- PROG"},
      {"the directory's default ACL, a PROG without one",
       "printf old >PROG; chmod 640 PROG; setfacl -d -m u:nobody:r ."},
      {"the directory's default ACL, a PROG with another",
       "printf old >PROG; setfacl -m u:daemon:rw PROG; setfacl -d -m u:nobody:r,o::- ."},
      {"a new PROG under the directory's default ACL", "setfacl -d -m o::- ."},
      {"a new PROG under a default ACL naming a user", "setfacl -d -m u:nobody:rw,m::rw ."},
      {"a user attribute", "printf old >PROG; setfattr -n user.origin -v disk-1 PROG"},
      {"an inode flag", "printf old >PROG; chattr +d PROG"},
      {"all of them",
       "printf old >PROG; chmod 600 PROG; setfacl -m u:daemon:r PROG; setfattr -n user.origin -v x PROG; "
       "setfattr -n user.empty PROG; chattr +dA PROG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const d88test::TempDir mine;
    const d88test::TempDir plain;
    ASSERT_EQ(Shell(c.setup, mine.path()).exitStatus, 0);
    ASSERT_EQ(Shell(c.setup, plain.path()).exitStatus, 0);
    const auto result = Run({image}, d88test::InDirectory(mine.path()));
    ASSERT_EQ(Shell("cat '" + (inputs / "block").string() + "' >PROG", plain.path()).exitStatus, 0);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, kExtracted);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(d88test::ListDirectory(mine.path()), std::vector<std::string>{"PROG"});
    EXPECT_EQ(d88test::ReadFile(mine / "PROG"), image_builder::ExpectedProg());
    EXPECT_EQ(GuardsOf(mine / "PROG"), GuardsOf(plain / "PROG"));
  }
}
#endif

// Directories whose entries cannot be removed or renamed (chattr +a, +i):
// root, on a file system that has the flags.
class ProgcutKeptEntriesTest : public ProgcutTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to make a directory append-only";
    const auto probe = Shell("chattr +a . && chattr -a .", probes.path());
    if (probe.exitStatus != 0) GTEST_SKIP() << "chattr +a does not work here: " << probe.err;
  }
  void TearDown() override { Shell("chattr -a -i .", work.path()); }

  d88test::TempDir probes;
};

TEST_F(ProgcutKeptEntriesTest, AreWrittenInPlaceAndLeaveNothingBehind) {
  // A temporary file could be made there but never renamed or removed:
  // PROG is written in place, or made under its own name, as a plain write
  // does; where the directory takes no new name at all, nothing can be.
  const std::string image = WriteImage(StandardImage().bytes());
  const struct {
    const char* flag;
    bool present;
    bool works;
  } cases[] = {{"+a", false, true}, {"+a", true, true}, {"+i", true, true}, {"+i", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.flag) + (c.present ? " with PROG" : " without"));
    Shell("chattr -a -i .", work.path());
    std::filesystem::remove(work / "PROG");
    if (c.present) d88test::WriteFile(work / "PROG", Bytes(20000, 0x42));
    const FileIdentity before = IdentityOf(work / "PROG");
    ASSERT_EQ(Shell(std::string("chattr ") + c.flag + " .", work.path()).exitStatus, 0);
    const auto result = Run({image});
    if (!c.works) {
      ExpectFailed(result, kCannotCreate);
      EXPECT_TRUE(WorkFiles().empty());
      continue;
    }
    ExpectExtracted(result, image_builder::ExpectedProg());
    if (c.present) {
      EXPECT_EQ(IdentityOf(work / "PROG").inode, before.inode);
    }
  }
}
#endif

}  // namespace
