// The calls the replacement makes on the directory of an output file and on
// the files it opens there, as two interfaces, so that the policy
// (replace_file.h) runs the same over the system's calls
// (platform_output.h) and over a test's that fail the call it chooses.
// Every `error` is the reason for the failure, in the generic category (an
// errno value).

#ifndef FILE_REPLACEMENT_OUTPUT_WRITER_H_
#define FILE_REPLACEMENT_OUTPUT_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <system_error>

#include "system_file/file_identity.h"

namespace file_replacement {

using system_file::FileIdentity;

// What fstat tells of an open file. On Windows owner and group are 0 and
// links 1.
struct FileFacts {
  bool regular = false;
  std::uint32_t mode = 0;  // the permission bits, 07777 at most
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint64_t links = 0;
  std::optional<FileIdentity> identity;  // which file, where the system tells
};

// What stands at a name, symbolic links not followed.
enum class EntryKind {
  kMissing,    // nothing
  kRegular,    // a regular file
  kDirectory,  // a directory
  kOther,      // a symbolic link, a device, a FIFO, a socket; on Windows
               // also a name the system keeps for a device (NUL, COM1, ...)
  kTerminal,   // a name that always reaches the terminal: Windows' CON,
               // CONIN$ and CONOUT$, with or without a console to open
  kUnknown,    // it cannot be looked at
};

// What a name reaches with symbolic links followed, as an open for writing
// follows them.
struct ResolvedName {
  bool exists = false;                   // false: nothing there, or a link to nothing
  bool regular = false;                  // a regular file
  std::optional<FileIdentity> identity;  // which file, where the system tells
};

// What ReserveSpace came to: the space is there, the file system cannot
// tell, or there is none (or the system failed).
enum class Reserve { kReserved, kUnsupported, kFailed };

// One file open for writing. It is closed when the object goes
// (unchecked: Close reports the result).
class OutputFile {
 public:
  OutputFile() = default;
  virtual ~OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // What fstat tells of the file; false when it cannot be told.
  virtual bool Stat(FileFacts& facts) const = 0;
  // POSIX: the descriptor is a terminal (isatty). Windows: a console.
  virtual bool IsTerminal() const = 0;
  // Give the file this owner and group, or these permission bits; true
  // when the system did. On Windows both do nothing and return true.
  virtual bool SetOwner(std::uint32_t owner, std::uint32_t group) = 0;
  virtual bool SetMode(std::uint32_t mode) = 0;
  // Gives this file exactly the extended attributes of `old` that this
  // process can list (trusted.* only with CAP_SYS_ADMIN), its access ACL
  // (system.posix_acl_access) among them, but for its file capabilities
  // (security.capability), which a write drops: each of old's that this
  // one lacks or holds with another value is set, and each this one has
  // that old lacks (an ACL inherited from the directory) is removed. True
  // when they then match; a file system that keeps none has none to copy.
  // Linux; Windows copies the hidden, system and not-indexed attributes;
  // elsewhere nothing is done and true returned. `old` is a file of the
  // same directory.
  virtual bool CopyAttributesFrom(const OutputFile& old) = 0;
  // Gives this file the inode flags of `old` that a file's owner may set
  // (chattr's s, u, c, S, d, A, C, m), and clears those old lacks; then
  // old's project ID (chattr -p, XFS's project quotas) and extent size
  // hints (FS_IOC_FSGETXATTR), where they differ from this file's. True
  // when they then match; a file system that keeps none has none to copy.
  // Linux; elsewhere nothing is done and true returned.
  virtual bool CopyFlagsFrom(const OutputFile& old) = 0;
  // Makes sure that the first `size` bytes have room on the disk, so that
  // writing them cannot fail for want of space: kUnsupported where the
  // file system cannot tell (nothing is changed then), kFailed when there
  // is no room or the system failed. The file's size stays as it was.
  virtual Reserve ReserveSpace(std::int64_t size) = 0;
  // Writes all of `bytes` from where the descriptor stands (offset 0 after
  // opening); false when any write failed.
  virtual bool WriteAll(std::span<const std::uint8_t> bytes) = 0;
  virtual bool Truncate(std::int64_t size) = 0;
  // Puts the contents on the disk: fsync. On Windows nothing is done, as
  // the command always has there, and true is returned.
  virtual bool Sync() = 0;
  // Closes the file; false when the close reported an error.
  virtual bool Close() = 0;
  // The descriptor the system knows the file by (the C runtime's on
  // Windows), which the copies from it and the naming of a file without a
  // name reach it through; -1 once it is closed.
  virtual int Descriptor() const = 0;
};

// The directory an output lies in, opened once (POSIX: O_PATH, which needs
// no permission to read it), so that every name in it is reached from its
// descriptor, whatever the length of the directory's path; on Windows its
// path, joined to each name. Closed when the object goes.
class OutputDirectory {
 public:
  OutputDirectory() = default;
  virtual ~OutputDirectory() = default;
  OutputDirectory(const OutputDirectory&) = delete;
  OutputDirectory& operator=(const OutputDirectory&) = delete;

  // What stands at `name`, symbolic links not followed.
  virtual EntryKind KindOf(const std::filesystem::path& name) const = 0;
  // What `name` reaches, links followed. False, with `error`, when `name`
  // cannot be looked at; a name that reaches nothing (ENOENT) is true with
  // `resolved.exists` false.
  virtual bool Resolve(const std::filesystem::path& name, ResolvedName& resolved, std::error_code& error) const = 0;
  // Whether names can be added but not removed or renamed here: Linux's
  // append-only or immutable directory (chattr +a, +i), as statx tells it.
  // False where the system does not tell.
  virtual bool KeepsItsEntries() const = 0;
  // The longest name the file system takes here: bytes on POSIX
  // (fpathconf, else NAME_MAX), UTF-16 units on Windows (255).
  virtual std::size_t NameMax() const = 0;
  // Creates `name` only if nothing of that name exists, not even a link,
  // with the permission bits `mode` (0600, or 0666 for the umask or the
  // directory's default ACL to narrow, as the system does for a plain
  // create; Windows: read and write either way). Null, with `error`, when
  // it cannot.
  virtual std::unique_ptr<OutputFile> CreateNew(const std::filesystem::path& name, std::uint32_t mode,
                                                std::error_code& error) const = 0;
  // Creates a file without a name in this directory (Linux's O_TMPFILE),
  // with the permission bits `mode` as CreateNew narrows them: it has a
  // name only once Name gives it one, and goes with its descriptor until
  // then, whatever ends the process. Null, with `error`, when it cannot
  // (EOPNOTSUPP where the system or the file system makes no such file:
  // always on Windows and on POSIX systems other than Linux).
  virtual std::unique_ptr<OutputFile> CreateUnnamed(std::uint32_t mode, std::error_code& error) const = 0;
  // Gives `unnamed`, a file CreateUnnamed made here, the name `name` in
  // this directory, only if nothing of that name exists (EEXIST
  // otherwise). False, with `error`, when it cannot.
  virtual bool Name(OutputFile& unnamed, const std::filesystem::path& name, std::error_code& error) const = 0;
  // Opens the existing `name` for writing, without truncating it, and never
  // as the program's controlling terminal. With `followLink` a symbolic
  // link is followed and a missing target is created (0666 less the umask),
  // as a plain write does; without, a link is refused. Null, with `error`,
  // when it cannot.
  virtual std::unique_ptr<OutputFile> OpenExisting(const std::filesystem::path& name, bool followLink,
                                                   std::error_code& error) const = 0;
  // Renames `from` to `to`, replacing a `to` that exists.
  virtual bool Rename(const std::filesystem::path& from, const std::filesystem::path& to,
                      std::error_code& error) const = 0;
  // Puts `from` in the place of the existing `to`. POSIX: Rename. Windows:
  // ReplaceFileW, which gives `from` the ACL, attributes and creation time
  // of `to`; where the file system cannot (a code a plain write would not
  // meet), Rename. A `to` that cannot be removed where it can be written
  // gives EPERM.
  virtual bool Replace(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::error_code& error) const = 0;
  // Removes `name`; false when it is still there.
  virtual bool Remove(const std::filesystem::path& name) const = 0;
  // `name` as a path from where the program runs, for a message.
  virtual std::filesystem::path PathOf(const std::filesystem::path& name) const = 0;
  // POSIX: the directory's descriptor, which the signal handlers remove a
  // temporary file from. Windows: -1.
  virtual int Descriptor() const = 0;
};

}  // namespace file_replacement

#endif  // FILE_REPLACEMENT_OUTPUT_WRITER_H_
