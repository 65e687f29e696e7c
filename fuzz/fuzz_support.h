// Shared by the fuzz targets: the invariant check, the input file, and
// parameters drawn from the input's last bytes.

#ifndef FUZZ_FUZZ_SUPPORT_H_
#define FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

// An invariant that must hold for every input; a failure aborts, which the
// fuzzer reports as a crash and keeps the input.
#define FUZZ_CHECK(condition)                                                          \
  do {                                                                                 \
    if (!(condition)) {                                                                \
      std::fprintf(stderr, "invariant failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (false)

namespace d88fuzz {

// A scratch directory of this process's own, made on first use.
const std::filesystem::path& ScratchDirectory();

// Writes the input to one file in the scratch directory, replacing the last.
const std::filesystem::path& WriteInput(const std::uint8_t* data, std::size_t size);

// Parameters taken four bytes at a time from the end of the input, where an
// image seldom has anything the reader looks at; 0 once they run out.
class Parameters {
 public:
  Parameters(const std::uint8_t* input, std::size_t size) : data(input), left(size) {}
  std::int32_t Next();
  // One of `choices`, or a free value, picked by the next parameter.
  template <std::size_t N>
  std::int32_t Pick(const std::int32_t (&choices)[N]) {
    const std::int32_t selector = Next();
    const auto index = static_cast<std::uint32_t>(selector) % (N + 1);
    return index < N ? choices[index] : Next();
  }

 private:
  const std::uint8_t* data;
  std::size_t left;
};

}  // namespace d88fuzz

#endif  // FUZZ_FUZZ_SUPPORT_H_
