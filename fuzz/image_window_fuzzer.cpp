// Drives the window (ImageWindow) with a sequence of reads taken from the
// input, over an image of a few hundred KiB, and compares every result and
// every byte with the same reads made the plain way (ReadPolicy::kDirect,
// each read straight to the source) and with the image's own bytes. The
// reads go on, skip a little or far (past what any refill brings), go back
// and jump, also far past the end, where a file system refuses to seek and
// a positional read would overflow, so that every turn of the refill policy
// is taken. The source may fail at a range of bad bytes chosen by the
// input: both ways must then give the same bytes, and the window must
// report an error whenever the plain way does. Without bad bytes, the same
// image in a file, read through the window and through a C stream, and the
// same image read from a stream into blocks of a size the input chooses
// (as "-" reads standard input), through the window and straight, give the
// same answers as in memory, and no error.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <vector>

#include "disk_image/file_source.h"
#include "disk_image/image_window.h"
#include "fuzz/fuzz_support.h"
#include "standard_input/standard_input.h"
#include "tests/failing_source.h"
#include "tests/test_files.h"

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
// bytes each gives; and, where it has no bad bytes, the same image in a
// file, read through the window and the plain way through a C stream.
struct Readers {
  std::span<const std::uint8_t> image;
  d88test::Fault fault;
  d88::ImageWindow windowed, plain;
  std::unique_ptr<d88::ImageWindow> fileWindowed, fileStream, streamWindowed, streamDirect;
  std::vector<std::uint8_t> got = std::vector<std::uint8_t>(kMaxCount + kSlack);
  std::vector<std::uint8_t> expected = std::vector<std::uint8_t>(kMaxCount + kSlack);
  std::vector<std::uint8_t> fromFile = std::vector<std::uint8_t>(kMaxCount + kSlack);
};

// A file holding the first `length` bytes of the pattern, kept from one
// input to the next and only cut or grown to the length asked.
const std::filesystem::path& PatternFile(std::int64_t length) {
  static const std::filesystem::path path = d88fuzz::ScratchDirectory() / "pattern.d88";
  static std::int64_t written = -1;
  if (written < 0) {
    d88test::WriteFile(path, {});
    written = 0;
  }
  if (length < written) std::filesystem::resize_file(path, static_cast<std::uintmax_t>(length));
  if (length > written) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(Pattern().data() + written),
              static_cast<std::streamsize>(length - written));
    FUZZ_CHECK(out.good());
  }
  written = length;
  return path;
}

// `position` moved by `delta`, held at the ends of the range.
std::int64_t Moved(std::int64_t position, std::int64_t delta) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  if (delta > 0 && position > kMax - delta) return kMax;
  if (delta < 0 && position < kMin - delta) return kMin;
  return position + delta;
}

// Positions no file reaches: past the largest file a file system holds
// (ext4 refuses a seek from 2^44 on), where a read of 70,000 bytes would
// overflow, the ends of the range.
constexpr std::int64_t kFarPositions[] = {
    std::int64_t{1} << 31,
    std::int64_t{1} << 32,
    std::int64_t{1} << 44,
    std::int64_t{1} << 45,
    std::int64_t{1} << 62,
    INT64_MAX - 70000,
    INT64_MAX - 100,
    INT64_MAX - 1,
    INT64_MAX,
    INT64_MIN,
    INT64_MIN + 1,
};

// Where operation `op` moves the position to, `value` its parameter.
std::int64_t NextPosition(std::uint8_t op, std::int32_t value, std::int64_t position, std::int64_t length) {
  const auto magnitude = static_cast<std::uint32_t>(value);
  constexpr auto kFar = static_cast<std::uint32_t>(std::size(kFarPositions));
  switch (op % 6) {
    case 0: return position;                                           // go on
    case 1: return Moved(position, magnitude % 512);                   // skip a little
    case 2: return Moved(position, 4096 + magnitude % 70000);          // skip far
    case 3: return Moved(position, -std::int64_t{magnitude % 70000});  // go back
    case 4: return magnitude % (length + 70000);                       // jump
    default:                                                           // anything, negative or far too
      return magnitude % 4 == 0 ? kFarPositions[(magnitude / 4) % kFar] : static_cast<std::int64_t>(value);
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
  if (mine != nullptr && position >= 0 && position <= length - count) {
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

// The same read or view of the image in a file, through the window and
// through a C stream: what the image holds there, and no error.
void CheckFiles(Readers& r, std::int64_t position, std::int32_t count, bool view, std::size_t span) {
  const auto length = static_cast<std::int64_t>(r.image.size());
  const std::int64_t there = position < 0 ? 0 : std::clamp<std::int64_t>(length - position, 0, std::max(count, 0));
  // What a read must leave: the image's bytes, then the sentinel.
  std::memset(r.expected.data(), kSentinel, span);
  if (there > 0) std::memcpy(r.expected.data(), r.image.data() + position, static_cast<std::size_t>(there));
  for (d88::ImageWindow* file :
       {r.fileWindowed.get(), r.fileStream.get(), r.streamWindowed.get(), r.streamDirect.get()}) {
    if (file == nullptr) continue;
    std::memset(r.fromFile.data(), kSentinel, span);
    if (view) {
      const std::uint8_t* bytes = file->ViewAt(position, r.fromFile.data(), count);
      FUZZ_CHECK((bytes != nullptr) == (there == count));
      if (bytes != nullptr) FUZZ_CHECK(std::memcmp(bytes, r.expected.data(), static_cast<std::size_t>(count)) == 0);
    } else {
      FUZZ_CHECK(file->ReadAt(position, r.fromFile.data(), count) == there);
      FUZZ_CHECK(std::memcmp(r.fromFile.data(), r.expected.data(), span) == 0);
    }
    FUZZ_CHECK(!file->Error() && file->ErrorCount() == 0);
  }
}

// The image read as a stream of pieces of `piece` bytes into blocks of
// `block` bytes, then opened by `policy`.
std::unique_ptr<d88::ImageWindow> StreamedImage(std::span<const std::uint8_t> image, std::size_t piece,
                                                std::size_t block, d88::ReadPolicy policy) {
  d88fuzz::PieceStream read(image, piece);
  standard_input::StreamBytes bytes(block);
  std::error_code error;
  FUZZ_CHECK(bytes.ReadAll(read, standard_input::kStandardInputLimit, error) ==
             standard_input::StreamResult::kComplete);
  FUZZ_CHECK(bytes.Size() == static_cast<std::int64_t>(image.size()));
  auto file = std::make_unique<d88::ImageWindow>();
  file->Open(standard_input::MakeStreamSource(std::move(bytes), std::nullopt), policy);
  FUZZ_CHECK(file->IsOpen());
  return file;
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
  if (r.fault.badFrom < 0) {
    const std::string path = PatternFile(length).string();
    std::error_code error;
    r.fileWindowed = std::make_unique<d88::ImageWindow>();
    r.fileStream = std::make_unique<d88::ImageWindow>();
    r.fileWindowed->Open(d88::OpenFileSource(path.c_str(), error));
    FUZZ_CHECK(r.fileWindowed->IsOpen());
    r.fileStream->Open(d88::OpenFileSource(path.c_str(), error, d88::StreamBuffer::kLibrary), d88::ReadPolicy::kDirect);
    FUZZ_CHECK(r.fileStream->IsOpen());
    // Blocks from less than a disk header to past a window, so that reads
    // cross them, and pieces as a pipe gives them; not so small that an
    // input whose parameters have run out (all 0) reads a byte at a time.
    const std::size_t piece = 509 + static_cast<std::uint32_t>(params.Next()) % 70000;
    const std::size_t block = 251 + static_cast<std::uint32_t>(params.Next()) % 40000;
    r.streamWindowed = StreamedImage(r.image, piece, block, d88::ReadPolicy::kWindow);
    r.streamDirect = StreamedImage(r.image, piece, block, d88::ReadPolicy::kDirect);
  }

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
    CheckFiles(r, position, count, view, span);
    position = Moved(position, std::max(count, 0));
  }
  return 0;
}
