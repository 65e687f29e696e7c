// Drives the window (ImageFile) with a sequence of reads taken from the
// input, over an image of a few hundred KiB, and compares every result and
// every byte with the same reads made the plain way (ReadPolicy::kDirect,
// each read straight to the source) and with the image's own bytes. The
// reads go on, skip a little or far (past what any refill brings), go back
// and jump, so that every turn of the refill policy is taken. The source may
// fail at a range of bad bytes chosen by the input: both ways must then give
// the same bytes, and the window must report an error whenever the plain
// way does.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "disk_image/image_file.h"
#include "fuzz/fuzz_support.h"
#include "tests/failing_source.h"

namespace {

constexpr std::uint8_t kSentinel = 0xA5;
constexpr std::size_t kSlack = 16;
constexpr std::int32_t kMaxCount = 70000;

// Bytes that differ from their neighbours at every offset, so that a read
// one byte off fails at once; an input uses as many as it chooses.
const std::vector<std::uint8_t>& Pattern() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> pattern(1 << 20);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      pattern[i] = static_cast<std::uint8_t>((i * 7 + (i >> 8) * 13 + (i >> 16)) & 0xFF);
    }
    return pattern;
  }();
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  d88fuzz::Parameters params(data, size);
  // The image's length, and the fault: none, or bad bytes somewhere.
  const std::int64_t length = static_cast<std::uint32_t>(params.Next()) % (1 << 20);
  const std::span<const std::uint8_t> image(Pattern().data(), static_cast<std::size_t>(length));
  d88test::Fault fault;
  if (params.Next() % 2 != 0) {
    fault.badFrom = static_cast<std::uint32_t>(params.Next()) % (length + 1);
    fault.badTo = fault.badFrom + 1 + static_cast<std::uint32_t>(params.Next()) % 70000;
  }
  d88::ImageFile windowed, plain;
  windowed.Open(d88test::MakeFailingSource(image, fault), d88::ReadPolicy::kWindow);
  plain.Open(d88test::MakeFailingSource(image, fault), d88::ReadPolicy::kDirect);

  std::vector<std::uint8_t> got(kMaxCount + kSlack), expected(kMaxCount + kSlack);
  std::int64_t position = 0;
  // The operations come from the input's first bytes, the parameters from
  // its last; each operation is one byte.
  for (std::size_t i = 0; i < size && i < 1024; ++i) {
    const std::uint8_t op = data[i];
    const std::int32_t value = params.Next();
    const auto magnitude = static_cast<std::uint32_t>(value);
    switch (op % 6) {
      case 0: break;                                               // go on
      case 1: position += magnitude % 512; break;                  // skip a little
      case 2: position += 4096 + magnitude % 70000; break;         // skip far
      case 3: position -= magnitude % 70000; break;                // go back
      case 4: position = magnitude % (length + 70000); break;      // jump
      default: position = static_cast<std::int64_t>(value); break; // anything, negative too
    }
    const bool view = (op / 6) % 2 != 0;
    const std::int32_t count = view ? ((op / 12) % 2 != 0 ? 16 : 688)
                                    : static_cast<std::int32_t>(((op / 12) % 4 == 0 ? magnitude % kMaxCount
                                                                                    : magnitude % 700)) -
                                          ((op / 48) % 2 != 0 ? 1 : 0);
    // Only the bytes a read may touch, and some beyond, are looked at.
    const std::size_t span = static_cast<std::size_t>(std::max(count, 0)) + kSlack;
    std::memset(got.data(), kSentinel, span);
    std::memset(expected.data(), kSentinel, span);
    if (view) {
      const std::uint8_t* mine = windowed.ViewAt(position, got.data(), count);
      const std::uint8_t* theirs = plain.ViewAt(position, expected.data(), count);
      FUZZ_CHECK((mine == nullptr) == (theirs == nullptr));
      if (mine != nullptr) FUZZ_CHECK(std::memcmp(mine, theirs, static_cast<std::size_t>(count)) == 0);
      // A view of the window writes nothing to the scratch; a copy writes
      // only the bytes asked for.
      FUZZ_CHECK(std::all_of(got.begin() + count, got.begin() + static_cast<std::ptrdiff_t>(span),
                             [](std::uint8_t b) { return b == kSentinel; }));
      if (mine != nullptr && position >= 0 && position + count <= length) {
        FUZZ_CHECK(std::memcmp(mine, image.data() + position, static_cast<std::size_t>(count)) == 0);
      }
    } else {
      const std::int32_t mine = windowed.ReadAt(position, got.data(), count);
      const std::int32_t theirs = plain.ReadAt(position, expected.data(), count);
      FUZZ_CHECK(mine == theirs);
      FUZZ_CHECK(std::memcmp(got.data(), expected.data(), span) == 0);
      if (mine > 0) FUZZ_CHECK(std::memcmp(got.data(), image.data() + position, static_cast<std::size_t>(mine)) == 0);
      // Only the end of the image, or the bad bytes, cut a read short; and
      // bad bytes that cut one short are an error that both ways report.
      const std::int64_t left = position < 0 ? 0 : std::max<std::int64_t>(0, length - position);
      const auto whole = static_cast<std::int32_t>(std::clamp<std::int64_t>(left, 0, std::max(count, 0)));
      if (fault.badFrom < 0) FUZZ_CHECK(mine == whole);
      if (mine < whole) {
        FUZZ_CHECK(position + mine == std::max(position, fault.badFrom));
        FUZZ_CHECK(windowed.Error() == std::errc::io_error && plain.Error() == std::errc::io_error);
      }
    }
    FUZZ_CHECK(!plain.Error() || windowed.Error());
    if (fault.badFrom < 0) FUZZ_CHECK(!windowed.Error());
    if (view || count > 0) position += std::max(count, 0);
  }
  return 0;
}
