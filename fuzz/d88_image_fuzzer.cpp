// Drives the whole reader over an input taken as a D88 file and checks its
// promises: results within what was asked, listings in whole entries, no
// byte of a caller's buffer written beyond the result or the size asked for.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "disk_image/d88_image.h"
#include "fuzz/fuzz_support.h"

namespace {

using d88fuzz::Parameters;

constexpr std::uint8_t kSentinel = 0xA5;
// Enough for any sector: a data size is at most 65,535 bytes.
constexpr std::int32_t kMaxRead = 1 << 17;
constexpr std::int32_t kLargeListing = 1 << 18;
// Reads per track of listed IDs; each one walks the track again, and a
// hostile track can list thousands.
constexpr std::size_t kReadsPerTrack = 32;

// A sentinel-filled buffer. After each call, Verify checks that nothing
// from `untouchedFrom` to `limit` (the size asked for, plus some slack) was
// written, then refills the bytes before it, so that only the bytes a call
// may touch are ever scanned or filled.
class Buffer {
 public:
  explicit Buffer(std::size_t size) : bytes(size + kSlack, kSentinel) {}
  std::uint8_t* data() { return bytes.data(); }
  const std::uint8_t* data() const { return bytes.data(); }
  bool Verify(std::int64_t untouchedFrom, std::int64_t limit) {
    const bool clean = Untouched(untouchedFrom, limit);
    Refill(untouchedFrom);
    return clean;
  }
  bool Untouched(std::int64_t from, std::int64_t limit) const {
    // memcmp against a block of sentinels: a byte loop here, instrumented
    // for coverage, would cost more than the reader itself.
    static const std::vector<std::uint8_t> kBlock(4096, kSentinel);
    std::size_t at = Clamp(from);
    const std::size_t end = std::max(at, Clamp(limit + kSlack));
    for (; at < end; at += kBlock.size()) {
      if (std::memcmp(bytes.data() + at, kBlock.data(), std::min(kBlock.size(), end - at)) != 0) return false;
    }
    return true;
  }
  void Refill(std::int64_t upTo) {
    std::memset(bytes.data(), kSentinel, Clamp(upTo));
  }

 private:
  static constexpr std::int64_t kSlack = 64;
  std::size_t Clamp(std::int64_t at) const {
    if (at <= 0) return 0;
    return std::min(static_cast<std::size_t>(at), bytes.size());
  }
  std::vector<std::uint8_t> bytes;
};

void CheckCurrent(const d88::D88Image& image, bool current) {
  const char* name = image.GetDiskName();
  FUZZ_CHECK(name != nullptr && std::strlen(name) <= 16);
  FUZZ_CHECK(image.GetMediaType() >= -1 && image.GetMediaType() <= 255);
  FUZZ_CHECK(image.GetReservedValue() == -1);
  if (current) {
    FUZZ_CHECK(image.GetMediaType() >= 0);
  } else {
    FUZZ_CHECK(image.GetMediaType() == -1 && name[0] == '\0' && image.GetDiskSize() == 0);
  }
}

std::int32_t Read(d88::D88Image& image, Buffer& buffer, std::int32_t track, std::int32_t c,
                  std::int32_t h, std::int32_t r, std::int32_t n, std::int32_t maxBytes) {
  const std::int32_t got = image.ReadSector(track, c, h, r, n, buffer.data(), maxBytes);
  FUZZ_CHECK(got >= 0 && got <= std::max(maxBytes, 0) && got <= 65535);
  FUZZ_CHECK(buffer.Verify(got, std::min(maxBytes, 65535)));
  return got;
}

void CheckTrack(d88::D88Image& image, std::int32_t track, Parameters& params, Buffer& listing,
                Buffer& small, Buffer& sector, bool current) {
  const std::int32_t listed = image.ListSectorIds(track, listing.data(), kLargeListing);
  FUZZ_CHECK(listed >= 0 && listed <= kLargeListing && listed % 4 == 0);
  // The listing stays in the buffer for the checks below.
  FUZZ_CHECK(listing.Untouched(listed, kLargeListing));
  if (!current || track < 0 || track >= d88::kTrackCount) FUZZ_CHECK(listed == 0);

  // A smaller buffer receives the first whole entries of the same listing.
  for (const std::int32_t size : {0, 3, 4, 6, 40, params.Next() % 256, INT32_MIN}) {
    const std::int32_t part = image.ListSectorIds(track, small.data(), size);
    FUZZ_CHECK(part >= 0 && part <= std::max(size, 0) && part % 4 == 0);
    FUZZ_CHECK(part == std::min(listed, std::max(size, 0) / 4 * 4));
    FUZZ_CHECK(std::memcmp(small.data(), listing.data(), static_cast<std::size_t>(part)) == 0);
    FUZZ_CHECK(small.Verify(part, size));
  }

  const std::int32_t maxChoices[] = {0, -1, INT32_MIN, 1, 128, 256, 65535, INT32_MAX};
  for (std::size_t i = 0; i < static_cast<std::size_t>(listed / 4) && i < kReadsPerTrack; ++i) {
    const std::uint8_t* id = listing.data() + 4 * i;
    const std::int32_t maxBytes = params.Pick(maxChoices);
    Read(image, sector, track, id[0], id[1], id[2], id[3], maxBytes);
  }
  listing.Refill(listed);
}

void CheckRun(d88::D88Image& image, Parameters& params, Buffer& run) {
  const std::int32_t totalChoices[] = {0, -1, INT32_MIN, 1, 256, 16384};
  std::int32_t total = params.Pick(totalChoices);
  if (total > kMaxRead) total %= kMaxRead;
  const std::int32_t nChoices[] = {0, 1, 2, 3, -1, 24, 255, 256};
  const std::int32_t n = params.Pick(nChoices);
  const std::int32_t track = params.Next() % 170;
  const std::int32_t done = image.ReadSectors(track, params.Next() % 260, params.Next() % 3,
                                              params.Next() % 260, n, run.data(), total);
  FUZZ_CHECK(done >= 0 && done <= std::max(total, 0));
  // A short sector may leave bytes past the result, never past the total.
  FUZZ_CHECK(run.Verify(total, kMaxRead));
  if (done != total && n >= 0 && n < 24) FUZZ_CHECK(done % (128 << n) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& path = d88fuzz::WriteInput(data, size);
  Parameters params(data, size);
  Buffer listing(kLargeListing), small(512), sector(kMaxRead), run(kMaxRead);

  d88::D88Image image;
  FUZZ_CHECK(!image.Select(0));
  FUZZ_CHECK(image.Open(path.string().c_str()));
  const std::int32_t count = image.GetDiskCount();
  FUZZ_CHECK(count >= 0 && count <= d88::kMaxDisks);
  if (size < static_cast<std::size_t>(d88::kDiskHeaderSize)) FUZZ_CHECK(count == 0);

  // Every index is selected; the tracks are walked on two of them, chosen by
  // the input, to keep an input's time bounded.
  const std::int32_t walked[] = {params.Next() % std::max(count, 1), count - 1};
  for (std::int32_t index = -1; index <= count; ++index) {
    const bool selected = image.Select(index);
    FUZZ_CHECK(selected == (index >= 0 && index < count));
    CheckCurrent(image, selected);
    if (selected && index != walked[0] && index != walked[1]) continue;
    image.SetSectorRange(params.Next() % 300, params.Next() % 300);
    for (std::int32_t track = -1; track <= d88::kTrackCount; ++track) {
      CheckTrack(image, track, params, listing, small, sector, selected);
    }
    Read(image, sector, params.Next() % 170, params.Next(), params.Next(), params.Next(),
         params.Next(), params.Next());
    CheckRun(image, params, run);
  }

  // Opening again on the same reader gives the same index; closing ends
  // every read.
  FUZZ_CHECK(image.Open(path.string().c_str()));
  FUZZ_CHECK(image.GetDiskCount() == count);
  FUZZ_CHECK(image.Select(0) == (count > 0));
  FUZZ_CHECK(image.Open());
  FUZZ_CHECK(image.GetDiskCount() == 0 && image.GetMediaType() == -1);
  FUZZ_CHECK(!image.Select(0));
  CheckTrack(image, 2, params, listing, small, sector, false);
  FUZZ_CHECK(Read(image, sector, 2, 1, 0, 2, 1, 256) == 0);
  FUZZ_CHECK(image.ReadSectors(2, 1, 0, 2, 1, run.data(), 256) == 0 && run.Verify(0, 256));
  return 0;
}
