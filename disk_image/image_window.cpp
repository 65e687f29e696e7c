#include "disk_image/image_window.h"

#include <algorithm>
#include <limits>

namespace d88 {

void ImageWindow::Open(std::unique_ptr<ImageSource> opened, ReadPolicy policy) {
  Close();
  source = std::move(opened);
  readPolicy = policy;
}

void ImageWindow::Forget() {
  slots.fill(Slot{});
  lastSlot = 0;
  nextSlot = 0;
  refillEnd = -1;
  inOrder = 0;
}

void ImageWindow::Close() {
  source.reset();
  Forget();
  error.clear();
  errorCount = 0;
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

std::int32_t ImageWindow::Find(std::int64_t position, std::int32_t& front) {
  const std::int64_t page = position / kPageSize;
  const auto offset = static_cast<std::int32_t>(position % kPageSize);
  const auto holds = [&](std::int32_t at) {
    const Slot& slot = slots[static_cast<std::size_t>(at)];
    return slot.page == page && offset >= slot.lo && offset < slot.hi;
  };
  // A walk goes on into the page after the last one, which a refill put
  // in the slot after it.
  const std::int32_t after = (lastSlot + 1) % kPages;
  front = kFrontNone;
  if (holds(lastSlot)) return lastSlot;
  if (holds(after)) return after;
  for (std::int32_t at = 0; at < kPages; ++at) {
    const Slot& slot = slots[static_cast<std::size_t>(at)];
    if (slot.page != page) continue;
    if (offset >= slot.lo && offset < slot.hi) return at;
    if (offset < slot.lo) front = at;
  }
  return -1;
}

std::int32_t ImageWindow::ReadSlow(std::int64_t position, std::uint8_t* destination, std::int32_t count) {
  if (position < 0 || count <= 0 || !IsOpen()) return 0;
  bool failed = false;
  if (readPolicy == ReadPolicy::kDirect) return ReadSource(position, destination, count, failed);
  std::int32_t done = 0;
  bool stopped = false;
  while (done < count) {
    const std::int64_t at = position + done;
    std::int32_t front = kFrontNone;
    std::int32_t slot = Find(at, front);
    if (slot < 0 && !stopped) {
      if (front != kFrontNone) {
        slot = FillFront(front, at, stopped);
      } else if (Refill(at, count - done, stopped) > 0) {
        // A refill that fails part way still brings the bytes before the
        // failure, but this read ends with them: a read the source failed
        // is short, as a plain read of it is, even should the source give
        // the rest when asked again. So does one where the source ended.
        slot = Find(at, front);
      }
    }
    if (slot < 0) break;
    const Slot& held = slots[static_cast<std::size_t>(slot)];
    const auto offset = static_cast<std::int32_t>(at % kPageSize);
    const std::int32_t step = std::min(count - done, held.hi - offset);
    std::memcpy(destination + done, PageBytes(slot) + offset, static_cast<std::size_t>(step));
    lastSlot = slot;
    done += step;
  }
  return done;
}

std::int32_t ImageWindow::FillFront(std::int32_t at, std::int64_t position, bool& stopped) {
  // The page was first read from part way down, and a read now looks back
  // before that: read what lies between into the page's own slot, rather
  // than the whole page again into another, so that no byte is read twice.
  // Not a refill: the walk it comes from goes on where it was.
  Slot& slot = slots[static_cast<std::size_t>(at)];
  const auto offset = static_cast<std::int32_t>(position % kPageSize);
  const std::int32_t asked = slot.lo - offset;
  bool failed = false;
  const std::int32_t got = ReadSource(position, PageBytes(at) + offset, asked, failed);
  if (got < asked) {
    // Short: the slot keeps the bytes that came, for the read that asked,
    // which ends with them; one slot holds one run of a page's bytes.
    stopped = true;
    if (got == 0) return kFrontShort;
    slot.hi = offset + got;
  }
  slot.lo = offset;
  return at;
}

bool ImageWindow::Holds(std::int64_t page) const {
  return std::any_of(slots.begin(), slots.end(),
                     [page](const Slot& slot) { return slot.page == page && slot.lo == 0 && slot.hi == kPageSize; });
}

std::int32_t ImageWindow::RefillPages(std::int64_t position, std::int32_t wanted) const {
  const std::int64_t first = position / kPageSize;
  // The last byte wanted, short of 2^63 - 1, where every source ends.
  const std::int64_t last = position + std::min<std::int64_t>(std::max(wanted, 1) - 1,
                                                              std::numeric_limits<std::int64_t>::max() - 1 - position);
  const std::int64_t needed = last / kPageSize - first + 1;
  // Doubling every second refill in order (1, 1, 2, 2, 4, 4, 8 pages) brings
  // a stretch of a few pages, as the sectors of a few tracks are, in little
  // more than its own pages, and a long one in few reads.
  const std::int32_t pace = std::int32_t{1} << std::min(inOrder / 2, 3);
  constexpr std::int32_t kMost = kWindowSize / kPageSize;
  auto count = static_cast<std::int32_t>(std::min<std::int64_t>(needed, kMost));
  // Ahead of what is wanted, no further than a page the cache holds: a
  // read back just before a stretch read already does not read it again.
  while (count < pace && !Holds(first + count)) ++count;
  return count;
}

std::int32_t ImageWindow::Refill(std::int64_t position, std::int32_t wanted, bool& stopped) {
  // A refill that begins where the last one ended, or a little way past it,
  // goes on in order: a walk through the image, whose next reads the pace
  // serves. One elsewhere (back to a track's start, far past sectors wider
  // than a page) begins anew with the pages it needs.
  // Compared before subtracting, so that no value overflows.
  const bool goesOn = refillEnd >= 0 && position >= refillEnd && position - refillEnd <= kSkipDistance;
  inOrder = goesOn ? inOrder + 1 : 0;
  const std::int32_t count = RefillPages(position, wanted);
  const std::int64_t first = position / kPageSize;
  const auto offset = static_cast<std::int32_t>(position % kPageSize);
  // The pages of one refill lie side by side, so that one read fills them.
  if (nextSlot + count > kPages) nextSlot = 0;
  // A page this refill brings anew is dropped where it was held before:
  // one page, one slot.
  for (Slot& slot : slots) {
    if (slot.page >= first && slot.page < first + count) slot = Slot{};
  }
  for (std::int32_t i = 0; i < count; ++i) slots[static_cast<std::size_t>(nextSlot + i)] = Slot{};
  const std::int32_t asked = count * kPageSize - offset;
  bool failed = false;
  const std::int32_t got = ReadSource(position, PageBytes(nextSlot) + offset, asked, failed);
  stopped = failed || got < asked;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t lo = i == 0 ? offset : 0;
    const auto hi = static_cast<std::int32_t>(
        std::min<std::int64_t>(kPageSize, offset + std::int64_t{got} - std::int64_t{i} * kPageSize));
    if (hi <= lo) break;
    slots[static_cast<std::size_t>(nextSlot + i)] = Slot{first + i, lo, hi};
  }
  if (got > 0) {
    refillEnd = position + got;
    nextSlot = (nextSlot + (offset + got + kPageSize - 1) / kPageSize) % kPages;
  }
  return got;
}

}  // namespace d88
