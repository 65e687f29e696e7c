// The D88 file that the operand of either tool names: a path, or "-" for
// standard input, read to its end into memory and opened from there, so
// that an image can come through a pipe (`unzip -p games.zip disk1.d88 |
// progcut -`). Standard input is read here by one set of rules: at most
// kStandardInputLimit bytes, a terminal refused before any read, a read
// error an error and never the end, and the bytes kept in blocks that
// never move once read, so that memory holds the bytes read and less than
// one block more, and no buffer is ever copied to grow it. What only the
// system can do is platform_input.h's.

#ifndef STANDARD_INPUT_STANDARD_INPUT_H_
#define STANDARD_INPUT_STANDARD_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "disk_image/d88_image.h"
#include "disk_image/image_source.h"

namespace standard_input {

// The operand that names standard input instead of a file; a file of that
// name is given as "./-".
inline constexpr std::string_view kStandardInputOperand = "-";

// Whether `path`, as an operand gives it, is kStandardInputOperand.
inline bool IsStandardInputOperand(const std::filesystem::path& path) {
  return path == std::filesystem::path(kStandardInputOperand);
}

// The most bytes standard input may hold: 256 MiB, three times a full set
// of 64 high-density disks.
inline constexpr std::int64_t kStandardInputLimit = std::int64_t{256} << 20;

// One read of a stream, as platform::ReadStandardInput makes it: up to
// `count` bytes (1 or more) to `destination`, `got` set to how many, 0 at
// the end of the stream; false, with `error` set, when the read failed.
using StreamRead = std::function<bool(std::uint8_t* destination, std::size_t count, std::size_t& got,
                                      std::error_code& error)>;

// What reading a stream to its end came to.
enum class StreamResult {
  kComplete,  // every byte, up to the end, no more than the limit
  kTooLarge,  // more than the limit: the limit's bytes and one more were read
  kFailed,    // a read failed; `error` tells why
};

// The bytes of a stream, in blocks of `blockSize` allocated as the bytes
// come (the last one only in part filled).
class StreamBytes {
 public:
  static constexpr std::size_t kBlockSize = std::size_t{1} << 20;

  // `blockBytes` 1 or more; tests take small blocks so that reads cross them.
  explicit StreamBytes(std::size_t blockBytes = kBlockSize) : blockSize(blockBytes) {}

  // Reads with `read` until the stream ends, or until `limit` bytes (0 or
  // more) are held, when one byte more is asked for to learn whether it
  // ends there. Never asks for more than that: `limit` + 1 bytes in all.
  // On kTooLarge and kFailed the bytes read so far stay, for a caller to
  // drop. Throws std::bad_alloc when no block can be had.
  StreamResult ReadAll(const StreamRead& read, std::int64_t limit, std::error_code& error);

  // The bytes held.
  std::int64_t Size() const { return size; }
  // The memory that holds them: the blocks, whole.
  std::size_t Capacity() const { return blocks.size() * blockSize; }

  // Copies up to `count` bytes from offset `position` to `destination` and
  // nothing beyond them, as a source of these bytes in memory would (see
  // ImageSource::Read). Returns the bytes copied: fewer where the bytes end
  // first; 0 for `count` of 0 or less, `position` negative or at the end or
  // beyond.
  std::int32_t CopyAt(std::int64_t position, std::uint8_t* destination, std::int32_t count) const;

 private:
  std::size_t blockSize;
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks;
  std::int64_t size = 0;
};

// A source of `bytes` (see image_source.h), which it owns from now on; its
// GetIdentity tells `identity` where there is one: the file standard input
// was, when it was a regular file, so that an output can be compared with
// it. Null when memory runs out.
d88::ImageSourcePtr MakeStreamSource(StreamBytes bytes, const std::optional<d88::FileIdentity>& identity);

// What OpenStandardInput came to.
enum class InputResult {
  kOpened,      // `image` is open on standard input's bytes
  kTerminal,    // standard input is a terminal: refused before any read
  kCannotRead,  // a read failed, or more than kStandardInputLimit bytes
                // came (`error` then file_too_large); nothing is open
  kCannotOpen,  // the image could not be opened on the bytes (`error`)
};

// Reads standard input to its end (in binary mode on Windows) and opens
// `image` on its bytes, as D88Image::Open(source) opens any source: every
// result is then what a file holding the same bytes gives, and
// GetFileIdentity tells the file standard input is, if it is a regular one.
// Otherwise the image is as a failed Open leaves it, or as it was (for
// kTerminal, and kCannotRead), and `error` tells why. Throws std::bad_alloc
// when memory runs out.
InputResult OpenStandardInput(d88::D88Image& image, std::error_code& error);

// Opens `image` on what an operand names: for "-" (`stream`) standard
// input, as OpenStandardInput does, after writing to standard error, where
// it is a terminal, "PROGRAM: will not read the image from a terminal:
// redirect standard input, or name the file"; otherwise the file `path`
// (D88Image::Open), kCannotOpen with `error` the reason when it cannot.
InputResult OpenOperand(d88::D88Image& image, const std::filesystem::path& path, bool stream, const char* program,
                        std::error_code& error);

}  // namespace standard_input

#endif  // STANDARD_INPUT_STANDARD_INPUT_H_
