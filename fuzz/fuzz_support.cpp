#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "tests/test_support.h"

namespace d88fuzz {

const std::filesystem::path& ScratchDirectory() {
  // Removed, with everything in it, when the process exits normally.
  static const d88test::TempDir directory;
  return directory.path();
}

const std::filesystem::path& WriteInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path path = ScratchDirectory() / "input.d88";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  FUZZ_CHECK(out.good());
  return path;
}

std::int32_t Parameters::Next() {
  std::uint32_t value = 0;
  for (int i = 0; i < 4 && left > 0; ++i) value = (value << 8) | data[--left];
  return static_cast<std::int32_t>(value);
}

std::int32_t Choices::Next() {
  // A 32-bit mix of a counter (the finalizer of MurmurHash3): every seed
  // gives a stream of its own, and no state is ever stuck.
  state += 0x9E3779B9u;
  std::uint32_t value = state;
  value = (value ^ (value >> 16)) * 0x85EBCA6Bu;
  value = (value ^ (value >> 13)) * 0xC2B2AE35u;
  return static_cast<std::int32_t>(value ^ (value >> 16));
}

bool PieceStream::Read(std::uint8_t* destination, std::size_t count, std::size_t& got, std::error_code&) {
  got = std::min({count, piece, bytes.size() - at});
  if (got > 0) std::memcpy(destination, bytes.data() + at, got);
  at += got;
  return true;
}

}  // namespace d88fuzz
