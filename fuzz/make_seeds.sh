#!/usr/bin/env bash
# Writes the fuzzers' seed images into fuzz/corpus from the test image
# builder: small disks (4 cylinders, tracks 0 to 7, which hold the whole
# block) in the kinds the reader must handle.
#   fuzz/make_seeds.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
make_d88="${1:-build/default}/tests/make_d88"
for kind in standard interleaved two-disks truncated size-zero; do
  "$make_d88" "$kind" "fuzz/corpus/$kind.d88" 4
done
ls -l fuzz/corpus
