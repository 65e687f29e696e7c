// ImageSource: where the bytes of a D88 image come from. D88Image reads
// them through a window of its own above one of these: a file,
// bytes in memory, or any source a caller writes (a member of an archive, a
// test that makes a chosen read fail).
//
// A source is read by offset, as pread reads a file: no call depends on
// where an earlier one stopped. Sources are used from one thread at a time.

#ifndef DISK_IMAGE_IMAGE_SOURCE_H_
#define DISK_IMAGE_IMAGE_SOURCE_H_

#include <cstdint>
#include <memory>
#include <span>
#include <system_error>

#include "system_file/file_identity.h"

namespace d88 {

// Which file the system holds a source's bytes in, as it tells files apart:
// the device and the inode number on POSIX systems, the volume serial
// number and the file index on Windows. Two files are the same file when
// their identities are equal.
using FileIdentity = system_file::FileIdentity;

class ImageSource {
 public:
  ImageSource() = default;
  virtual ~ImageSource() = default;
  ImageSource(const ImageSource&) = delete;
  ImageSource& operator=(const ImageSource&) = delete;

  // Copies up to `count` bytes (1 or more) at offset `position` (0 or more)
  // to `destination`, and nothing beyond them. The reader never asks for a
  // byte at 2^63 - 1 or beyond (position + count stays in range). Returns the bytes copied:
  // `count`; fewer where the source ends first; fewer, with `error` set to
  // the reason, where reading failed (the bytes before the failure are the
  // source's, and are counted). `error` is left alone when nothing failed.
  virtual std::int32_t Read(std::int64_t position, std::uint8_t* destination, std::int32_t count,
                            std::error_code& error) = 0;

  // Which file the source reads, where it reads one: for a file source, the
  // file it opened (not whatever its path names by now). False, with
  // `identity` unchanged, for bytes in memory and for a source of the
  // caller's that does not override it.
  virtual bool GetIdentity(FileIdentity& identity) const;
};

// The bytes of `bytes`, read in place: they must stay alive and unchanged
// for as long as the source is used. Never null (unless memory runs out).
std::unique_ptr<ImageSource> MakeMemorySource(std::span<const std::uint8_t> bytes);

// Opens `path` for reading when it names a regular file once links are
// followed (a pipe, a FIFO, a device, a socket or a directory is refused
// without being read). Null, with `error` set to why, when it cannot be
// opened (EINVAL for a null path). On Windows also by its wide name. The
// source's GetIdentity names the file as it was opened. Each Read is one
// positional read of the file (pread; a seek and a read on Windows).
std::unique_ptr<ImageSource> OpenFileSource(const char* path, std::error_code& error);
#ifdef _WIN32
std::unique_ptr<ImageSource> OpenFileSource(const wchar_t* path, std::error_code& error);
#endif

}  // namespace d88

#endif  // DISK_IMAGE_IMAGE_SOURCE_H_
