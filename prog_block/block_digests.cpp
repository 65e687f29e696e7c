/*
 * Digests a block already read, zero-filled slots included.
 */
#include "prog_block/block_digests.h"

#include <new>

#include "digest/digest.h"

namespace prog_block {

std::optional<BlockDigests> DigestsOf(const ProgBlock& block) {
  // A lead sector found with 0 bytes is not NothingFound, so even an all-zero block can get
  // digests.
  if (block.readFailed || block.report.NothingFound()) return std::nullopt;
  BlockDigests digests;
  digests.crc32 = digest::Crc32(block.bytes);
  if (!digest::Sha256(block.bytes, digests.sha256)) throw std::bad_alloc();
  return digests;
}

}  // namespace prog_block
