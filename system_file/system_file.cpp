/*
 * Answers questions about open files through one set of functions with a Windows and a POSIX body,
 * chosen at compile time. The stream overloads only fetch the descriptor and pass it on, so the
 * platform differences stay in the descriptor versions. Failures to identify a file come back as
 * an empty optional, without an error code.
 */
#include "system_file/system_file.h"

#include <cerrno>
#include <cstdint>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace system_file {

std::error_code LastError() {
  const int code = errno;
  return std::error_code(code != 0 ? code : EIO, std::generic_category());
}

std::error_code AsErrno(const std::error_code& error) {
  // The category's own mapping does the translation: Windows code 5, access denied, becomes
  // EACCES, 13.
  return std::error_code(error.default_error_condition().value(), std::generic_category());
}

namespace {

int DescriptorOf(std::FILE* stream) {
#ifdef _WIN32
  return _fileno(stream);
#else
  return fileno(stream);
#endif
}

}  // namespace

bool SetBinaryMode(std::FILE* stream) {
  std::error_code error;
  return SetBinaryMode(DescriptorOf(stream), error);
}

std::optional<FileIdentity> StreamIdentity(std::FILE* stream) { return DescriptorIdentity(DescriptorOf(stream)); }

bool IsTerminal(std::FILE* stream) { return IsTerminal(DescriptorOf(stream)); }

#ifdef _WIN32

std::error_code WindowsErrorAsErrno(unsigned long code) {
  return AsErrno(std::error_code(static_cast<int>(code), std::system_category()));
}

std::optional<FileIdentity> HandleIdentity(void* handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (handle == INVALID_HANDLE_VALUE || GetFileInformationByHandle(handle, &information) == 0) return std::nullopt;
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined;
  // high 1 and low 2 give 0x100000002.
  return FileIdentity{information.dwVolumeSerialNumber,
                      (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

std::optional<FileIdentity> DescriptorIdentity(int descriptor) {
  // A bad descriptor yields INVALID_HANDLE_VALUE, which HandleIdentity turns into no identity.
  return HandleIdentity(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)));
}

bool IsTerminal(int descriptor) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

bool SetBinaryMode(int descriptor, std::error_code& error) {
  // Cleared first so that LastError cannot report a stale errno from an earlier call.
  errno = 0;
  if (_setmode(descriptor, _O_BINARY) != -1) return true;
  error = LastError();
  return false;
}

#else

FileIdentity StatusIdentity(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

std::optional<FileIdentity> DescriptorIdentity(int descriptor) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0) return std::nullopt;
  return StatusIdentity(status);
}

bool IsTerminal(int descriptor) { return isatty(descriptor) != 0; }

// Leaves the error argument untouched, as the Windows version does on success.
bool SetBinaryMode(int, std::error_code&) { return true; }

#endif

}  // namespace system_file
