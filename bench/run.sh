#!/usr/bin/env bash
# Measures progcut and d88info on images made by the project's image
# builder, with public tools only (strace, valgrind, /usr/bin/time), and
# prints one table with three builds side by side:
#   - libstdc++: Release, g++;
#   - libc++:    Release, clang++ -stdlib=libc++ (skipped when libc++ is
#                missing);
#   - seeking:   the same D88Image and programs, g++, over the plain reader of
#                bench/seeking/: a buffered C stream that seeks past every
#                sector's data.
# Images:
#   - a standard 2D disk (41 cylinders, 16 sectors of 256 bytes a track);
#   - 64 standard disks in one file (about 22 MB);
#   - a hostile disk: tracks 2 to 6 each hold 60,000 empty sector headers
#     in front of their real sectors, so every lookup there walks them all.
#   bench/run.sh     (needs: cmake, ninja-build, g++, strace, valgrind, time;
#                     clang and libc++-dev for the libc++ column)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

build_preset() {  # DIR, then extra configure arguments
  local dir="$1"; shift
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "$dir" --target progcut d88info make_d88 >/dev/null
}

build_preset "$root/build/bench"
builds=(libstdc++)
dirs=("$root/build/bench")
if command -v clang++ >/dev/null &&
    echo '#include <vector>
int main() { return std::vector<int>{}.size(); }' | clang++ -stdlib=libc++ -x c++ - -o /dev/null 2>/dev/null; then
  build_preset "$root/build/bench-libcxx" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_FLAGS=-stdlib=libc++ -DCMAKE_EXE_LINKER_FLAGS=-stdlib=libc++ -DD88_GTEST_FROM_SOURCE=ON
  builds+=(libc++)
  dirs+=("$root/build/bench-libcxx")
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The comparison: the project's reader and commands over bench/seeking's
# image file, which is found before disk_image/image_file.h.
mkdir -p "$work/seeking"
g++ -std=c++20 -O3 -DNDEBUG -fno-exceptions -I"$root/bench/seeking" -I"$root" -c disk_image/d88_image.cpp -o "$work/seeking/d88_image.o"
g++ -std=c++20 -O3 -DNDEBUG -fno-exceptions -I"$root" -c disk_image/platform_file.cpp -o "$work/seeking/platform_file.o"
# The version header is the one the build above generated.
generated="$root/build/bench/generated"
g++ -std=c++20 -O3 -DNDEBUG -I"$root" -I"$generated" extract_command/*.cpp command_common/*.cpp \
  "$work/seeking/d88_image.o" "$work/seeking/platform_file.o" -o "$work/seeking/progcut"
g++ -std=c++20 -O3 -DNDEBUG -I"$root" -I"$generated" info_command/main.cpp command_common/*.cpp \
  "$work/seeking/d88_image.o" "$work/seeking/platform_file.o" -o "$work/seeking/d88info"
builds+=(seeking)
dirs+=("$work/seeking")

make_d88="$root/build/bench/tests/make_d88"
cd "$work"
"$make_d88" standard standard.d88
"$make_d88" many-disks many.d88
"$make_d88" hostile hostile.d88

# Reads and seeks of the image: the calls on the descriptor that openat
# returned for it, up to its close.
image_calls() {  # PROGRAM IMAGE
  strace -o calls.trace -e trace=openat,read,pread64,lseek,_llseek,close "$1" "$2" >/dev/null
  awk -v image="$2" '
    index($0, "openat(") && index($0, "\"" image "\"") { split($0, r, "= "); fd = r[2] + 0; open = 1; next }
    open && $0 ~ "^close\\(" fd "\\)" { open = 0 }
    open && $0 ~ "^(read|pread64|lseek|_llseek)\\(" fd "," { split($0, c, "("); n[c[1]]++; total++ }
    END { printf "%d (%d reads, %d seeks)", total, n["read"] + n["pread64"], n["lseek"] + n["_llseek"] }
  ' calls.trace
}

# Headers walked in one run of progcut on the hostile disk: each lookup walks
# its track from the first header up to and including the sector it finds,
# so the count is the sum of the sectors' stored positions + 1, taken from
# d88info's listing.
headers=$("$root/build/bench/d88info" hostile.d88 | awk '
  function want(track, id) { wanted[track " " id] = 1 }
  BEGIN {
    want(2, "01:00:F7:01")
    for (r = 2; r <= 16; r++) want(2, sprintf("01:00:%02X:01", r))
    for (t = 3; t <= 5; t++) for (r = 1; r <= 16; r++) want(t, sprintf("%02X:%02X:%02X:01", int(t / 2), t % 2, r))
    want(6, "03:00:01:01")
  }
  $1 == "track" { for (i = 5; i <= NF; i++) if (($2 " " $i) in wanted && !seen[$2 " " $i]++) sum += i - 4 }
  END { print sum }')

# Wall time in milliseconds, best of 9, with a finer clock than time(1).
best_ms() {
  local best="" start end us
  for _ in 1 2 3 4 5 6 7 8 9; do
    start=$(date +%s%N); "$@" >/dev/null; end=$(date +%s%N)
    us=$(( (end - start) / 1000 ))
    if [ -z "$best" ] || [ "$us" -lt "$best" ]; then best=$us; fi
  done
  awk -v us="$best" 'BEGIN { printf "%.1f ms", us / 1000 }'
}
per_header() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    awk -v h="$headers" '/Collected :/ { printf "%.1f", $4 / h }'
}
peak() { { /usr/bin/time -f "%M KiB" "$@" >/dev/null; } 2>&1; }

rows=("standard 2D disk ($(stat -c %s standard.d88) bytes): progcut, reads and seeks of the image"
      "64 disks ($(stat -c %s many.d88) bytes): progcut, reads and seeks of the image"
      "64 disks: d88info, reads and seeks of the image"
      "hostile disk ($(stat -c %s hostile.d88) bytes, $headers headers walked): progcut, wall time"
      "hostile disk: progcut, instructions per header walked"
      "hostile disk: progcut, peak resident memory")
declare -A cell
for i in "${!builds[@]}"; do
  dir="${dirs[$i]}"
  cell[0,$i]=$(image_calls "$dir/progcut" standard.d88)
  cell[1,$i]=$(image_calls "$dir/progcut" many.d88)
  cell[2,$i]=$(image_calls "$dir/d88info" many.d88)
  cell[3,$i]=$(best_ms "$dir/progcut" hostile.d88)
  cell[4,$i]=$(per_header "$dir/progcut" hostile.d88)
  cell[5,$i]=$(peak "$dir/progcut" hostile.d88)
done

printf '| Measure |'; printf ' %s |' "${builds[@]}"; echo
printf '|---|'; printf -- '---|%.0s' "${builds[@]}"; echo
for r in "${!rows[@]}"; do
  printf '| %s |' "${rows[$r]}"
  for i in "${!builds[@]}"; do printf ' %s |' "${cell[$r,$i]}"; done
  echo
done
echo
echo "64 disks: $(( $(stat -c %s many.d88) / 32768 + 1 )) windows of 32 KiB in the file."
