#include "fuzz/fuzz_support.h"

#include <chrono>
#include <fstream>
#include <random>
#include <string>

namespace d88fuzz {

const std::filesystem::path& ScratchDirectory() {
  static const std::filesystem::path directory = [] {
    std::random_device device;
    std::mt19937_64 random(device() ^ static_cast<std::uint64_t>(
                                          std::chrono::steady_clock::now().time_since_epoch().count()));
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
      auto candidate = base / ("d88fuzz-" + std::to_string(random()));
      if (std::filesystem::create_directory(candidate)) return candidate;
    }
  }();
  return directory;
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

}  // namespace d88fuzz
