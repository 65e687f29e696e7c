#include "digest/digest.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace digest {

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
  // zlib counts a call's bytes in a uInt: a longer span goes in parts, each
  // going on from the CRC of those before.
  uLong crc = crc32(0L, Z_NULL, 0);
  constexpr std::size_t kMostAtOnce = std::numeric_limits<uInt>::max();
  for (std::size_t done = 0; done < bytes.size();) {
    const std::size_t part = std::min(bytes.size() - done, kMostAtOnce);
    crc = crc32(crc, bytes.data() + done, static_cast<uInt>(part));
    done += part;
  }
  return static_cast<std::uint32_t>(crc);
}

}  // namespace digest
