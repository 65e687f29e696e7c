#include "digest/digest.h"

#if defined(_WIN32)
// windows.h first: bcrypt.h builds on it.
#include <windows.h>

#include <bcrypt.h>
#elif defined(__APPLE__)
#include <CommonCrypto/CommonDigest.h>
#else
#include <nettle/sha2.h>
#endif

#include <algorithm>
#include <limits>

namespace digest {

#if defined(_WIN32) || defined(__APPLE__)

namespace {

// `bytes` to `update` in parts of at most `most` bytes each, for the
// systems' calls that count a call's bytes in a 32-bit integer.
template <typename Update>
void InParts(std::span<const std::uint8_t> bytes, std::size_t most, Update update) {
  for (std::size_t done = 0; done < bytes.size();) {
    const std::size_t part = std::min(bytes.size() - done, most);
    update(bytes.data() + done, part);
    done += part;
  }
}

}  // namespace

#endif

#if defined(_WIN32)

namespace {

bool Succeeded(NTSTATUS status) { return status >= 0; }

// An algorithm provider and a hash object of CNG, each closed when it goes.
class Sha256Hash {
 public:
  Sha256Hash() {
    if (!Succeeded(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
      algorithm = nullptr;
      return;
    }
    // With no buffer of the caller's, CNG keeps the hash object itself.
    if (!Succeeded(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0))) hash = nullptr;
  }
  ~Sha256Hash() {
    if (hash != nullptr) BCryptDestroyHash(hash);
    if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
  Sha256Hash(const Sha256Hash&) = delete;
  Sha256Hash& operator=(const Sha256Hash&) = delete;

  bool Add(std::span<const std::uint8_t> bytes) {
    bool ok = hash != nullptr;
    InParts(bytes, std::numeric_limits<ULONG>::max(), [&](const std::uint8_t* data, std::size_t size) {
      // CNG only reads the input, though its parameter is not const.
      ok = ok && Succeeded(BCryptHashData(hash, const_cast<PUCHAR>(data), static_cast<ULONG>(size), 0));
    });
    return ok;
  }
  bool Finish(Sha256Digest& digest) {
    Sha256Digest out;
    if (!Succeeded(BCryptFinishHash(hash, out.data(), static_cast<ULONG>(out.size()), 0))) return false;
    digest = out;
    return true;
  }

 private:
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
};

}  // namespace

bool Sha256(std::span<const std::uint8_t> bytes, Sha256Digest& digest) {
  Sha256Hash hash;
  return hash.Add(bytes) && hash.Finish(digest);
}

#elif defined(__APPLE__)

bool Sha256(std::span<const std::uint8_t> bytes, Sha256Digest& digest) {
  CC_SHA256_CTX context;
  CC_SHA256_Init(&context);
  InParts(bytes, std::numeric_limits<CC_LONG>::max(), [&](const std::uint8_t* data, std::size_t size) {
    CC_SHA256_Update(&context, data, static_cast<CC_LONG>(size));
  });
  CC_SHA256_Final(digest.data(), &context);
  return true;
}

#else

bool Sha256(std::span<const std::uint8_t> bytes, Sha256Digest& digest) {
  static_assert(SHA256_DIGEST_SIZE == kSha256Size);
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, bytes.size(), bytes.data());
  sha256_digest(&context, digest.size(), digest.data());
  return true;
}

#endif

}  // namespace digest
