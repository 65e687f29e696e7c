#!/usr/bin/env bash
# Builds the libFuzzer targets with Clang and runs each for a bounded time
# over the seeds (made in the build directory) and the regression inputs.
# Any crash, leak, sanitizer report, invariant failure or input slower than
# 2 seconds fails the run; the input that did it is kept in the artifacts
# directory that is printed: add it to fuzz/regressions, named for the fault
# it found.
#   fuzz/run_fuzzers.sh [SECONDS_PER_TARGET]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
root=$(pwd)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target d88_image_fuzzer extract_command_fuzzer image_window_fuzzer info_command_fuzzer \
  d88_fuzz_corpus

work=$(mktemp -d)
status=0
for target in d88_image extract_command image_window info_command; do
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
  inputs=("$root/build/fuzz/fuzz/corpus" "$root/fuzz/regressions")
  echo "fuzzing $target for ${seconds}s"
  # Paths are absolute: the command's target changes into a scratch directory.
  if ! "$root/build/fuzz/fuzz/${target}_fuzzer" -max_total_time="$seconds" -timeout=2 \
      -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$work/$target/artifacts/" \
      "$work/$target/corpus" "${inputs[@]}" >"$work/$target/log" 2>&1; then
    tail -n 60 "$work/$target/log"
    echo "FAILED: $target; inputs kept in $work/$target/artifacts"
    status=1
    continue
  fi
  grep -E '^(Done|stat::)' "$work/$target/log" || true
  grep -E '^#[0-9]+' "$work/$target/log" | tail -n 1
done
[ "$status" -eq 0 ] && rm -rf "$work"
exit "$status"
