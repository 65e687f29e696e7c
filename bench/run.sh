#!/usr/bin/env bash
# Measures one run of progcut on two images made by the project's image
# builder, with public tools only (strace, /usr/bin/time, valgrind):
#   - a standard 2D disk (41 cylinders, 16 sectors of 256 bytes a track, the
#     lead sector on track 2): reads and seeks of the image by its file
#     descriptor, and system calls in all;
#   - a hostile disk (tracks 2 to 6 each hold 60,000 empty sector headers in
#     front of their real sectors): wall time, instructions per header walked
#     and peak resident memory, side by side with a build of the same reader
#     that skips past every sector with a relative seek of its stream (which,
#     like glibc's fseek, costs an lseek each time).
#   bench/run.sh          (needs: cmake, ninja-build, g++, strace, valgrind, time)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
build="$root/build/default"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tests/make_d88" standard "$work/standard.d88"
"$build/tests/make_d88" hostile "$work/hostile.d88"

# The comparison reader: the project's own reader with the skip done by a
# relative seek instead of moving through the stream's buffer.
mkdir -p "$work/seek/disk_image"
cp disk_image/d88_format.h disk_image/d88_image.h "$work/seek/disk_image/"
awk '
  /^bool D88Image::ImageFile::Skip\(std::int32_t count\) \{/ {
    print
    print "  return count == 0 || pubseekoff(count, std::ios::cur, std::ios::in) != pos_type(off_type(-1));"
    skipping = 1
    next
  }
  skipping && /^}/ { skipping = 0 }
  !skipping { print }
' disk_image/d88_image.cpp >"$work/seek/disk_image/d88_image.cpp"
grep -q 'pubseekoff(count, std::ios::cur' "$work/seek/disk_image/d88_image.cpp"
# A skip of 0 bytes seeks too, as fseek(file, 0, SEEK_CUR) does.
sed -i 's/  return count == 0 || pubseekoff/  return pubseekoff/' "$work/seek/disk_image/d88_image.cpp"
g++ -std=c++20 -O2 -fno-exceptions -I"$work/seek" -I"$root" -c "$work/seek/disk_image/d88_image.cpp" -o "$work/seek/d88_image.o"
g++ -std=c++20 -O2 -I"$work/seek" -I"$root" extract_command/main.cpp extract_command/extract_command.cpp \
  "$work/seek/d88_image.o" -o "$work/seek/progcut"

cd "$work"

# Reads and seeks of the image: the calls on the descriptor that openat
# returned for it, up to its close.
image_calls() {
  local log="$1" image="$2"
  awk -v image="$image" '
    index($0, "openat(") && index($0, "\"" image "\"") { split($0, r, "= "); fd = r[2] + 0; open = 1; next }
    open && $0 ~ "^close\\(" fd "\\)" { open = 0 }
    open && $0 ~ "^(read|pread64|lseek|_llseek)\\(" fd "," { split($0, c, "("); n[c[1]]++; total++ }
    END { printf "%d (read %d, lseek %d)", total, n["read"] + n["pread64"], n["lseek"] + n["_llseek"] }
  ' "$log"
}

strace -o standard.trace -e trace=openat,read,pread64,lseek,close "$build/progcut" standard.d88 >/dev/null
strace -c -o standard.count "$build/progcut" standard.d88 >/dev/null
syscalls=$(awk '/total$/ { print $4 }' standard.count)
strace -o seek.trace -e trace=openat,read,pread64,lseek,close "$work/seek/progcut" standard.d88 >/dev/null
echo "standard image ($(stat -c %s standard.d88) bytes)"
echo "  reads and seeks of the image: $(image_calls standard.trace standard.d88)"
echo "  system calls in all:          $syscalls"
echo "  the seeking reader:           $(image_calls seek.trace standard.d88)"

# Headers walked in one run: each lookup walks its track from the first
# header up to and including the sector it finds, so the count is the sum of
# the sectors' stored positions + 1, taken from d88info's listing.
headers=$("$build/d88info" hostile.d88 | awk '
  function want(track, id) { wanted[track " " id] = 1 }
  BEGIN {
    want(2, "01:00:F7:01")
    for (r = 2; r <= 16; r++) want(2, sprintf("01:00:%02X:01", r))
    for (t = 3; t <= 5; t++) for (r = 1; r <= 16; r++) want(t, sprintf("%02X:%02X:%02X:01", int(t / 2), t % 2, r))
    want(6, "03:00:01:01")
  }
  $1 == "track" { for (i = 5; i <= NF; i++) if (($2 " " $i) in wanted && !seen[$2 " " $i]++) sum += i - 4 }
  END { print sum }')

# Wall time in milliseconds, best of 5, with a finer clock than time(1).
best_ms() {
  local best="" start end ms
  for _ in 1 2 3 4 5; do
    start=$(date +%s%N); "$@" >/dev/null; end=$(date +%s%N)
    ms=$(( (end - start) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null | awk '/Collected :/ { print $4 }'
}
peak_kb() { { /usr/bin/time -f "%M" "$@" >/dev/null; } 2>&1; }

fast_ms=$(best_ms "$build/progcut" hostile.d88)
seek_ms=$(best_ms "$work/seek/progcut" hostile.d88)
fast_ir=$(instructions "$build/progcut" hostile.d88)
seek_ir=$(instructions "$work/seek/progcut" hostile.d88)
strace -o hostile.trace -e trace=openat,read,pread64,lseek,close "$build/progcut" hostile.d88 >/dev/null

echo "hostile image ($(stat -c %s hostile.d88) bytes, $headers headers walked in one run)"
echo "  wall time:               ${fast_ms} ms (best of 5)"
echo "  instructions per header: $(awk -v i="$fast_ir" -v h="$headers" 'BEGIN { printf "%.1f", i / h }') ($fast_ir in all)"
echo "  peak resident memory:    $(peak_kb "$build/progcut" hostile.d88) KiB"
echo "  reads and seeks:         $(image_calls hostile.trace hostile.d88)"
echo "  the seeking reader:      ${seek_ms} ms, $(awk -v i="$seek_ir" -v h="$headers" 'BEGIN { printf "%.1f", i / h }') instructions per header (user space), $(peak_kb "$work/seek/progcut" hostile.d88) KiB"
echo "  speed-up:                $(awk -v a="$seek_ms" -v b="$fast_ms" 'BEGIN { if (b < 1) b = 1; printf "%.1f", a / b }') times faster than the seeking reader"
