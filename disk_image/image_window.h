// ImageWindow: the D88 image as D88Image reads it, through a 32 KiB window of
// the source's bytes that it owns (see image_source.h for the sources: a
// file, bytes in memory, or one of the caller's).
//
// Reads name their offset, as pread does. The window knows the offset of
// its first byte, so a read inside it costs no call of the source. A refill
// is one read of the source, from the first byte wanted: a whole window
// while the reads go on through the image, and only a page while each
// skips more than a page past the last (sectors of more data than that), so
// that bytes that will be skipped are never read in bulk. Every byte a read returns is the source's
// byte at that offset, whatever the policy.
//
// A read that meets the end of the source is short. A read that the source
// reports as failed is short too, and the first such error is kept until
// the image is closed. A position of 2^63 - 1 or more, where no file can
// hold a byte, is the end of every source: a read never asks a source for
// bytes there. Nothing throws.

#ifndef DISK_IMAGE_IMAGE_WINDOW_H_
#define DISK_IMAGE_IMAGE_WINDOW_H_

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <system_error>

#include "disk_image/image_source.h"

namespace d88 {

// How a window passes its reads to its source.
enum class ReadPolicy {
  // Through the window of 32 KiB: few, large reads of the source; the
  // default, and what D88Image::Open(path) uses.
  kWindow,
  // Each read straight to the source, exactly as asked, and each sector
  // lookup of a D88Image over the window walking its track from the first
  // header: the plain way, for comparing with the window and the track
  // directory.
  kDirect,
};

class ImageWindow {
 public:
  static constexpr std::int32_t kWindowSize = 32 * 1024;
  // What a refill brings while the reads skip far ahead: a header and the
  // start of its data, and no more than a plain buffered stream reads.
  static constexpr std::int32_t kSkipReadSize = 4 * 1024;
  // A read that begins more than this far past where the last one ended
  // skips: the reads passed over more than a page without wanting it.
  static constexpr std::int32_t kSkipDistance = 4 * 1024;

  ImageWindow() = default;
  ~ImageWindow() { Close(); }
  ImageWindow(const ImageWindow&) = delete;
  ImageWindow& operator=(const ImageWindow&) = delete;

  // Reads `source` from now on, by `policy`; whatever was open is closed
  // first. A null source leaves the window closed.
  void Open(ImageSourcePtr source, ReadPolicy policy = ReadPolicy::kWindow);
  // Closes the source, if one is open, and forgets the window and the error.
  void Close();
  bool IsOpen() const { return source != nullptr; }
  ReadPolicy Policy() const { return readPolicy; }

  // Copies up to `count` bytes at offset `position` to `destination`.
  // Returns the bytes copied: `count`, or fewer when the source ends or a
  // read fails first; 0 when `count` is 0 or less, or `position` negative
  // or 2^63 - 1 and more.
  std::int32_t ReadAt(std::int64_t position, std::uint8_t* destination, std::int32_t count);
  // Reads `count` bytes (1 to kWindowSize) as ReadAt does, but where the
  // window holds them all, returns a view of them in the window instead of
  // copying them; otherwise copies them to `scratch` and returns it. Null
  // when fewer than `count` bytes could be read. The view lasts until the
  // next call.
  const std::uint8_t* ViewAt(std::int64_t position, std::uint8_t* scratch, std::int32_t count);

  // The first error the source reported since it was opened; empty when
  // there was none. The end of the source is not an
  // error.
  const std::error_code& Error() const { return error; }
  // How many reads the source reported as failed since it was opened,
  // every one counted (Error() keeps only the first).
  std::uint32_t ErrorCount() const { return errorCount; }
  // Which file the source reads (ImageSource::GetIdentity); false with none
  // open.
  bool GetIdentity(FileIdentity& identity) const { return source != nullptr && source->GetIdentity(identity); }

 private:
  std::int32_t ReadSlow(std::int64_t position, std::uint8_t* destination, std::int32_t count);
  // Bytes of the window from `position` on; 0 when it lies outside.
  std::int32_t Available(std::int64_t position) const;
  // Fills the window with bytes from `position` on, at least `wanted` of
  // them if a window holds them and the source has them; `gap` is how far
  // past the end of the read before it the read lies (negative: before).
  // False when no byte could be read there (the end of the source, or an
  // error); `failed` tells whether the source reported a failure.
  bool Refill(std::int64_t position, std::int32_t wanted, std::int64_t gap, bool& failed);
  // How many bytes a refill for `wanted` reads, `gap` as for Refill: the
  // whole window while the reads go on in order, a page or `wanted` while
  // they skip far ahead. Keeps the pace for the reads after it.
  std::int32_t RefillSize(std::int32_t wanted, std::int64_t gap);
  // One read of the source, its first error kept; `failed` as for Refill.
  std::int32_t ReadSource(std::int64_t position, std::uint8_t* destination, std::int32_t count, bool& failed);

  ImageSourcePtr source;
  ReadPolicy readPolicy = ReadPolicy::kWindow;
  std::int64_t windowStart = 0;   // offset of window[0]
  std::int64_t windowLength = 0;  // bytes of the window that hold the source's
  std::int64_t lastEnd = 0;       // offset just past the last read
  bool skipping = false;          // the reads skip far ahead, read by read
  std::error_code error;
  std::uint32_t errorCount = 0;
  std::array<std::uint8_t, kWindowSize> window;
};

// A window open on `source` by `policy` (closed for a null source); null
// when memory runs out.
std::unique_ptr<ImageWindow> MakeWindow(ImageSourcePtr source, ReadPolicy policy = ReadPolicy::kWindow);

inline std::int32_t ImageWindow::ReadAt(std::int64_t position, std::uint8_t* destination, std::int32_t count) {
  // A header or a sector inside the window: one copy. The position is
  // compared before it is subtracted from, so that no value overflows.
  if (count > 0 && position >= windowStart && position - windowStart <= windowLength - count) {
    std::memcpy(destination, window.data() + (position - windowStart), static_cast<std::size_t>(count));
    lastEnd = position + count;
    return count;
  }
  return ReadSlow(position, destination, count);
}

inline const std::uint8_t* ImageWindow::ViewAt(std::int64_t position, std::uint8_t* scratch, std::int32_t count) {
  if (position >= windowStart && position - windowStart <= windowLength - count) {
    lastEnd = position + count;
    return window.data() + (position - windowStart);
  }
  return ReadSlow(position, scratch, count) == count ? scratch : nullptr;
}

}  // namespace d88

#endif  // DISK_IMAGE_IMAGE_WINDOW_H_
