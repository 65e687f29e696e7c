// ImageWindow: the D88 image as D88Image reads it, through a cache of pages
// of the source's bytes that it owns (see image_source.h for the sources: a
// file, bytes in memory, or one of the caller's).
//
// Reads name their offset, as pread does. The cache holds kPages pages of
// kPageSize bytes, each the source's bytes at a page-aligned offset, and a
// read of bytes it holds costs no call of the source; the pages are reused
// in turn, the oldest first. A refill is one read of the source, from the
// first byte wanted to a page's end: a page while the reads skip far ahead
// or begin somewhere new, and more pages, up to kWindowSize, as they go on
// in order. A look back before the first byte held of a page that a
// refill read from part way down reads the bytes between into the same
// page, and no more. So a walk over an image reads each page it needs
// once, a look back at a page it passed lately reads nothing but what the
// walk skipped there, and the bytes a walk skips (the data of wide
// sectors, the start of a page it did not need) are read only when they
// are wanted, never twice while their page is held. Every byte a read
// returns is the source's byte at that offset, whatever the policy.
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
  // Through the cache of pages: few reads of the source, each byte once;
  // the default, and what D88Image::Open(path) uses.
  kWindow,
  // Each read straight to the source, exactly as asked, and each sector
  // lookup of a D88Image opened so (ImageReading::Open) walking its track
  // from the first header: the plain way, for comparing with the cache and
  // the track index.
  kDirect,
};

class ImageWindow {
 public:
  // The unit of the cache: what a file system reads at a time.
  static constexpr std::int32_t kPageSize = 4 * 1024;
  // Pages held: those of the headers of a track of wide sectors, each a
  // page of its own, with room to spare for the block's data reads.
  static constexpr std::int32_t kPages = 32;
  // The most one refill brings: 8 pages, once the reads have gone on in
  // order for a while.
  static constexpr std::int32_t kWindowSize = 8 * kPageSize;
  // A refill that begins at most this far past where the last one ended
  // goes on in order: a walk that skipped less than a page.
  static constexpr std::int32_t kSkipDistance = kPageSize;
  static_assert(kWindowSize <= kPages * kPageSize);

  ImageWindow() = default;
  ~ImageWindow() { Close(); }
  ImageWindow(const ImageWindow&) = delete;
  ImageWindow& operator=(const ImageWindow&) = delete;

  // Reads `source` from now on, by `policy`; whatever was open is closed
  // first. A null source leaves the window closed.
  void Open(std::unique_ptr<ImageSource> source, ReadPolicy policy = ReadPolicy::kWindow);
  // Closes the source, if one is open, and forgets the pages and the error.
  void Close();
  bool IsOpen() const { return source != nullptr; }
  ReadPolicy Policy() const { return readPolicy; }

  // Copies up to `count` bytes at offset `position` to `destination`.
  // Returns the bytes copied: `count`, or fewer when the source ends or a
  // read fails first; 0 when `count` is 0 or less, or `position` negative
  // or 2^63 - 1 and more.
  std::int32_t ReadAt(std::int64_t position, std::uint8_t* destination, std::int32_t count);
  // Reads `count` bytes (1 to kPageSize) as ReadAt does, but where one page
  // of the cache holds them all, returns a view of them there instead of
  // copying them; otherwise copies them to `scratch` and returns it. Null
  // when fewer than `count` bytes could be read. The view lasts until the
  // next call.
  const std::uint8_t* ViewAt(std::int64_t position, std::uint8_t* scratch, std::int32_t count);

  // The first error the source reported since it was opened; empty when
  // there was none. The end of the source is not an error.
  const std::error_code& Error() const { return error; }
  // How many reads the source reported as failed since it was opened,
  // every one counted (Error() keeps only the first).
  std::uint32_t ErrorCount() const { return errorCount; }
  // Which file the source reads (ImageSource::GetIdentity); false with none
  // open.
  bool GetIdentity(FileIdentity& identity) const { return source != nullptr && source->GetIdentity(identity); }

 private:
  // A page of the cache: the source's bytes [lo, hi) of page number `page`
  // (offsets within the page); none when `page` is -1.
  struct Slot {
    std::int64_t page = -1;
    std::int32_t lo = 0;
    std::int32_t hi = 0;
  };

  std::int32_t ReadSlow(std::int64_t position, std::uint8_t* destination, std::int32_t count);
  // The slot that holds the byte at `position`; -1 when none does, and
  // then `front` the slot that holds a later part of that byte's page
  // (kFrontNone for none).
  std::int32_t Find(std::int64_t position, std::int32_t& front);
  // Fills pages with the source's bytes from `position` on, at least to
  // the end of the page that holds byte `position + wanted - 1` where a
  // refill holds that many. Returns the bytes read; `stopped` tells that
  // the source ended or failed before the refill's end, which the read
  // that asked for it goes no further than.
  std::int32_t Refill(std::int64_t position, std::int32_t wanted, bool& stopped);
  // Reads the bytes from `position` up to the first that slot `at` holds of
  // the same page into that slot, and returns it, which then holds
  // `position`. Where the source gives fewer, `stopped` tells it, and the
  // slot holds the bytes that came (none: kFrontShort).
  std::int32_t FillFront(std::int32_t at, std::int64_t position, bool& stopped);
  static constexpr std::int32_t kFrontNone = -1;
  static constexpr std::int32_t kFrontShort = -2;
  // How many pages a refill from `position` brings: what `wanted` bytes
  // take, up to kWindowSize, and ahead of them as the pace of the reads in
  // order so far asks, up to a page the cache holds.
  std::int32_t RefillPages(std::int64_t position, std::int32_t wanted) const;
  // Whether the cache holds the whole of page number `page`.
  bool Holds(std::int64_t page) const;
  // One read of the source, its first error kept; `failed` as for Refill.
  std::int32_t ReadSource(std::int64_t position, std::uint8_t* destination, std::int32_t count, bool& failed);
  std::uint8_t* PageBytes(std::int32_t slot) { return pages.data() + static_cast<std::size_t>(slot) * kPageSize; }
  void Forget();

  std::unique_ptr<ImageSource> source;
  ReadPolicy readPolicy = ReadPolicy::kWindow;
  std::array<Slot, kPages> slots;
  std::int32_t lastSlot = 0;    // the slot the last read ended in
  std::int32_t nextSlot = 0;    // where the next refill begins
  std::int64_t refillEnd = -1;  // offset just past the last refill's bytes; -1 before the first
  std::int32_t inOrder = 0;     // refills in a row that went on in order
  std::error_code error;
  std::uint32_t errorCount = 0;
  std::array<std::uint8_t, static_cast<std::size_t>(kPages) * kPageSize> pages;
};

inline std::int32_t ImageWindow::ReadAt(std::int64_t position, std::uint8_t* destination, std::int32_t count) {
  // Bytes inside the page the last read ended in: one copy. The position
  // is compared before anything is subtracted from it, so that no value
  // overflows.
  const Slot& slot = slots[static_cast<std::size_t>(lastSlot)];
  const std::int64_t base = slot.page * kPageSize;
  if (count > 0 && slot.page >= 0 && position >= base + slot.lo && position - base <= slot.hi - count) {
    std::memcpy(destination, PageBytes(lastSlot) + (position - base), static_cast<std::size_t>(count));
    return count;
  }
  return ReadSlow(position, destination, count);
}

inline const std::uint8_t* ImageWindow::ViewAt(std::int64_t position, std::uint8_t* scratch, std::int32_t count) {
  const Slot& slot = slots[static_cast<std::size_t>(lastSlot)];
  const std::int64_t base = slot.page * kPageSize;
  if (slot.page >= 0 && position >= base + slot.lo && position - base <= slot.hi - count) {
    return PageBytes(lastSlot) + (position - base);
  }
  return ReadSlow(position, scratch, count) == count ? scratch : nullptr;
}

}  // namespace d88

#endif  // DISK_IMAGE_IMAGE_WINDOW_H_
