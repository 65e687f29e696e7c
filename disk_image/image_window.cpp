#include "disk_image/image_window.h"

#include <algorithm>
#include <limits>
#include <new>

namespace d88 {

void ImageWindow::Open(ImageSourcePtr opened, ReadPolicy policy) {
  Close();
  source = std::move(opened);
  readPolicy = policy;
}

std::unique_ptr<ImageWindow> MakeWindow(ImageSourcePtr source, ReadPolicy policy) {
  std::unique_ptr<ImageWindow> window(new (std::nothrow) ImageWindow);
  if (window != nullptr) window->Open(std::move(source), policy);
  return window;
}

void ImageWindow::Close() {
  source.reset();
  windowStart = 0;
  windowLength = 0;
  lastEnd = 0;
  skipping = false;
  error.clear();
  errorCount = 0;
}

std::int32_t ImageWindow::Available(std::int64_t position) const {
  const std::int64_t offset = position - windowStart;
  if (offset < 0 || offset >= windowLength) return 0;
  return static_cast<std::int32_t>(windowLength - offset);
}

std::int32_t ImageWindow::ReadSource(std::int64_t position, std::uint8_t* destination, std::int32_t count,
                                   bool& failed) {
  // No file holds a byte at 2^63 - 1 or beyond, and a system asked for one
  // says EINVAL where bytes in memory simply end: every source ends there,
  // unasked.
  count = static_cast<std::int32_t>(std::min<std::int64_t>(count, std::numeric_limits<std::int64_t>::max() - position));
  if (count <= 0) return 0;
  // The first error is the one kept: a later one goes to a scratch code.
  std::error_code later;
  std::error_code& kept = error ? later : error;
  const std::int32_t got = source->Read(position, destination, count, kept);
  failed = static_cast<bool>(kept);
  // Saturates rather than wraps, so that a count compared before and after
  // never comes back to where it was.
  if (failed && errorCount != std::numeric_limits<std::uint32_t>::max()) ++errorCount;
  // A source that claims more than it was asked for is believed no further
  // than the buffer goes.
  return std::clamp(got, 0, count);
}

std::int32_t ImageWindow::ReadSlow(std::int64_t position, std::uint8_t* destination, std::int32_t count) {
  if (position < 0 || count <= 0 || !IsOpen()) return 0;
  bool failed = false;
  if (readPolicy == ReadPolicy::kDirect) return ReadSource(position, destination, count, failed);
  // Refills after the first of this read go on in order.
  std::int64_t gap = position - lastEnd;
  lastEnd = position <= std::numeric_limits<std::int64_t>::max() - count ? position + count : position;
  std::int32_t done = 0;
  while (done < count && !failed) {
    std::int32_t available = Available(position);
    if (available == 0) {
      // A refill that fails part way still brings the bytes before the
      // failure, but this read ends with them: a read the source failed is
      // short, as a plain read of it is, even should the source give the
      // rest when asked again.
      if (!Refill(position, count - done, gap, failed)) break;
      gap = 0;
      available = Available(position);
      // The source ended between the window's end and the position.
      if (available == 0) break;
    }
    const std::int32_t step = std::min(count - done, available);
    std::memcpy(destination + done, window.data() + (position - windowStart), static_cast<std::size_t>(step));
    position += step;
    done += step;
  }
  return done;
}

std::int32_t ImageWindow::RefillSize(std::int32_t wanted, std::int64_t gap) {
  // A read that goes on where the last one ended, or a little way past it,
  // is part of a walk through the image: a whole window serves the reads
  // after it. One far past it shows that the walk skips more than a page at
  // every step (sectors wider than that), and a window would bring mostly
  // bytes it skips: from then on a refill brings a page, until the reads go
  // on in order again. A read before the last (back to a track's start)
  // keeps the pace.
  if (gap >= 0 && gap <= kSkipDistance) {
    skipping = false;
  } else if (gap > kSkipDistance) {
    skipping = true;
  }
  return skipping ? std::clamp(wanted, kSkipReadSize, kWindowSize) : kWindowSize;
}

bool ImageWindow::Refill(std::int64_t position, std::int32_t wanted, std::int64_t gap, bool& failed) {
  const std::int32_t got = ReadSource(position, window.data(), RefillSize(wanted, gap), failed);
  // Nothing read: the window keeps the bytes it had, which are still the
  // source's (a read stores only the bytes it reads), so that a look past
  // the end does not cost the next lookup a refill.
  if (got == 0) return false;
  windowStart = position;
  windowLength = got;
  return true;
}

}  // namespace d88
