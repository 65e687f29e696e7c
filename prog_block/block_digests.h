// The digests of the block progcut writes, for d88info: its bytes, as
// ReadProgBlock or a ListedBlock gives them, digested by the libraries of
// digest/. A library of its own, so that progcut, which writes the bytes
// and digests nothing, does not carry them.

#ifndef PROG_BLOCK_BLOCK_DIGESTS_H_
#define PROG_BLOCK_BLOCK_DIGESTS_H_

#include <optional>

#include "prog_block/prog_block.h"

namespace prog_block {

// The CRC-32 and the SHA-256 of the 16,384 bytes of `block` (complete or
// partial), which progcut writes when it cuts the disk. None where progcut
// writes nothing: not one byte of the block is on the disk (NothingFound),
// or a read the block needed failed. Throws std::bad_alloc where the
// system cannot make a SHA-256, which happens only when it cannot have the
// memory for it.
std::optional<BlockDigests> DigestsOf(const ProgBlock& block);

}  // namespace prog_block

#endif  // PROG_BLOCK_BLOCK_DIGESTS_H_
