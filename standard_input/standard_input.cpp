#include "standard_input/standard_input.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "standard_input/platform_input.h"
#include "system_file/system_file.h"

namespace standard_input {

namespace {

// A source of bytes standard input gave, which tells the file standard
// input was, where it was a regular one.
class InputSource : public d88::ImageSource {
 public:
  explicit InputSource(const std::optional<d88::FileIdentity>& identity) : fileIdentity(identity) {}

  bool GetIdentity(d88::FileIdentity& identity) const override {
    if (!fileIdentity) return false;
    identity = *fileIdentity;
    return true;
  }

 private:
  std::optional<d88::FileIdentity> fileIdentity;
};

class StreamSource final : public InputSource {
 public:
  StreamSource(StreamBytes held, const std::optional<d88::FileIdentity>& identity)
      : InputSource(identity), bytes(std::move(held)) {}

  std::int32_t Read(std::int64_t position, std::uint8_t* destination, std::int32_t count, std::error_code&) override {
    return bytes.CopyAt(position, destination, count);
  }

 private:
  StreamBytes bytes;
};

// What DiskKeeper kept: the chosen disk's bytes, and the disk headers.
class KeptSource final : public InputSource {
 public:
  struct Header {
    std::int64_t offset = 0;
    std::array<std::uint8_t, d88::kDiskHeaderSize> bytes{};
  };
  KeptSource(StreamBytes disk, std::int64_t diskFrom, std::vector<Header> headers,
             const std::optional<d88::FileIdentity>& identity)
      : InputSource(identity), bytes(std::move(disk)), from(diskFrom), kept(std::move(headers)) {}

  // The longest run of kept bytes from `position` on: all are the
  // stream's, the disk's as much as its headers (which may overlap).
  std::int32_t Read(std::int64_t position, std::uint8_t* destination, std::int32_t count, std::error_code&) override {
    std::int64_t longest = 0;
    if (from >= 0 && position >= from && position - from < bytes.Size()) longest = bytes.Size() - (position - from);
    const Header* best = nullptr;
    for (const Header& header : kept) {
      const std::int64_t offset = position - header.offset;
      if (offset < 0 || offset >= d88::kDiskHeaderSize || d88::kDiskHeaderSize - offset <= longest) continue;
      longest = d88::kDiskHeaderSize - offset;
      best = &header;
    }
    if (best == nullptr) return longest > 0 ? bytes.CopyAt(position - from, destination, count) : 0;
    const auto length = static_cast<std::int32_t>(std::min<std::int64_t>(count, longest));
    std::memcpy(destination, best->bytes.data() + (position - best->offset), static_cast<std::size_t>(length));
    return length;
  }

 private:
  StreamBytes bytes;
  std::int64_t from;
  std::vector<Header> kept;
};

// Standard input, read raw.
class StandardInput final : public InputStream {
 public:
  bool Read(std::uint8_t* destination, std::size_t count, std::size_t& got, std::error_code& error) override {
    return platform::ReadStandardInput(destination, count, got, error);
  }
};

}  // namespace

void StreamBytes::Append(const std::uint8_t* from, std::size_t count) {
  while (count > 0) {
    auto room = Capacity() - static_cast<std::size_t>(size);
    if (room == 0) {
      std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[blockSize]);
      blocks.push_back(std::move(block));
      room = blockSize;
    }
    const std::size_t step = std::min(room, count);
    std::memcpy(blocks.back().get() + (blockSize - room), from, step);
    from += step;
    count -= step;
    size += static_cast<std::int64_t>(step);
  }
}

StreamResult DiskKeeper::ReadAll(InputStream& stream, std::int64_t limit, std::error_code& error) {
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kBufferSize]);
  headers.reserve(d88::kMaxDisks);
  StartHeader(0, nullptr, 0);
  while (position < limit) {
    const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(kBufferSize, limit - position));
    std::size_t got = 0;
    if (!stream.Read(buffer.get(), wanted, got, error)) return StreamResult::kFailed;
    if (got == 0) return StreamResult::kComplete;
    Take(buffer.get(), std::min(got, wanted));
  }
  // As StreamBytes::ReadAll: one byte more tells whether the stream ends.
  std::uint8_t probe = 0;
  std::size_t got = 0;
  if (!stream.Read(&probe, 1, got, error)) return StreamResult::kFailed;
  return got == 0 ? StreamResult::kComplete : StreamResult::kTooLarge;
}

bool DiskKeeper::KeptByte(std::int64_t offset, std::uint8_t& byte) const {
  if (keptFrom >= 0 && offset >= keptFrom && offset - keptFrom < kept.Size()) {
    return kept.CopyAt(offset - keptFrom, &byte, 1) == 1;
  }
  for (const Header& known : headers) {
    if (offset >= known.offset && offset - known.offset < d88::kDiskHeaderSize) {
      byte = known.bytes[static_cast<std::size_t>(offset - known.offset)];
      return true;
    }
  }
  return false;
}

bool DiskKeeper::StartHeader(std::int64_t at, const std::uint8_t* chunk, std::int64_t chunkStart) {
  assembling = -1;
  // As D88Image::Open: at most 64, at an offset a disk offset can hold.
  if (headers.size() >= static_cast<std::size_t>(d88::kMaxDisks) || at < 0 ||
      at > std::numeric_limits<std::int32_t>::max()) {
    return false;
  }
  assembling = at;
  filled = 0;
  // A size below a header's leads into bytes already taken: those of the
  // chunk, or what was kept (the header before, the chosen disk).
  for (; filled < d88::kDiskHeaderSize && at + filled < position; ++filled) {
    const std::int64_t offset = at + filled;
    if (chunk != nullptr && offset >= chunkStart) {
      header[static_cast<std::size_t>(filled)] = chunk[offset - chunkStart];
    } else if (!KeptByte(offset, header[static_cast<std::size_t>(filled)])) {
      assembling = -1;
      return false;
    }
  }
  if (filled == d88::kDiskHeaderSize) EndHeader(chunk, chunkStart);
  return true;
}

void DiskKeeper::EndHeader(const std::uint8_t* chunk, std::int64_t chunkStart) {
  const std::int64_t at = assembling;
  headers.push_back(Header{at, header});
  const std::int64_t size = d88::DecodeDiskHeader(header).diskSize;
  if (static_cast<std::int32_t>(headers.size()) - 1 == chosen) {
    keptTo = at + std::max<std::int64_t>(size, 0);
    if (position == at + d88::kDiskHeaderSize) {
      // Its last byte just taken: the disk's bytes from its header on.
      keptFrom = at;
      const std::int64_t headerPart = std::min(position, keptTo) - at;
      if (headerPart > 0) kept.Append(header.data(), static_cast<std::size_t>(headerPart));
    } else {
      // A chain that led back to it, past the disk's other bytes: from the
      // position on, its header apart.
      keptFrom = std::min(position, keptTo);
    }
  }
  StartHeader(at + size, chunk, chunkStart);
}

void DiskKeeper::Take(const std::uint8_t* bytes, std::size_t count) {
  const std::int64_t start = position;
  const std::int64_t end = start + static_cast<std::int64_t>(count);
  // The headers the chain reaches within the chunk, each as its last byte
  // comes; the chain may lead on to one that begins in it too.
  while (assembling >= 0 && assembling + filled < end) {
    const std::int64_t from = assembling + filled;
    const auto step = static_cast<std::int32_t>(std::min<std::int64_t>(d88::kDiskHeaderSize - filled, end - from));
    std::memcpy(header.data() + filled, bytes + (from - start), static_cast<std::size_t>(step));
    filled += step;
    if (filled < d88::kDiskHeaderSize) break;
    position = from + step;
    EndHeader(bytes, start);
  }
  position = end;
  // The chosen disk's bytes in the chunk, after those kept.
  if (keptFrom >= 0) {
    const std::int64_t from = std::max(start, keptFrom + kept.Size());
    const std::int64_t to = std::min(end, keptTo);
    if (to > from) kept.Append(bytes + (from - start), static_cast<std::size_t>(to - from));
  }
}

std::unique_ptr<d88::ImageSource> DiskKeeper::MakeSource(const std::optional<d88::FileIdentity>& identity) {
  std::vector<KeptSource::Header> known;
  known.reserve(headers.size());
  for (const Header& each : headers) known.push_back(KeptSource::Header{each.offset, each.bytes});
  headers.clear();
  return std::unique_ptr<d88::ImageSource>(new (std::nothrow)
                                               KeptSource(std::move(kept), keptFrom, std::move(known), identity));
}

StreamResult StreamBytes::ReadAll(InputStream& stream, std::int64_t limit, std::error_code& error) {
  while (size < limit) {
    auto room = static_cast<std::int64_t>(Capacity()) - size;
    if (room == 0) {
      // Not zero-filled: every byte of a block is read before it is used.
      std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[blockSize]);
      blocks.push_back(std::move(block));
      room = static_cast<std::int64_t>(blockSize);
    }
    const auto wanted = static_cast<std::size_t>(std::min(room, limit - size));
    std::uint8_t* at = blocks.back().get() + (blockSize - static_cast<std::size_t>(room));
    std::size_t got = 0;
    if (!stream.Read(at, wanted, got, error)) return StreamResult::kFailed;
    if (got == 0) return StreamResult::kComplete;
    size += static_cast<std::int64_t>(std::min(got, wanted));
  }
  // Full to the limit: one byte more tells a stream that ends there from
  // one that goes on, without a block for it.
  std::uint8_t probe = 0;
  std::size_t got = 0;
  if (!stream.Read(&probe, 1, got, error)) return StreamResult::kFailed;
  return got == 0 ? StreamResult::kComplete : StreamResult::kTooLarge;
}

// Returns fewer bytes than asked at the end of the stream, and 0 outside it. With blocks of 8,
// position 6 and count 5 copy 2 bytes from offset 6 of block 0, then 3 from the start of block 1.
std::int32_t StreamBytes::CopyAt(std::int64_t position, std::uint8_t* destination, std::int32_t count) const {
  if (position < 0 || count <= 0 || position >= size) return 0;
  const std::int64_t length = std::min<std::int64_t>(count, size - position);
  for (std::int64_t done = 0; done < length;) {
    const auto at = static_cast<std::uint64_t>(position + done);
    const auto offset = static_cast<std::size_t>(at % blockSize);
    const auto left = static_cast<std::uint64_t>(length - done);
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(blockSize - offset, left));
    std::memcpy(destination + done, blocks[static_cast<std::size_t>(at / blockSize)].get() + offset, piece);
    done += static_cast<std::int64_t>(piece);
  }
  return static_cast<std::int32_t>(length);
}

std::unique_ptr<d88::ImageSource> MakeStreamSource(StreamBytes bytes,
                                                   const std::optional<d88::FileIdentity>& identity) {
  return std::unique_ptr<d88::ImageSource>(new (std::nothrow) StreamSource(std::move(bytes), identity));
}

InputResult OpenStandardInput(d88::D88Image& image, std::error_code& error, std::optional<std::int32_t> disk) {
  // Nobody types an image, and a read would wait for them.
  if (system_file::IsTerminal(stdin)) return InputResult::kTerminal;
  StreamBytes bytes;
  // Made only for one disk: its buffer is no small thing.
  std::optional<DiskKeeper> keeper;
  if (disk) keeper.emplace(*disk);
  StreamResult read = StreamResult::kFailed;
  if (platform::SetStandardInputBinary(error)) {
    StandardInput input;
    read =
        keeper ? keeper->ReadAll(input, kStandardInputLimit, error) : bytes.ReadAll(input, kStandardInputLimit, error);
  }
  if (read == StreamResult::kTooLarge) error = std::make_error_code(std::errc::file_too_large);
  if (read != StreamResult::kComplete) return InputResult::kCannotRead;
  const std::optional<d88::FileIdentity> identity = platform::StandardInputFileIdentity();
  std::unique_ptr<d88::ImageSource> source =
      keeper ? keeper->MakeSource(identity) : MakeStreamSource(std::move(bytes), identity);
  if (source == nullptr) throw std::bad_alloc();
  if (image.Open(std::move(source))) return InputResult::kOpened;
  error = image.GetFileError();
  return InputResult::kCannotOpen;
}

InputResult OpenOperand(d88::D88Image& image, const std::filesystem::path& path, bool stream, std::error_code& error,
                        std::optional<std::int32_t> disk) {
  if (stream) return OpenStandardInput(image, error, disk);
  if (image.Open(path)) return InputResult::kOpened;
  error = image.GetFileError();
  return InputResult::kCannotOpen;
}

}  // namespace standard_input
