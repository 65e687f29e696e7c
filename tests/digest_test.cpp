// The digests of the libraries d88info takes them from, against the
// answers of other tools (Python's zlib.crc32 and hashlib.sha256, the same
// as crc32 and sha256sum give): the standard check values, and blocks of
// 16,384 bytes, the size of those d88info digests.

#include "digest/digest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/hex_text.h"

namespace digest {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// 16,384 bytes: all zero, or each (7 i + 3) mod 256.
std::vector<std::uint8_t> Block(bool pattern) {
  std::vector<std::uint8_t> bytes(16384, 0);
  if (pattern) {
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }
  return bytes;
}

TEST(Digest, AsOtherToolsGiveThem) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::uint32_t crc32;
    const char* sha256;
  } cases[] = {
      {"no bytes", {}, 0x00000000u, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"the check string", Bytes("123456789"), 0xcbf43926u,
       "15e2b0d3c33891ebb0f1ef609ec419420c20e320ce94c65fbc8c3312448eb225"},
      {"abc", Bytes("abc"), 0x352441c2u, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"a block of zeros", Block(false), 0xab54d286u,
       "4fe7b59af6de3b665b67788cc2f99892ab827efae3a467342b3bb4e3bc8e5bfe"},
      {"a block of every byte", Block(true), 0x72a4967au,
       "ab571d12466f75ae481bdbbbfec70a0c53bf78e2849862addfa9a049d8f6fbc0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Crc32(c.bytes), c.crc32);
    Sha256Digest sha256{};
    ASSERT_TRUE(Sha256(c.bytes, sha256));
    EXPECT_EQ(console::HexBytes(std::string_view(reinterpret_cast<const char*>(sha256.data()), sha256.size())),
              c.sha256);
  }
}

}  // namespace
}  // namespace digest
