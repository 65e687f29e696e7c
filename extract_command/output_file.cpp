// 64-bit file offsets on 32-bit POSIX builds too, so that fstat and
// ftruncate work on an old "PROG" of any size. Before any system header.
#ifndef _WIN32
#define _FILE_OFFSET_BITS 64
#endif

#include "extract_command/output_file.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#ifdef __linux__
#include <linux/falloc.h>
#endif
#include <unistd.h>
#endif

namespace progcut::platform {

namespace {

int LastError() { return errno != 0 ? errno : EIO; }

}  // namespace

OutputFile::~OutputFile() {
  if (descriptor >= 0) Close();
}

#ifdef _WIN32

bool OutputFile::CreateNew(const std::filesystem::path& name, int& error) {
  descriptor = _wopen(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (descriptor < 0) error = LastError();
  return descriptor >= 0;
}

bool OutputFile::OpenExisting(const std::filesystem::path& name, bool followLink, int& error) {
  descriptor = _wopen(name.c_str(), _O_WRONLY | _O_BINARY | (followLink ? _O_CREAT : 0), _S_IREAD | _S_IWRITE);
  if (descriptor < 0) error = LastError();
  return descriptor >= 0;
}

bool OutputFile::Stat(FileFacts& facts) const {
  struct _stat64 status {};
  if (_fstat64(descriptor, &status) != 0) return false;
  facts.regular = (status.st_mode & _S_IFMT) == _S_IFREG;
  facts.mode = 0666;
  facts.owner = 0;
  facts.group = 0;
  facts.links = 1;
  return true;
}

bool OutputFile::SetOwner(std::uint32_t, std::uint32_t) { return true; }
bool OutputFile::SetMode(std::uint32_t) { return true; }
OutputFile::Reserve OutputFile::ReserveSpace(std::int64_t) { return Reserve::kUnsupported; }

bool OutputFile::WriteAll(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const unsigned chunk = bytes.size() > 0x10000000u ? 0x10000000u : static_cast<unsigned>(bytes.size());
    const int written = _write(descriptor, bytes.data(), chunk);
    if (written <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

bool OutputFile::Truncate(std::int64_t size) { return _chsize_s(descriptor, size) == 0; }
bool OutputFile::Sync() { return true; }

bool OutputFile::Close() {
  const int closing = descriptor;
  descriptor = -1;
  return _close(closing) == 0;
}

std::uint32_t NewFileMode() { return 0666; }

bool RenameFile(const std::filesystem::path& from, const std::filesystem::path& to, int& error) {
  // Replaces an existing `to`, where the C runtime's rename refuses.
  std::error_code failure;
  std::filesystem::rename(from, to, failure);
  if (failure) error = failure.default_error_condition().value();
  return !failure;
}

void RemoveFile(const std::filesystem::path& name) { _wunlink(name.c_str()); }

#else

bool OutputFile::CreateNew(const std::filesystem::path& name, int& error) {
  // Exclusive and never through a link: whatever stands at the name, even a
  // link planted there, is left alone. 0600 until the final mode is set
  // through the descriptor, so that no one else can open it in between.
  descriptor = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor < 0) error = LastError();
  return descriptor >= 0;
}

bool OutputFile::OpenExisting(const std::filesystem::path& name, bool followLink, int& error) {
  descriptor = open(name.c_str(), O_WRONLY | O_CLOEXEC | (followLink ? O_CREAT : O_NOFOLLOW), 0666);
  if (descriptor < 0) error = LastError();
  return descriptor >= 0;
}

bool OutputFile::Stat(FileFacts& facts) const {
  struct stat status {};
  if (fstat(descriptor, &status) != 0) return false;
  facts.regular = S_ISREG(status.st_mode);
  facts.mode = static_cast<std::uint32_t>(status.st_mode & 07777);
  facts.owner = static_cast<std::uint32_t>(status.st_uid);
  facts.group = static_cast<std::uint32_t>(status.st_gid);
  facts.links = static_cast<std::uint64_t>(status.st_nlink);
  return true;
}

bool OutputFile::SetOwner(std::uint32_t owner, std::uint32_t group) {
  return fchown(descriptor, static_cast<uid_t>(owner), static_cast<gid_t>(group)) == 0;
}

bool OutputFile::SetMode(std::uint32_t mode) { return fchmod(descriptor, static_cast<mode_t>(mode & 07777)) == 0; }

OutputFile::Reserve OutputFile::ReserveSpace(std::int64_t size) {
#if defined(__linux__)
  // The blocks only, not the size: should the write fail after this, the
  // file is still exactly the old one, not the old one padded with zeros.
  if (fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return Reserve::kReserved;
  // File systems that keep no such reservation (some network ones).
  if (errno == EOPNOTSUPP || errno == ENOSYS) return Reserve::kUnsupported;
  return Reserve::kFailed;
#else
  // posix_fallocate would grow a shorter file before a byte is written, and
  // its fallback reads the file, which a write-only descriptor cannot: it
  // is asked only where the size stays.
  struct stat status {};
  if (fstat(descriptor, &status) != 0) return Reserve::kFailed;
  if (status.st_size < size) return Reserve::kUnsupported;
#ifdef __APPLE__
  return Reserve::kUnsupported;
#else
  const int result = posix_fallocate(descriptor, 0, static_cast<off_t>(size));
  if (result == 0) return Reserve::kReserved;
  if (result == EOPNOTSUPP || result == EINVAL || result == ENOSYS) return Reserve::kUnsupported;
  return Reserve::kFailed;
#endif
#endif
}

bool OutputFile::WriteAll(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

bool OutputFile::Truncate(std::int64_t size) { return ftruncate(descriptor, static_cast<off_t>(size)) == 0; }

bool OutputFile::Sync() { return fsync(descriptor) == 0; }

bool OutputFile::Close() {
  const int closing = descriptor;
  descriptor = -1;
  // Not retried on EINTR: on Linux the descriptor is gone either way.
  return close(closing) == 0;
}

std::uint32_t NewFileMode() {
  // The umask can only be read by setting it; the program has one thread.
  const mode_t mask = umask(0);
  umask(mask);
  return static_cast<std::uint32_t>(0666 & ~mask);
}

bool RenameFile(const std::filesystem::path& from, const std::filesystem::path& to, int& error) {
  if (rename(from.c_str(), to.c_str()) == 0) return true;
  error = LastError();
  return false;
}

void RemoveFile(const std::filesystem::path& name) { unlink(name.c_str()); }

#endif


}  // namespace progcut::platform
