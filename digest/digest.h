// Digests of bytes, as catalogues of disk images list them, from
// well-kept libraries rather than written here: the CRC-32 from zlib
// (platform_crc32.cpp), the SHA-256 from the system's own (platform_sha256.cpp:
// nettle on Linux and the BSDs, CommonCrypto on macOS, CNG on Windows).

#ifndef DIGEST_DIGEST_H_
#define DIGEST_DIGEST_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace digest {

inline constexpr std::size_t kSha256Size = 32;
using Sha256Digest = std::array<std::uint8_t, kSha256Size>;

// The CRC-32 of `bytes`: the one of zlib, gzip, PNG and the crc32 tool
// (the polynomial 0x04C11DB7, reflected, all bits set before and flipped
// after), 0 for no bytes.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes);

// The SHA-256 of `bytes` in `digest`, as sha256sum computes it. False, with
// `digest` unchanged, where the system cannot make one: on Windows, where
// CNG cannot have what its objects need.
bool Sha256(std::span<const std::uint8_t> bytes, Sha256Digest& digest);

}  // namespace digest

#endif  // DIGEST_DIGEST_H_
