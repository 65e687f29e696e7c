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

namespace {

// The two ways of reading one faulty image, with scratch buffers for the
// bytes each gives.
struct Readers {
  std::span<const std::uint8_t> image;
  d88test::Fault fault;
  d88::ImageFile windowed, plain;
  std::vector<std::uint8_t> got = std::vector<std::uint8_t>(kMaxCount + kSlack);
  std::vector<std::uint8_t> expected = std::vector<std::uint8_t>(kMaxCount + kSlack);
};

// Where operation `op` moves the position to, `value` its parameter.
std::int64_t NextPosition(std::uint8_t op, std::int32_t value, std::int64_t position, std::int64_t length) {
  const auto magnitude = static_cast<std::uint32_t>(value);
  switch (op % 6) {
    case 0: return position;                                  // go on
    case 1: return position + magnitude % 512;                // skip a little
    case 2: return position + 4096 + magnitude % 70000;       // skip far
    case 3: return position - magnitude % 70000;              // go back
    case 4: return magnitude % (length + 70000);              // jump
    default: return static_cast<std::int64_t>(value);         // anything, negative too
  }
}

// The bytes operation `op` asks for: a header's or a disk header's for a
// view, any count for a read, one less (down to -1) where its bit says so.
std::int32_t CountFor(std::uint8_t op, std::int32_t value) {
  const auto magnitude = static_cast<std::uint32_t>(value);
  if ((op / 6) % 2 != 0) return (op / 12) % 2 != 0 ? 16 : 688;
  const auto count = static_cast<std::int32_t>((op / 12) % 4 == 0 ? magnitude % kMaxCount : magnitude % 700);
  return count - ((op / 48) % 2 != 0 ? 1 : 0);
}

void CheckView(Readers& r, std::int64_t position, std::int32_t count, std::size_t span) {
  const std::uint8_t* mine = r.windowed.ViewAt(position, r.got.data(), count);
  const std::uint8_t* theirs = r.plain.ViewAt(position, r.expected.data(), count);
  FUZZ_CHECK((mine == nullptr) == (theirs == nullptr));
  if (mine != nullptr) FUZZ_CHECK(std::memcmp(mine, theirs, static_cast<std::size_t>(count)) == 0);
  // A view of the window writes nothing to the scratch; a copy writes
  // only the bytes asked for.
  FUZZ_CHECK(std::all_of(r.got.begin() + count, r.got.begin() + static_cast<std::ptrdiff_t>(span),
                         [](std::uint8_t b) { return b == kSentinel; }));
  const auto length = static_cast<std::int64_t>(r.image.size());
  if (mine != nullptr && position >= 0 && position + count <= length) {
    FUZZ_CHECK(std::memcmp(mine, r.image.data() + position, static_cast<std::size_t>(count)) == 0);
  }
}

void CheckRead(Readers& r, std::int64_t position, std::int32_t count, std::size_t span) {
  const std::int32_t mine = r.windowed.ReadAt(position, r.got.data(), count);
  const std::int32_t theirs = r.plain.ReadAt(position, r.expected.data(), count);
  FUZZ_CHECK(mine == theirs);
  FUZZ_CHECK(std::memcmp(r.got.data(), r.expected.data(), span) == 0);
  if (mine > 0) FUZZ_CHECK(std::memcmp(r.got.data(), r.image.data() + position, static_cast<std::size_t>(mine)) == 0);
  // Only the end of the image, or the bad bytes, cut a read short; and
  // bad bytes that cut one short are an error that both ways report.
  const auto length = static_cast<std::int64_t>(r.image.size());
  const std::int64_t left = position < 0 ? 0 : std::max<std::int64_t>(0, length - position);
  const auto whole = static_cast<std::int32_t>(std::clamp<std::int64_t>(left, 0, std::max(count, 0)));
  if (r.fault.badFrom < 0) FUZZ_CHECK(mine == whole);
  if (mine < whole) {
    FUZZ_CHECK(position + mine == std::max(position, r.fault.badFrom));
    FUZZ_CHECK(r.windowed.Error() == std::errc::io_error && r.plain.Error() == std::errc::io_error);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  d88fuzz::Parameters params(data, size);
  // The image's length, and the fault: none, or bad bytes somewhere.
  const std::int64_t length = static_cast<std::uint32_t>(params.Next()) % (1 << 20);
  Readers r;
  r.image = std::span<const std::uint8_t>(Pattern().data(), static_cast<std::size_t>(length));
  if (params.Next() % 2 != 0) {
    r.fault.badFrom = static_cast<std::uint32_t>(params.Next()) % (length + 1);
    r.fault.badTo = r.fault.badFrom + 1 + static_cast<std::uint32_t>(params.Next()) % 70000;
  }
  r.windowed.Open(d88test::MakeFailingSource(r.image, r.fault), d88::ReadPolicy::kWindow);
  r.plain.Open(d88test::MakeFailingSource(r.image, r.fault), d88::ReadPolicy::kDirect);

  std::int64_t position = 0;
  // The operations come from the input's first bytes, the parameters from
  // its last; each operation is one byte.
  for (std::size_t i = 0; i < size && i < 1024; ++i) {
    const std::uint8_t op = data[i];
    const std::int32_t value = params.Next();
    position = NextPosition(op, value, position, length);
    const bool view = (op / 6) % 2 != 0;
    const std::int32_t count = CountFor(op, value);
    // Only the bytes a read may touch, and some beyond, are looked at.
    const std::size_t span = static_cast<std::size_t>(std::max(count, 0)) + kSlack;
    std::memset(r.got.data(), kSentinel, span);
    std::memset(r.expected.data(), kSentinel, span);
    if (view) {
      CheckView(r, position, count, span);
    } else {
      CheckRead(r, position, count, span);
    }
    FUZZ_CHECK(!r.plain.Error() || r.windowed.Error());
    if (r.fault.badFrom < 0) FUZZ_CHECK(!r.windowed.Error());
    if (view || count > 0) position += std::max(count, 0);
  }
  return 0;
}
