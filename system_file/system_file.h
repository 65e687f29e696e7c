// What every unit asks the system of an open file or a standard stream,
// which only the system can answer: why the last call failed, which file a
// descriptor is open on, whether a stream is a terminal; and binary mode.
// POSIX and Windows side by side in system_file.cpp. The platform code of
// the units above asks these here, and nowhere else.

#ifndef SYSTEM_FILE_SYSTEM_FILE_H_
#define SYSTEM_FILE_SYSTEM_FILE_H_

#include <cstdio>
#include <optional>
#include <system_error>

#include "system_file/file_identity.h"

#ifndef _WIN32
struct stat;
#endif

namespace system_file {

// errno as a failed call left it, or EIO where the call failed without
// saying why, in the generic category: the one place where errno becomes
// an error code.
std::error_code LastError();

// `error` (a C++ library's, or on Windows the system's own code) as the
// errno value it stands for, in the generic category, as LastError gives.
std::error_code AsErrno(const std::error_code& error);

#ifdef _WIN32
// The system's code `code` (GetLastError's) as AsErrno gives it.
std::error_code WindowsErrorAsErrno(unsigned long code);

// Which file the handle (a HANDLE) is open on; none where the file system
// does not say (a pipe, a console, an invalid handle).
std::optional<FileIdentity> HandleIdentity(void* handle);
#else
// Which file `status` tells of. `status` as a build with 64-bit file
// offsets fills it (_FILE_OFFSET_BITS 64, which the build defines for
// every unit): a 32-bit build without them has another layout.
FileIdentity StatusIdentity(const struct stat& status);
#endif

// Which file `descriptor` (the C runtime's on Windows) is open on; none
// where the system does not tell (a closed descriptor; on Windows a pipe
// or a console).
std::optional<FileIdentity> DescriptorIdentity(int descriptor);
// DescriptorIdentity of the descriptor under `stream`.
std::optional<FileIdentity> StreamIdentity(std::FILE* stream);

// POSIX: `descriptor` is a terminal (isatty). Windows: a console, which is
// what answers GetConsoleMode (_isatty is true for NUL and every other
// character device too). False for a file, a pipe, the null device.
bool IsTerminal(int descriptor);
// IsTerminal of the descriptor under `stream`.
bool IsTerminal(std::FILE* stream);

// Makes `descriptor` pass bytes unchanged. POSIX: nothing to do, true.
// Windows: binary mode (_setmode(_O_BINARY)), without which a line feed
// written becomes CR LF, and a CR LF read a line feed, a 0x1A read the
// end; false, with `error`, when it cannot be set.
bool SetBinaryMode(int descriptor, std::error_code& error);
// SetBinaryMode of the descriptor under `stream`.
bool SetBinaryMode(std::FILE* stream);

}  // namespace system_file

#endif  // SYSTEM_FILE_SYSTEM_FILE_H_
