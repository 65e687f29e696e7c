#include "disk_image/platform_file.h"

#include "system_file/system_file.h"

#include <cerrno>
#include <optional>
#include <string>

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace d88::platform {

using system_file::LastError;

namespace {

class FileKindCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "d88 file kind"; }
  std::string message(int) const override { return "not a regular file"; }
};

}  // namespace

bool ReadStream(std::FILE* file, std::uint8_t* destination, std::size_t count, std::size_t& got,
                std::error_code& error) {
  errno = 0;
  got = std::fread(destination, 1, count, file);
  if (!std::ferror(file)) return true;
  error = LastError();
  std::clearerr(file);
  return false;
}

namespace {

std::int64_t FileSize(std::FILE* file);

// A seek the system refused, the reason in errno. A file system refuses
// (EINVAL) to move past the largest file it can hold, which is no reason
// to fail a read there: no byte of the file lies past its size.
SeekResult ResultOfRefusedSeek(std::FILE* file, std::int64_t position, std::error_code& error) {
  const std::error_code reason = LastError();
  const std::int64_t size = reason == std::errc::invalid_argument ? FileSize(file) : -1;
  if (size >= 0 && position > size) return SeekResult::kPastEnd;
  error = reason;
  return SeekResult::kFailed;
}

}  // namespace

std::error_code NotARegularFileError() {
  static const FileKindCategory category;
  return std::error_code(1, category);
}

#ifdef _WIN32

namespace {

bool IsRegular(unsigned short mode) { return (mode & _S_IFMT) == _S_IFREG; }

// The kind is checked on the path before opening, so that a device such as
// CON is never opened, and again on the open handle, which is what is read.
template <typename Char, typename Stat, typename Open>
std::FILE* OpenChecked(const Char* path, const Char* mode, Stat statPath, Open open, std::error_code& error,
                       std::optional<FileIdentity>& identity) {
  struct _stat64 status {};
  errno = 0;
  if (statPath(path, &status) != 0) {
    error = LastError();
    return nullptr;
  }
  if (!IsRegular(status.st_mode)) {
    error = (status.st_mode & _S_IFMT) == _S_IFDIR ? std::make_error_code(std::errc::is_a_directory)
                                                   : NotARegularFileError();
    return nullptr;
  }
  errno = 0;
  std::FILE* file = open(path, mode);
  if (file == nullptr) {
    error = LastError();
    return nullptr;
  }
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    std::fclose(file);
    error = NotARegularFileError();
    return nullptr;
  }
  identity = system_file::HandleIdentity(handle);
  return file;
}

}  // namespace

bool FileName::IsNull() const { return narrow == nullptr && wide == nullptr; }

std::FILE* OpenRegularFile(const FileName& path, std::error_code& error, std::optional<FileIdentity>& identity) {
  if (path.wide != nullptr) return OpenChecked(path.wide, L"rb", _wstat64, _wfopen, error, identity);
  return OpenChecked(path.narrow, "rb", _stat64, std::fopen, error, identity);
}

namespace {

std::int64_t FileSize(std::FILE* file) {
  struct _stat64 status {};
  return _fstat64(_fileno(file), &status) == 0 ? status.st_size : -1;
}

}  // namespace

SeekResult SeekFile(std::FILE* file, std::int64_t position, std::error_code& error) {
  errno = 0;
  if (_fseeki64(file, position, SEEK_SET) == 0) return SeekResult::kDone;
  return ResultOfRefusedSeek(file, position, error);
}

std::size_t ReadFileAt(std::FILE* file, std::int64_t position, std::uint8_t* destination, std::size_t count,
                       std::error_code& error) {
  // No positional read in the C runtime: a seek, then a read.
  std::size_t got = 0;
  if (SeekFile(file, position, error) == SeekResult::kDone) ReadStream(file, destination, count, got, error);
  return got;
}

#else

static_assert(sizeof(off_t) >= sizeof(std::int64_t), "64-bit file offsets are needed");

namespace {

std::error_code KindError(mode_t mode) {
  return S_ISDIR(mode) ? std::make_error_code(std::errc::is_a_directory) : NotARegularFileError();
}

// A descriptor open for reading on `path`, which is a regular file both by
// its name and as opened; -1, with `error` set, otherwise. The kind is
// checked on the path first, so that no device is ever opened (opening one
// can act on it), and again on the descriptor, which is what is read, in
// case the path changed in between; `identity` is the descriptor's.
int OpenRegularDescriptor(const char* path, std::error_code& error, std::optional<FileIdentity>& identity) {
  struct stat status {};
  errno = 0;
  if (stat(path, &status) != 0) {
    error = LastError();
    return -1;
  }
  if (!S_ISREG(status.st_mode)) {
    error = KindError(status.st_mode);
    return -1;
  }
  // Non-blocking, so that a FIFO put in the file's place cannot hold the
  // open until a writer comes.
  errno = 0;
  const int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    error = LastError();
    return -1;
  }
  errno = 0;
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    error = errno != 0 ? LastError() : KindError(status.st_mode);
    close(descriptor);
    return -1;
  }
  identity = system_file::StatusIdentity(status);
  return descriptor;
}

}  // namespace

bool FileName::IsNull() const { return narrow == nullptr; }

std::FILE* OpenRegularFile(const FileName& path, std::error_code& error, std::optional<FileIdentity>& identity) {
  const int descriptor = OpenRegularDescriptor(path.narrow, error, identity);
  if (descriptor < 0) return nullptr;
  // Blocking again for the reads. errno is cleared before both calls, so
  // that a failed F_GETFL reports its own reason.
  errno = 0;
  const int flags = fcntl(descriptor, F_GETFL);
  std::FILE* file = nullptr;
  if (flags >= 0 && fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0) file = fdopen(descriptor, "rb");
  if (file == nullptr) {
    error = LastError();
    close(descriptor);
  }
  return file;
}

namespace {

std::int64_t FileSize(std::FILE* file) {
  struct stat status {};
  return fstat(fileno(file), &status) == 0 ? static_cast<std::int64_t>(status.st_size) : -1;
}

}  // namespace

SeekResult SeekFile(std::FILE* file, std::int64_t position, std::error_code& error) {
  errno = 0;
  if (fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0) return SeekResult::kDone;
  return ResultOfRefusedSeek(file, position, error);
}

std::size_t ReadFileAt(std::FILE* file, std::int64_t position, std::uint8_t* destination, std::size_t count,
                       std::error_code& error) {
  // pread: one call whether or not the bytes lie where the last read ended,
  // and the descriptor's offset, which the stream keeps, is left alone.
  const int descriptor = fileno(file);
  std::size_t done = 0;
  while (done < count) {
    errno = 0;
    const ssize_t got = pread(descriptor, destination + done, count - done,
                              static_cast<off_t>(position + static_cast<std::int64_t>(done)));
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      error = LastError();
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

#endif

}  // namespace d88::platform
