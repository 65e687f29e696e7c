// The system calls that writing "PROG" needs, which only the system can
// make: open, fstat, fchown, fchmod, posix_fallocate, write, ftruncate,
// fsync, close, rename and unlink on POSIX systems; the C runtime's _wopen
// family on Windows. POSIX and Windows side by side in output_file.cpp. No
// policy here: when to rename and when to write in place is
// replace_file.cpp's.

#ifndef EXTRACT_COMMAND_OUTPUT_FILE_H_
#define EXTRACT_COMMAND_OUTPUT_FILE_H_

#include <cstdint>
#include <filesystem>
#include <span>

namespace progcut::platform {

// What fstat tells of an open file. On Windows owner and group are 0 and
// links 1.
struct FileFacts {
  bool regular = false;
  std::uint32_t mode = 0;  // the permission bits, 07777 at most
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint64_t links = 0;
};

// One open descriptor for writing, closed when the object goes (unchecked:
// Close reports the result).
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates `name` only if nothing of that name exists, not even a link,
  // with mode 0600 (whatever the umask). False otherwise, with `error` the
  // errno value of the failure (EEXIST, EACCES, ENOSPC, ...), as for every
  // `error` here.
  bool CreateNew(const std::filesystem::path& name, int& error);
  // Opens the existing `name` for writing, without truncating it. With
  // `followLink` a symbolic link is followed and a missing target is
  // created (0666 less the umask), as a plain write does; without, a link
  // is refused.
  bool OpenExisting(const std::filesystem::path& name, bool followLink, int& error);

  bool Stat(FileFacts& facts) const;
  // Give the file this owner and group, or these permission bits; true when
  // the system did. On Windows both do nothing and return true.
  bool SetOwner(std::uint32_t owner, std::uint32_t group);
  bool SetMode(std::uint32_t mode);

  enum class Reserve { kReserved, kUnsupported, kFailed };
  // Makes sure that the first `size` bytes have room on the disk, so that
  // writing them cannot fail for want of space: kUnsupported where the file
  // system cannot tell (nothing is changed then), kFailed when there is no
  // room or the system failed.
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

// The permission bits a plain write gives a new file: 0666 less the umask.
std::uint32_t NewFileMode();

// Renames `from` to `to`, replacing `to`. False, with `error`, when it fails.
bool RenameFile(const std::filesystem::path& from, const std::filesystem::path& to, int& error);

// Removes `name`; failures are not reported (only ever a file of our own).
void RemoveFile(const std::filesystem::path& name);

}  // namespace progcut::platform

#endif  // EXTRACT_COMMAND_OUTPUT_FILE_H_
