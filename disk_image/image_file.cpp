#include "disk_image/image_file.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include "disk_image/platform_file.h"

namespace d88 {

namespace {

std::error_code ErrnoOrIoError() {
  const int code = errno;
  return std::error_code(code != 0 ? code : EIO, std::generic_category());
}

}  // namespace

bool ImageFile::Open(const char* path) {
  Close();
  return Attach(platform::OpenRegularFile(path, error));
}

#ifdef _WIN32
bool ImageFile::Open(const wchar_t* path) {
  Close();
  return Attach(platform::OpenRegularFile(path, error));
}
#endif

bool ImageFile::Attach(std::FILE* opened) {
  file = opened;
  if (file == nullptr) return false;
  // The window is the buffer. A stream buffer under it would copy every
  // byte twice and turn one refill into several reads; should the library
  // refuse, the stream still reads correctly, only with more calls.
  std::setvbuf(file, nullptr, _IONBF, 0);
  return true;
}

void ImageFile::Close() {
  if (file != nullptr) std::fclose(file);
  file = nullptr;
  windowStart = 0;
  windowLength = 0;
  streamPosition = 0;
  error.clear();
  errorCount = 0;
}

std::int32_t ImageFile::Available(std::int64_t position) const {
  const std::int64_t offset = position - windowStart;
  if (offset < 0 || offset >= windowLength) return 0;
  return static_cast<std::int32_t>(windowLength - offset);
}

std::int32_t ImageFile::ReadSlow(std::int64_t position, std::uint8_t* destination, std::int32_t count) {
  if (position < 0) return 0;
  std::int32_t done = 0;
  while (done < count) {
    std::int32_t available = Available(position);
    if (available == 0) {
      if (!IsOpen() || !Refill(position)) break;
      available = Available(position);
      // The file ended between the window's end and the position.
      if (available == 0) break;
    }
    const std::int32_t step = std::min(count - done, available);
    std::memcpy(destination + done, window.data() + (position - windowStart), static_cast<std::size_t>(step));
    position += step;
    done += step;
  }
  return done;
}

bool ImageFile::Refill(std::int64_t position) {
  const std::int64_t windowEnd = windowStart + windowLength;
  // A position a little way past the window is reached by reading on from
  // where the stream stands: the bytes in between cost less than a seek, and
  // a walk that skips sector data then reads the file in order.
  const bool readOn =
      streamPosition == windowEnd && position >= windowEnd && position - windowEnd < kWindowSize;
  const std::int64_t start = readOn ? windowEnd : position;
  if (start != streamPosition) {
    std::error_code reason;
    if (!platform::SeekFile(file, start, reason)) {
      streamPosition = -1;
      Fail(reason);
      return false;
    }
    streamPosition = start;
  }
  errno = 0;
  const std::size_t got = std::fread(window.data(), 1, window.size(), file);
  if (std::ferror(file)) {
    // Where a failed read leaves the stream is unknown; the next refill
    // seeks. The bytes that did arrive are the file's.
    Fail(ErrnoOrIoError());
    std::clearerr(file);
    streamPosition = -1;
  } else {
    streamPosition = start + static_cast<std::int64_t>(got);
  }
  // Nothing read: the window keeps the bytes it had, which are still the
  // file's (a read stores only the bytes it reads), so that a look past the
  // end of the file does not cost the next lookup a refill.
  if (got == 0) return false;
  windowStart = start;
  windowLength = static_cast<std::int64_t>(got);
  return true;
}

void ImageFile::Fail(const std::error_code& reason) {
  // Saturates rather than wraps, so that a count compared before and after
  // never comes back to where it was.
  if (errorCount != std::numeric_limits<std::uint32_t>::max()) ++errorCount;
  if (!error) error = reason;
}

}  // namespace d88
