// ImageSource: where the bytes of a D88 image come from. D88Image reads
// them through a window of its own (ImageFile) above one of these: a file,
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

namespace d88 {

class ImageSource {
 public:
  virtual ~ImageSource() = default;

  // Copies up to `count` bytes (1 or more) at offset `position` (0 or more)
  // to `destination`, and nothing beyond them. Returns the bytes copied:
  // `count`; fewer where the source ends first; fewer, with `error` set to
  // the reason, where reading failed (the bytes before the failure are the
  // source's, and are counted). `error` is left alone when nothing failed.
  virtual std::int32_t Read(std::int64_t position, std::uint8_t* destination, std::int32_t count,
                            std::error_code& error) = 0;
};

// How a reader passes its reads to a source.
enum class ReadPolicy {
  // Through a window of 32 KiB: few, large reads of the source; the
  // default, and what D88Image::Open(path) uses.
  kWindow,
  // Each read straight to the source, exactly as asked: the plain way, for
  // comparing with the window.
  kDirect,
};

// The bytes of `bytes`, read in place: they must stay alive and unchanged
// for as long as the source is used. Never null (unless memory runs out).
std::unique_ptr<ImageSource> MakeMemorySource(std::span<const std::uint8_t> bytes);

// How a file source reads its stream.
enum class StreamBuffer {
  // Unbuffered: each Read is one positional read of the file (pread; a
  // seek and a read on Windows), wherever the last one ended. For the
  // window, which is the buffer.
  kNone,
  // The C library's own buffer, as a plain reader built on fseek and fread
  // has it: a seek for every Read that does not go on where the last ended.
  kLibrary,
};

// Opens `path` for reading when it names a regular file once links are
// followed (a pipe, a FIFO, a device, a socket or a directory is refused
// without being read). Null, with `error` set to why, when it cannot be
// opened (EINVAL for a null path). On Windows also by its wide name.
std::unique_ptr<ImageSource> OpenFileSource(const char* path, std::error_code& error,
                                            StreamBuffer buffer = StreamBuffer::kNone);
#ifdef _WIN32
std::unique_ptr<ImageSource> OpenFileSource(const wchar_t* path, std::error_code& error,
                                            StreamBuffer buffer = StreamBuffer::kNone);
#endif

}  // namespace d88

#endif  // DISK_IMAGE_IMAGE_SOURCE_H_
