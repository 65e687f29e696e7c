#!/usr/bin/env bash
# Measures progcut and d88info on images made by the project's image
# builder, in four builds side by side, and d88info's bytes read against
# each file's size (with --before REV, beside that git revision's d88info),
# and checks the targets: exits with 1 when one is missed. bench/README.md
# says what each build and image is, what it needs, and how to read the
# figures.
#   bash bench/run.sh [--before REV]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
before=""
if [ "${1:-}" = "--before" ]; then
  before="${2:?--before needs a git revision}"
fi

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

build_preset "$root/build/bench-walking" -DD88_PLAIN_LOOKUPS=ON
builds+=(walking)
dirs+=("$root/build/bench-walking")

build_preset "$root/build/bench-seeking" -DD88_PLAIN_READER=ON
builds+=(seeking)
dirs+=("$root/build/bench-seeking")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The revision to compare d88info with, its files as git holds them, built
# as the libstdc++ column is (its tests left out: only d88info is run).
if [ -n "$before" ]; then
  mkdir "$work/before"
  git -C "$root" archive "$before" | tar -x -C "$work/before"
  # Its sources lie in a new temporary directory each run, which a cache
  # of an earlier run's would refuse.
  rm -rf "$root/build/bench-before"
  cmake -S "$work/before" -B "$root/build/bench-before" -G Ninja -DCMAKE_BUILD_TYPE=Release -DD88_BUILD_TESTS=OFF >/dev/null
  cmake --build "$root/build/bench-before" --target d88info >/dev/null
fi

# The revision measured, for the figures to name.
revision=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo "no git revision")
if [ -n "$(git -C "$root" status --porcelain --untracked-files=no 2>/dev/null)" ]; then
  revision="$revision with changes not committed"
fi
echo "Measured at $revision, on $(uname -m), $(nproc) processors."
echo

make_d88="$root/build/bench/tests/make_d88"
cd "$work"
"$make_d88" standard standard.d88
"$make_d88" many-disks many.d88
"$make_d88" hostile hostile.d88
big=(24000 33000 65535)
for size in "${big[@]}"; do "$make_d88" "sectors-$size" "big-$size.d88"; done

# Reads and seeks of the image: the calls on the descriptor that openat
# returned for it, up to its close, and the bytes those reads brought in.
trace_image() {  # PROGRAM IMAGE
  strace -o calls.trace -e trace=openat,read,pread64,lseek,_llseek,close "$1" "$2" >/dev/null
  awk -v image="$2" '
    index($0, "openat(") && index($0, "\"" image "\"") { split($0, r, "= "); fd = r[2] + 0; open = 1; next }
    open && $0 ~ "^close\\(" fd "\\)" { open = 0 }
    open && $0 ~ "^(read|pread64|lseek|_llseek)\\(" fd "," {
      split($0, c, "("); n[c[1]]++; total++
      if ((c[1] == "read" || c[1] == "pread64") && $NF + 0 > 0) bytes += $NF
    }
    END { printf "%d %d %d %d\n", total, n["read"] + n["pread64"], n["lseek"] + n["_llseek"], bytes }
  ' calls.trace
}
image_calls() {  # PROGRAM IMAGE
  trace_image "$1" "$2" | awk '{ printf "%d (%d reads, %d seeks)", $1, $2, $3 }'
}
# The bytes read and the calls, and the bytes against the image's floor
# in pages.
image_bytes() {  # PROGRAM IMAGE
  local pages
  read -r _ pages _ <<<"${floor[$2]}"
  trace_image "$1" "$2" | awk -v pages="$pages" '
    { printf "%.3f MB in %d calls: %.2f times the floor", $4 / 1e6, $1, $4 / pages }'
}

# The floor of each image: NEEDED PAGES ONCE WALKED LOOKUPS (see floor.py).
declare -A floor
for image in standard.d88 many.d88 hostile.d88 "${big[@]/#/big-}"; do
  image="${image%.d88}.d88"
  floor[$image]=$(python3 "$root/bench/floor.py" "$image")
done
# Headers walked in one run of progcut on the hostile disk: each once with
# the track directory; with none, each lookup walks its track from the
# first header up to and including the sector it finds.
read -r _ _ headersOnce headersWalked _ <<<"${floor[hostile.d88]}"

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
instructions() {  # PROGRAM IMAGE: user-space instructions of one run
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    awk '/Collected :/ { print $4 }'
}
per_header() {  # HEADERS PROGRAM IMAGE
  local headers="$1"; shift
  instructions "$@" | awk -v h="$headers" '{ printf "%.1f (%d headers)", $1 / h, h }'
}
peak() { { /usr/bin/time -f "%M KiB" "$@" >/dev/null; } 2>&1; }

floor_of() {  # IMAGE: its floor, as a table's row names it
  read -r needed pages _ <<<"${floor[$1]}"
  echo "floor $needed bytes, $pages in pages"
}
rows=("standard 2D disk ($(stat -c %s standard.d88) bytes): progcut, reads and seeks of the image"
      "the same: progcut, bytes read from the image ($(floor_of standard.d88))"
      "64 disks ($(stat -c %s many.d88) bytes): progcut, reads and seeks of the image"
      "the same: progcut, bytes read from the image ($(floor_of many.d88))"
      "64 disks: d88info, reads and seeks of the image"
      "hostile disk ($(stat -c %s hostile.d88) bytes): progcut, wall time"
      "the same: progcut, bytes read from the image ($(floor_of hostile.d88))"
      "the same: progcut, instructions per header walked"
      "the same: progcut, peak resident memory")
for size in "${big[@]}"; do
  rows+=("sectors of $size bytes ($(stat -c %s "big-$size.d88") bytes): progcut, wall time"
         "the same: progcut, bytes read from the image ($(floor_of "big-$size.d88"))")
done
declare -A cell
for i in "${!builds[@]}"; do
  dir="${dirs[$i]}"
  # The builds without a track directory walk from the first header.
  headers=$headersOnce
  case "${builds[$i]}" in walking|seeking) headers=$headersWalked ;; esac
  cell[0,$i]=$(image_calls "$dir/progcut" standard.d88)
  cell[1,$i]=$(image_bytes "$dir/progcut" standard.d88)
  cell[2,$i]=$(image_calls "$dir/progcut" many.d88)
  cell[3,$i]=$(image_bytes "$dir/progcut" many.d88)
  cell[4,$i]=$(image_calls "$dir/d88info" many.d88)
  cell[5,$i]=$(best_ms "$dir/progcut" hostile.d88)
  cell[6,$i]=$(image_bytes "$dir/progcut" hostile.d88)
  cell[7,$i]=$(per_header "$headers" "$dir/progcut" hostile.d88)
  cell[8,$i]=$(peak "$dir/progcut" hostile.d88)
  row=9
  for size in "${big[@]}"; do
    cell[$row,$i]=$(best_ms "$dir/progcut" "big-$size.d88")
    cell[$((row + 1)),$i]=$(image_bytes "$dir/progcut" "big-$size.d88")
    row=$((row + 2))
  done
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

# d88info on each image: bytes read against the file's size, wall time and
# instructions, ours (libstdc++) and, with --before, that revision's.
info_images=(standard.d88 many.d88 hostile.d88 "${big[@]/#/big-}")
info_bytes() {  # PROGRAM IMAGE: bytes read, calls, and against the file
  trace_image "$1" "$2" | awk -v size="$(stat -c %s "$2")" '
    { printf "%.3f MB in %d calls: %.3f times the file", $4 / 1e6, $1, $4 / size }'
}
echo
ours_info="${dirs[0]}/d88info"
before_info="$root/build/bench-before/d88info"
if [ -n "$before" ]; then
  echo "| d88info | ours | $before |"
  echo "|---|---|---|"
else
  echo "| d88info | ours |"
  echo "|---|---|"
fi
for image in "${info_images[@]}"; do
  image="${image%.d88}.d88"
  for measure in bytes time instructions; do
    case $measure in
      bytes) label="bytes read from the image"; run=info_bytes ;;
      time) label="wall time"; run=best_ms ;;
      instructions) label="instructions (user space)"; run=instructions ;;
    esac
    printf '| %s (%s bytes): %s | %s |' "$image" "$(stat -c %s "$image")" "$label" "$($run "$ours_info" "$image")"
    if [ -n "$before" ]; then printf ' %s |' "$($run "$before_info" "$image")"; fi
    echo
  done
done

# The targets, the project's reader (libstdc++) against the seeking reader,
# each pair of times taken in one loop that runs the two in turn, so that the
# machine's load falls on both alike.
best_pair() {  # PROGRAM_A PROGRAM_B IMAGE [RUNS]: the best microseconds of each
  local a="" b="" start end us
  for _ in $(seq "${4:-15}"); do
    start=$(date +%s%N); "$1" "$3" >/dev/null; end=$(date +%s%N); us=$(( (end - start) / 1000 ))
    if [ -z "$a" ] || [ "$us" -lt "$a" ]; then a=$us; fi
    start=$(date +%s%N); "$2" "$3" >/dev/null; end=$(date +%s%N); us=$(( (end - start) / 1000 ))
    if [ -z "$b" ] || [ "$us" -lt "$b" ]; then b=$us; fi
  done
  echo "$a $b"
}
ours="${dirs[0]}/progcut"
plain="$root/build/bench-seeking/progcut"
missed=0
# Prints a table row ending in whether the target was met (its last
# argument, 1 or 0), and remembers a miss for the exit status.
row() {
  local met="${*: -1}" cells=("${@:1:$#-1}")
  [ "$met" -eq 1 ] || missed=1
  printf '| %s ' "${cells[@]}"; if [ "$met" -eq 1 ]; then echo "| met |"; else echo "| MISSED |"; fi
}
ms() { awk -v u="$1" 'BEGIN { printf "%.2f ms", u / 1000 }'; }
echo
echo "| Target: progcut against the seeking reader | ours | seeking | |"
echo "|---|---|---|---|"
for image in standard.d88 many.d88 hostile.d88 "${big[@]/#/big-}"; do
  image="${image%.d88}.d88"
  read -r a b < <(best_pair "$ours" "$plain" "$image")
  read -r _ _ _ ba < <(trace_image "$ours" "$image")
  read -r _ _ _ bb < <(trace_image "$plain" "$image")
  row "$image: wall time at most the seeking reader's" "$(ms "$a")" "$(ms "$b")" $(( a <= b ))
  row "$image: bytes read at most twice the seeking reader's" "$ba" "$bb" $(( ba <= 2 * bb ))
  if [ "$image" = hostile.d88 ]; then
    row "hostile.d88: at least 8 times as fast as the seeking reader" \
      "$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.1f times", b / a }')" "1" $(( b >= 8 * a ))
  fi
done
read -r calls _ < <(trace_image "$ours" standard.d88)
row "standard.d88: at most 3 reads and seeks of the image" "$calls" "" $(( calls <= 3 ))

# The track directory's targets: no slower than the same reader without it
# where a lookup's walk is short (a standard disk, 64 of them), judged by
# the instructions run and the reads made, which do not vary from one run
# to the next; the two programs differ there by less than 1 %, and their
# times, mostly the start of the process, by more than that from one run
# to the next on a loaded machine, even one program against itself, so
# the times (best of 31 in turn) are shown, not judged. And each header and
# data byte read at most once, or nearly, where it is long (the hostile
# disk) or its sectors lie far apart (the big sectors): at most 1.2 times
# the floor in pages.
# Rows for OURS against THEIRS (named NAME) on IMAGE: the wall time
# shown, the instructions and the reads judged.
judge_against() {  # NAME OURS THEIRS IMAGE RUNS
  local a b ca ba cb bb ia ib
  read -r a b < <(best_pair "$2" "$3" "$4" "$5")
  read -r ca _ _ ba < <(trace_image "$2" "$4")
  read -r cb _ _ bb < <(trace_image "$3" "$4")
  ia=$(instructions "$2" "$4")
  ib=$(instructions "$3" "$4")
  printf '| %s | %s | %s | shown |\n' "$4: wall time against $1's" "$(ms "$a")" "$(ms "$b")"
  row "$4: instructions at most $1's" "$ia" "$ib" $(( ia <= ib ))
  row "$4: reads and seeks, and bytes read, at most $1's" "$ca, $ba" "$cb, $bb" $(( ca <= cb && ba <= bb ))
}
walking="$root/build/bench-walking/progcut"
echo
echo "| Target: progcut against the walking reader (no track directory) and the floor | ours | walking or floor | |"
echo "|---|---|---|---|"
for image in standard.d88 many.d88; do
  judge_against "the walking reader" "$ours" "$walking" "$image" 31
done
for image in hostile.d88 "${big[@]/#/big-}"; do
  image="${image%.d88}.d88"
  read -r _ pages _ <<<"${floor[$image]}"
  read -r _ _ _ ba < <(trace_image "$ours" "$image")
  row "$image: bytes read at most 1.2 times the floor in pages" \
    "$ba: $(awk -v a="$ba" -v p="$pages" 'BEGIN { printf "%.3f times", a / p }')" "$pages" $(( 10 * ba <= 12 * pages ))
done
# d88info's targets: the file about once on the 64 disks, and, against the
# revision given, no more instructions and no more bytes read on any
# image (judged so for the reason given above; the times are shown).
echo
echo "| Target: d88info | ours | file${before:+, or $before} | |"
echo "|---|---|---|---|"
read -r _ _ _ ba < <(trace_image "$ours_info" many.d88)
size=$(stat -c %s many.d88)
row "many.d88: bytes read at most 1.1 times the file" \
  "$ba: $(awk -v a="$ba" -v s="$size" 'BEGIN { printf "%.3f times", a / s }')" "$size" $(( 10 * ba <= 11 * size ))
if [ -n "$before" ]; then
  for image in "${info_images[@]}"; do
    judge_against "$before" "$ours_info" "$before_info" "${image%.d88}.d88" 15
  done
fi
exit "$missed"
