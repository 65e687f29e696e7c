// The system calls that writing "PROG" needs, which only the system can
// make: openat (O_TMPFILE among them), linkat, fstatat, statx, fstat,
// fchown, fchmod, the extended attributes (flistxattr, fgetxattr,
// fsetxattr, fremovexattr), the inode flags, project ID and extent size
// hints (FS_IOC_GETFLAGS, FS_IOC_FSGETXATTR and their setters), fallocate,
// write, ftruncate, fsync, close, renameat, unlinkat and getrlimit on POSIX
// systems; the C runtime's _wopen family and ReplaceFileW on Windows.
// POSIX and Windows side by side in platform_output.cpp; errno, a file's
// identity and whether it is a terminal are system_file's. No policy here:
// when to rename and when to write in place is replace_file.cpp's; what
// each call does, output_writer.h's.

#ifndef FILE_REPLACEMENT_PLATFORM_OUTPUT_H_
#define FILE_REPLACEMENT_PLATFORM_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "file_replacement/output_writer.h"

namespace file_replacement::platform {

// The system's directory (OutputDirectory, output_writer.h).
class SystemDirectory : public OutputDirectory {
 public:
  SystemDirectory() = default;
  ~SystemDirectory() override;

  // Opens `path` (the current directory when empty). False, with `error`,
  // when it cannot be opened.
  bool Open(const std::filesystem::path& path, std::error_code& error);
  EntryKind KindOf(const std::filesystem::path& name) const override;
  bool Resolve(const std::filesystem::path& name, ResolvedName& resolved, std::error_code& error) const override;
  bool KeepsItsEntries() const override;
  std::size_t NameMax() const override;
  std::unique_ptr<OutputFile> CreateNew(const std::filesystem::path& name, std::uint32_t mode,
                                        std::error_code& error) const override;
  std::unique_ptr<OutputFile> CreateUnnamed(std::uint32_t mode, std::error_code& error) const override;
  bool Name(OutputFile& unnamed, const std::filesystem::path& name, std::error_code& error) const override;
  std::unique_ptr<OutputFile> OpenExisting(const std::filesystem::path& name, bool followLink,
                                           std::error_code& error) const override;
  bool Rename(const std::filesystem::path& from, const std::filesystem::path& to,
              std::error_code& error) const override;
  bool Replace(const std::filesystem::path& from, const std::filesystem::path& to,
               std::error_code& error) const override;
  bool Remove(const std::filesystem::path& name) const override;
  std::filesystem::path PathOf(const std::filesystem::path& name) const override;
  int Descriptor() const override { return descriptor; }

 private:
#ifdef _WIN32
  // Whether `name` here is a device (KindOf's kOther): a name the system
  // keeps for one, or any name when the directory is the device namespace.
  bool IsDevice(const std::filesystem::path& name) const;
  bool devices = false;  // the directory is \\.\, the device namespace
#endif
  int descriptor = -1;
  std::filesystem::path path;
};

// One of the system's files open for writing (OutputFile, output_writer.h).
class SystemFile : public OutputFile {
 public:
  SystemFile() = default;
  ~SystemFile() override;

  // SystemDirectory's CreateNew and OpenExisting, on this object.
  bool CreateNew(const SystemDirectory& directory, const std::filesystem::path& name, std::uint32_t mode,
                 std::error_code& error);
  bool OpenExisting(const SystemDirectory& directory, const std::filesystem::path& name, bool followLink,
                    std::error_code& error);
  // SystemDirectory's CreateUnnamed.
  bool CreateUnnamed(const SystemDirectory& directory, std::uint32_t mode, std::error_code& error);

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

// The system's directory `path` (the current one when empty), opened. Null,
// with `error`, when it cannot be opened.
std::unique_ptr<SystemDirectory> OpenOutputDirectory(const std::filesystem::path& path, std::error_code& error);

// Whether a regular file of `size` bytes may be written under the
// process's file-size limit (RLIMIT_FSIZE); true where there is none, or
// it cannot be read.
bool FitsFileSizeLimit(std::int64_t size);

}  // namespace file_replacement::platform

#endif  // FILE_REPLACEMENT_PLATFORM_OUTPUT_H_
