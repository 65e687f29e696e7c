/*
 * Reads an image from standard input whole into memory and opens it as if it were a file, since a
 * pipe cannot be sought. The bytes gather in a chain of equal blocks, which then move into a
 * source that answers reads at any position by copying across block borders. Nothing reaches the
 * image until the stream has ended within the limit. An operand that is a path skips all this and
 * is opened directly.
 */
#include "standard_input/standard_input.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "console/terminal.h"
#include "standard_input/platform_input.h"

namespace standard_input {

namespace {

class StreamSource final : public d88::ImageSourceOf<StreamSource> {
 public:
  StreamSource(StreamBytes held, const std::optional<d88::FileIdentity>& identity) : bytes(std::move(held)) {
    // A pipe or device has no identity to pass on, so the source is then left without one.
    if (identity) SetIdentity(*identity);
  }

  std::int32_t Read(std::int64_t position, std::uint8_t* destination, std::int32_t count, std::error_code&) {
    return bytes.CopyAt(position, destination, count);
  }

 private:
  StreamBytes bytes;
};

}  // namespace

StreamResult StreamBytes::ReadAll(const StreamRead& read, std::int64_t limit, std::error_code& error) {
  while (size < limit) {
    // Blocks fill in order and only the last can have room, which is what lets CopyAt find a byte
    // by division alone. With blocks of 8 and a limit of 10, the first block takes 8 bytes, and
    // the second is asked for 2.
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
    if (!read(at, wanted, got, error)) return StreamResult::kFailed;
    if (got == 0) return StreamResult::kComplete;
    // A short read is normal for a pipe: the next pass goes on in the same block, right after
    // these bytes.
    size += static_cast<std::int64_t>(std::min(got, wanted));
  }
  // Full to the limit: one byte more tells a stream that ends there from
  // one that goes on, without a block for it.
  std::uint8_t probe = 0;
  std::size_t got = 0;
  if (!read(&probe, 1, got, error)) return StreamResult::kFailed;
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

d88::ImageSourcePtr MakeStreamSource(StreamBytes bytes, const std::optional<d88::FileIdentity>& identity) {
  return d88::MakeSource<StreamSource>(std::move(bytes), identity);
}

InputResult OpenStandardInput(d88::D88Image& image, std::error_code& error) {
  // Nobody types an image, and a read would wait for them.
  if (console::platform::IsTerminal(stdin)) return InputResult::kTerminal;
  StreamBytes bytes;
  const StreamResult read = platform::SetStandardInputBinary(error)
                                ? bytes.ReadAll(platform::ReadStandardInput, kStandardInputLimit, error)
                                : StreamResult::kFailed;
  // ReadAll reports an overlong stream by its result alone, so the error is given here.
  if (read == StreamResult::kTooLarge) error = std::make_error_code(std::errc::file_too_large);
  if (read != StreamResult::kComplete) return InputResult::kCannotRead;
  d88::ImageSourcePtr source = MakeStreamSource(std::move(bytes), platform::StandardInputFileIdentity());
  if (source == nullptr) throw std::bad_alloc();
  if (image.Open(std::move(source))) return InputResult::kOpened;
  error = image.GetFileError();
  return InputResult::kCannotOpen;
}

InputResult OpenOperand(d88::D88Image& image, const std::filesystem::path& path, bool stream, const char* program,
                        std::error_code& error) {
  if (!stream) {
    if (image.Open(path)) return InputResult::kOpened;
    error = image.GetFileError();
    return InputResult::kCannotOpen;
  }
  // Only the terminal case comes back without an error code, hence the message of its own.
  const InputResult result = OpenStandardInput(image, error);
  if (result == InputResult::kTerminal) {
    std::fprintf(stderr, "%s: will not read the image from a terminal: redirect standard input, or name the file\n",
                 program);
  }
  return result;
}

}  // namespace standard_input
