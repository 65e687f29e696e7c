// What only the system can do for the image file: open it only when it is a
// regular file, seek to any 64-bit offset, also where `long` has 32 bits
// (32-bit builds, Windows), and read it with the system's reason for a
// failure. POSIX and Windows side by side in platform_file.cpp; nothing else
// in the library touches the system, but for system_file/system_file.h,
// which maps errno and tells which file a descriptor is open on.

#ifndef DISK_IMAGE_PLATFORM_FILE_H_
#define DISK_IMAGE_PLATFORM_FILE_H_

#include <cstdint>
#include <cstdio>
#include <optional>
#include <system_error>

#include "disk_image/image_source.h"

namespace d88::platform {

// A file's name as the system's open takes it: bytes (on Windows in the
// ANSI code page), or on Windows the wide name, UTF-16, which reaches a
// file of any name whatever the code page. The one form in which the
// layers above pass a name down to the system.
struct FileName {
  FileName(const char* bytes) : narrow(bytes) {}
#ifdef _WIN32
  FileName(const wchar_t* units) : wide(units) {}
#endif
  bool IsNull() const;

  const char* narrow = nullptr;
#ifdef _WIN32
  const wchar_t* wide = nullptr;  // used instead of `narrow` when set
#endif
};

// Opens `path` for reading in binary mode when, once symbolic links are
// followed, it names a regular file. A pipe, a FIFO, a device, a socket or a
// directory is refused without blocking and without being read. Returns the
// open stream, and sets `identity` to the file it opened (left empty where
// the system does not tell); or returns null
// with `error` set to the reason (NotARegularFileError() for a file of
// another kind).
std::FILE* OpenRegularFile(const FileName& path, std::error_code& error, std::optional<FileIdentity>& identity);

// What a seek came to.
enum class SeekResult {
  kDone,     // the stream stands at the position
  kPastEnd,  // past the largest file its file system can hold (ext4 refuses
             // a seek from 2^44 on): no byte lies there, nor after it
  kFailed,   // the system refused; `error` tells why
};

// Moves `file` to `position` (0 or more) bytes from its start. Unless the
// result is kDone, the stream's position is unknown. A refusal (EINVAL) to
// move past the file's size as fstat reports it is kPastEnd, not a
// failure: the end of the file, as a read past it would be.
SeekResult SeekFile(std::FILE* file, std::int64_t position, std::error_code& error);

// Reads up to `count` bytes from where `file` stands into `destination`,
// and sets `got` to the bytes read: fewer than `count` at the end of the
// file. False when the system reports a failure, with `error` set to the
// reason (the stream's error indicator is cleared again; the bytes before
// the failure are counted). The end of the file is not an error.
bool ReadStream(std::FILE* file, std::uint8_t* destination, std::size_t count, std::size_t& got,
                std::error_code& error);

// Reads up to `count` bytes at `position` from the start of `file`, and
// returns how many, as ReadStream does but with `error` alone telling a
// failure, without regard to where the stream stands: one
// pread where POSIX has it, a seek and a read elsewhere (where the stream
// then stands after them). A failed seek reads nothing, with `error` set;
// one past what the file system can hold (kPastEnd) reads nothing, as the
// end of the file.
std::size_t ReadFileAt(std::FILE* file, std::int64_t position, std::uint8_t* destination, std::size_t count,
                       std::error_code& error);

// The reason given when a path names something other than a regular file.
std::error_code NotARegularFileError();

}  // namespace d88::platform

#endif  // DISK_IMAGE_PLATFORM_FILE_H_
