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
#include <new>
#include <span>
#include <system_error>
#include <utility>

namespace d88 {

class ImageSource;

// Which file the system holds a source's bytes in, as it tells files apart:
// the device and the inode number on POSIX systems, the volume serial
// number and the file index on Windows. Two files are the same file when
// their identities are equal.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Destroys a source as its own kind does.
struct ImageSourceDeleter {
  void operator()(ImageSource* source) const;
};
using ImageSourcePtr = std::unique_ptr<ImageSource, ImageSourceDeleter>;

// A source is reached through two functions that its kind supplies
// (ImageSourceOf below makes them), not through virtual functions: a
// sanitized build checks each virtual call by probing memory through a
// pipe, and a process out of descriptors would have every such check fail.
class ImageSource {
 public:
  ImageSource(const ImageSource&) = delete;
  ImageSource& operator=(const ImageSource&) = delete;

  // Copies up to `count` bytes (1 or more) at offset `position` (0 or more)
  // to `destination`, and nothing beyond them. The reader never asks for a
  // byte at 2^63 - 1 or beyond (position + count stays in range). Returns the bytes copied:
  // `count`; fewer where the source ends first; fewer, with `error` set to
  // the reason, where reading failed (the bytes before the failure are the
  // source's, and are counted). `error` is left alone when nothing failed.
  std::int32_t Read(std::int64_t position, std::uint8_t* destination, std::int32_t count, std::error_code& error) {
    return read(*this, position, destination, count, error);
  }

  // Which file the source reads, where it reads one: for a file source, the
  // file it opened (not whatever its path names by now). False, with
  // `identity` unchanged, for bytes in memory and any other source.
  bool GetIdentity(FileIdentity& identity) const {
    if (!hasIdentity) return false;
    identity = fileIdentity;
    return true;
  }

 protected:
  using ReadFunction = std::int32_t (*)(ImageSource& source, std::int64_t position, std::uint8_t* destination,
                                        std::int32_t count, std::error_code& error);
  using DestroyFunction = void (*)(ImageSource* source);
  ImageSource(ReadFunction readFunction, DestroyFunction destroyFunction)
      : read(readFunction), destroy(destroyFunction) {}
  ~ImageSource() = default;
  // For a kind whose bytes are a file's: which file (GetIdentity).
  void SetIdentity(const FileIdentity& identity) {
    fileIdentity = identity;
    hasIdentity = true;
  }

 private:
  friend struct ImageSourceDeleter;
  ReadFunction read;
  DestroyFunction destroy;
  FileIdentity fileIdentity;
  bool hasIdentity = false;
};

inline void ImageSourceDeleter::operator()(ImageSource* source) const {
  if (source != nullptr) source->destroy(source);
}

// The base of a source of the kind `Derived`, which has a public member
//   std::int32_t Read(std::int64_t position, std::uint8_t* destination,
//                     std::int32_t count, std::error_code& error)
// doing what ImageSource::Read says.
template <typename Derived>
class ImageSourceOf : public ImageSource {
 protected:
  ImageSourceOf() : ImageSource(&ReadOf, &DestroyOf) {}

 private:
  static std::int32_t ReadOf(ImageSource& source, std::int64_t position, std::uint8_t* destination,
                             std::int32_t count, std::error_code& error) {
    return static_cast<Derived&>(source).Read(position, destination, count, error);
  }
  static void DestroyOf(ImageSource* source) { delete static_cast<Derived*>(source); }
};

// A new source of the kind `Source`, made from `arguments`; null when memory
// runs out.
template <typename Source, typename... Arguments>
ImageSourcePtr MakeSource(Arguments&&... arguments) {
  return ImageSourcePtr(new (std::nothrow) Source(std::forward<Arguments>(arguments)...));
}

// The bytes of `bytes`, read in place: they must stay alive and unchanged
// for as long as the source is used. Never null (unless memory runs out).
ImageSourcePtr MakeMemorySource(std::span<const std::uint8_t> bytes);

// Opens `path` for reading when it names a regular file once links are
// followed (a pipe, a FIFO, a device, a socket or a directory is refused
// without being read). Null, with `error` set to why, when it cannot be
// opened (EINVAL for a null path). On Windows also by its wide name. The
// source's GetIdentity names the file as it was opened. Each Read is one
// positional read of the file (pread; a seek and a read on Windows).
ImageSourcePtr OpenFileSource(const char* path, std::error_code& error);
#ifdef _WIN32
ImageSourcePtr OpenFileSource(const wchar_t* path, std::error_code& error);
#endif

}  // namespace d88

#endif  // DISK_IMAGE_IMAGE_SOURCE_H_
