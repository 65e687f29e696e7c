// What only the system can do for the image file: open it only when it is a
// regular file, and seek to any 64-bit offset, also where `long` has 32 bits
// (32-bit builds, Windows). POSIX and Windows side by side in
// platform_file.cpp; nothing else in the library touches the system.

#ifndef DISK_IMAGE_PLATFORM_FILE_H_
#define DISK_IMAGE_PLATFORM_FILE_H_

#include <cstdint>
#include <cstdio>
#include <system_error>

namespace d88::platform {

// Opens `path` for reading in binary mode when, once symbolic links are
// followed, it names a regular file. A pipe, a FIFO, a device, a socket or a
// directory is refused without blocking and without being read. Returns the
// open stream, or null with `error` set to the reason
// (NotARegularFileError() for a file of another kind).
std::FILE* OpenRegularFile(const char* path, std::error_code& error);
#ifdef _WIN32
std::FILE* OpenRegularFile(const wchar_t* path, std::error_code& error);
#endif

// Moves `file` to `position` bytes from its start. False when the system
// refuses, with `error` set; the stream's position is then unknown.
bool SeekFile(std::FILE* file, std::int64_t position, std::error_code& error);

// The reason given when a path names something other than a regular file.
std::error_code NotARegularFileError();

}  // namespace d88::platform

#endif  // DISK_IMAGE_PLATFORM_FILE_H_
