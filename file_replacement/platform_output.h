// The system calls that writing "PROG" needs, which only the system can
// make: openat, fstatat, statx, fstat, fchown, fchmod, the extended
// attributes (flistxattr, fgetxattr, fsetxattr, fremovexattr), the inode
// flags (FS_IOC_GETFLAGS), fallocate, write, ftruncate, fsync, close,
// renameat, unlinkat and getrlimit on POSIX systems; the C runtime's _wopen
// family and ReplaceFileW on Windows. POSIX and Windows side by side in
// platform_output.cpp. No policy here: when to rename and when to write in
// place is replace_file.cpp's.

#ifndef FILE_REPLACEMENT_PLATFORM_OUTPUT_H_
#define FILE_REPLACEMENT_PLATFORM_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>

#include "disk_image/image_source.h"

namespace file_replacement::platform {

using d88::FileIdentity;

// What fstat tells of an open file. On Windows owner and group are 0 and
// links 1.
struct FileFacts {
  bool regular = false;
  std::uint32_t mode = 0;  // the permission bits, 07777 at most
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint64_t links = 0;
};

// What stands at a name, symbolic links not followed.
enum class EntryKind {
  kMissing,    // nothing
  kRegular,    // a regular file
  kDirectory,  // a directory
  kOther,      // a symbolic link, a device, a FIFO, a socket
  kUnknown,    // it cannot be looked at
};

// What a name reaches with symbolic links followed, as an open for writing
// follows them.
struct Reach {
  bool exists = false;   // false: nothing there, or a link to nothing
  bool regular = false;  // a regular file
  std::optional<FileIdentity> identity;  // which file, where the system tells
};

// The directory an output lies in, opened once (POSIX: O_PATH, which needs
// no permission to read it), so that every name in it is reached from its
// descriptor, whatever the length of the directory's path. On Windows its
// path, joined to each name. Closed when the object goes.
class OutputDirectory {
 public:
  OutputDirectory() = default;
  ~OutputDirectory();
  OutputDirectory(const OutputDirectory&) = delete;
  OutputDirectory& operator=(const OutputDirectory&) = delete;

  // Opens `path` (the current directory when empty). False, with `error`
  // the errno value of the failure, as for every `error` here.
  bool Open(const std::filesystem::path& path, int& error);
  EntryKind KindOf(const std::filesystem::path& name) const;
  // False, with `error`, when `name` cannot be looked at; a name that
  // reaches nothing (ENOENT) is true with `reach.exists` false.
  bool Resolve(const std::filesystem::path& name, Reach& reach, int& error) const;
  // Whether names can be added but not removed or renamed here: Linux's
  // append-only or immutable directory (chattr +a, +i), as statx tells it.
  // False where the system does not tell.
  bool KeepsItsEntries() const;
  // The longest name the file system takes here: bytes on POSIX
  // (fpathconf, else NAME_MAX), UTF-16 units on Windows (255).
  std::size_t NameMax() const;
  // Renames `from` to `to`, replacing a `to` that exists.
  bool Rename(const std::filesystem::path& from, const std::filesystem::path& to, int& error) const;
  // Puts `from` in the place of the existing `to`. POSIX: Rename. Windows:
  // ReplaceFileW, which gives `from` the ACL, attributes and creation time
  // of `to`; where the file system cannot (a code a plain write would not
  // meet), Rename. A `to` that cannot be removed where it can be written
  // gives EPERM.
  bool Replace(const std::filesystem::path& from, const std::filesystem::path& to, int& error) const;
  // Removes `name`; false when it is still there.
  bool Remove(const std::filesystem::path& name) const;
  // `name` as a path from where the program runs, for a message.
  std::filesystem::path PathOf(const std::filesystem::path& name) const;
  // POSIX: the directory's descriptor. Windows: -1.
  int Descriptor() const { return descriptor; }

 private:
  int descriptor = -1;
  std::filesystem::path path;
};

// One open descriptor for writing, closed when the object goes (unchecked:
// Close reports the result).
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates `name` in `directory` only if nothing of that name exists, not
  // even a link, with the permission bits `mode` (0600, or 0666 for the
  // umask or the directory's default ACL to narrow, as the system does for
  // a plain create; Windows: read and write either way).
  bool CreateNew(const OutputDirectory& directory, const std::filesystem::path& name, std::uint32_t mode,
                 int& error);
  // Opens the existing `name` for writing, without truncating it, and never
  // as the program's controlling terminal. With `followLink` a symbolic
  // link is followed and a missing target is created (0666 less the umask),
  // as a plain write does; without, a link is refused.
  bool OpenExisting(const OutputDirectory& directory, const std::filesystem::path& name, bool followLink,
                    int& error);

  bool Stat(FileFacts& facts) const;
  // POSIX: the descriptor is a terminal (isatty). Windows: a console.
  bool IsTerminal() const;
  // Give the file this owner and group, or these permission bits; true when
  // the system did. On Windows both do nothing and return true.
  bool SetOwner(std::uint32_t owner, std::uint32_t group);
  bool SetMode(std::uint32_t mode);
  // Gives this file exactly the extended attributes of `old`, its access
  // ACL (system.posix_acl_access) among them: each of old's that this one
  // lacks or holds with another value is set, and each this one has that
  // old lacks (an ACL inherited from the directory) is removed. True when
  // they then match; a file system that keeps none has none to copy.
  // Linux; elsewhere nothing is done and true returned.
  bool CopyAttributesFrom(const OutputFile& old);
  // Gives this file the inode flags of `old` that a file's owner may set
  // (chattr's s, u, c, S, d, A, C, m), and clears those old lacks. True
  // when they then match; a file system that keeps none has none to copy.
  // Linux; elsewhere nothing is done and true returned.
  bool CopyFlagsFrom(const OutputFile& old);

  enum class Reserve { kReserved, kUnsupported, kFailed };
  // Makes sure that the first `size` bytes have room on the disk, so that
  // writing them cannot fail for want of space: kUnsupported where the file
  // system cannot tell (nothing is changed then), kFailed when there is no
  // room or the system failed. The file's size stays as it was.
  Reserve ReserveSpace(std::int64_t size);
  // Writes all of `bytes` from where the descriptor stands (offset 0 after
  // opening); false when any write failed.
  bool WriteAll(std::span<const std::uint8_t> bytes);
  bool Truncate(std::int64_t size);
  // Puts the contents on the disk: fsync. On Windows nothing is done, as
  // the command always has there, and true is returned.
  bool Sync();
  // Closes the descriptor; false when the close reported an error.
  bool Close();

 private:
  int descriptor = -1;
};

// Whether a regular file of `size` bytes may be written under the
// process's file-size limit (RLIMIT_FSIZE); true where there is none, or
// it cannot be read.
bool FitsFileSizeLimit(std::int64_t size);

// Which file `stream` is open on; false where the system does not tell (a
// closed stream).
bool GetStreamIdentity(std::FILE* stream, FileIdentity& identity);

}  // namespace file_replacement::platform

#endif  // FILE_REPLACEMENT_PLATFORM_OUTPUT_H_
