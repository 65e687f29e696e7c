// The system calls that writing "PROG" needs, which only the system can
// make: openat, fstatat, statx, fstat, fchown, fchmod, the extended
// attributes (flistxattr, fgetxattr, fsetxattr, fremovexattr), the inode
// flags (FS_IOC_GETFLAGS), fallocate, write, ftruncate, fsync, close,
// renameat, unlinkat and getrlimit on POSIX systems; the C runtime's _wopen
// family and ReplaceFileW on Windows. POSIX and Windows side by side in
// platform_output.cpp. No policy here: when to rename and when to write in
// place is replace_file.cpp's; what each call does, output_writer.h's.

#ifndef FILE_REPLACEMENT_PLATFORM_OUTPUT_H_
#define FILE_REPLACEMENT_PLATFORM_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>

#include "file_replacement/output_writer.h"

namespace file_replacement::platform {

// Opens the directory `path` (the current one when empty) for the system's
// calls, as OutputDirectory describes them. Null, with `error`, when it
// cannot be opened.
std::unique_ptr<OutputDirectory> OpenOutputDirectory(const std::filesystem::path& path, std::error_code& error);

// The system's directory and files, as OpenOutputDirectory gives them.
class SystemDirectory final : public OutputDirectory {
 public:
  SystemDirectory() = default;
  ~SystemDirectory() override;
  SystemDirectory(const SystemDirectory&) = delete;
  SystemDirectory& operator=(const SystemDirectory&) = delete;

  bool Open(const std::filesystem::path& path, std::error_code& error);
  EntryKind KindOf(const std::filesystem::path& name) const override;
  bool Resolve(const std::filesystem::path& name, Reach& reach, std::error_code& error) const override;
  bool KeepsItsEntries() const override;
  std::size_t NameMax() const override;
  std::unique_ptr<OutputFile> CreateNew(const std::filesystem::path& name, std::uint32_t mode,
                                        std::error_code& error) const override;
  std::unique_ptr<OutputFile> OpenExisting(const std::filesystem::path& name, bool followLink,
                                           std::error_code& error) const override;
  bool Rename(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error) const override;
  bool Replace(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error) const override;
  bool Remove(const std::filesystem::path& name) const override;
  std::filesystem::path PathOf(const std::filesystem::path& name) const override;
  int Descriptor() const override { return descriptor; }

 private:
  int descriptor = -1;
  std::filesystem::path path;
};

class SystemFile final : public OutputFile {
 public:
  SystemFile() = default;
  ~SystemFile() override;
  SystemFile(const SystemFile&) = delete;
  SystemFile& operator=(const SystemFile&) = delete;

  // SystemDirectory's CreateNew and OpenExisting, on this object.
  bool CreateNew(const SystemDirectory& directory, const std::filesystem::path& name, std::uint32_t mode,
                 std::error_code& error);
  bool OpenExisting(const SystemDirectory& directory, const std::filesystem::path& name, bool followLink,
                    std::error_code& error);

  bool Stat(FileFacts& facts) const override;
  bool IsTerminal() const override;
  bool SetOwner(std::uint32_t owner, std::uint32_t group) override;
  bool SetMode(std::uint32_t mode) override;
  bool CopyAttributesFrom(const OutputFile& old) override;
  bool CopyFlagsFrom(const OutputFile& old) override;
  Reserve ReserveSpace(std::int64_t size) override;
  bool WriteAll(std::span<const std::uint8_t> bytes) override;
  bool Truncate(std::int64_t size) override;
  bool Sync() override;
  bool Close() override;
  int Descriptor() const override { return descriptor; }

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
