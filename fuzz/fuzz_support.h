// Shared by the fuzz targets: the invariant check, the input file, and
// parameters drawn from the input's last bytes.

#ifndef FUZZ_FUZZ_SUPPORT_H_
#define FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <system_error>

#include "standard_input/standard_input.h"

// An invariant that must hold for every input; a failure aborts, which the
// fuzzer reports as a crash and keeps the input.
#define FUZZ_CHECK(condition)                                                                 \
  do {                                                                                        \
    if (!(condition)) {                                                                       \
      std::fprintf(stderr, "invariant failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      std::abort();                                                                           \
    }                                                                                         \
  } while (false)

namespace d88fuzz {

// A scratch directory of this process's own, made on first use.
const std::filesystem::path& ScratchDirectory();

// Writes the input to one file in the scratch directory, replacing the last.
const std::filesystem::path& WriteInput(const std::uint8_t* data, std::size_t size);

// One of `choices`, or a free value, picked by the next values of
// `source` (anything with a Next() giving an int32_t).
template <typename Source, std::size_t N>
std::int32_t PickOf(Source& source, const std::int32_t (&choices)[N]) {
  const std::int32_t selector = source.Next();
  const auto index = static_cast<std::uint32_t>(selector) % (N + 1);
  return index < N ? choices[index] : source.Next();
}

// Parameters taken four bytes at a time from the end of the input, where an
// image seldom has anything the reader looks at; 0 once they run out.
class Parameters {
 public:
  Parameters(const std::uint8_t* input, std::size_t size) : data(input), left(size) {}
  std::int32_t Next();
  template <std::size_t N>
  std::int32_t Pick(const std::int32_t (&choices)[N]) {
    return PickOf(*this, choices);
  }

 private:
  const std::uint8_t* data;
  std::size_t left;
};

// Values drawn from a seed that the input picks, for choices too many for
// the input's own bytes, which run out, or repeat where sector data is
// patterned, long before a long sequence of calls ends. The same seed
// gives the same values.
class Choices {
 public:
  explicit Choices(std::int32_t seed) : state(static_cast<std::uint32_t>(seed)) {}
  std::int32_t Next();
  template <std::size_t N>
  std::int32_t Pick(const std::int32_t (&choices)[N]) {
    return PickOf(*this, choices);
  }

 private:
  std::uint32_t state;
};

// `bytes` as a stream that gives at most `piece` bytes a read, as a pipe
// gives them in pieces.
class PieceStream final : public standard_input::InputStream {
 public:
  PieceStream(std::span<const std::uint8_t> contents, std::size_t pieceSize) : bytes(contents), piece(pieceSize) {}
  bool Read(std::uint8_t* destination, std::size_t count, std::size_t& got, std::error_code& error) override;

 private:
  std::span<const std::uint8_t> bytes;
  std::size_t piece;
  std::size_t at = 0;
};

}  // namespace d88fuzz

#endif  // FUZZ_FUZZ_SUPPORT_H_
