#include "standard_input/platform_input.h"

#include <cerrno>
#include <climits>

#include "system_file/system_file.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace standard_input::platform {

using system_file::LastError;

bool SetStandardInputBinary(std::error_code& error) { return system_file::SetBinaryMode(0, error); }

#ifdef _WIN32

bool ReadStandardInput(std::uint8_t* destination, std::size_t count, std::size_t& got, std::error_code& error) {
  // The C runtime reports the end of a pipe whose writer has gone (a
  // broken pipe) as the end of the stream, 0.
  errno = 0;
  const int read = _read(0, destination, static_cast<unsigned>(count < INT_MAX ? count : INT_MAX));
  if (read < 0) {
    error = LastError();
    return false;
  }
  got = static_cast<std::size_t>(read);
  return true;
}

std::optional<d88::FileIdentity> StandardInputFileIdentity() {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(0));
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) return std::nullopt;
  return system_file::HandleIdentity(handle);
}

#else

namespace {

// Until descriptor 0 has bytes, or its end, to read; false, with errno
// set, when the wait fails.
bool WaitForInput() {
  pollfd wanted{STDIN_FILENO, POLLIN, 0};
  for (;;) {
    errno = 0;
    if (poll(&wanted, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

bool ReadStandardInput(std::uint8_t* destination, std::size_t count, std::size_t& got, std::error_code& error) {
  for (;;) {
    errno = 0;
    const ssize_t read = ::read(STDIN_FILENO, destination, count < SSIZE_MAX ? count : SSIZE_MAX);
    if (read >= 0) {
      got = static_cast<std::size_t>(read);
      return true;
    }
    // A descriptor that another program shares may have been left
    // non-blocking: no bytes yet is not the end.
    const bool wait = errno == EAGAIN || errno == EWOULDBLOCK;
    if (errno == EINTR || (wait && WaitForInput())) continue;
    error = LastError();
    return false;
  }
}

std::optional<d88::FileIdentity> StandardInputFileIdentity() {
  struct stat status {};
  if (fstat(STDIN_FILENO, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return system_file::StatusIdentity(status);
}

#endif

}  // namespace standard_input::platform
