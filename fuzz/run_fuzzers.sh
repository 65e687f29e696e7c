#!/usr/bin/env bash
# Builds the libFuzzer targets with Clang and runs each for a bounded time
# over the seeds (made in the build directory) and the regression inputs,
# as many side by side as there are processors (each gets the time on a
# processor of its own). Any crash, leak, sanitizer report, invariant
# failure or input slower than 2 seconds fails the run; the input that did
# it is kept in the artifacts directory that is printed: add it to
# fuzz/regressions, named for the fault it found.
#   fuzz/run_fuzzers.sh [SECONDS_PER_TARGET]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
root=$(pwd)
targets=(d88_image extract_command image_window info_command)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]/%/_fuzzer}" d88_fuzz_corpus

work=$(mktemp -d)

# Fuzzes TARGET, its corpus, log and artifacts in $work/TARGET; fails as
# the fuzzer does.
fuzz() {  # TARGET
  local target=$1
  # Paths are absolute: the command's target changes into a scratch directory.
  "$root/build/fuzz/fuzz/${target}_fuzzer" -max_total_time="$seconds" -timeout=2 \
    -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$work/$target/artifacts/" \
    "$work/$target/corpus" "$root/build/fuzz/fuzz/corpus" "$root/fuzz/regressions" >"$work/$target/log" 2>&1
}

jobs=$(nproc)
running=0
for target in "${targets[@]}"; do
  if (( running >= jobs )); then
    wait -n || true
    running=$((running - 1))
  fi
  echo "fuzzing $target for ${seconds}s"
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
  # Its status in a file, read once all have ended.
  { if fuzz "$target"; then echo 0; else echo 1; fi >"$work/$target/status"; } &
  running=$((running + 1))
done
wait

status=0
for target in "${targets[@]}"; do
  if [ "$(cat "$work/$target/status")" != 0 ]; then
    tail -n 60 "$work/$target/log"
    echo "FAILED: $target; inputs kept in $work/$target/artifacts"
    status=1
    continue
  fi
  echo "$target:"
  grep -E '^(Done|stat::)' "$work/$target/log" || true
  grep -E '^#[0-9]+' "$work/$target/log" | tail -n 1
done
[ "$status" -eq 0 ] && rm -rf "$work"
exit "$status"
