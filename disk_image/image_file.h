// ImageFile: the D88 file as D88Image reads it, through a 32 KiB window of
// the file's bytes that it owns.
//
// Reads name their file offset, as pread does. The window knows the file
// offset of its first byte, so a read inside it costs no system call; a
// refill is one read of the stream, which is unbuffered (the window is its
// buffer), after a seek only when the bytes lie elsewhere than where the
// stream stands. Every byte a read returns is the file's byte at that
// offset.
//
// A read that meets the end of the file is short. A read or seek that the
// system reports as failed is short too, and the first such error is kept
// until the file is closed. Nothing throws.

#ifndef DISK_IMAGE_IMAGE_FILE_H_
#define DISK_IMAGE_IMAGE_FILE_H_

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace d88 {

class ImageFile {
 public:
  static constexpr std::int32_t kWindowSize = 32 * 1024;

  ImageFile() = default;
  ~ImageFile() { Close(); }
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  // Opens `path` for reading, if it is a regular file (see
  // platform::OpenRegularFile); on Windows also by its wide name. A file
  // already open is closed first. False when it cannot be opened, with
  // Error() telling why.
  bool Open(const char* path);
#ifdef _WIN32
  bool Open(const wchar_t* path);
#endif
  // Closes the file, if one is open, and forgets the window and the error.
  void Close();
  bool IsOpen() const { return file != nullptr; }

  // Copies up to `count` bytes at file offset `position` to `destination`.
  // Returns the bytes copied: `count`, or fewer when the file ends or a
  // read fails first; 0 when `count` is 0 or less, or `position` negative.
  std::int32_t ReadAt(std::int64_t position, std::uint8_t* destination, std::int32_t count);
  // Reads `count` bytes (1 to kWindowSize) as ReadAt does, but where the
  // window holds them all, returns a view of them in the window instead of
  // copying them; otherwise copies them to `scratch` and returns it. Null
  // when fewer than `count` bytes could be read. The view lasts until the
  // next call.
  const std::uint8_t* ViewAt(std::int64_t position, std::uint8_t* scratch, std::int32_t count);

  // The first error the system reported for this file since it was opened
  // (or why Open failed); empty when there was none. The end of the file is
  // not an error.
  const std::error_code& Error() const { return error; }
  // How many reads and seeks the system reported as failed since the file
  // was opened, every one counted (Error() keeps only the first).
  std::uint32_t ErrorCount() const { return errorCount; }

 private:
  bool Attach(std::FILE* opened);
  std::int32_t ReadSlow(std::int64_t position, std::uint8_t* destination, std::int32_t count);
  // Bytes of the window from `position` on; 0 when it lies outside.
  std::int32_t Available(std::int64_t position) const;
  // Fills the window with bytes at or before `position`. False when no
  // byte could be read there (the end of the file, or an error).
  bool Refill(std::int64_t position);
  void Fail(const std::error_code& reason);

  std::FILE* file = nullptr;
  std::int64_t windowStart = 0;     // file offset of window[0]
  std::int64_t windowLength = 0;    // bytes of the window that hold the file's
  std::int64_t streamPosition = 0;  // where the stream stands; -1 when unknown
  std::error_code error;
  std::uint32_t errorCount = 0;
  std::array<std::uint8_t, kWindowSize> window;
};

inline std::int32_t ImageFile::ReadAt(std::int64_t position, std::uint8_t* destination, std::int32_t count) {
  // A header or a sector inside the window: one copy.
  const std::int64_t offset = position - windowStart;
  if (count > 0 && offset >= 0 && offset <= windowLength - count) {
    std::memcpy(destination, window.data() + offset, static_cast<std::size_t>(count));
    return count;
  }
  return ReadSlow(position, destination, count);
}

inline const std::uint8_t* ImageFile::ViewAt(std::int64_t position, std::uint8_t* scratch, std::int32_t count) {
  const std::int64_t offset = position - windowStart;
  if (offset >= 0 && offset <= windowLength - count) return window.data() + offset;
  return ReadSlow(position, scratch, count) == count ? scratch : nullptr;
}

}  // namespace d88

#endif  // DISK_IMAGE_IMAGE_FILE_H_
