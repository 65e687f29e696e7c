// The D88 file that the operand of either tool names: a path, or "-" for
// standard input, read to its end and opened from what was kept of it, so
// that an image can come through a pipe (`unzip -p games.zip disk1.d88 |
// progcut -`). Standard input is read here by one set of rules: at most
// kStandardInputLimit bytes, a terminal refused before any read, a read
// error an error and never the end. Either every byte is kept (d88info,
// whose listing needs every disk), or one disk alone (progcut): its bytes,
// and the header of every disk the chain of size fields finds, the rest
// read through a fixed buffer (DiskKeeper). Bytes are kept in blocks that
// never move once read, so that memory holds the bytes kept and less than
// one block more, and no buffer is ever copied to grow it. What only the
// system can do is platform_input.h's.

#ifndef STANDARD_INPUT_STANDARD_INPUT_H_
#define STANDARD_INPUT_STANDARD_INPUT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "disk_image/d88_format.h"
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

// A stream read from its start to its end: standard input, or in tests
// bytes in pieces.
class InputStream {
 public:
  virtual ~InputStream() = default;
  // The next bytes, as platform::ReadStandardInput reads them: up to
  // `count` (1 or more) to `destination`, `got` set to how many, 0 at the
  // end of the stream; false, with `error` set, when the read failed.
  virtual bool Read(std::uint8_t* destination, std::size_t count, std::size_t& got, std::error_code& error) = 0;
};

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

  // Reads `stream` until it ends, or until `limit` bytes (0 or
  // more) are held, when one byte more is asked for to learn whether it
  // ends there. Never asks for more than that: `limit` + 1 bytes in all.
  // On kTooLarge and kFailed the bytes read so far stay, for a caller to
  // drop. Throws std::bad_alloc when no block can be had.
  StreamResult ReadAll(InputStream& stream, std::int64_t limit, std::error_code& error);

  // Appends `count` bytes after those held. Throws std::bad_alloc when no
  // block can be had.
  void Append(const std::uint8_t* bytes, std::size_t count);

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
std::unique_ptr<d88::ImageSource> MakeStreamSource(StreamBytes bytes, const std::optional<d88::FileIdentity>& identity);

// Reads a stream to its end through a fixed buffer and keeps of it what
// progcut needs to cut one disk: the header (688 bytes) at each offset the
// chain of size fields leads to, as D88Image::Open follows it (at most 64),
// and the bytes of the disk `disk` from its header on, as far as its size
// field goes. A source of them then gives what a file of the same bytes
// gives for the disk count, each disk's offset and header, and every read
// of that disk within its size; any other byte reads as absent: past the
// end of the source. A size field that leads back, to an offset already
// read past whose header was not kept, ends the chain there.
class DiskKeeper {
 public:
  // The fixed buffer: a 2D disk (357,552 bytes) in one read.
  static constexpr std::size_t kBufferSize = std::size_t{512} << 10;
  // The chosen disk's bytes are kept in blocks of this size.
  static constexpr std::size_t kBlockSize = std::size_t{64} << 10;

  explicit DiskKeeper(std::int32_t disk) : chosen(disk), kept(kBlockSize) {}
  // As StreamBytes::ReadAll. Throws std::bad_alloc when memory runs out.
  StreamResult ReadAll(InputStream& stream, std::int64_t limit, std::error_code& error);
  // A source of what was kept (see MakeStreamSource for `identity`); null
  // when memory runs out. Leaves the keeper empty.
  std::unique_ptr<d88::ImageSource> MakeSource(const std::optional<d88::FileIdentity>& identity);

 private:
  struct Header {
    std::int64_t offset = 0;
    std::array<std::uint8_t, d88::kDiskHeaderSize> bytes{};
  };
  // The next bytes of the stream, from offset `position` on.
  void Take(const std::uint8_t* bytes, std::size_t count);
  // Begins the header at `at`, from the bytes kept or those of the chunk
  // [chunkStart, chunkStart + chunkSize) where it lies before `position`;
  // false, ending the chain, where it needs a byte read past and not kept.
  bool StartHeader(std::int64_t at, const std::uint8_t* chunk, std::int64_t chunkStart);
  // The header being assembled is whole.
  void EndHeader(const std::uint8_t* chunk, std::int64_t chunkStart);
  // The byte at `offset`, from what was kept.
  bool KeptByte(std::int64_t offset, std::uint8_t& byte) const;

  std::int32_t chosen;
  std::vector<Header> headers;
  std::int64_t position = 0;     // stream offset of the next byte taken
  std::int64_t assembling = -1;  // offset of the header being assembled; -1 for none
  std::int32_t filled = 0;       // its bytes so far
  std::array<std::uint8_t, d88::kDiskHeaderSize> header{};
  StreamBytes kept;            // the chosen disk's bytes from keptFrom on
  std::int64_t keptFrom = -1;  // -1 until its header is found
  std::int64_t keptTo = -1;    // where its size field says it ends
};

// What OpenStandardInput came to.
enum class InputResult {
  kOpened,      // `image` is open on standard input's bytes
  kTerminal,    // standard input is a terminal: refused before any read
  kCannotRead,  // a read failed, or more than kStandardInputLimit bytes
                // came (`error` then file_too_large); nothing is open
  kCannotOpen,  // the image could not be opened on the bytes (`error`)
};

// Reads standard input to its end (in binary mode on Windows) and opens
// `image` on its bytes, as D88Image::Open(source) opens any source: with
// no `disk`, every byte is kept, and every result is what a file holding
// the same bytes gives; with one, only what DiskKeeper keeps for that disk
// (which need not be one of the stream's). GetFileIdentity tells the file
// standard input is, if it is a regular one. Otherwise the image is as a
// failed Open leaves it, or as it was (for kTerminal, and kCannotRead),
// and `error` tells why. Throws std::bad_alloc when memory runs out.
InputResult OpenStandardInput(d88::D88Image& image, std::error_code& error,
                              std::optional<std::int32_t> disk = std::nullopt);

// Opens `image` on what an operand names: for "-" (`stream`) standard
// input, as OpenStandardInput does (keeping `disk` alone where one is
// given); otherwise the file `path` (D88Image::Open), kCannotOpen with
// `error` the reason when it cannot. Writes nothing: each tool says in its
// own words what a result other than kOpened means.
InputResult OpenOperand(d88::D88Image& image, const std::filesystem::path& path, bool stream, std::error_code& error,
                        std::optional<std::int32_t> disk = std::nullopt);

}  // namespace standard_input

#endif  // STANDARD_INPUT_STANDARD_INPUT_H_
